// CDDATA.PCK's record writer: a rebuild patches a "NEW-" copy of the table file, its sector
// records and the archive's length in sectors that follows them.
#include "readers/layout.h"
#include "readers/sector_record.h"

namespace kavix {

namespace {

constexpr std::uint64_t kArchiveSectorCountOffset = 0x59864;  // 366692

// The rebuilt archive's length in sectors; a last partial sector counts, so that no data is cut
// off.
bool FixArchiveSectorCount(RecordFile& records, const RebuildFacts& facts) {
  const std::uint64_t sectors = (facts.rebuiltLength + kSectorBytes - 1) / kSectorBytes;
  return records.Le32(kArchiveSectorCountOffset, static_cast<std::uint32_t>(sectors));
}

}  // namespace

extern const RecordWriter kCddataRecordWriter;
const RecordWriter kCddataRecordWriter = {
    .write = WriteSectorRecord,
    .addressLimit = kSectorRecordAddressLimit,
    .fixHeader = FixArchiveSectorCount,
};

}  // namespace kavix
