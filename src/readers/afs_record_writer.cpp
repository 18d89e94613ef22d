// AFS's record writer: a record is its entry's (start, size) pair. A rebuild carries the name
// table over after the data and points the header at it; an archive without one keeps no names.
#include "readers/afs_format.h"
#include "readers/layout.h"

namespace kavix {

using namespace afs;

namespace {

bool WriteAfsRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                    std::uint64_t size) {
  return records.Le32Pair(pos, start, size);
}

std::optional<TailRange> AfsNameTable(BinaryReader& original) {
  const auto count = original.U32LE(kCountOffset);
  const auto nameTable = count ? original.U32LE(NameTableWordAt(*count)) : std::nullopt;
  if (!nameTable || !HasNameTable(*nameTable, original.Length())) return std::nullopt;
  return TailRange{*nameTable, original.Length() - *nameTable};
}

// The name table now begins where the appended data ends; an archive without one keeps its
// name-table words 0, so that no later listing takes names from the data.
bool FixAfsHeader(RecordFile& records, const RebuildFacts& facts) {
  const auto count = facts.original.U32LE(kCountOffset);
  if (!count) return false;
  const std::uint64_t at = NameTableWordAt(*count);
  if (AfsNameTable(facts.original))
    return records.Le32(at, static_cast<std::uint32_t>(facts.dataEnd));
  return records.Le32(at, 0) && (!records.Holds(at + 4, 4) || records.Le32(at + 4, 0));
}

}  // namespace

extern const RecordWriter kAfsRecordWriter;
const RecordWriter kAfsRecordWriter = {
    .write = WriteAfsRecord,
    .tail = AfsNameTable,
    .fixHeader = FixAfsHeader,
};

}  // namespace kavix
