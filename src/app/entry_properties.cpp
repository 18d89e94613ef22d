#include "app/entry_properties.h"

#include <vector>

#include "core/entry_path.h"
#include "core/file_io.h"
#include "core/hex_dump.h"
#include "readers/layout.h"

namespace kavix {

namespace {

// A record never spans more than a few words and a name: anything wider is no one record.
constexpr std::uint64_t kRecordLimit = 4096;

// Finds where the layout's record writer would write the row's record (it writes into a gathered
// record that is then dropped, so nothing reaches the file) and reads those bytes.
void ReadRecord(const Archive& archive, const Entry& entry, EntryProperties& out) {
  if (!archive.layout || !archive.layout->writer.write || archive.listingDamaged) return;
  const bool apart = archive.layout->KeepsTableApart();
  const std::filesystem::path path = apart ? archive.TableFilePath() : archive.ArchiveFile();
  File file = File::OpenRead(path);
  if (!file.IsOpen()) return;
  // An archive inside another file has its records in that file's range.
  const std::uint64_t base = apart ? 0 : archive.ArchiveOffset();
  RecordFile records(file);
  records.BeginRecord();
  const bool written =
      archive.layout->writer.write(records, base + entry.pos, entry.start, entry.size);
  const auto span = records.GatheredSpan();
  records.DiscardRecord();
  if (!written || !span || span->second - span->first > kRecordLimit) return;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(span->second - span->first));
  if (!file.ReadAt(span->first, bytes.data(), bytes.size())) return;
  out.recordFile = apart ? archive.tableFileName : archive.bareName;
  out.recordAt = span->first - base;
  out.record = HexDump(bytes.data(), bytes.size(), out.recordAt);
}

}  // namespace

EntryProperties PropertiesOf(const Archive& archive, const EntryTable& table, int row) {
  EntryProperties out;
  if (row < 0 || row >= table.RowCount()) return out;
  const Entry entry = table.Row(row);
  out.number = table.Text(row, kColNumber);
  out.name = table.Text(row, kColName);
  out.start = table.Text(row, kColStart);
  out.size = table.Text(row, kColSize);
  out.pos = table.Text(row, kColPos);
  out.sizeShown = table.Text(row, kColSizeText);
  out.status = table.Text(row, kColStatus);
  out.type = table.Text(row, kColType);
  out.sizeBytes = entry.size;
  if (!entry.noFile)
    out.path = archive.ExtractionFolderName() + "/" + EntryRelativePath(EntryPathText(entry));
  ReadRecord(archive, entry, out);
  // Rock Ridge names are decoded as the user chose, else as the listing guessed when its paths
  // were made of them, else as the path's own names suggest.
  NameEncoding names = archive.nameEncoding;
  if (names == NameEncoding::kAuto && !archive.isoNames) names = table.Entries().NameEncodingUsed();
  out.treePaths = DiscTreePathsOf(archive, entry, names);
  return out;
}

}  // namespace kavix
