// data.bin: an entry count at 4 and, from 2048, one 80-byte record per entry: a 64-byte name
// field, then the start and the size, both counted in 2048-byte sectors. A row's Pos is the
// record's start-sector word, not the record's first byte.

#include "readers/layout.h"
#include "readers/reader_run.h"

namespace kavix {

using std::string_view_literals::operator""sv;

namespace {

constexpr std::uint64_t kCountOffset = 4;
constexpr std::uint64_t kRecordsOffset = 2048;
constexpr std::uint64_t kRecordSize = 80;
constexpr std::uint64_t kNameField = 64;
constexpr std::uint64_t kStartSectorWord = 64;  // the row's Pos
constexpr std::uint64_t kSizeSectorsWord = 68;
constexpr std::size_t kNameLimit = 255;

}  // namespace

void DataBinReader(const ListingRequest& request, Listing& listing) {
  ReaderRun run(request, listing, {.dummyFile = true, .zeroShowsZero = false});
  BinaryReader& bin = run.Archive();
  if (!bin.IsOpen()) return;
  run.ForEachRecord(bin.U32LE(kCountOffset), "a data.bin header", kRecordsOffset, kRecordSize,
                    [&](std::uint32_t, std::uint64_t record) {
                      const std::uint64_t pos = record + kStartSectorWord;
                      // Sector counts are widened before the shift: a start past 4 GiB stays where
                      // it is.
                      const auto startSector = bin.U32LE(pos);
                      const auto sizeSectors = bin.U32LE(record + kSizeSectorsWord);
                      NameRead name = bin.ReadName(record, kNameField, kNameLimit);
                      if (!startSector || !sizeSectors || !name.ok) return false;
                      run.Add(std::move(name.name), std::uint64_t{*startSector} * kSectorBytes,
                              std::uint64_t{*sizeSectors} * kSectorBytes, pos);
                      return true;
                    });
}

extern const RecordWriter kDataBinRecordWriter;
extern const Layout kDataBinLayout;
const Layout kDataBinLayout = {
    {.name = "data.bin",
     .detection = {true, {"BIN"}, "\x00\x00\x00\x00\x4A\x02"sv, DetectionMark::kDataBin},
     .list = DataBinReader},
    kDataBinRecordWriter,
};

}  // namespace kavix
