/*
 * Writes a sector record: the start in sectors, then the size in bytes.
 */
#include "readers/sector_record.h"

namespace kavix {

bool WriteSectorRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                       std::uint64_t size) {
  // No word is written unless all eight bytes fit.
  return records.Holds(pos, kSectorRecord) &&
         records.Le32(pos, static_cast<std::uint32_t>(start / kSectorBytes)) &&
         records.Le32(pos + 4, static_cast<std::uint32_t>(size));
}

}  // namespace kavix
