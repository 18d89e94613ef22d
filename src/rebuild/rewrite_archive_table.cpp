// After a rebuild: each appended entry's record gets its new start and size, in the rebuilt
// archive or, for a layout that keeps its table apart, in the "NEW-" copy of its table file; then
// the header fields that follow the data are fixed.
#include <cerrno>

#include "core/binary_reader.h"
#include "core/file_io.h"
#include "readers/layout.h"
#include "rebuild/appended_entry.h"

namespace kavix {

bool RewriteArchiveTable(OperationReport& report, const ArchiveSession& session,
                         const AppendedEntries& appended, std::uint64_t dataEnd,
                         RebuildOutputs& outputs) {
  const Layout* layout = session.layout;
  BinaryReader original;
  original.Open(session.ArchiveSource());
  const std::uint64_t rebuiltLength = outputs.rebuilt.file().Size();

  std::string recordsName = session.RebuiltName();
  File* file = &outputs.rebuilt.file();
  if (layout && layout->KeepsTableApart()) {
    // The records lie in the table file: they are patched in a copy beside it.
    recordsName = "NEW-" + session.tableFileName;
    const File table = File::OpenRead(session.TableFilePath());
    if (!table.IsOpen()) {
      report.Message("Error Opening " + session.tableFileName + ": " +
                     FailureReason(table.Error()));
      return false;
    }
    outputs.tableCopy = OutputFile::Create(session.tableFolder / recordsName, outputs.inputs);
    if (!outputs.tableCopy.IsOpen()) {
      report.Message("Error Opening " + recordsName + ": " +
                     FailureReason(outputs.tableCopy.Error()));
      return false;
    }
    file = &outputs.tableCopy.file();
    if (CopyRange(table, 0, table.Size(), *file) < 0) {
      report.Message("Error writing " + recordsName + ": " + FailureReason(errno));
      return false;
    }
  }
  RecordFile records(*file);
  int notWritten = 0;
  const RebuildFacts facts{original, dataEnd, rebuiltLength, appended};
  if (layout && layout->writeRecord && !layout->writeTail) {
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
  if (notWritten > 0) {
    // A table that does not point at the data is no archive: nothing takes the output names.
    report.Message(std::to_string(notWritten) + " table records lie outside " + recordsName +
                   " and were not written.");
    return false;
  }
  return true;
}

}  // namespace kavix
