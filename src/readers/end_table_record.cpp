/*
 * Shifts a record's position by the change in the file's length.
 */
#include "readers/end_table_record.h"

namespace kavix {

std::optional<std::uint64_t> MovedWithTail(std::uint64_t pos, const RebuildFacts& facts) {
  return pos + (facts.rebuiltLength - facts.original.Length());
}

}  // namespace kavix
