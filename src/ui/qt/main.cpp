#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/explorer_dlg.h"
#include "core/output_file.h"
#include "ui/qt/explorer_app.h"

int main(int argc, char** argv) {
  // --help and --version answer without a display.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s\n", kavix::CExplorerDlg::kProgramTitle);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kavix::StartUsage().toLocal8Bit().constData(), stdout);
      return 0;
    }
  }
  kavix::RemoveTemporaryFilesOnSignals();
  QApplication application(argc, argv);
  // The toolkit has taken its own options (-platform, ...) out of the arguments by now.
  const kavix::StartArguments arguments = kavix::ParseStartArguments(application.arguments());
  if (!arguments.error.isEmpty()) {
    std::fprintf(stderr, "kavix-explorer: %s; see kavix-explorer --help\n",
                 arguments.error.toLocal8Bit().constData());
    return 2;
  }
  return kavix::CExplorerApp().InitInstance(arguments.archive);
}
