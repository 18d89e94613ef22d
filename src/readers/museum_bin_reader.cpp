// museum.bin and PACKFILE.DAT: an entry count at 4 and, from 64, 64-byte records of start, size
// and a 56-byte name. Rows carry their running number in front of the name, so two entries with
// one name stay apart; an empty entry is a DUMMY_FILE.
#include <cstdio>

#include "readers/layout.h"
#include "readers/reader_run.h"

namespace kavix {

namespace {

constexpr std::uint64_t kCountOffset = 4;
constexpr std::uint64_t kRecordsOffset = 64;
constexpr std::uint64_t kRecordSize = 64;
constexpr std::uint64_t kNameOffset = 8;  // after the start and size words
constexpr std::uint64_t kNameField = 56;
constexpr std::size_t kNameLimit = 499;

std::string Numbered(std::uint32_t number, const std::string& name) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%03u-", number);
  return prefix + name;
}

}  // namespace

void MuseumBinReader(const ListingRequest& request, Listing& listing) {
  ReaderRun run(request, listing, {.dummyFile = true, .zeroShowsZero = true});
  BinaryReader& pack = run.Archive();
  if (!pack.IsOpen()) return;
  run.ForEachRecord(pack.U32LE(kCountOffset), "its header", kRecordsOffset, kRecordSize,
                    [&](std::uint32_t k, std::uint64_t pos) {
                      // A name that fills its field ends there and never runs into the next record.
                      const NameRead name =
                          pack.ReadName(pos + kNameOffset, kNameField, kNameLimit);
                      const auto start = pack.U32LE(pos);
                      const auto size = pack.U32LE(pos + 4);
                      if (!name.ok || !start || !size) return false;
                      run.Add(Numbered(k + 1, name.name), *start, *size, pos);
                      return true;
                    });
}

extern const RecordWriter kMuseumBinRecordWriter;
extern const Layout kMuseumBinLayout;
const Layout kMuseumBinLayout = {
    {.name = "museum.bin",
     .detection = {false, {"museum.bin", "NEW-museum.bin", "PACKFILE.DAT", "NEW-PACKFILE.DAT"}, {}},
     .list = MuseumBinReader},
    kMuseumBinRecordWriter,
};

}  // namespace kavix
