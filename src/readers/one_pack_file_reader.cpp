// 1PACKFILE.DAT: a fixed number of records (one_pack_file_format.h) from offset 12; the next
// record follows the four words of the one before.
#include <cstdio>

#include "core/hex.h"
#include "readers/layout.h"
#include "readers/one_pack_file_format.h"
#include "readers/reader_run.h"

namespace kavix {

using namespace one_pack_file;

namespace {

constexpr std::uint32_t kEntryCount = 4439;
constexpr std::uint64_t kTableOffset = 12;
constexpr std::size_t kFolderNameLimit = 255;
constexpr std::size_t kFileNameLimit = 499;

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

extern const RecordWriter kOnePackFileRecordWriter;
extern const Layout kOnePackFileLayout;
const Layout kOnePackFileLayout = {
    {.name = "1PACKFILE.DAT",
     .detection = {false, {"1PACKFILE.DAT"}, {}},
     .list = OnePackFileReader},
    kOnePackFileRecordWriter,
};

}  // namespace kavix
