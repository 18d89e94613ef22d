// IMAGE.DAT's record writer: a record's start and size, both in 2048-byte sectors.
#include "readers/layout.h"

namespace kavix {

namespace {

// Sizes round up to whole sectors, so the last partial sector of an edited file is never cut off.
bool WriteImageDatRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                         std::uint64_t size) {
  return records.Holds(pos, 8) &&
         records.Le32(pos, static_cast<std::uint32_t>(start / kSectorBytes)) &&
         records.Le32(pos + 4,
                      static_cast<std::uint32_t>((size + kSectorBytes - 1) / kSectorBytes));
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
