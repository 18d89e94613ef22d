// BF: "BIG" and a NUL, an entry count at 8 and the record table's offset at 52. Each 8-byte
// record gives only its entry's start; an entry ends where the next one starts, the last one at
// the end of the file. Names lie in 84-byte fields from a fixed offset, whatever the table's.
#include <algorithm>

#include "core/hex.h"
#include "readers/layout.h"
#include "readers/reader_run.h"

namespace kavix {

using std::string_view_literals::operator""sv;

namespace {

constexpr std::uint64_t kCountOffset = 8;
constexpr std::uint64_t kTableOffsetWord = 52;
constexpr std::uint64_t kRecordSize = 8;
constexpr std::uint64_t kNamesOffset = 89424;
constexpr std::uint64_t kNameField = 84;
constexpr std::size_t kNameLimit = 255;

}  // namespace

void BfReader(const ListingRequest& request, Listing& listing) {
  ReaderRun run(request, listing, {.dummyFile = false, .zeroShowsZero = false});
  BinaryReader& bf = run.Archive();
  if (!bf.IsOpen()) return;
  const auto count = bf.U32LE(kCountOffset);
  const auto table = bf.U32LE(kTableOffsetWord);
  if (!count || (*count > 0 && !table)) {
    run.SetCount(0);
    run.Damaged("it is too short to hold a BF header");
    return;
  }
  const std::uint32_t n = *count;
  run.SetCount(n);
  if (n == 0) return;
  const std::uint64_t length = bf.Length();
  const auto inside = [length](std::uint64_t from, std::uint64_t each) {
    return length > from ? (length - from) / each : 0;
  };
  run.Reserve(std::min(
      {std::uint64_t{n}, inside(*table, kRecordSize), inside(kNamesOffset, kNameField) + 1}));
  // The names are far from the table: a second reader keeps each walk in its own window.
  BinaryReader names;
  run.OpenArchiveAgain(names);
  const std::string countFaults =
      "its entry count " + std::to_string(n) + " does not fit in the file";
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint64_t pos = *table + kRecordSize * std::uint64_t{k};
    const bool last = k + 1 == n;
    // An entry's size needs the next record's start as well.
    if (!bf.Contains(pos, kRecordSize) || (!last && !bf.Contains(pos + kRecordSize, 4))) {
      run.Damaged(countFaults);
      return;
    }
    const std::uint64_t nameAt = kNamesOffset + kNameField * std::uint64_t{k};
    const NameRead name = names.ReadName(nameAt, kNameField, kNameLimit);
    // A name cut off by the end of the file, before its NUL and its field's end, lies outside.
    const bool nameEnded = name.consumed > name.name.size();
    if (!names.Contains(nameAt, kNameField) && !nameEnded) {
      run.Damaged("its name fields run past the end of the file");
      return;
    }
    const auto startWord = bf.U32LE(pos);
    const auto next = last ? std::optional<std::uint32_t>(0) : bf.U32LE(pos + kRecordSize);
    if (!name.ok || !startWord || !next) {
      run.Damaged(countFaults);
      return;
    }
    const std::uint32_t start = *startWord;
    // A successor that starts lower, or a last start past the end, wraps as a 32-bit distance.
    const std::uint64_t size =
        last ? (length >= start ? length - start : static_cast<std::uint32_t>(length - start))
             : static_cast<std::uint32_t>(*next - start);
    run.Log(start, size, pos, name.name);
    // Rows of this layout are numbered from 00.
    run.AddRow(run.MakeRow(k, name.name, start, size, pos, TypeOf(name.name)));
  }
}

extern const RecordWriter kBfRecordWriter;
extern const Layout kBfLayout;
const Layout kBfLayout = {
    {.name = "BF", .detection = {true, {"BF"}, "BIG\x00"sv, DetectionMark::kBf}, .list = BfReader},
    kBfRecordWriter,
};

}  // namespace kavix
