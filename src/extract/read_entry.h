// The first bytes of one entry as extraction would write them (a ZIP member's contents inflated,
// a zisofs file uncompressed), read through the archive's opened file without writing anything:
// what a preview shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/entry_list.h"

namespace kavix {

struct EntryHead {
  std::vector<unsigned char> bytes;  // at most the limit asked for
  // The bytes are the entry's whole file: nothing follows them.
  bool whole = false;
  // Why nothing could be read (a damaged or unreadable entry); empty when `bytes` holds its head.
  std::string refusal;
};

// Reads at most `limit` bytes of `entry`'s file from the start. Only as much of the archive is
// read as those bytes need (a compressed entry: the blocks that hold them), never the whole of a
// large entry. An entry that reaches past the archive's end gives the bytes the archive holds.
EntryHead ReadEntryHead(const Archive& archive, const Entry& entry, std::size_t limit);

}  // namespace kavix
