// museum.bin's (and PACKFILE.DAT's) record writer: a record's start and size, its name following
// them untouched.
#include "readers/layout.h"

namespace kavix {

namespace {

constexpr std::uint64_t kWordLimit = 0xFFFFFFFFu;

bool WriteMuseumBinRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                          std::uint64_t size) {
  if (start > kWordLimit || size > kWordLimit) return false;
  return records.Le32Pair(pos, start, size);
}

}  // namespace

extern const RecordWriter kMuseumBinRecordWriter;
const RecordWriter kMuseumBinRecordWriter = {.write = WriteMuseumBinRecord};

}  // namespace kavix
