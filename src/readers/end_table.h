// Archives whose table lies at fixed distances from the end of the file (FS, TRANS.DAT): a fixed
// number of 16-byte records (start, size) and a block of NUL-ended names in the same order. A
// rebuild carries the table and names over after the data (the tail), so the records move with
// the file's length. Each layout gives its distances and units in an EndTable description
// (`fs_format.h`); the walk is written here, the record writer in end_table_record.h.
#pragma once

#include <cstdint>
#include <optional>

#include "readers/layout.h"

namespace kavix {

struct EndTable {
  std::uint32_t entryCount;
  std::uint64_t tableFromEnd;  // where the records begin, counted back from the end of the file
  std::uint64_t namesFromEnd;  // where the names begin, likewise
  std::uint64_t tailFromEnd;   // where the tail a rebuild carries begins, likewise
  std::uint64_t startUnit;     // the bytes a record's start counts
  const char* tooShortFor;     // what a file too short to reach both lacks
  char folderMark = '\0';      // a name byte that separates folders too; NUL for none
};

void ListEndTable(const EndTable& table, const ListingRequest& request, Listing& listing);

}  // namespace kavix
