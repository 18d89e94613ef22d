// Rebuild that keeps positions: every checked row's file over its entry's old room when it fits
// there, appended after the data otherwise; the moved entries are listed in
// "Moved-<archive>.txt".
#pragma once

#include <string>
#include <vector>

#include "rebuild/rebuild_archive.h"

namespace kavix {

// "Moved-<archive>.txt": one "%08X|%08X|%08X|%08X|%s" line per moved entry (old start, new start,
// old size, new size, name).
std::string MovedReport(const std::vector<MovedEntry>& moved);

RebuildResult RebuildInPlace(const ArchiveSession& session, const std::vector<Entry>& rows,
                             OperationReport& report);

}  // namespace kavix
