/*
 * Lists an archive whose table lies at fixed distances from its end. ListEndTable reads one
 * 16-byte record and one NUL-ended name per entry in step, and adds a row for each through
 * ReaderRun. The first record or name that cannot be read marks the archive damaged and stops the
 * listing.
 */
#include "readers/end_table.h"

#include <algorithm>
#include <string>

#include "readers/reader_run.h"

namespace kavix {

namespace {
constexpr std::uint64_t kRecordSize = 16;
constexpr std::size_t kNameLimit = 499;
}  // namespace

void ListEndTable(const EndTable& table, const ListingRequest& request, Listing& listing) {
  ReaderRun run(request, listing, {.dummyFile = false, .zeroShowsZero = true});
  BinaryReader& archive = run.Archive();
  if (!archive.IsOpen()) return;
  run.SetCount(table.entryCount);
  const std::uint64_t length = archive.Length();
  // Both distances must fit inside the file, or the unsigned subtractions below would wrap; a
  // 100000-byte file is too short for FS's 178904-byte name distance.
  if (length < std::max(table.tableFromEnd, table.namesFromEnd)) {
    run.Damaged(std::string("it is too short to hold ") + table.tooShortFor);
    return;
  }
  std::uint64_t pos = length - table.tableFromEnd;
  std::uint64_t nameAt = length - table.namesFromEnd;
  run.Reserve(table.entryCount);
  for (std::uint32_t k = 0; k < table.entryCount; ++k, pos += kRecordSize) {
    NameRead name = archive.ReadName(nameAt, 0, kNameLimit);
    // A name that the end of the file cuts off is not a whole entry.
    const auto startUnits = archive.U32LE(pos);
    const auto size = archive.U32LE(pos + 4);
    // A name counts only if it was read whole, is not empty and ends on its NUL byte inside the
    // file.
    if (!name.ok || name.consumed == 0 || archive.U8(nameAt + name.consumed - 1) != 0 ||
        !startUnits || !size) {
      run.Damaged("its name block holds fewer than " + std::to_string(table.entryCount) + " names");
      return;
    }
    nameAt += name.consumed;
    if (table.folderMark != '\0')
      std::replace(name.name.begin(), name.name.end(), table.folderMark, '\\');
    // The start is scaled to bytes: for FS, start 3 with 2048-byte units gives offset 6144.
    run.Add(name.name, std::uint64_t{*startUnits} * table.startUnit, *size, pos);
  }
}

}  // namespace kavix
