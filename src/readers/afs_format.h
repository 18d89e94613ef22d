// AFS's header, which its reader and record writer share: a count at 4, a table of (start, size)
// pairs from 8, then the offset of a table of 48-byte name records.
#pragma once

#include <cstdint>

namespace kavix::afs {

inline constexpr std::uint64_t kCountOffset = 4;
inline constexpr std::uint64_t kPairsOffset = 8;
inline constexpr std::uint64_t kPairSize = 8;
inline constexpr std::uint64_t kNameRecord = 48;

// The name-table offset word follows the last pair.
inline std::uint64_t NameTableWordAt(std::uint32_t count) {
  return kPairsOffset + kPairSize * std::uint64_t{count};
}

// A name-table offset of 0, or one past the end of the file, means the archive has no names.
inline bool HasNameTable(std::uint32_t nameTable, std::uint64_t length) {
  return nameTable != 0 && nameTable < length;
}

}  // namespace kavix::afs
