// What rebuild appended for one row (a checked row's file, or an unchecked row's own bytes
// carried over): the table rewrite takes its records from these, never from re-reading the
// reindex log, whose names could forge a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/entry_list.h"
#include "core/file_io.h"
#include "core/index_iterator.h"
#include "core/operation_report.h"
#include "core/output_file.h"
#include "core/packed_column.h"

namespace kavix {

class ByteRanges;

struct AppendedEntry {
  std::uint64_t start;     // in the rebuilt archive
  std::uint64_t size;      // bytes, without padding
  std::uint64_t pos;       // the row's Pos: its record in the open archive or its table file
  std::uint64_t oldStart;  // the row's Start in the open archive
  bool carried = false;    // the open archive's own bytes, not a file's
};

// Every entry a rebuild appended, in order, kept as packed columns: a table of millions of tiny
// records costs a few bytes an entry here, not forty. Read by value.
class AppendedEntries {
 public:
  void reserve(std::size_t count) {
    for (PackedColumn* column : {&start_, &size_, &pos_, &oldStart_}) column->Reserve(count);
    carried_.reserve(count);
  }
  void push_back(const AppendedEntry& e) {
    start_.Push(e.start);
    size_.Push(e.size);
    pos_.Push(e.pos);
    oldStart_.Push(e.oldStart);
    carried_.push_back(e.carried);
  }
  std::size_t size() const { return start_.Size(); }
  bool empty() const { return size() == 0; }
  AppendedEntry operator[](std::size_t i) const {
    return {start_.Get(i), size_.Get(i), pos_.Get(i), oldStart_.Get(i), carried_[i]};
  }
  AppendedEntry front() const { return (*this)[0]; }

  using Iterator = IndexIterator<AppendedEntries, AppendedEntry>;
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

 private:
  PackedColumn start_, size_, pos_, oldStart_;
  std::vector<bool> carried_;
};

// The files a rebuild writes. Each takes its name only when the whole rebuild, table rewrite
// included, has succeeded; until then the names keep what they held.
struct RebuildOutputs {
  OutputFile rebuilt;          // "NEW-<archive>"
  OutputFile reindex;          // "Reindex-<archive>.txt"
  OutputFile tableCopy;        // "NEW-<tablefile>", for a layout that keeps its table apart
  std::vector<FileId> inputs;  // the open archive and its table file, never replaced
};

// Where the head that a rebuild copies from the archive ends: at the lowest start among the rows
// that hold data in the file (size above 0, start before `length`), whatever the order shown, and
// never before the end of the `tables` the listing read before `tailOffset` (a header, records,
// names, data headers between entries) unless one lies wholly inside an entry's data, which
// carries it; a table the layout carries over after the data is no part of the head.
std::uint64_t RebuildHeadEnd(const EntryList& rows, std::uint64_t length, const ByteRanges* tables,
                             std::uint64_t tailOffset);

// The names a rebuild replaces as one set, in the order they take them: "NEW-<tablefile>" for a
// layout that keeps its table apart, "NEW-<archive>", "Reindex-<archive>.txt" and
// "Moved-<archive>.txt", which only a rebuild keeping positions writes (`moved`).
void AddRebuildOutputs(OutputSet& set, const Archive& session, const Folder& archiveFolder,
                       RebuildOutputs& outputs, OutputFile* moved);
// Gives the set its names; false, after its message, when one could not be given.
bool CommitRebuildOutputs(OperationReport& report, OutputSet& set);

// The open archive's bytes: its own file, or the file that holds it, from `offset` on for
// `length` bytes.
struct ArchiveBytes {
  std::shared_ptr<const File> file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};
// What every rebuild checks first: the archive opens, a row is checked, and the layout can write
// its records. The open archive; nothing, after its message, otherwise.
std::optional<ArchiveBytes> RebuildInputsFor(OperationReport& report, const Archive& session,
                                             const EntryList& rows);
// What the layout says of rebuilding `rows` to `newSizes` (each row's size afterwards), keeping
// positions or not: false, after its message, when the rebuild would leave records pointing at
// other data.
bool RebuildAllowed(OperationReport& report, const Archive& session, const EntryList& rows,
                    const std::vector<std::uint64_t>& newSizes, bool keepPositions);
// A checked row's file in the extraction folder, a regular file reached without following a
// link; nothing, after its message, otherwise.
std::optional<File> OpenExtractedFile(OperationReport& report, const Archive& session,
                                      const Folder& folder, EntryFolders& folders,
                                      const Entry& row);
// The same file's size, without opening it.
std::optional<std::uint64_t> SizeOfExtractedFile(OperationReport& report, const Archive& session,
                                                 const Folder& folder, EntryFolders& folders,
                                                 const Entry& row);
std::optional<std::uint64_t> FindExtractedFile(OperationReport& report, const Archive& session,
                                               const Folder& folder, EntryFolders& folders,
                                               const Entry& row, File* open);
// A file stored in several extents goes back whole, as extraction writes it: when one of its
// parts is checked, every part is, so that no part keeps old bytes beside the new ones. Returns
// `rows` itself when no such file is checked only in part, else a copy kept in `whole`.
const EntryList& WholeFilesChecked(const EntryList& rows, EntryList& whole);
// A zisofs file or ZIP member whose file in the extraction folder still holds its contents goes
// back as the archive stores it, compressed: its row is taken as unchecked, so that its bytes
// are carried over byte for byte. So does a ZIP member whose contents are not read (another
// method, or encrypted): it has no file. Returns `rows` itself when no such row is checked, else
// a copy kept in `kept`.
const EntryList& UneditedStoredFormsKept(const Archive& session, const EntryList& rows,
                                         EntryList& kept);
// The bytes of a checked row's file that go in as its data: all of it, or for a part of a file
// recorded in several extents that part's slice; nothing, after its message, when the file's
// length no longer fits the parts.
struct FilePart {
  std::uint64_t offset;
  std::uint64_t size;
};
std::optional<FilePart> PartOfFile(OperationReport& report, const Archive& session,
                                   const Entry& row, std::uint64_t fileSize);
// False, after its message, when a file of `size` appended at `start` passes what the layout's
// table can address.
bool WithinLimits(OperationReport& report, const Archive& session, const std::string& name,
                  std::uint64_t start, std::uint64_t size);
// Points every appended entry's record at its new data, in the rebuilt archive or in a "NEW-"
// copy of the table file, then fixes the layout's header fields. False, after its message, when
// the rebuild must end without outputs.
bool RewriteArchiveTable(OperationReport& report, const Archive& session,
                         const AppendedEntries& appended, std::uint64_t dataEnd,
                         RebuildOutputs& outputs);

}  // namespace kavix
