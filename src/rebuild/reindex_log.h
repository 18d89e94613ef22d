// The reindex log "Reindex-<archive>.txt": one line per appended file, in the index log's form,
// read back by the table rewrites.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/file_io.h"
#include "rebuild/record_encoding.h"

namespace kavix {

struct ReindexLine {
  std::uint32_t start;
  std::uint32_t size;
  std::uint32_t pos;
};

// The lines up to the end of the log or the first line shorter than 8 characters, its line
// end counted. Nothing when the log cannot be read.
std::optional<std::vector<ReindexLine>> ReadReindexLog(const std::filesystem::path& path);

// Writes `record` at `pos` of `target` when it lies wholly inside the file; false when it does
// not (nothing is written then) or the write failed.
bool PatchRecord(File& target, std::uint64_t pos, const EncodedRecord& record);

// Writes each line's record in the layout's encoding at its Pos; returns how many records could
// not be written because they lie outside the file.
int PatchReindexedRecords(File& target, const std::vector<ReindexLine>& lines, Layout layout);

}  // namespace kavix
