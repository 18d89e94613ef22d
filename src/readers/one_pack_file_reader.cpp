// 1PACKFILE.DAT: a fixed number of records from offset 12, each a folder name and four words;
// the second word is the entry's size and the fourth points at a data header holding the entry's
// start and its file name. The next record follows the four words.
#include <cstdio>

#include "core/hex.h"
#include "readers/layout.h"
#include "readers/reader_run.h"

namespace kavix {

namespace {

constexpr std::uint32_t kEntryCount = 4439;
constexpr std::uint64_t kTableOffset = 12;
// After the folder name's NUL: an unused word, the size, an unused word, the data header.
constexpr std::uint64_t kSizeWord = 4;
constexpr std::uint64_t kHeaderWord = 12;
constexpr std::uint64_t kWordsLength = 16;
// In the data header: the start, then the file name.
constexpr std::uint64_t kFileNameInHeader = 4;
constexpr std::size_t kFolderNameLimit = 255;
constexpr std::size_t kFileNameLimit = 499;

// The offset of the byte after the NUL that ends the folder name at `pos`.
std::optional<std::uint64_t> WordsAfterFolderName(RecordFile& records, std::uint64_t pos) {
  unsigned char chunk[256];
  for (std::uint64_t at = pos; at < records.Length(); at += sizeof chunk) {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, records.Length() - at));
    if (!records.Read(at, chunk, n)) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i)
      if (chunk[i] == 0) return at + i + 1;
  }
  return std::nullopt;
}

// The size goes into the record, the start into the data header it points at, where the reader
// takes them.
bool WriteOnePackFileRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                            std::uint64_t size) {
  const auto words = WordsAfterFolderName(records, pos);
  if (!words || !records.Holds(*words, kWordsLength)) return false;
  const auto header = records.ReadLe32(*words + kHeaderWord);
  return header && records.Holds(*header, 4) &&
         records.Le32(*words + kSizeWord, static_cast<std::uint32_t>(size)) &&
         records.Le32(*header, static_cast<std::uint32_t>(start));
}

bool EndsInNul(BinaryReader& archive, std::uint64_t at, const NameRead& name) {
  return name.consumed > 0 && archive.U8(at + name.consumed - 1) == 0;
}

}  // namespace

void OnePackFileReader(const ListingRequest& request, Listing& listing) {
  ReaderRun run(request, listing, {.dummyFile = false, .zeroShowsZero = true});
  BinaryReader& pack = run.Archive();
  if (!pack.IsOpen()) return;
  run.SetCount(kEntryCount);
  // Headers lie away from the table: a second reader keeps each walk in its own window.
  BinaryReader headers;
  run.OpenArchiveAgain(headers);
  std::uint64_t pos = kTableOffset;
  for (std::uint32_t i = 1; i <= kEntryCount; ++i) {
    const NameRead folder = pack.ReadName(pos, 0, kFolderNameLimit);
    const std::uint64_t words = pos + folder.consumed;
    const auto sizeWord = pack.U32LE(words + kSizeWord);
    const auto headerWord = pack.U32LE(words + kHeaderWord);
    if (!folder.ok || !EndsInNul(pack, pos, folder) || !pack.Contains(words, kWordsLength) ||
        !sizeWord || !headerWord) {
      run.Damaged("its table holds fewer than " + std::to_string(kEntryCount) + " records");
      return;
    }
    const std::uint32_t size = *sizeWord;
    const std::uint32_t header = *headerWord;
    const auto start = headers.U32LE(header);
    // Nothing the walk needs follows the file name, so it is read no further than its limit: many
    // records naming one long text cost no more than short names.
    const NameRead file =
        headers.ReadName(header + std::uint64_t{kFileNameInHeader}, kFileNameLimit, kFileNameLimit);
    if (!start || !file.ok) {
      run.Damaged("the data header of record " + std::to_string(i) + " lies outside the file");
      return;
    }
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%03u-", i);
    const std::string shown = size == 0 ? file.name : prefix + file.name;
    run.Log(*start, size, pos, folder.name + file.name);
    run.AddRow(run.MakeRow(i, shown, *start, size, pos, TypeOf(file.name)));
    pos = words + kWordsLength;
  }
}

extern const Layout kOnePackFileLayout;
const Layout kOnePackFileLayout = {
    .name = "1PACKFILE.DAT",
    .detection = {false, {"1PACKFILE.DAT"}, {}},
    .reader = OnePackFileReader,
    .writeRecord = WriteOnePackFileRecord,
};

}  // namespace kavix
