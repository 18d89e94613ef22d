// Opens an archive in the desktop window through the window's own open path, as
// `kavix-explorer FILE` does, and prints how long until the list shows its rows. Run it with
// QT_QPA_PLATFORM=offscreen. Prints two times in milliseconds: from the start of main() to the
// rows painted, and from the open to the rows painted.
// Usage: kavix_window_open_bench ARCHIVE ROWS
#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>

#include "ui/qt/explorer_window.h"
#include "ui/qt/recent_files.h"

int main(int argc, char** argv) {
  QElapsedTimer sinceStart;
  sinceStart.start();
  QApplication application(argc, argv);
  const QStringList arguments = application.arguments();
  if (arguments.size() != 3) {
    std::fprintf(stderr, "usage: kavix_window_open_bench ARCHIVE ROWS\n");
    return 2;
  }
  const QString archive = arguments[1];
  const int rows = arguments[2].toInt();
  // The recent-file list and the window's size go to a folder of the run's own, never the
  // user's settings.
  QTemporaryDir settings;
  for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(format, QSettings::UserScope, settings.path());

  kavix::RecentFiles recent;
  kavix::ExplorerWindow window(recent);
  // A message box would wait for a user; a message means the run measured nothing.
  bool failed = false;
  window.showMessage = [&failed](const QString& text, kavix::MessageIcon) {
    std::fprintf(stderr, "message: %s\n", text.toLocal8Bit().constData());
    failed = true;
  };
  window.chooseFile = [](const QString&, const QStringList&) { return QString(); };
  window.show();
  QApplication::processEvents();

  QElapsedTimer sinceOpen;
  sinceOpen.start();
  window.OpenPath(archive);
  const QAbstractItemModel* model = window.List()->model();
  while (model->rowCount() < rows && !failed && sinceOpen.elapsed() < 60000)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  QApplication::processEvents();
  window.List()->viewport()->repaint();
  const qint64 openMs = sinceOpen.elapsed();
  const qint64 startMs = sinceStart.elapsed();
  if (failed || model->rowCount() < rows) {
    std::fprintf(stderr, "the list shows %d rows of %d\n", model->rowCount(), rows);
    return 1;
  }
  std::printf("%lld %lld\n", static_cast<long long>(startMs), static_cast<long long>(openMs));
  return 0;
}
