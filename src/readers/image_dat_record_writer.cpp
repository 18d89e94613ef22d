// IMAGE.DAT's record writer: a record's start and size, both in 2048-byte sectors.
#include "readers/layout.h"

namespace kavix {

namespace {

// Sizes round up to whole sectors, so the last partial sector of an edited file is never cut off.
bool WriteImageDatRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                         std::uint64_t size) {
  return records.Le32Pair(pos, start / kSectorBytes, (size + kSectorBytes - 1) / kSectorBytes);
}

}  // namespace

extern const RecordWriter kImageDatRecordWriter;
const RecordWriter kImageDatRecordWriter = {
    .write = WriteImageDatRecord,
    .addressLimit = 0xFFFFFFFFull * kSectorBytes,
    .sizeLimit = 0xFFFFFFFFull * kSectorBytes,
    .sizesInSectors = true,
};

}  // namespace kavix
