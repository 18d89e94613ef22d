// After a rebuild of a layout whose table lies inside the archive: each appended entry's record
// gets its new start and size, and the header fields that depend on the data move with it.
#include "app/explorer_dlg.h"
#include "core/binary_reader.h"
#include "core/hex.h"
#include "rebuild/reindex_log.h"

namespace kavix {

void CExplorerDlg::RewriteArchiveTable() {
  const Layout layout = OnWindowThread([this] { return session_.layout; });
  RewriteTable(layout);
}

void CExplorerDlg::RewriteTable(Layout layout) {
  const ArchiveSession session = OnWindowThread([this] { return session_; });
  File rebuilt = File::OpenUpdate(session.PathOf(session.RebuiltName()));
  if (!rebuilt.IsOpen()) {
    ShowMessage("Error Opening " + session.RebuiltName());
    return;
  }
  const auto lines = ReadReindexLog(session.PathOf(session.ReindexLogName()));
  if (!lines) {
    ShowMessage("Error Opening " + session.ReindexLogName());
    return;
  }
  int notWritten = PatchReindexedRecords(rebuilt, *lines, layout);

  if (layout == Layout::kAfs) {
    BinaryReader archive;
    const auto count =
        archive.Open(session.PathOf(session.bareName)) ? archive.U32LE(4) : std::nullopt;
    const unsigned char end[4] = {static_cast<unsigned char>(session.rebuiltDataEnd),
                                  static_cast<unsigned char>(session.rebuiltDataEnd >> 8),
                                  static_cast<unsigned char>(session.rebuiltDataEnd >> 16),
                                  static_cast<unsigned char>(session.rebuiltDataEnd >> 24)};
    const std::uint64_t at = 8 + 8 * std::uint64_t{count.value_or(0)};
    if (!count || at + 4 > rebuilt.Size() || !rebuilt.WriteAt(at, end, 4)) ++notWritten;
  }
  if (!rebuilt.Close()) {
    ShowMessage("Error writing " + session.RebuiltName());
    return;
  }
  OnWindowThread([&] {
    SetPaneText(2, session.bareName + " Rebuilt");
    if (notWritten > 0)
      ShowMessage(std::to_string(notWritten) + " table records lie outside " +
                  session.RebuiltName() + " and were not written.");
  });
}

}  // namespace kavix
