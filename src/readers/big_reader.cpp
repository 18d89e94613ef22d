// BIG: a big-endian entry count at 8, then from 16 one record per entry, one after the other: a
// big-endian start and size and a name that ends at its NUL.
#include <algorithm>

#include "readers/layout.h"
#include "readers/reader_run.h"

namespace kavix {

namespace {

constexpr std::uint64_t kCountOffset = 8;
constexpr std::uint64_t kRecordsOffset = 16;
constexpr std::uint64_t kWordsSize = 8;  // start and size; the name follows
constexpr std::size_t kNameLimit = 499;
}  // namespace

void BigReader(const ListingRequest& request, Listing& listing) {
  ReaderRun run(request, listing, {.dummyFile = false, .zeroShowsZero = true});
  BinaryReader& big = run.Archive();
  if (!big.IsOpen()) return;
  const auto count = big.U32BE(kCountOffset);
  if (!count) {
    run.SetCount(0);
    run.Damaged("it is too short to hold a BIG header");
    return;
  }
  const std::uint32_t n = *count;
  run.SetCount(n);
  // A record takes at least its two words and the NUL that ends its name.
  run.Reserve(std::min<std::uint64_t>(n, big.Length() / (kWordsSize + 1)));
  std::uint64_t pos = kRecordsOffset;
  for (std::uint32_t k = 0; k < n; ++k) {
    if (!big.Contains(pos, kWordsSize)) {
      run.Damaged("its entry count " + std::to_string(n) + " does not fit in the file");
      return;
    }
    const auto start = big.U32BE(pos);
    const auto size = big.U32BE(pos + 4);
    // A name longer than the limit is cut, but the next record still begins after its NUL.
    NameRead name = big.ReadName(pos + kWordsSize, 0, kNameLimit);
    if (!start || !size || !name.ok) {
      run.Damaged("its entry count " + std::to_string(n) + " does not fit in the file");
      return;
    }
    run.Add(std::move(name.name), *start, *size, pos);
    pos += kWordsSize + name.consumed;
  }
}

extern const RecordWriter kBigRecordWriter;
extern const Layout kBigLayout;
const Layout kBigLayout = {
    {.name = "BIG", .detection = {true, {"BIG"}, {}}, .list = BigReader},
    kBigRecordWriter,
};

}  // namespace kavix
