// data.bin's record writer: the start and size words of a record, both counted in 2048-byte
// sectors; a row's Pos is the start word.
#include "readers/layout.h"

namespace kavix {

namespace {

// Both words count sectors in 32 bits.
constexpr std::uint64_t kSectorLimit = 0xFFFFFFFFull * kSectorBytes;

// The size rounds up to whole sectors, so the last partial sector of an edited file stays inside
// the entry.
bool WriteDataBinRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                        std::uint64_t size) {
  const auto startSector = static_cast<std::uint32_t>(start / kSectorBytes);
  const auto sizeSectors = static_cast<std::uint32_t>((size + kSectorBytes - 1) / kSectorBytes);
  return records.Le32Pair(pos, startSector, sizeSectors);
}

}  // namespace

extern const RecordWriter kDataBinRecordWriter;
const RecordWriter kDataBinRecordWriter = {
    .write = WriteDataBinRecord,
    .addressLimit = kSectorLimit,
    .sizeLimit = kSectorLimit,
    .sizesInSectors = true,
};

}  // namespace kavix
