// TRANS.DAT: a fixed number of 16-byte records and a block of names, both at fixed distances
// from the end of the file. Starts count 256-byte units; in names both "/" and "_" separate
// folders. A rebuild carries everything from the table on over after the data, so the records
// move with the file's length.
#include <algorithm>

#include "readers/layout.h"
#include "readers/reader_run.h"

namespace kavix {

namespace {

constexpr std::uint32_t kEntryCount = 6497;
constexpr std::uint64_t kTableFromEnd = 301548;
constexpr std::uint64_t kNamesFromEnd = 147651;
constexpr std::uint64_t kRecordSize = 16;
constexpr std::uint64_t kStartUnit = 256;
constexpr std::size_t kNameLimit = 499;

bool WriteTransDatRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                         std::uint64_t size) {
  return records.Holds(pos, 8) &&
         records.Le32(pos, static_cast<std::uint32_t>(start / kStartUnit)) &&
         records.Le32(pos + 4, static_cast<std::uint32_t>(size));
}

// The table, the names and whatever lies between and after them.
std::optional<TailRange> TransDatTail(BinaryReader& original) {
  const std::uint64_t length = std::min(original.Length(), kTableFromEnd);
  return TailRange{original.Length() - length, length};
}

}  // namespace

void TransDatReader(const ListingRequest& request, Listing& listing) {
  ReaderRun run(request, listing, {.dummyFile = false, .zeroShowsZero = true});
  BinaryReader& dat = run.Archive();
  if (!dat.IsOpen()) return;
  run.SetCount(kEntryCount);
  const std::uint64_t length = dat.Length();
  if (length < kTableFromEnd) {
    run.Damaged("it is too short to hold the TRANS.DAT table");
    return;
  }
  std::uint64_t pos = length - kTableFromEnd;
  std::uint64_t nameAt = length - kNamesFromEnd;
  run.Reserve(kEntryCount);
  for (std::uint32_t k = 0; k < kEntryCount; ++k, pos += kRecordSize) {
    NameRead name = dat.ReadName(nameAt, 0, kNameLimit);
    // A name that the end of the file cuts off is not a whole entry.
    const auto startUnits = dat.U32LE(pos);
    const auto size = dat.U32LE(pos + 4);
    if (!name.ok || name.consumed == 0 || dat.U8(nameAt + name.consumed - 1) != 0 || !startUnits ||
        !size) {
      run.Damaged("its name block holds fewer than " + std::to_string(kEntryCount) + " names");
      return;
    }
    nameAt += name.consumed;
    std::replace(name.name.begin(), name.name.end(), '_', '\\');
    run.Add(name.name, std::uint64_t{*startUnits} * kStartUnit, *size, pos);
  }
}

extern const Layout kTransDatLayout;
const Layout kTransDatLayout = {
    .name = "TRANS.DAT",
    .detection = {false, {"TRANS.DAT"}, {}},
    .reader = TransDatReader,
    .writeRecord = WriteTransDatRecord,
    .addressLimit = 0xFFFFFFFFull * kStartUnit,
    .tail = TransDatTail,
    .recordsInTail = true,
};

}  // namespace kavix
