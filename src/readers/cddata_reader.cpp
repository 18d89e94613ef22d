// CDDATA.PCK: no table of its own. Its sector table lies inside the game program SLPS_028.61, a
// fixed run of sector records (start sector, size in bytes), followed by the archive's length in
// sectors. A rebuild patches a "NEW-" copy of the table file, that length included.
#include "readers/table_file.h"

namespace kavix {

namespace {

constexpr std::uint64_t kSectorTableOffset = 0x576DC;  // 358108
constexpr std::uint32_t kEntryCount = 1073;
constexpr std::uint64_t kArchiveSectorCountOffset = 0x59864;  // 366692

// The rebuilt archive's length in sectors; a last partial sector counts, so that no data is cut
// off.
bool FixArchiveSectorCount(RecordFile& records, const RebuildFacts& facts) {
  const std::uint64_t sectors = (facts.rebuiltLength + kTableSector - 1) / kTableSector;
  return records.Le32(kArchiveSectorCountOffset, static_cast<std::uint32_t>(sectors));
}

}  // namespace

extern const Layout kCddataLayout;

void CddataReader(const ListingRequest& request, Listing& listing) {
  ListSectorTable(request, listing, {kSectorTableOffset, kEntryCount, "File-%03i.dat"});
}

const Layout kCddataLayout = {
    .name = "CDDATA.PCK",
    .detection = {false, {"CDDATA.PCK", "NEW-CDDATA.PCK"}, {}},
    .reader = CddataReader,
    .writeRecord = WriteSectorRecord,
    .addressLimit = kSectorRecordAddressLimit,
    .tableFileFilter = "Table File (SLPS_028.61)|*SLPS_028.61|",
    .fixHeader = FixArchiveSectorCount,
};

}  // namespace kavix
