// The desktop window as the window benches drive it: its settings in a folder of the run's own,
// never the user's, and a message box (which would wait for a user) marks the run as failed.
#pragma once

#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>

#include "ui/qt/explorer_window.h"
#include "ui/qt/recent_files.h"

namespace kavix {

class BenchWindow {
 public:
  BenchWindow() : settingsKept_(KeepSettingsIn(settings_)), window(recent_) {
    window.showMessage = [this](const QString& text, MessageIcon) {
      std::fprintf(stderr, "message: %s\n", text.toLocal8Bit().constData());
      failed = true;
    };
    window.chooseFile = [](const QString&, const QStringList&) { return QString(); };
  }

 private:
  static bool KeepSettingsIn(const QTemporaryDir& folder) {
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
      QSettings::setPath(format, QSettings::UserScope, folder.path());
    return true;
  }
  QTemporaryDir settings_;
  bool settingsKept_;
  RecentFiles recent_;

 public:
  ExplorerWindow window;
  bool failed = false;
};

}  // namespace kavix
