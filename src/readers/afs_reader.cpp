// AFS: a count at 4, a table of (start, size) pairs from 8, then the offset of a table of
// 48-byte name records. A rebuild carries the name table over after the data and points the
// header at it. Many archives carry no name table (offset 0): their rows get names made of the
// archive's name and the running number, and a rebuild writes no name table either.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "readers/layout.h"
#include "readers/reader_run.h"

namespace kavix {

namespace {

constexpr std::uint64_t kCountOffset = 4;
constexpr std::uint64_t kPairsOffset = 8;
constexpr std::uint64_t kPairSize = 8;
constexpr std::uint64_t kNameRecord = 48;
constexpr std::size_t kNameLimit = 255;

// The name-table offset word follows the last pair.
std::uint64_t NameTableWordAt(std::uint32_t count) {
  return kPairsOffset + kPairSize * std::uint64_t{count};
}

bool WriteAfsRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                    std::uint64_t size) {
  return records.Holds(pos, kPairSize) && records.Le32(pos, static_cast<std::uint32_t>(start)) &&
         records.Le32(pos + 4, static_cast<std::uint32_t>(size));
}

// A name-table offset of 0, or one past the end of the file, means the archive has no names.
bool HasNameTable(std::uint32_t nameTable, std::uint64_t length) {
  return nameTable != 0 && nameTable < length;
}

std::optional<TailRange> AfsNameTable(BinaryReader& original) {
  const auto count = original.U32LE(kCountOffset);
  const auto nameTable = count ? original.U32LE(NameTableWordAt(*count)) : std::nullopt;
  if (!nameTable || !HasNameTable(*nameTable, original.Length())) return std::nullopt;
  return TailRange{*nameTable, original.Length() - *nameTable};
}

// The name table now begins where the appended data ends; an archive without one keeps its
// name-table words 0, so that no later listing takes names from the data.
bool FixAfsHeader(RecordFile& records, const RebuildFacts& facts) {
  const auto count = facts.original.U32LE(kCountOffset);
  if (!count) return false;
  const std::uint64_t at = NameTableWordAt(*count);
  if (AfsNameTable(facts.original))
    return records.Le32(at, static_cast<std::uint32_t>(facts.dataEnd));
  return records.Le32(at, 0) && (!records.Holds(at + 4, 4) || records.Le32(at + 4, 0));
}

// "VOICE_00001": the archive's name without its extension and the running number.
std::string MadeUpName(const std::string& stem, std::uint32_t number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "_%05u", number);
  return stem + digits;
}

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
    const std::string stem = std::filesystem::path(run.ArchiveName()).stem().string();
    run.NumberedNames(stem + "_", 5, "");
    run.Reserve(std::min<std::uint64_t>(n, afs.Length() / kPairSize));
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint64_t pos = kPairsOffset + kPairSize * k;
      const auto start = afs.U32LE(pos);
      const auto size = afs.U32LE(pos + 4);
      if (!start || !size) {
        run.Damaged(countFaults);
        return;
      }
      run.Add(MadeUpName(stem, k + 1), *start, *size, pos);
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

extern const Layout kAfsLayout;
const Layout kAfsLayout = {
    .name = "AFS",
    .detection = {true, {"AFS"}, {}},
    .reader = AfsReader,
    .writeRecord = WriteAfsRecord,
    .tail = AfsNameTable,
    .fixHeader = FixAfsHeader,
};

}  // namespace kavix
