// Rebuild: "NEW-<archive>" from the archive's head, the checked rows' files from "@<archive>"
// and the layout's tail, with its table pointed at the new data.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/entry_list.h"
#include "core/file_io.h"
#include "core/operation_report.h"

namespace kavix {

// An entry that a rebuild keeping positions had to move: it outgrew its room.
struct MovedEntry {
  std::uint64_t oldStart;
  std::uint64_t newStart;
  std::uint64_t oldSize;
  std::uint64_t newSize;
  std::string name;
};

struct RebuildResult {
  // Every output took its name.
  bool completed = false;
  // The report asked it to stop: no output took its name.
  bool cancelled = false;
  // Where the rebuilt archive's data ends, once all of it was written.
  std::optional<std::uint64_t> dataEnd;
  // The entries a rebuild keeping positions moved, once it completed.
  std::vector<MovedEntry> moved;
  // Every entry a rebuild keeping positions wrote, kept or moved, in the order of the rows (for
  // a dry run, as it would write them).
  std::vector<MovedEntry> written;
};

// Rebuilds the archive that `session` describes from the checked rows of `rows` (see "Rows" in
// core/archive.h), each appended in that order.
// With `given`, the checked rows take those files (by row index), read whole, in place of their
// files in the extraction folder, and `written` lists them (a replace in a ZIP, whose members
// come back from their contents).
// What a rebuild or replace stopped by its report says ("Rebuild", "Replace"): its set of outputs
// goes with it, so nothing of it is left.
std::string RebuildCancelledText(const Archive& session, const char* operation);

RebuildResult RebuildArchive(const Archive& session, const EntryList& rows, OperationReport& report,
                             const std::map<int, const File*>* given = nullptr);

}  // namespace kavix
