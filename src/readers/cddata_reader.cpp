// CDDATA.PCK: no table of its own. Its sector table lies inside the game program SLPS_028.61, a
// fixed run of sector records (start sector, size in bytes), followed by the archive's length in
// sectors.
#include "readers/table_file.h"

namespace kavix {

namespace {
constexpr std::uint64_t kSectorTableOffset = 0x576DC;  // 358108
constexpr std::uint32_t kEntryCount = 1073;
}  // namespace

void CddataReader(const ListingRequest& request, Listing& listing) {
  ListSectorTable(request, listing, {kSectorTableOffset, kEntryCount, {"File-", 3, ".dat", 0}});
}

extern const RecordWriter kCddataRecordWriter;
extern const Layout kCddataLayout;
const Layout kCddataLayout = {
    {.name = "CDDATA.PCK",
     .detection = {false, {"CDDATA.PCK", "NEW-CDDATA.PCK"}, {}},
     .list = CddataReader,
     .tableFileFilter = "Table File (SLPS_028.61)|*SLPS_028.61|"},
    kCddataRecordWriter,
};

}  // namespace kavix
