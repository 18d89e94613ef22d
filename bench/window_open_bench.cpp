// Opens an archive in the desktop window through the window's own open path, as
// `kavix-explorer FILE` does, and prints how long until the list shows its rows. Run it with
// QT_QPA_PLATFORM=offscreen. Prints two times in milliseconds: from the start of main() to the
// rows painted, and from the open to the rows painted.
// Usage: kavix_window_open_bench ARCHIVE ROWS
#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <cstdio>

#include "bench_window.h"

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
  kavix::BenchWindow bench;
  kavix::ExplorerWindow& window = bench.window;
  window.show();
  QApplication::processEvents();

  QElapsedTimer sinceOpen;
  sinceOpen.start();
  window.OpenPath(archive);
  const QAbstractItemModel* model = window.List()->model();
  while (model->rowCount() < rows && !bench.failed && sinceOpen.elapsed() < 60000)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  QApplication::processEvents();
  window.List()->viewport()->repaint();
  const qint64 openMs = sinceOpen.elapsed();
  const qint64 startMs = sinceStart.elapsed();
  if (bench.failed || model->rowCount() < rows) {
    std::fprintf(stderr, "the list shows %d rows of %d\n", model->rowCount(), rows);
    return 1;
  }
  std::printf("%lld %lld\n", static_cast<long long>(startMs), static_cast<long long>(openMs));
  return 0;
}
