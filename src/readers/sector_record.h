// The sector record that CDDATA.PCK and DVDIMAGE.DAT keep in their table files: a start in
// 2048-byte sectors, then a size in bytes. Their readers list such records, their record writers
// write them.
#pragma once

#include <cstdint>

#include "readers/layout.h"

namespace kavix {

inline constexpr std::uint64_t kSectorRecord = 8;
// A start sector is a 32-bit word.
inline constexpr std::uint64_t kSectorRecordAddressLimit = 0xFFFFFFFFull * kSectorBytes;

// The sector record at `pos`: the start in sectors, then the size in bytes.
bool WriteSectorRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                       std::uint64_t size);

}  // namespace kavix
