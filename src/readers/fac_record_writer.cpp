// FAC's record writer: a record is its entry's (start, size) pair.
#include "readers/layout.h"

namespace kavix {

namespace {

constexpr std::uint64_t kWordLimit = 0xFFFFFFFFu;

bool WriteFacRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                    std::uint64_t size) {
  if (start > kWordLimit || size > kWordLimit) return false;
  return records.Le32Pair(pos, start, size);
}

}  // namespace

extern const RecordWriter kFacRecordWriter;
const RecordWriter kFacRecordWriter = {.write = WriteFacRecord};

}  // namespace kavix
