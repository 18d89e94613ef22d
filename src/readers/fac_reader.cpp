// FAC: an entry count at 8 and, from 16, a (start, size) pair per entry. The layout stores no
// names: rows are named after their running number, while the IndexLog numbers them from 0.
#include <cstdio>

#include "readers/layout.h"
#include "readers/reader_run.h"

namespace kavix {

namespace {

constexpr std::uint64_t kCountOffset = 8;
constexpr std::uint64_t kPairsOffset = 16;
constexpr std::uint64_t kPairSize = 8;
constexpr std::uint64_t kWordLimit = 0xFFFFFFFFu;

std::string CounterName(std::uint32_t number) {
  char text[32];
  std::snprintf(text, sizeof text, "File-%03u.dat", number);
  return text;
}

bool WriteFacRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                    std::uint64_t size) {
  if (start > kWordLimit || size > kWordLimit) return false;
  return records.Holds(pos, kPairSize) && records.Le32(pos, static_cast<std::uint32_t>(start)) &&
         records.Le32(pos + 4, static_cast<std::uint32_t>(size));
}

}  // namespace

void FacReader(const ListingRequest& request, Listing& listing) {
  // Every size, 0 included, shows "%d KB" of size / 1024 + 1.
  ReaderRun run(request, listing, {.dummyFile = false, .zeroShowsZero = false});
  BinaryReader& fac = run.Archive();
  if (!fac.IsOpen()) return;
  run.NumberedNames("File-", 3, ".dat");
  run.ForEachRecord(fac.U32LE(kCountOffset), "a FAC header", kPairsOffset, kPairSize,
                    [&](std::uint32_t k, std::uint64_t pos) {
                      const auto start = fac.U32LE(pos);
                      const auto size = fac.U32LE(pos + 4);
                      if (!start || !size) return false;
                      // The row's name gives the Type "dat".
                      run.Add(CounterName(k + 1), *start, *size, pos, CounterName(k));
                      return true;
                    });
}

extern const Layout kFacLayout;
const Layout kFacLayout = {
    .name = "FAC",
    .detection = {true, {"FAC"}, {}},
    .reader = FacReader,
    .writeRecord = WriteFacRecord,
};

}  // namespace kavix
