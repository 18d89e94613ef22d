// What the layouts that keep their table in a separate table file share: the IndexLog named after
// the table file and written beside it, and damage reported under the table file's name. Two of
// them keep a sector table there, a fixed run of sector records (a start in 2048-byte sectors and a
// size in bytes); their reader and record are written here once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/binary_reader.h"
#include "readers/layout.h"
#include "readers/reader_run.h"

namespace kavix {

// Lists the request's table file: `list` reads the records from `table` and adds them to `run`.
// A table file that cannot be opened is reported and nothing is listed.
void ListTableFile(const ListingRequest& request, Listing& listing, ReaderRules rules,
                   const std::function<void(ReaderRun& run, BinaryReader& table,
                                            const std::string& tableName)>& list);

struct SectorTable {
  std::uint64_t offset;       // of the first sector record in the table file
  std::uint32_t count;        // a constant of the layout: nothing in either file states it
  const char* logNameFormat;  // the IndexLog's name of entry k, counting from 0
};

// One row "File-%03i.dat" per sector record, numbered from 1; rows stop at the end of the table
// file, which is then reported damaged.
void ListSectorTable(const ListingRequest& request, Listing& listing, const SectorTable& table);

// The sector record at `pos`: the start in sectors, then the size in bytes.
bool WriteSectorRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                       std::uint64_t size);

inline constexpr std::uint64_t kTableSector = 2048;
// A start sector is a 32-bit word.
inline constexpr std::uint64_t kSectorRecordAddressLimit = 0xFFFFFFFFull * kTableSector;

}  // namespace kavix
