// Extraction: every checked entry's bytes into "@<archive>" beside the archive.
#pragma once

#include <cstdint>
#include <vector>

#include "core/archive_session.h"
#include "core/entry_list.h"
#include "core/operation_report.h"

namespace kavix {

struct ExtractResult {
  std::uint64_t filesWritten = 0;
  // Entries that reach past the archive's end: only the bytes it holds were written.
  int cutShort = 0;
  // Every checked row was extracted.
  bool completed = false;
};

// Extracts the checked rows of `rows` (the table's rows in the order shown; a row's index is
// the one reported) from the archive that `session` describes.
ExtractResult ExtractEntries(const ArchiveSession& session, const std::vector<Entry>& rows,
                             OperationReport& report);

}  // namespace kavix
