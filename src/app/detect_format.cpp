// Opening: the registry names the layout, and its reader lists the archive. The archive shown
// stays as it was until another one has opened.
#include <filesystem>
#include <new>
#include <string>

#include "app/explorer_dlg.h"
#include "core/file_io.h"
#include "readers/layout.h"
#include "readers/list_archive.h"
#include "readers/open_archive.h"

namespace kavix {

void CExplorerDlg::DetectFormat() {
  if (session_.bareName.empty()) {
    OnCloseArchive();
    return;
  }
  OpenSession(session_);
}

bool CExplorerDlg::OpenSession(Archive opening, bool askTableFile) {
  OpenedArchive opened =
      OpenArchive(std::move(opening), [this, askTableFile](Archive& session, const Layout& layout) {
        return (!askTableFile && !session.tableFileName.empty()) || AskTableFile(session, layout);
      });
  Listing& listing = opened.listing;
  // Nothing opened, or the listing was refused before its first row: the archive shown stays.
  // One that ended damaged keeps the rows it found, and says what is wrong.
  if (!opened.listed || (!opened.message.empty() && listing.entries.Count() == 0)) {
    if (!opened.message.empty()) ShowMessage(opened.message);
    return false;
  }

  // The archive opened: it takes the window's place of the one shown, and what belonged to that
  // one (the archives it was inside, its master, its replacements) goes with it.
  ReturnTo(0);
  session_ = std::move(opened.session);
  // A new listing comes in the layout's order; the sorting state stays with the window, so a
  // click on the column last sorted by sorts the other way.
  rowsSorted_ = false;
  table_.Assign(std::move(listing.entries));
  master_ = {};
  relinkEnabled_ = false;
  replacements_.clear();
  std::error_code ec;
  const auto size = std::filesystem::file_size(session_.PathOf(session_.bareName), ec);
  SetPaneText(0, "");
  SetPaneText(1, listing.count ? std::to_string(*listing.count) + " Files" : "");
  SetPaneText(2, "");
  SetPaneText(3, std::to_string(listing.count ? listing.archiveLength : ec ? 0 : size) + " Bytes");
  ShowNotice(listing.notice);
  SetProgressPosition(0);
  archiveCommandsEnabled_ = true;
  selectMasterEnabled_ = true;
  UpdateCommandStates();
  UpdateData();
  if (!listing.message.empty()) ShowMessage(listing.message);
  return true;
}

bool CExplorerDlg::AskTableFile(Archive& opening, const Layout& layout) {
  const std::string chosen = window_.ChooseTableFile(opening.bareName, layout.tableFileFilter);
  if (!chosen.empty()) {
    const std::filesystem::path path = std::filesystem::absolute(chosen);
    // The table file is used where it was chosen, which need not be the archive's folder.
    opening.tableFolder = path.parent_path();
    opening.tableFileName = path.filename().string();
  }
  // Cancelled with no table file chosen before: nothing opens.
  return !opening.tableFileName.empty();
}

}  // namespace kavix
