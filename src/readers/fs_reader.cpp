// FS archives: a fixed number of 16-byte records and a block of names, both at fixed distances
// from the end of the file. Starts count 2048-byte sectors. A rebuild carries the trailing table
// and names over after the data, so the records move with the file's length.
#include <algorithm>

#include "readers/layout.h"
#include "readers/reader_run.h"

namespace kavix {

namespace {

constexpr std::uint32_t kEntryCount = 3929;
constexpr std::uint64_t kTableFromEnd = 62908;
constexpr std::uint64_t kNamesFromEnd = 178904;
// What a rebuild carries over: the name block, the table and the bytes around them.
constexpr std::uint64_t kTailLength = 178912;
constexpr std::uint64_t kRecordSize = 16;
constexpr std::uint64_t kSector = 2048;
constexpr std::size_t kNameLimit = 499;

bool WriteFsRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                   std::uint64_t size) {
  return records.Holds(pos, 8) && records.Le32(pos, static_cast<std::uint32_t>(start / kSector)) &&
         records.Le32(pos + 4, static_cast<std::uint32_t>(size));
}

std::optional<TailRange> FsTail(BinaryReader& original) {
  const std::uint64_t length = std::min(original.Length(), kTailLength);
  return TailRange{original.Length() - length, length};
}

}  // namespace

void FsReader(const ListingRequest& request, Listing& listing) {
  ReaderRun run(request, listing, {.dummyFile = false, .zeroShowsZero = true});
  BinaryReader& fs = run.Archive();
  if (!fs.IsOpen()) return;
  run.SetCount(kEntryCount);
  const std::uint64_t length = fs.Length();
  if (length < kNamesFromEnd) {
    run.Damaged("it is too short to hold the FS table and names");
    return;
  }
  std::uint64_t pos = length - kTableFromEnd;
  std::uint64_t nameAt = length - kNamesFromEnd;
  run.Reserve(kEntryCount);
  for (std::uint32_t k = 0; k < kEntryCount; ++k, pos += kRecordSize) {
    const NameRead name = fs.ReadName(nameAt, 0, kNameLimit);
    // A name that the end of the file cuts off is not a whole entry.
    const auto startSector = fs.U32LE(pos);
    const auto size = fs.U32LE(pos + 4);
    if (!name.ok || name.consumed == 0 || fs.U8(nameAt + name.consumed - 1) != 0 || !startSector ||
        !size) {
      run.Damaged("its name block holds fewer than " + std::to_string(kEntryCount) + " names");
      return;
    }
    nameAt += name.consumed;
    run.Add(name.name, std::uint64_t{*startSector} * kSector, *size, pos);
  }
}

extern const Layout kFsLayout;
const Layout kFsLayout = {
    .name = "FS",
    .detection = {true, {"FS"}, {}},
    .reader = FsReader,
    .writeRecord = WriteFsRecord,
    .addressLimit = 0xFFFFFFFFull * kSector,
    .tail = FsTail,
    .recordsInTail = true,
};

}  // namespace kavix
