// AFS: a count at 4, a table of (start, size) pairs from 8, then the offset of a table of
// 48-byte name records.
#include <algorithm>

#include "app/explorer_dlg.h"
#include "app/reader_run.h"

namespace kavix {

namespace {
constexpr std::uint64_t kNameRecord = 48;
constexpr std::size_t kNameLimit = 255;
}  // namespace

void CExplorerDlg::AfsReader() {
  ReaderRun run(*this, {.dummyFile = true, .zeroShowsZero = false}, session_.bareName);
  BinaryReader& afs = run.Archive();
  if (!afs.IsOpen()) return;
  const auto count = afs.U32LE(4);
  if (!count) {
    run.SetCount(0);
    run.Damaged("it is too short to hold an AFS header");
    return;
  }
  const std::uint32_t n = *count;
  run.SetCount(n);
  // The pairs and the name-table offset that follows them must lie inside the file.
  const auto nameTable = afs.U32LE(8 + 8 * std::uint64_t{n});
  if (!nameTable) {
    run.Damaged("its entry count " + std::to_string(n) + " does not fit in the file");
    return;
  }
  // Names lie far from the pairs: a second reader keeps each walk in its own window.
  BinaryReader names;
  names.Open(session_.PathOf(session_.bareName));
  // Room for the rows whose name records can lie inside the file, never more.
  run.Reserve(std::min<std::uint64_t>(n, names.Length() / kNameRecord));
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint64_t pos = 8 + 8 * std::uint64_t{k};
    const std::uint64_t nameAt = *nameTable + kNameRecord * k;
    if (!names.Contains(nameAt, kNameRecord)) {
      run.Damaged("its name table runs past the end of the file");
      return;
    }
    const std::uint32_t start = *afs.U32LE(pos);
    const std::uint32_t size = *afs.U32LE(pos + 4);
    run.Add(names.ReadName(nameAt, kNameRecord, kNameLimit).name, start, size,
            static_cast<std::uint32_t>(pos));
  }
}

}  // namespace kavix
