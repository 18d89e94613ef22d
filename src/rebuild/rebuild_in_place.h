// Rebuild that keeps positions: every checked row's file over its entry's old room when it fits
// there, appended after the data otherwise; the moved entries are listed in
// "Moved-<archive>.txt".
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/file_io.h"
#include "core/output_file.h"
#include "rebuild/rebuild_archive.h"

namespace kavix {

// "Moved-<archive>.txt": one "%08X|%08X|%08X|%08X|%s" line per moved entry (old start, new start,
// old size, new size, name).
std::string MovedReport(const std::vector<MovedEntry>& moved);

// What a replace asks of the rebuild that keeps positions, beyond what a rebuild from the
// extraction folder does.
struct KeepPositionsRequest {
  // The new bytes of rows, by their index in `rows`: each whole file, read from its start, in
  // place of the row's file in the extraction folder. Only checked rows are written.
  std::map<int, const File*> files;
  // When set, the rebuilt archive is written into this temporary output and left unnamed, for
  // the caller to place into an outer archive; no reindex log or list of moved entries is
  // written then.
  OutputFile* into = nullptr;
  // Further lists of moved entries (an inner archive's "Moved-<inner>.txt"), by name, written
  // beside the archive with its other outputs, as one set.
  std::vector<std::pair<std::string, std::string>> movedLists;
  // Only plans: what would be written in place and what appended, with nothing written.
  bool dryRun = false;
};

// Rebuilds the archive that `session` describes keeping positions, from the checked rows of
// `rows` (see "Rows" in core/archive.h), in that order: with `request`, from the files it gives.
RebuildResult RebuildInPlace(const Archive& session, const EntryList& rows, OperationReport& report,
                             const KeepPositionsRequest* request = nullptr);

}  // namespace kavix
