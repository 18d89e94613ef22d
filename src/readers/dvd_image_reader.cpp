// DVDIMAGE.DAT: no table of its own. Its sector table lies in DVDIMAGE.POS, a fixed run of
// sector records (start sector, size in bytes) after the file's head. The rebuilt
// NEW-DVDIMAGE.DAT lists with the rebuilt NEW-DVDIMAGE.POS.
#include "readers/table_file.h"

namespace kavix {

namespace {
constexpr std::uint64_t kSectorTableOffset = 0x794;  // 1940
constexpr std::uint32_t kEntryCount = 10017;
}  // namespace

void DvdImageReader(const ListingRequest& request, Listing& listing) {
  ListSectorTable(request, listing, {kSectorTableOffset, kEntryCount, {"File-", 5, ".dat", 0}});
}

extern const RecordWriter kDvdImageRecordWriter;
extern const Layout kDvdImageLayout;
const Layout kDvdImageLayout = {
    {.name = "DVDIMAGE.DAT",
     .detection = {false, {"DVDIMAGE.DAT", "NEW-DVDIMAGE.DAT"}, {}},
     .list = DvdImageReader,
     .tableFileFilter = "Table File (DVDIMAGE.POS)|*DVDIMAGE.POS|"},
    kDvdImageRecordWriter,
};

}  // namespace kavix
