// Format detection: the registry names the layout, and its reader lists the archive.
#include <filesystem>
#include <string>

#include "app/explorer_dlg.h"
#include "core/file_io.h"
#include "readers/layout_registry.h"

namespace kavix {

namespace {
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
}  // namespace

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
    found.layout->reader(*this);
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

}  // namespace kavix
