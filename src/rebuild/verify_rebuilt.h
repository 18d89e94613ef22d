// Verify: compares the entries of "NEW-<archive>" with the files of "@<archive>".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/entry_list.h"
#include "core/operation_report.h"

namespace kavix {

// What verify found in "NEW-<archive>": one line per entry that differs, whose file is missing
// from the extraction folder, or that the rebuilt archive no longer lists.
struct VerifyReport {
  std::string error;  // the rebuilt archive or the folder could not be read
  std::vector<std::string> lines;
  std::vector<int> mismatchedRows;  // 1-based rows of the rebuilt archive's listing
  int matching = 0;
  int missing = 0;
  int lost = 0;  // entries of the open archive that the rebuilt one does not list
  // The report asked it to stop after `compared` of the `listed` entries of the rebuilt archive.
  bool cancelled = false;
  int compared = 0;
  int listed = 0;
  // The first entry whose file lay where an earlier version extracted it (RawNamePath).
  std::string foundByRawName;
  // Every entry is there; every compared one has its file in the folder, and it matches.
  bool Passed() const {
    return error.empty() && !cancelled && mismatchedRows.empty() && missing == 0 && lost == 0;
  }
  std::string Summary(const std::string& rebuiltName) const;
};

// The comparison, for the open archive described by `session`. The unchecked ones of `rows` (its
// rows as shown; see "Rows" in core/archive.h), which a rebuild carried over from the archive,
// are compared with the archive's own bytes, not with files of the folder; without rows, every
// entry is compared with its file. `progress`, when given, hears of each entry compared (as rows
// of no Status) and may stop the comparison between entries.
VerifyReport VerifyRebuilt(const Archive& session, const EntryList& rows = {},
                           OperationReport* progress = nullptr);

}  // namespace kavix
