// What the Properties dialog shows of one row: its columns, where it extracts to, its size in
// full and the bytes of its table record as they lie in the archive or its table file now.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/entry_table.h"
#include "readers/iso_entry_names.h"

namespace kavix {

struct EntryProperties {
  std::string number, name, start, size, pos, sizeShown, status, type;
  std::uint64_t sizeBytes = 0;
  // Where extraction writes the entry, inside the extraction folder ("@VOICE.AFS/b/intro.adx").
  std::string path;
  // The file that holds the record ("VOICE.AFS", or the table file) and the record's bytes as a
  // hex dump at their offsets there; `record` is empty when the layout keeps no record of its
  // own for the entry or it could not be read.
  std::string recordFile;
  std::string record;
  std::uint64_t recordAt = 0;
  // For a file of a disc image, its path in each tree of the image that holds it.
  std::vector<DiscTreePath> treePaths;
};

// The properties of row `row` of `table`, read from `archive`: the record's few bytes and, for a
// disc image, its directory records.
EntryProperties PropertiesOf(const Archive& archive, const EntryTable& table, int row);

}  // namespace kavix
