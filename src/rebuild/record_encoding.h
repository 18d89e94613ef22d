// The one place where each layout's table record is encoded: the bytes that rebuild's table
// rewrite and relink write at a row's Pos to make it point at a start and a size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/archive_session.h"

namespace kavix {

struct EncodedRecord {
  std::uint32_t offset = 0;  // from the row's Pos
  std::array<unsigned char, 16> bytes{};
  std::size_t length = 0;
  bool inTableFile = false;  // the record lies in the table file, not in the archive
};

// One header word, little-endian, as the layouts' headers store their offsets.
EncodedRecord EncodeLe32(std::uint32_t value);

// The record for `layout`, or nothing for a layout whose records are not written.
std::optional<EncodedRecord> EncodeRecord(Layout layout, std::uint32_t start, std::uint32_t size);

}  // namespace kavix
