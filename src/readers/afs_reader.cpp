// AFS's reader (the header in afs_format.h): names come from the name table. Many archives carry
// no name table (offset 0): their rows get names made of the archive's name and the running
// number ("VOICE_00001"), and a rebuild writes no name table either.
#include <algorithm>
#include <filesystem>

#include "readers/afs_format.h"
#include "readers/layout.h"
#include "readers/reader_run.h"

namespace kavix {

using namespace afs;

namespace {
constexpr std::size_t kNameLimit = 255;
}  // namespace

void AfsReader(const ListingRequest& request, Listing& listing) {
  ReaderRun run(request, listing, {.dummyFile = true, .zeroShowsZero = false});
  BinaryReader& afs = run.Archive();
  if (!afs.IsOpen()) return;
  const auto count = afs.U32LE(kCountOffset);
  if (!count) {
    run.SetCount(0);
    run.Damaged("it is too short to hold an AFS header");
    return;
  }
  const std::uint32_t n = *count;
  run.SetCount(n);
  // The pairs and the name-table offset that follows them must lie inside the file.
  const auto nameTable = afs.U32LE(NameTableWordAt(n));
  const std::string countFaults =
      "its entry count " + std::to_string(n) + " does not fit in the file";
  if (!nameTable) {
    run.Damaged(countFaults);
    return;
  }
  if (!HasNameTable(*nameTable, afs.Length())) {
    // The archive's name without its extension and the running number.
    run.MakesUpNames({std::filesystem::path(run.ArchiveName()).stem().string() + "_", 5, "", 1});
    run.Reserve(std::min<std::uint64_t>(n, afs.Length() / kPairSize));
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint64_t pos = kPairsOffset + kPairSize * k;
      const auto start = afs.U32LE(pos);
      const auto size = afs.U32LE(pos + 4);
      if (!start || !size) {
        run.Damaged(countFaults);
        return;
      }
      run.AddMadeUp(k, *start, *size, pos);
    }
    return;
  }
  // Names lie far from the pairs: a second reader keeps each walk in its own window.
  BinaryReader names;
  run.OpenArchiveAgain(names);
  // Room for the rows whose name records can lie inside the file, never more.
  run.Reserve(std::min<std::uint64_t>(n, names.Length() / kNameRecord));
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint64_t pos = kPairsOffset + kPairSize * k;
    const std::uint64_t nameAt = *nameTable + kNameRecord * k;
    if (!names.Contains(nameAt, kNameRecord)) {
      run.Damaged("its name table runs past the end of the file");
      return;
    }
    const auto start = afs.U32LE(pos);
    const auto size = afs.U32LE(pos + 4);
    NameRead name = names.ReadName(nameAt, kNameRecord, kNameLimit);
    if (!start || !size || !name.ok) {
      run.Damaged(countFaults);
      return;
    }
    run.Add(std::move(name.name), *start, *size, pos);
  }
}

extern const RecordWriter kAfsRecordWriter;
extern const Layout kAfsLayout;
const Layout kAfsLayout = {
    {.name = "AFS", .detection = {true, {"AFS"}, {}}, .list = AfsReader},
    kAfsRecordWriter,
};

}  // namespace kavix
