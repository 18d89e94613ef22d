// DVDIMAGE.DAT: no table of its own. Its sector table lies in DVDIMAGE.POS, a fixed run of
// sector records (start sector, size in bytes) after the file's head. A rebuild patches a "NEW-"
// copy of the table file; the rebuilt NEW-DVDIMAGE.DAT lists with it.
#include "readers/table_file.h"

namespace kavix {

namespace {
constexpr std::uint64_t kSectorTableOffset = 0x794;  // 1940
constexpr std::uint32_t kEntryCount = 10017;
}  // namespace

extern const Layout kDvdImageLayout;

void DvdImageReader(const ListingRequest& request, Listing& listing) {
  ListSectorTable(request, listing, {kSectorTableOffset, kEntryCount, "File-%05i.dat"});
}

const Layout kDvdImageLayout = {
    .name = "DVDIMAGE.DAT",
    .detection = {false, {"DVDIMAGE.DAT", "NEW-DVDIMAGE.DAT"}, {}},
    .reader = DvdImageReader,
    .writeRecord = WriteSectorRecord,
    .addressLimit = kSectorRecordAddressLimit,
    .tableFileFilter = "Table File (DVDIMAGE.POS)|*DVDIMAGE.POS|",
};

}  // namespace kavix
