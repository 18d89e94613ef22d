// After a rebuild: each appended entry's record gets its new start and size, in the rebuilt
// archive or, for a layout that keeps its table apart, in the "NEW-" copy of its table file; then
// the header fields that follow the data are fixed.
#include <cerrno>

#include "core/binary_reader.h"
#include "core/file_io.h"
#include "readers/layout.h"
#include "rebuild/appended_entry.h"

namespace kavix {

bool RewriteArchiveTable(OperationReport& report, const Archive& session,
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
  if (layout) {
    // A record lies where the layout says it went in the rebuilt file (a table carried over at
    // the end moved with the file's length), or in a table written after the data already.
    const RecordWriter& writer = layout->writer;
    for (const auto& entry : appended) {
      const auto at = writer.rebuiltRecordAt(entry.pos, facts);
      if (at && !writer.write(records, *at, entry.start, entry.size)) ++notWritten;
    }
    if (!writer.fixHeader(records, facts)) ++notWritten;
  }
  if (notWritten > 0) {
    // A table that does not point at the data is no archive: nothing takes the output names.
    report.Message(std::to_string(notWritten) + " table records lie outside " + recordsName +
                   " and were not written.");
    return false;
  }
  return true;
}

}  // namespace kavix
