// Relink: the chosen rows' records are rewritten in place, in the open archive or its table
// file, to point at the master entry's data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/entry_list.h"
#include "core/operation_report.h"

namespace kavix {

// The entry whose data the records are pointed at, as it was chosen.
struct RelinkMaster {
  std::string name;
  std::uint64_t start = 0;
  std::uint64_t size = 0;
};

struct RelinkResult {
  // The rows (indices into the rows given) whose records now point at the master's data, in the
  // order highlighted.
  std::vector<int> written;
  // Rows whose records were partly written when the file failed: those records are broken.
  std::vector<int> partly;
  // Rows whose records were not written: they lie outside the file, or came after a failure.
  std::vector<int> unwritten;
};

// Points the records of the `highlighted` rows (indices into `rows`, taken in the order given;
// see "Rows" in core/archive.h) at the master's data, in the open archive or, for a layout that
// keeps its table apart, its table file. The master's data must lie wholly inside the archive,
// and the files must be the ones listed, unchanged since; refusals and failures are reported as
// messages. The session then remembers the written file as it is now, so a later relink of the
// same listing goes on.
RelinkResult RelinkEntries(Archive& session, const EntryList& rows,
                           const std::vector<int>& highlighted, const RelinkMaster& master,
                           OperationReport& report);

}  // namespace kavix
