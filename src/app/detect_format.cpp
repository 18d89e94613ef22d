// Format detection: the registry names the layout, and its reader lists the archive.
#include <filesystem>
#include <string>

#include "app/explorer_dlg.h"
#include "core/file_io.h"
#include "readers/layout.h"
#include "readers/list_archive.h"
#include "readers/open_archive.h"

namespace kavix {

void CExplorerDlg::DetectFormat() {
  std::error_code ec;
  const auto size = std::filesystem::file_size(session_.PathOf(session_.bareName), ec);
  SetPaneText(3, std::to_string(ec ? 0 : size) + " Bytes");
  SetProgressPosition(0);
  session_.tableReads.reset();
  archiveCommandsEnabled_ = true;
  UpdateCommandStates();

  session_.listedArchive.reset();
  session_.listedTableFile.reset();
  session_.listingDamaged = false;
  const ArchiveDetection detection = DetectArchive(session_);
  if (session_.layout) {
    ListOpenArchive();
    return;
  }
  if (session_.bareName.empty())
    OnCloseArchive();
  else
    ShowMessage(OpeningFailure(session_, detection));
}

std::optional<std::filesystem::path> CExplorerDlg::AskTableFile(const Layout& layout) {
  const std::string chosen = window_.ChooseTableFile(layout.tableFileFilter);
  if (!chosen.empty()) {
    table_.Clear();
    const std::filesystem::path path = std::filesystem::absolute(chosen);
    // The table file is used where it was chosen, which need not be the archive's folder.
    session_.tableFolder = path.parent_path();
    session_.tableFileName = path.filename().string();
  }
  if (session_.tableFileName.empty()) {
    // Nothing is listed, and the empty table alone would not say why.
    SetPaneText(2, "No table file chosen");
    return std::nullopt;
  }
  // The archive named as its own table file would have both listed from one file's bytes and
  // both rebuilt copies written under one name.
  if (TableFileIsArchive(session_)) {
    table_.Clear();
    ShowMessage(session_.tableFileName + " is the archive itself, not its table file.");
    session_.tableFileName.clear();
    return std::nullopt;
  }
  return session_.TableFilePath();
}

void CExplorerDlg::ListOpenArchive() {
  const Layout& layout = *session_.layout;
  if (layout.KeepsTableApart() && !AskTableFile(layout)) return;
  const ListingRequest request = ListingRequestFor(session_);
  table_.Clear();
  Listing listing = ListArchive(layout, request);
  if (listing.count) {
    SetPaneText(1, std::to_string(*listing.count) + " Files");
    SetPaneText(3, std::to_string(listing.archiveLength) + " Bytes");
  }
  table_.Assign(TakeListing(session_, listing));
  if (!listing.message.empty()) ShowMessage(listing.message);
  if (!listing.notice.empty()) ShowNotice(listing.notice);
}

}  // namespace kavix
