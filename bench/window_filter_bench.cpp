// Types a filter key by key into the desktop window's filter box over a large listing, and prints
// how long each key takes until the list has painted the rows it shows. Run it with
// QT_QPA_PLATFORM=offscreen. Prints one line per key: the filter's text after it, the rows shown
// and the milliseconds.
// Usage: kavix_window_filter_bench ARCHIVE ROWS TEXT...
// Each TEXT is typed in turn and then taken back with Backspace, key by key.
#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <cstdio>

#include "bench_window.h"

namespace {
// One key as the user types it: pressed and released on the focused filter box, then the list
// painted.
qint64 Key(kavix::ExplorerWindow& window, int key, const QString& text) {
  QElapsedTimer timer;
  timer.start();
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(window.FilterBox(), &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(window.FilterBox(), &release);
  QApplication::processEvents();
  window.List()->viewport()->repaint();
  return timer.elapsed();
}
}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QStringList arguments = application.arguments();
  if (arguments.size() < 4) {
    std::fprintf(stderr, "usage: kavix_window_filter_bench ARCHIVE ROWS TEXT...\n");
    return 2;
  }
  const int rows = arguments[2].toInt();
  kavix::BenchWindow bench;
  kavix::ExplorerWindow& window = bench.window;
  window.show();
  window.OpenPath(arguments[1]);
  const QAbstractItemModel* model = window.List()->model();
  QApplication::processEvents();
  if (bench.failed || model->rowCount() < rows) {
    std::fprintf(stderr, "the list shows %d rows of %d\n", model->rowCount(), rows);
    return 1;
  }
  window.FilterBox()->setFocus();
  qint64 worst = 0;
  const auto report = [&](qint64 ms) {
    worst = std::max(worst, ms);
    std::printf("%-16s %7d rows %5lld ms\n", qPrintable('"' + window.FilterBox()->text() + '"'),
                model->rowCount(), static_cast<long long>(ms));
  };
  for (qsizetype t = 3; t < arguments.size(); ++t) {
    for (const QChar c : arguments[t]) report(Key(window, 0, QString(c)));
    while (!window.FilterBox()->text().isEmpty()) report(Key(window, Qt::Key_Backspace, {}));
  }
  std::printf("slowest key: %lld ms\n", static_cast<long long>(worst));
  return 0;
}
