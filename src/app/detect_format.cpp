// Format detection: the registry names the layout, and its reader lists the archive.
#include <filesystem>
#include <string>

#include "app/archive_opening.h"
#include "app/explorer_dlg.h"
#include "core/file_io.h"
#include "readers/layout_registry.h"
#include "readers/list_archive.h"

namespace kavix {

// The refusal names what would have been read, from the registry, so that it never falls behind.
std::string NotSupportedMessage() {
  std::string names;
  for (const Layout* layout : Layouts()) {
    if (layout->reader == nullptr) continue;
    if (!names.empty()) names += ", ";
    names += layout->name;
  }
  return "File type not supported.\nKavix Explorer reads " + names +
         ", each told by the file's name or extension (some also by its first bytes); the "
         "README lists the names of each.";
}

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
  bool opened = false;
  int openError = 0;
  Detection found;
  if (!session_.bareName.empty()) {
    BinaryReader archive;
    opened = archive.Open(session_.PathOf(session_.bareName));
    openError = archive.Error();
    if (opened) found = DetectLayout(session_.bareName, session_.extension, archive);
  }
  if (found.mark == DetectionMark::kDataBin) session_.dataBinMark = true;
  if (found.mark == DetectionMark::kBf) session_.bfMark = true;

  if (found.layout && found.layout->reader) {
    session_.layout = found.layout;
    ListOpenArchive();
    return;
  }
  session_.layout = nullptr;
  if (session_.bareName.empty()) {
    OnCloseArchive();
  } else if (!opened) {
    ShowMessage("Error Opening " + session_.bareName + ": " + FailureReason(openError));
  } else {
    ShowMessage(NotSupportedMessage());
  }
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
