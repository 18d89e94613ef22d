// Relink: the chosen rows' records are rewritten in place, in the open archive or its table
// file, to point at the master entry's data.
#pragma once

#include <cstdint>
#include <vector>

#include "core/archive_session.h"
#include "core/entry_list.h"
#include "core/operation_report.h"

namespace kavix {

// A row to relink: its 0-based place in the order shown, and its entry.
struct RelinkRow {
  int row;
  Entry entry;
};

struct RelinkResult {
  // The rows whose records now point at the master's data, in the order given.
  std::vector<int> written;
  // Rows whose records were partly written when the file failed: those records are broken.
  std::vector<int> partly;
  // Rows whose records were not written: they lie outside the file, or came after a failure.
  std::vector<int> unwritten;
};

// Points the records of `rows` at `masterStart` and `masterSize`, in the open archive or, for a
// layout that keeps its table apart, its table file. Refusals and failures are reported as
// messages.
RelinkResult RelinkEntries(const ArchiveSession& session, const std::vector<RelinkRow>& rows,
                           std::uint64_t masterStart, std::uint64_t masterSize,
                           OperationReport& report);

}  // namespace kavix
