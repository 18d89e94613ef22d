// FAC: an entry count at 8 and, from 16, a (start, size) pair per entry. The layout stores no
// names: rows are named after their running number ("File-001.dat"), while the IndexLog numbers
// them from 0.
#include "readers/layout.h"
#include "readers/reader_run.h"

namespace kavix {

namespace {

constexpr std::uint64_t kCountOffset = 8;
constexpr std::uint64_t kPairsOffset = 16;
constexpr std::uint64_t kPairSize = 8;

}  // namespace

void FacReader(const ListingRequest& request, Listing& listing) {
  // Every size, 0 included, shows "%d KB" of size / 1024 + 1.
  ReaderRun run(request, listing, {.dummyFile = false, .zeroShowsZero = false});
  BinaryReader& fac = run.Archive();
  if (!fac.IsOpen()) return;
  // The rows' names give the Type "dat".
  run.MakesUpNames({"File-", 3, ".dat", 1}, {"File-", 3, ".dat", 0});
  run.ForEachRecord(fac.U32LE(kCountOffset), "a FAC header", kPairsOffset, kPairSize,
                    [&](std::uint32_t k, std::uint64_t pos) {
                      const auto start = fac.U32LE(pos);
                      const auto size = fac.U32LE(pos + 4);
                      if (!start || !size) return false;
                      run.AddMadeUp(k, *start, *size, pos);
                      return true;
                    });
}

extern const RecordWriter kFacRecordWriter;
extern const Layout kFacLayout;
const Layout kFacLayout = {
    {.name = "FAC", .detection = {true, {"FAC"}, {}}, .list = FacReader},
    kFacRecordWriter,
};

}  // namespace kavix
