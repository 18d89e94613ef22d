#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/explorer_dlg.h"
#include "core/output_file.h"
#include "ui/qt/explorer_app.h"
#include "ui/qt/translations.h"

namespace {

constexpr const char* kNoDisplay =
    "kavix-explorer: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is "
    "set).\n"
    "Start it from a desktop session, or over ssh with X forwarding (ssh -X); tests run it with "
    "QT_QPA_PLATFORM=offscreen.\n"
    "The command line, kavix, needs no display.\n";

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Without a display the toolkit aborts with advice about reinstalling; say what is missing
// instead. A platform named in the environment or with -platform is the toolkit's to judge.
bool HasDisplay(int argc, char** argv) {
#if defined(_WIN32) || defined(__APPLE__)
  (void)argc;
  (void)argv;
  return true;
#else
  if (IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) return true;
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
      return true;
  return false;
#endif
}

}  // namespace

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
  if (!HasDisplay(argc, argv)) {
    std::fputs(kNoDisplay, stderr);
    return 1;
  }
  kavix::RemoveTemporaryFilesOnSignals();
  QApplication application(argc, argv);
  kavix::InstallTranslations(application);
  // The toolkit has taken its own options (-platform, ...) out of the arguments by now.
  const kavix::StartArguments arguments = kavix::ParseStartArguments(application.arguments());
  if (!arguments.error.isEmpty()) {
    std::fprintf(stderr, "kavix-explorer: %s; see kavix-explorer --help\n",
                 arguments.error.toLocal8Bit().constData());
    return 2;
  }
  return kavix::CExplorerApp().InitInstance(arguments.archive);
}
