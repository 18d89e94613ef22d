// FS archives: a table at the end of the file (see end_table.h) of 3929 entries. Starts count
// 2048-byte sectors. A rebuild carries the name block, the table and the bytes around them.
#include "readers/end_table.h"

namespace kavix {

namespace {

constexpr std::uint64_t kSector = 2048;
constexpr EndTable kFsTable = {
    .entryCount = 3929,
    .tableFromEnd = 62908,
    .namesFromEnd = 178904,
    .startUnit = kSector,
    .tooShortFor = "the FS table and names",
};
constexpr std::uint64_t kTailLength = 178912;

void FsReader(const ListingRequest& request, Listing& listing) {
  ListEndTable(kFsTable, request, listing);
}

bool WriteFsRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                   std::uint64_t size) {
  return WriteEndTableRecord(kFsTable, records, pos, start, size);
}

std::optional<TailRange> FsTail(BinaryReader& original) {
  return LastBytes(original, kTailLength);
}

}  // namespace

extern const Layout kFsLayout;
const Layout kFsLayout = {
    .name = "FS",
    .detection = {true, {"FS"}, {}},
    .reader = FsReader,
    .writeRecord = WriteFsRecord,
    .addressLimit = 0xFFFFFFFFull * kSector,
    .tail = FsTail,
    .recordsInTail = true,
};

}  // namespace kavix
