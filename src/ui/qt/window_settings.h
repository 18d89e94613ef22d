// What the window's files share: the settings the window keeps, and how its texts meet the
// core's, which are bytes in the system's encoding.
#pragma once

#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <string>

#include "ui/qt/recent_files.h"

namespace kavix {

// The window's settings, kept beside the recent files under the application's name.
inline QSettings WindowSettings() {
  return QSettings(QString::fromUtf8(RecentFiles::kOrganization),
                   QCoreApplication::applicationName());
}
inline const QString kPreviewKey = QStringLiteral("View/Preview");
inline const QString kColumnWidthsKey = QStringLiteral("Window/ColumnWidths");
inline const QString kPathColumnKey = QStringLiteral("View/PathColumn");

inline std::string ToBytes(const QString& text) {
  return text.toLocal8Bit().toStdString();
}
inline QString FromBytes(const std::string& text) {
  return QString::fromLocal8Bit(text);
}

}  // namespace kavix
