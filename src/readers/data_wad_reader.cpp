// Data.wad: an entry count at 4 and, from 12, one 16-byte record per entry: start, size and two
// more words. The layout stores no names, so rows are named from a counter.
#include <cstdio>

#include "readers/layout.h"
#include "readers/reader_run.h"

namespace kavix {

namespace {

constexpr std::uint64_t kCountOffset = 4;
constexpr std::uint64_t kRecordsOffset = 12;
constexpr std::uint64_t kRecordSize = 16;
// Start, size, and the third word, which carries the size again.
constexpr std::uint64_t kWrittenWords = 12;

// "File-%03i.dat": rows count from 1, the IndexLog from 0.
std::string CountedName(std::uint32_t number) {
  char text[32];
  std::snprintf(text, sizeof text, "File-%03u.dat", number);
  return text;
}

bool WriteDataWadRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                        std::uint64_t size) {
  return records.Holds(pos, kWrittenWords) &&
         records.Le32(pos, static_cast<std::uint32_t>(start)) &&
         records.Le32(pos + 4, static_cast<std::uint32_t>(size)) &&
         records.Le32(pos + 8, static_cast<std::uint32_t>(size));
}

}  // namespace

void DataWadReader(const ListingRequest& request, Listing& listing) {
  ReaderRun run(request, listing, {.dummyFile = false, .zeroShowsZero = false});
  run.NumberedNames("File-", 3, ".dat");
  BinaryReader& wad = run.Archive();
  if (!wad.IsOpen()) return;
  run.ForEachRecord(wad.U32LE(kCountOffset), "a Data.wad header", kRecordsOffset, kRecordSize,
                    [&](std::uint32_t k, std::uint64_t pos) {
                      const auto start = wad.U32LE(pos);
                      const auto size = wad.U32LE(pos + 4);
                      if (!start || !size) return false;
                      run.Add(CountedName(k + 1), *start, *size, pos, CountedName(k));
                      return true;
                    });
}

extern const Layout kDataWadLayout;
const Layout kDataWadLayout = {
    .name = "Data.wad",
    .detection = {false, {"Data.wad", "NEW-Data.wad"}, {}},
    .reader = DataWadReader,
    .writeRecord = WriteDataWadRecord,
};

}  // namespace kavix
