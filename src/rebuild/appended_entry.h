// What rebuild appended for one checked row: the table rewrite takes its records from these,
// never from re-reading the reindex log, whose names could forge a line.
#pragma once

#include <cstdint>
#include <vector>

#include "core/output_file.h"

namespace kavix {

struct AppendedEntry {
  std::uint64_t start;  // in the rebuilt archive
  std::uint64_t size;   // bytes, without padding
  std::uint64_t pos;    // the row's Pos: its record in the open archive or its table file
  std::uint64_t oldStart;  // the row's Start in the open archive
};

// The files a rebuild writes. Each takes its name only when the whole rebuild, table rewrite
// included, has succeeded; until then the names keep what they held.
struct RebuildOutputs {
  OutputFile rebuilt;          // "NEW-<archive>"
  OutputFile reindex;          // "Reindex-<archive>.txt"
  OutputFile tableCopy;        // "NEW-<tablefile>", for a layout that keeps its table apart
  std::vector<FileId> inputs;  // the open archive and its table file, never replaced
};

}  // namespace kavix
