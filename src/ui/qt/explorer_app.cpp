#include "ui/qt/explorer_app.h"

#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "core/output_file.h"
#include "ui/qt/explorer_window.h"
#include "ui/qt/recent_files.h"

namespace kavix {

StartArguments ParseStartArguments(const QStringList& arguments) {
  StartArguments parsed;
  bool optionsEnd = false;
  QStringList files;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (!optionsEnd && a == QStringLiteral("--")) {
      optionsEnd = true;
    } else if (!optionsEnd && (a == QStringLiteral("--help") || a == QStringLiteral("-h"))) {
      parsed.help = true;
    } else if (!optionsEnd && a == QStringLiteral("--version")) {
      parsed.version = true;
    } else if (!optionsEnd && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
      parsed.error = QStringLiteral("unknown option '%1'").arg(a);
    } else {
      files << a;
    }
  }
  if (files.size() > 1 && parsed.error.isEmpty())
    parsed.error = QStringLiteral("one archive at a time");
  if (!files.isEmpty()) parsed.archive = files.constFirst();
  return parsed;
}

QString StartUsage() {
  return QStringLiteral(
      "Usage: kavix-explorer [FILE]\n"
      "Opens the window, with the archive or disc image FILE when it is given.\n\n"
      "  -h, --help     show this text and exit\n"
      "      --version  show the program's title and exit\n");
}

int CExplorerApp::InitInstance(const QString& archive) {
  RecentFiles recent;
  ExplorerWindow window(recent);
  // Opened from the event loop, so that a message about the file shows over the window.
  if (!archive.isEmpty())
    QTimer::singleShot(0, &window, [&window, archive] { window.OpenPath(archive); });
  window.exec();
  if (!window.WorkersDone()) {
    // The recent-file list is already stored; end without tearing down under a worker, whose
    // temporary files go with it.
    RemoveTemporaryFiles();
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace kavix
