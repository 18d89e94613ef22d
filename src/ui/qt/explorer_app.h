// CExplorerApp: start-up and end. The program's life is one modal run of the main window.
#pragma once

#include <QString>
#include <QStringList>

namespace kavix {

// What the command line of kavix-explorer asks for: `kavix-explorer [FILE]`, `--help`,
// `--version`.
struct StartArguments {
  QString archive;  // opened as soon as the window stands; "" for none
  bool help = false;
  bool version = false;
  QString error;  // a usage error, or ""
};

// `arguments` as the program received them, the program's own name first.
StartArguments ParseStartArguments(const QStringList& arguments);

// The usage text of kavix-explorer.
QString StartUsage();

class CExplorerApp {
 public:
  // Loads the recent-file list, runs the main window until it closes, and ends the program.
  // `archive`, when given, is opened once the window stands, as the open dialog would open it.
  // A worker still running then is not waited for.
  int InitInstance(const QString& archive = {});
};

}  // namespace kavix
