// DATA.PAK: an entry count at 0 and, from the second sector, 48-byte records: a 40-byte name, the
// start in 2048-byte sectors and the size in bytes. A row's Pos is its record's start word.

#include "readers/layout.h"
#include "readers/reader_run.h"

namespace kavix {

namespace {

constexpr std::uint64_t kCountOffset = 0;
constexpr std::uint64_t kRecordsOffset = 2048;
constexpr std::uint64_t kRecordSize = 48;
constexpr std::uint64_t kNameField = 40;  // the start word follows the name field
constexpr std::size_t kNameLimit = 499;

}  // namespace

void DataPakReader(const ListingRequest& request, Listing& listing) {
  // Every size, 0 included, shows "%d KB" of size / 1024 + 1.
  ReaderRun run(request, listing, {.dummyFile = false, .zeroShowsZero = false});
  BinaryReader& pak = run.Archive();
  if (!pak.IsOpen()) return;
  run.ForEachRecord(pak.U32LE(kCountOffset), "a DATA.PAK header", kRecordsOffset, kRecordSize,
                    [&](std::uint32_t, std::uint64_t record) {
                      const std::uint64_t pos = record + kNameField;
                      // A name that fills its field ends there, so a rewritten start word never
                      // renames it.
                      NameRead name = pak.ReadName(record, kNameField, kNameLimit);
                      const auto startSector = pak.U32LE(pos);
                      const auto size = pak.U32LE(pos + 4);
                      if (!name.ok || !startSector || !size) return false;
                      run.Add(std::move(name.name), std::uint64_t{*startSector} * kSectorBytes,
                              *size, pos);
                      return true;
                    });
}

extern const RecordWriter kDataPakRecordWriter;
extern const Layout kDataPakLayout;
const Layout kDataPakLayout = {
    {.name = "DATA.PAK",
     .detection = {false, {"DATA.PAK", "NEW-DATA.PAK"}, {}},
     .list = DataPakReader},
    kDataPakRecordWriter,
};

}  // namespace kavix
