// Replace: entries of an archive, or of archives inside it at any depth, take the bytes of given
// files, and every other entry keeps its data and its start, as the rebuild that keeps positions
// writes them. Nothing is extracted: an inner archive is rebuilt into a temporary file that then
// goes into the archive that holds it as that entry's new bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/entry_list.h"
#include "core/operation_report.h"

namespace kavix {

// One entry to replace: its path as `list --json` shows it ("path"), through inner archives
// ("DATA/VOICE.AFS/SE/TITLE.ADX"), or "#N" for row N of an archive ("DATA/VOICE.AFS/#3"); and
// the file whose bytes it takes.
struct Replacement {
  std::string entry;
  std::filesystem::path file;
};

// What became of one entry: replaced by a file, or an inner archive that holds replaced entries.
struct ReplacedEntry {
  std::string path;  // from the outermost archive on
  std::uint64_t oldStart = 0, newStart = 0, oldSize = 0, newSize = 0;
  bool Moved() const { return newStart != oldStart; }
};

struct ReplaceResult {
  // Every output took its name (for a dry run: the plan is complete).
  bool completed = false;
  // The report asked it to stop: no output took its name.
  bool cancelled = false;
  // In the order of the rows, innermost archives first.
  std::vector<ReplacedEntry> entries;
};

// Every file under `folder` whose path relative to it names an entry, as replacements. A file
// that names no entry is reported, and nothing is returned then.
std::optional<std::vector<Replacement>> ReplacementsFrom(const std::filesystem::path& folder,
                                                         OperationReport& report);

// Replaces entries of the listed archive of `session`, whose rows `rows` are (see "Rows" in
// core/archive.h: "#N" names row N of them; an inner archive's rows are taken as listed) and writes
// "NEW-<archive>" (with "NEW-<table>", "Moved-<archive>.txt" and a "Moved-<inner>.txt" for
// each inner archive rebuilt, beside the archive). With `dryRun`, only tells what would be
// written in place and what appended: inner archives are rebuilt into temporary files to know
// their lengths, and nothing takes a name.
ReplaceResult ReplaceEntries(const Archive& session, const EntryList& rows,
                             const std::vector<Replacement>& replacements, bool dryRun,
                             OperationReport& report);

}  // namespace kavix
