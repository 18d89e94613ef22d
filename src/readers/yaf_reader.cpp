// YAF: an entry count at 24 and, from 44, one 12-byte record per entry: size first, then start,
// then a word of its own. The layout stores no names, so rows are named from a counter.
#include <cstdio>

#include "readers/layout.h"
#include "readers/reader_run.h"

namespace kavix {

namespace {

constexpr std::uint64_t kCountOffset = 24;
constexpr std::uint64_t kRecordsOffset = 44;
constexpr std::uint64_t kRecordSize = 12;
constexpr std::uint64_t kSizeWord = 0;
constexpr std::uint64_t kStartWord = 4;

// "File-%04i.adx": rows count from 1, the IndexLog from 0.
std::string CountedName(std::uint32_t number) {
  char text[32];
  std::snprintf(text, sizeof text, "File-%04u.adx", number);
  return text;
}

bool WriteYafRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                    std::uint64_t size) {
  return records.Holds(pos, 8) && records.Le32(pos + kSizeWord, static_cast<std::uint32_t>(size)) &&
         records.Le32(pos + kStartWord, static_cast<std::uint32_t>(start));
}

}  // namespace

void YafReader(const ListingRequest& request, Listing& listing) {
  ReaderRun run(request, listing, {.dummyFile = false, .zeroShowsZero = false});
  run.NumberedNames("File-", 4, ".adx");
  BinaryReader& yaf = run.Archive();
  if (!yaf.IsOpen()) return;
  run.ForEachRecord(yaf.U32LE(kCountOffset), "a YAF header", kRecordsOffset, kRecordSize,
                    [&](std::uint32_t k, std::uint64_t pos) {
                      const auto size = yaf.U32LE(pos + kSizeWord);
                      const auto start = yaf.U32LE(pos + kStartWord);
                      if (!start || !size) return false;
                      run.Add(CountedName(k + 1), *start, *size, pos, CountedName(k));
                      return true;
                    });
}

extern const Layout kYafLayout;
const Layout kYafLayout = {
    .name = "YAF",
    .detection = {true, {"YAF"}, {}},
    .reader = YafReader,
    .writeRecord = WriteYafRecord,
};

}  // namespace kavix
