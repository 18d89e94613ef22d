// What rebuild appended for one checked row: the table rewrite takes its records from these,
// never from re-reading the reindex log, whose names could forge a line.
#pragma once

#include <cstdint>

namespace kavix {

struct AppendedEntry {
  std::uint64_t start;  // in the rebuilt archive
  std::uint64_t size;   // bytes, without padding
  std::uint64_t pos;    // the row's Pos: its record in the open archive or its table file
  std::uint64_t oldStart;  // the row's Start in the open archive
};

}  // namespace kavix
