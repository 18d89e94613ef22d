// After an ISO rebuild: each appended file's directory record gets its new extent and length.
#include "app/explorer_dlg.h"
#include "rebuild/reindex_log.h"

namespace kavix {

void CExplorerDlg::RewriteIsoDirectory() {
  RewriteTable(Layout::kIso);
}

}  // namespace kavix
