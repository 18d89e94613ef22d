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
  // both rebuilt copies written under one name. Identities, not names: a link or another path
  // can name the same file.
  const auto table = IdOf(session_.TableFilePath());
  if (table && table == IdOf(session_.PathOf(session_.bareName))) {
    table_.Clear();
    ShowMessage(session_.tableFileName + " is the archive itself, not its table file.");
    session_.tableFileName.clear();
    return std::nullopt;
  }
  return session_.TableFilePath();
}

void CExplorerDlg::ListOpenArchive() {
  const Layout& layout = *session_.layout;
  ListingRequest request;
  request.archive.file = session_.PathOf(session_.bareName);
  request.archiveName = session_.bareName;
  request.indexLog = session_.PathOf(session_.bareName + ".log");
  request.isoNames = session_.isoNames;
  if (layout.KeepsTableApart()) {
    const auto tableFile = AskTableFile(layout);
    if (!tableFile) return;
    request.tableFile = *tableFile;
  }
  table_.Clear();
  Listing listing = ListArchive(layout, request);
  session_.listedArchive = listing.archiveId;
  session_.listedTableFile = listing.tableFileId;
  if (listing.count) {
    session_.entryCount = *listing.count;
    SetPaneText(1, std::to_string(*listing.count) + " Files");
    SetPaneText(3, std::to_string(listing.archiveLength) + " Bytes");
  }
  session_.listingDamaged = listing.damaged;
  session_.relinkRefusal = listing.relinkRefusal;
  session_.tableReads = std::move(listing.tableReads);
  table_.Assign(std::move(listing.entries));
  if (!listing.message.empty()) ShowMessage(listing.message);
  if (!listing.notice.empty()) ShowNotice(listing.notice);
}

}  // namespace kavix
