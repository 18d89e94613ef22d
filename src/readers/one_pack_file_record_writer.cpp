// 1PACKFILE.DAT's record writer (the record in one_pack_file_format.h): the size goes into the
// record, the start into the data header it points at, where the reader takes them.
#include <algorithm>

#include "readers/layout.h"
#include "readers/one_pack_file_format.h"

namespace kavix {

using namespace one_pack_file;

namespace {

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

bool WriteOnePackFileRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                            std::uint64_t size) {
  const auto words = WordsAfterFolderName(records, pos);
  if (!words || !records.Holds(*words, kWordsLength)) return false;
  const auto header = records.ReadLe32(*words + kHeaderWord);
  return header && records.Holds(*header, 4) &&
         records.Le32(*words + kSizeWord, static_cast<std::uint32_t>(size)) &&
         records.Le32(*header, static_cast<std::uint32_t>(start));
}

}  // namespace

extern const RecordWriter kOnePackFileRecordWriter;
const RecordWriter kOnePackFileRecordWriter = {.write = WriteOnePackFileRecord};

}  // namespace kavix
