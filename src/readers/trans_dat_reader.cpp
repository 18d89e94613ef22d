// TRANS.DAT: a table at the end of the file (see end_table.h) of 6497 entries. Starts count
// 256-byte units; in names both "/" and "_" separate folders. A rebuild carries everything from
// the table on.
#include "readers/end_table.h"

namespace kavix {

namespace {

constexpr std::uint64_t kStartUnit = 256;
constexpr EndTable kTransDatTable = {
    .entryCount = 6497,
    .tableFromEnd = 301548,
    .namesFromEnd = 147651,
    .startUnit = kStartUnit,
    .tooShortFor = "the TRANS.DAT table",
    .folderMark = '_',
};

void TransDatReader(const ListingRequest& request, Listing& listing) {
  ListEndTable(kTransDatTable, request, listing);
}

bool WriteTransDatRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                         std::uint64_t size) {
  return WriteEndTableRecord(kTransDatTable, records, pos, start, size);
}

// The table, the names and whatever lies between and after them.
std::optional<TailRange> TransDatTail(BinaryReader& original) {
  return LastBytes(original, kTransDatTable.tableFromEnd);
}

}  // namespace

extern const Layout kTransDatLayout;
const Layout kTransDatLayout = {
    .name = "TRANS.DAT",
    .detection = {false, {"TRANS.DAT"}, {}},
    .reader = TransDatReader,
    .writeRecord = WriteTransDatRecord,
    .addressLimit = 0xFFFFFFFFull * kStartUnit,
    .tail = TransDatTail,
    .recordsInTail = true,
};

}  // namespace kavix
