// The record writer of an archive whose table lies at the end of the file (see end_table.h): a
// record's start in the table's units and its size, in the tail a rebuild carries over after the
// data, where the records move with the file's length.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "readers/end_table.h"
#include "readers/layout.h"

namespace kavix {

template <const EndTable& kTable>
bool WriteEndTableRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                         std::uint64_t size) {
  return records.Holds(pos, 8) &&
         records.Le32(pos, static_cast<std::uint32_t>(start / kTable.startUnit)) &&
         records.Le32(pos + 4, static_cast<std::uint32_t>(size));
}

// The last tailFromEnd bytes of the archive (all of a shorter one).
template <const EndTable& kTable>
std::optional<TailRange> EndTableTail(BinaryReader& original) {
  const std::uint64_t kept = std::min(original.Length(), kTable.tailFromEnd);
  return TailRange{original.Length() - kept, kept};
}

// A record in the carried tail lies as far from the end of the rebuilt file as it did from the
// end of the archive.
std::optional<std::uint64_t> MovedWithTail(std::uint64_t pos, const RebuildFacts& facts);

// A start counts the table's units in a 32-bit word.
template <const EndTable& kTable>
inline constexpr std::uint64_t kEndTableAddressLimit = 0xFFFFFFFFull * kTable.startUnit;

}  // namespace kavix
