// PART1.PAK: no table of its own. Its table is a chosen .toc file, a fixed run of 24-byte
// records: a 16-byte name field ("/" between folders), then the entry's byte offset and size. A
// row's Pos is the record's offset field.
#include <algorithm>

#include "readers/table_file.h"

namespace kavix {

namespace {

constexpr std::uint32_t kRecordCount = 1669;
constexpr std::uint64_t kRecordSize = 24;
constexpr std::uint64_t kNameField = 16;
constexpr std::uint64_t kOffsetField = 16;  // then the size, at 20
constexpr std::size_t kNameLimit = 255;

void ListToc(ReaderRun& run, BinaryReader& toc, const std::string& tocName) {
  run.SetCount(kRecordCount);
  run.Reserve(std::min<std::uint64_t>(kRecordCount, toc.Length() / kRecordSize));
  for (std::uint32_t k = 0; k < kRecordCount; ++k) {
    const std::uint64_t record = kRecordSize * k;
    const std::uint64_t pos = record + kOffsetField;
    const auto start = toc.U32LE(pos);
    const auto size = toc.U32LE(pos + 4);
    // The name ends at its field when no NUL comes first.
    NameRead name = toc.ReadName(record, kNameField, kNameLimit);
    if (!start || !size || !name.ok) {
      run.Damaged(tocName, "its TOC runs past the end of the file");
      return;
    }
    run.Add(std::move(name.name), *start, *size, pos);
  }
}

}  // namespace

void Part1PakReader(const ListingRequest& request, Listing& listing) {
  ListTableFile(request, listing, {}, ListToc);
}

extern const RecordWriter kPart1PakRecordWriter;
extern const Layout kPart1PakLayout;
const Layout kPart1PakLayout = {
    {.name = "PART1.PAK",
     .detection = {false, {"PART1.PAK", "NEW-PART1.PAK"}, {}},
     .list = Part1PakReader,
     .tableFileFilter = "Table File (*.toc)|*.toc|"},
    kPart1PakRecordWriter,
};

}  // namespace kavix
