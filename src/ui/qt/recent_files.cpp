/*
 * Keeps up to kSize recent archive paths: read once from the settings group "Recent File List"
 * (keys File1, File2, ...) and, after each Add, written back whole from memory, latest first.
 */
#include "ui/qt/recent_files.h"

#include <QCoreApplication>
#include <QSettings>

namespace kavix {

namespace {
QSettings Settings() {
  return QSettings(QString::fromUtf8(RecentFiles::kOrganization),
                   QCoreApplication::applicationName());
}
}  // namespace

RecentFiles::RecentFiles() {
  QSettings settings = Settings();
  settings.beginGroup(QStringLiteral("Recent File List"));
  for (int i = 1; i <= kSize; ++i) {
    const QString path = settings.value(QStringLiteral("File%1").arg(i)).toString();
    if (!path.isEmpty()) entries_ << path;
  }
}

void RecentFiles::Add(const QString& path) {
  if (path.isEmpty()) return;
  // Dropping earlier copies before prepending keeps each path once and moves a re-added one to the
  // front.
  entries_.removeAll(path);
  entries_.prepend(path);
  while (entries_.size() > kSize) entries_.removeLast();
  Save();
}

void RecentFiles::Save() const {
  QSettings settings = Settings();
  settings.beginGroup(QStringLiteral("Recent File List"));
  // Removing the empty key clears the whole group, so no stale higher-numbered keys remain.
  settings.remove(QString());
  for (qsizetype i = 0; i < entries_.size(); ++i)
    settings.setValue(QStringLiteral("File%1").arg(i + 1), entries_[i]);
  settings.sync();
}

}  // namespace kavix
