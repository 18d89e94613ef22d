#include "ui/qt/explorer_app.h"

#include <cstdio>
#include <cstdlib>

#include "ui/qt/explorer_window.h"
#include "ui/qt/recent_files.h"

namespace kavix {

int CExplorerApp::InitInstance() {
  RecentFiles recent;
  ExplorerWindow window(recent);
  window.exec();
  if (!window.WorkersDone()) {
    // The recent-file list is already stored; end without tearing down under a worker.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace kavix
