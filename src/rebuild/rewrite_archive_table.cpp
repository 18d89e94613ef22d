// After a rebuild: each appended entry's record gets its new start and size, in the rebuilt
// archive or, for a layout that keeps its table apart, in the "NEW-" copy of its table file; then
// the header fields that follow the data are fixed.
#include <filesystem>

#include "app/explorer_dlg.h"
#include "core/binary_reader.h"
#include "core/file_io.h"
#include "readers/layout.h"
#include "rebuild/appended_entry.h"

namespace kavix {

void CExplorerDlg::RewriteArchiveTable(const ArchiveSession& session,
                                       const std::vector<AppendedEntry>& appended,
                                       std::uint64_t dataEnd) {
  const Layout* layout = session.layout;
  const auto rebuiltPath = session.PathOf(session.RebuiltName());
  BinaryReader original;
  original.Open(session.PathOf(session.bareName));
  std::uint64_t rebuiltLength = 0;
  {
    const File rebuilt = File::OpenRead(rebuiltPath);
    rebuiltLength = rebuilt.Size();
  }

  std::string recordsName = session.RebuiltName();
  std::filesystem::path recordsPath = rebuiltPath;
  if (layout && layout->KeepsTableApart()) {
    // The records lie in the table file: they are patched in a copy beside it.
    recordsName = "NEW-" + session.tableFileName;
    recordsPath = session.tableFolder / recordsName;
    const File table = File::OpenRead(session.TableFilePath());
    // Never truncate the table file through a link named like its copy.
    std::error_code ec;
    if (table.IsOpen() && std::filesystem::equivalent(session.TableFilePath(), recordsPath, ec)) {
      ShowMessage("Level [1] - Error Opening " + recordsName);
      return;
    }
    File copy = table.IsOpen() ? File::Create(recordsPath) : File();
    if (!table.IsOpen() || !copy.IsOpen()) {
      ShowMessage(table.IsOpen() ? "Level [1] - Error Opening " + recordsName
                                 : "Error Opening " + session.tableFileName);
      return;
    }
    if (CopyRange(table, 0, table.Size(), copy) < 0 || !copy.Close()) {
      ShowMessage("Error writing " + recordsName);
      return;
    }
  }
  File file = File::OpenUpdate(recordsPath);
  if (!file.IsOpen()) {
    ShowMessage(
        (layout && layout->KeepsTableApart() ? "Level [1] - Error Opening " : "Error Opening ") +
        recordsName);
    return;
  }
  RecordFile records(file);
  int notWritten = 0;
  if (layout && layout->writeRecord) {
    // A table carried over at the end moved with the file's length.
    const std::uint64_t shift = layout->recordsInTail ? rebuiltLength - original.Length() : 0;
    for (const auto& entry : appended)
      if (!layout->writeRecord(records, entry.pos + shift, entry.start, entry.size)) ++notWritten;
  }
  if (layout && layout->fixHeader &&
      !layout->fixHeader(records, {original, dataEnd, rebuiltLength}))
    ++notWritten;
  if (!file.Close()) {
    ShowMessage("Error writing " + recordsName);
    return;
  }
  OnWindowThread([&] {
    SetPaneText(2, session.bareName + " Rebuilt");
    if (notWritten > 0)
      ShowMessage(std::to_string(notWritten) + " table records lie outside " + recordsName +
                  " and were not written.");
  });
}

}  // namespace kavix
