// One entry's file as extraction writes it (a ZIP member's contents inflated, a zisofs file
// uncompressed, a file recorded in several extents joined), read through the archive's opened
// file and handed on without writing anything: what a preview shows and `extract --stdout`
// prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/entry_list.h"
#include "readers/layout.h"

namespace kavix {

struct EntryRead {
  // kDone: every byte went to the sink; kStopped: the sink wanted no more; kNotHeld and kDamaged:
  // `why` says why the file is not (wholly) there.
  ContentsRead result = ContentsRead::kDone;
  std::string why;
  // The entry reaches past the archive's end: the sink had only the bytes the archive holds.
  bool cut = false;
};

// Hands `entry`'s file to `sink`, from its start, in blocks. `firstBytesOnly` says the reader
// wants only the first bytes: compressed data is then read in small steps, so that a sink that
// stops early leaves the rest of a large entry unread.
EntryRead ReadEntry(const Archive& archive, const Entry& entry, const ContentsSink& sink,
                    bool firstBytesOnly = false);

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
