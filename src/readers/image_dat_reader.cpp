// IMAGE.DAT: after an eight-byte head, a fixed number of records, each a start and a size in
// 2048-byte sectors and a counted name; the next record follows the name.
#include "readers/layout.h"
#include "readers/reader_run.h"

namespace kavix {

using std::string_view_literals::operator""sv;

namespace {

constexpr std::uint32_t kEntryCount = 8935;
constexpr std::uint64_t kFirstRecord = 8;
// A record: start sector, size in sectors, name length n, then the n bytes of the name.
constexpr std::uint64_t kNameInRecord = 12;
constexpr std::size_t kNameLimit = 499;

}  // namespace

void ImageDatReader(const ListingRequest& request, Listing& listing) {
  ReaderRun run(request, listing, {.dummyFile = false, .zeroShowsZero = true});
  BinaryReader& image = run.Archive();
  if (!image.IsOpen()) return;
  run.SetCount(kEntryCount);
  std::uint64_t pos = kFirstRecord;
  for (std::uint32_t i = 1; i <= kEntryCount; ++i) {
    const auto startSector = image.U32LE(pos);
    const auto sizeSectors = image.U32LE(pos + 4);
    const auto nameLength = image.U32LE(pos + 8);
    const std::string fewer =
        "its table holds fewer than " + std::to_string(kEntryCount) + " records";
    if (!startSector || !sizeSectors || !nameLength ||
        !image.Contains(pos + kNameInRecord, *nameLength)) {
      run.Damaged(fewer);
      return;
    }
    // The name is bounded by its length alone: it never takes in the next record's bytes.
    NameRead name;
    if (*nameLength > 0) {
      name = image.ReadName(pos + kNameInRecord, *nameLength, kNameLimit);
      if (!name.ok) {
        run.Damaged(fewer);
        return;
      }
    }
    run.Add(name.name, std::uint64_t{*startSector} * kSectorBytes,
            std::uint64_t{*sizeSectors} * kSectorBytes, pos);
    pos += kNameInRecord + *nameLength;
  }
}

extern const RecordWriter kImageDatRecordWriter;
extern const Layout kImageDatLayout;
const Layout kImageDatLayout = {
    {.name = "IMAGE.DAT",
     .detection = {false, {"IMAGE.DAT"}, "\x01\x00\x02\x00"sv},
     .list = ImageDatReader},
    kImageDatRecordWriter,
};

}  // namespace kavix
