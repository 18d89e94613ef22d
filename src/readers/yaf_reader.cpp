// YAF: an entry count at 24 and, from 44, one 12-byte record per entry: size first, then start,
// then a word of its own. The layout stores no names, so rows are named from a counter
// ("File-0001.adx"), which the IndexLog counts from 0.
#include "readers/layout.h"
#include "readers/reader_run.h"

namespace kavix {

namespace {

constexpr std::uint64_t kCountOffset = 24;
constexpr std::uint64_t kRecordsOffset = 44;
constexpr std::uint64_t kRecordSize = 12;
constexpr std::uint64_t kSizeWord = 0;
constexpr std::uint64_t kStartWord = 4;

}  // namespace

void YafReader(const ListingRequest& request, Listing& listing) {
  ReaderRun run(request, listing, {.dummyFile = false, .zeroShowsZero = false});
  run.MakesUpNames({"File-", 4, ".adx", 1}, {"File-", 4, ".adx", 0});
  BinaryReader& yaf = run.Archive();
  if (!yaf.IsOpen()) return;
  run.ForEachRecord(yaf.U32LE(kCountOffset), "a YAF header", kRecordsOffset, kRecordSize,
                    [&](std::uint32_t k, std::uint64_t pos) {
                      const auto size = yaf.U32LE(pos + kSizeWord);
                      const auto start = yaf.U32LE(pos + kStartWord);
                      if (!start || !size) return false;
                      run.AddMadeUp(k, *start, *size, pos);
                      return true;
                    });
}

extern const RecordWriter kYafRecordWriter;
extern const Layout kYafLayout;
const Layout kYafLayout = {
    {.name = "YAF", .detection = {true, {"YAF"}, {}}, .list = YafReader},
    kYafRecordWriter,
};

}  // namespace kavix
