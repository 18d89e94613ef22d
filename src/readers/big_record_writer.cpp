// BIG's record writer: a record's big-endian start and size, its name following them untouched.
// The header's word at 4 holds the archive's length, which a rebuild writes anew.
#include "readers/layout.h"

namespace kavix {

namespace {

constexpr std::uint64_t kLengthOffset = 4;  // little-endian, unlike every other word
constexpr std::uint64_t kWordLimit = 0xFFFFFFFFu;

bool WriteBigRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                    std::uint64_t size) {
  if (start > kWordLimit || size > kWordLimit) return false;
  return records.Be32Pair(pos, start, size);
}

bool FixBigHeader(RecordFile& records, const RebuildFacts& facts) {
  return facts.rebuiltLength <= kWordLimit &&
         records.Le32(kLengthOffset, static_cast<std::uint32_t>(facts.rebuiltLength));
}

}  // namespace

extern const RecordWriter kBigRecordWriter;
const RecordWriter kBigRecordWriter = {
    .write = WriteBigRecord,
    .fixHeader = FixBigHeader,
};

}  // namespace kavix
