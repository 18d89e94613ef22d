// What the layouts that keep their table in a separate table file share: the IndexLog named after
// the table file and written beside it, and damage reported under the table file's name. Two of
// them keep a sector table there, a fixed run of sector records (sector_record.h); its listing is
// written here once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/binary_reader.h"
#include "core/made_up_name.h"
#include "readers/layout.h"
#include "readers/reader_run.h"
#include "readers/sector_record.h"

namespace kavix {

// Lists the request's table file: `list` reads the records from `table` and adds them to `run`.
// A table file that cannot be opened is reported and nothing is listed.
void ListTableFile(const ListingRequest& request, Listing& listing, ReaderRules rules,
                   const std::function<void(ReaderRun& run, BinaryReader& table,
                                            const std::string& tableName)>& list);

struct SectorTable {
  std::uint64_t offset;  // of the first sector record in the table file
  std::uint32_t count;   // a constant of the layout: nothing in either file states it
  MadeUpNames logNames;  // the IndexLog's names of the entries
};

// One row "File-001.dat", "File-002.dat", ... per sector record (see sector_record.h); rows stop
// at the end of the table file, which is then reported damaged.
void ListSectorTable(const ListingRequest& request, Listing& listing, const SectorTable& table);

}  // namespace kavix
