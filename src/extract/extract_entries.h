// Extraction: every checked entry's bytes into "@<archive>" beside the archive, or into a folder
// the user chose.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/archive.h"
#include "core/entry_list.h"
#include "core/operation_report.h"

namespace kavix {

// What extraction does with a file of the folder that differs from the entry it would take (an
// edit of the user's). Files that equal their entries, and missing ones, are never a question.
enum class ExistingFiles {
  kAsk,        // the report is asked (OperationReport::AskOverwrite) before anything is written
  kOverwrite,  // every file is written
  kSkip,       // such files are kept as they are
};

struct ExtractResult {
  std::uint64_t filesWritten = 0;
  // Files that differed from their entries and were kept.
  std::uint64_t filesKept = 0;
  // Entries that reach past the archive's end: only the bytes it holds were written.
  int cutShort = 0;
  // Every checked row was extracted.
  bool completed = false;
  // The report asked it to stop: the files finished before stay, no other one is written.
  bool cancelled = false;
};

// Extracts the checked rows of `rows` (see "Rows" in core/archive.h) from the archive that
// `session` describes. A file that already holds its entry's bytes is left as it is.
// `destination`, when given, takes the place of "@<archive>": the rows' files go under their paths
// inside it (made when missing, with its parents) and nowhere else.
ExtractResult ExtractEntries(const Archive& session, const EntryList& rows, OperationReport& report,
                             ExistingFiles existing = ExistingFiles::kAsk,
                             const std::filesystem::path& destination = {});

}  // namespace kavix
