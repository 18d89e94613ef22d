// DATA.PAK's record writer: a record's start in 2048-byte sectors and its size in bytes; a row's
// Pos is the start word.
#include "readers/layout.h"

namespace kavix {

namespace {

constexpr std::uint64_t kWordLimit = 0xFFFFFFFFu;
constexpr std::uint64_t kStartLimit = kWordLimit * kSectorBytes;

// Starts are written in sectors: a start that is not on a sector boundary cannot be stored.
bool WriteDataPakRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                        std::uint64_t size) {
  if (start % kSectorBytes != 0 || start > kStartLimit || size > kWordLimit) return false;
  return records.Le32Pair(pos, start / kSectorBytes, size);
}

}  // namespace

extern const RecordWriter kDataPakRecordWriter;
const RecordWriter kDataPakRecordWriter = {
    .write = WriteDataPakRecord,
    .addressLimit = kStartLimit,
};

}  // namespace kavix
