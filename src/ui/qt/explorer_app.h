// CExplorerApp: start-up and end. The program's life is one modal run of the main window.
#pragma once

namespace kavix {

class CExplorerApp {
 public:
  // Loads the recent-file list, runs the main window until it closes, and ends the program.
  // A worker still running then is not waited for.
  int InitInstance();
};

}  // namespace kavix
