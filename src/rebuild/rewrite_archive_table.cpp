// After a rebuild: each appended entry's record gets its new start and size, in the rebuilt
// archive or, for a layout that keeps its table apart, in the "NEW-" copy of its table file; then
// the header fields that follow the data are fixed.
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
    File copy = table.IsOpen() ? File::Create(recordsPath) : File();
    if (!table.IsOpen() || !copy.IsOpen()) {
      ShowMessage("Error Opening " + (table.IsOpen() ? recordsName : session.tableFileName));
      return;
    }
    if (CopyRange(table, 0, table.Size(), copy) < 0 || !copy.Close()) {
      ShowMessage("Error writing " + recordsName);
      return;
    }
  }
  File file = File::OpenUpdate(recordsPath);
  if (!file.IsOpen()) {
    ShowMessage("Error Opening " + recordsName);
    return;
  }
  RecordFile records(file);
  int notWritten = 0;
  const RebuildFacts facts{original, dataEnd, rebuiltLength, appended};
  if (layout && layout->writeRecord) {
    // A table carried over at the end moved with the file's length; one inside an appended
    // entry's data moved with that entry.
    std::optional<std::int64_t> shift = 0;
    if (layout->recordsInTail)
      shift = static_cast<std::int64_t>(rebuiltLength - original.Length());
    else if (layout->recordShift)
      shift = layout->recordShift(facts);
    for (const auto& entry : appended)
      if (!shift || !layout->writeRecord(records, entry.pos + static_cast<std::uint64_t>(*shift),
                                         entry.start, entry.size))
        ++notWritten;
  }
  if (layout && layout->fixHeader && !layout->fixHeader(records, facts)) ++notWritten;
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
