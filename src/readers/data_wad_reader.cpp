// Data.wad: an entry count at 4 and, from 12, one 16-byte record per entry: start, size and two
// more words. The layout stores no names, so rows are named from a counter ("File-001.dat"),
// which the IndexLog counts from 0.
#include "readers/layout.h"
#include "readers/reader_run.h"

namespace kavix {

namespace {

constexpr std::uint64_t kCountOffset = 4;
constexpr std::uint64_t kRecordsOffset = 12;
constexpr std::uint64_t kRecordSize = 16;

}  // namespace

void DataWadReader(const ListingRequest& request, Listing& listing) {
  ReaderRun run(request, listing, {.dummyFile = false, .zeroShowsZero = false});
  run.MakesUpNames({"File-", 3, ".dat", 1}, {"File-", 3, ".dat", 0});
  BinaryReader& wad = run.Archive();
  if (!wad.IsOpen()) return;
  run.ForEachRecord(wad.U32LE(kCountOffset), "a Data.wad header", kRecordsOffset, kRecordSize,
                    [&](std::uint32_t k, std::uint64_t pos) {
                      const auto start = wad.U32LE(pos);
                      const auto size = wad.U32LE(pos + 4);
                      if (!start || !size) return false;
                      run.AddMadeUp(k, *start, *size, pos);
                      return true;
                    });
}

extern const RecordWriter kDataWadRecordWriter;
extern const Layout kDataWadLayout;
const Layout kDataWadLayout = {
    {.name = "Data.wad",
     .detection = {false, {"Data.wad", "NEW-Data.wad"}, {}},
     .list = DataWadReader},
    kDataWadRecordWriter,
};

}  // namespace kavix
