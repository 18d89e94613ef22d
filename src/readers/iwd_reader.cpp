// IWD archives are ZIP files. A fixed number of central directory headers is walked from the
// position that the word 33 bytes before the end points at (plus 37); an entry is the stretch of
// the archive from its local header to the local header of the entry listed before it, so its
// local record is extracted as stored. Nothing is decompressed.
//
// The central directory and the end record lie in the data of the entry that reaches the end of
// the file. A rebuild patches them where that entry's data landed: each appended entry's local
// header offset, the end record's central directory offset, and the word the reader starts from.
#include <algorithm>

#include "app/explorer_dlg.h"
#include "app/reader_run.h"
#include "readers/layout.h"

namespace kavix {

using std::string_view_literals::operator""sv;

namespace {

constexpr std::uint32_t kHeaderCount = 1054;
// The entry whose size runs to the end of the file, counting from 1.
constexpr std::uint32_t kEntryToEnd = 1053;
// The word at the end that, plus kDirectoryFromWord, gives the first central directory header.
constexpr std::uint64_t kWordFromEnd = 33;
constexpr std::uint32_t kDirectoryFromWord = 37;
// In a central directory header: the name and extra field lengths read as one word, the local
// header offset, and the name.
constexpr std::uint64_t kLengthsField = 28;
constexpr std::uint64_t kLocalOffsetField = 42;
constexpr std::uint64_t kNameField = 46;
constexpr std::size_t kNameLimit = 499;
// The ZIP end of central directory record: its signature, its central directory offset, and how
// far before the end of the file it may lie (its comment is at most 65535 bytes).
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint64_t kEndRecordSize = 22;
constexpr std::uint64_t kEndDirectoryOffset = 16;
constexpr std::uint64_t kEndSearch = kEndRecordSize + 0xFFFF;

// Where the walk over the central directory begins.
std::optional<std::uint64_t> FirstHeaderAt(BinaryReader& zip) {
  if (zip.Length() < kWordFromEnd) return std::nullopt;
  const auto word = zip.U32LE(zip.Length() - kWordFromEnd);
  if (!word) return std::nullopt;
  return std::uint64_t{*word} + kDirectoryFromWord;
}

// The end of central directory record: the last signature whose record and comment end the file.
std::optional<std::uint64_t> EndRecordAt(BinaryReader& zip) {
  if (zip.Length() < kEndRecordSize) return std::nullopt;
  const std::uint64_t last = zip.Length() - kEndRecordSize;
  const std::uint64_t first = last > kEndSearch ? last - kEndSearch : 0;
  for (std::uint64_t at = last + 1; at-- > first;) {
    if (zip.U32LE(at) != kEndSignature) continue;
    const auto comment = zip.U16LE(at + 20);
    if (comment && at + kEndRecordSize + *comment <= zip.Length()) return at;
  }
  return std::nullopt;
}

// A relinked header names the master's local header; the size follows from the neighbours.
bool WriteIwdRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start, std::uint64_t) {
  return records.Holds(pos + kLocalOffsetField, 4) &&
         records.Le32(pos + kLocalOffsetField, static_cast<std::uint32_t>(start));
}

// The appended entry whose data held the central directory: its file reached the end of the open
// archive and kept its length, so the directory lies at the same distance from its new start.
// Should several files hold a copy, the last one in the rebuilt archive counts, as ZIP tools look
// for the end record from the end of the file.
struct Carrier {
  std::uint64_t oldStart;
  std::uint64_t newStart;
};
std::optional<Carrier> FindCarrier(const RebuildFacts& facts) {
  const auto directory = FirstHeaderAt(facts.original);
  if (!directory) return std::nullopt;
  const std::uint64_t length = facts.original.Length();
  std::optional<Carrier> carrier;
  for (const auto& entry : facts.appended) {
    const auto oldStart = facts.original.U32LE(entry.pos + kLocalOffsetField);
    if (oldStart && *oldStart <= *directory && *oldStart + entry.size == length &&
        (!carrier || entry.start > carrier->newStart))
      carrier = Carrier{*oldStart, entry.start};
  }
  return carrier;
}

std::optional<std::int64_t> IwdRecordShift(const RebuildFacts& facts) {
  const auto carrier = FindCarrier(facts);
  if (!carrier) return std::nullopt;
  return static_cast<std::int64_t>(carrier->newStart - carrier->oldStart);
}

// The end record's central directory offset, and the word the reader starts from, which is
// written into the rebuilt archive's last bytes where they follow every appended file's data.
bool FixIwdEnd(RecordFile& records, const RebuildFacts& facts) {
  const auto carrier = FindCarrier(facts);
  const auto directory = FirstHeaderAt(facts.original);
  if (!carrier || !directory) return false;
  const std::uint64_t shift = carrier->newStart - carrier->oldStart;
  std::uint64_t endOfRecord = 0;
  if (const auto end = EndRecordAt(facts.original); end && *end >= carrier->oldStart) {
    const auto offset = facts.original.U32LE(*end + kEndDirectoryOffset);
    if (offset && *offset >= carrier->oldStart &&
        !records.Le32(*end + shift + kEndDirectoryOffset,
                      static_cast<std::uint32_t>(*offset + shift)))
      return false;
    endOfRecord = *end + shift + kEndRecordSize;
  }
  const std::uint64_t newDirectory = *directory + shift;
  if (records.Length() < kWordFromEnd) return false;
  const std::uint64_t wordAt = records.Length() - kWordFromEnd;
  std::uint64_t dataEnd = endOfRecord;
  for (const auto& entry : facts.appended) dataEnd = std::max(dataEnd, entry.start + entry.size);
  if (wordAt >= dataEnd)
    return records.Le32(wordAt, static_cast<std::uint32_t>(newDirectory - kDirectoryFromWord));
  const auto word = records.ReadLe32(wordAt);
  return word && *word + std::uint64_t{kDirectoryFromWord} == newDirectory;
}

}  // namespace

void IwdReader(CExplorerDlg& dlg) {
  ReaderRun run(dlg, {.dummyFile = false, .zeroShowsZero = true});
  BinaryReader& zip = run.Archive();
  if (!zip.IsOpen()) return;
  run.SetCount(kHeaderCount);
  const std::uint64_t length = zip.Length();
  const auto first = FirstHeaderAt(zip);
  if (!first || *first >= length) {
    run.Damaged("its central directory offset points outside the file");
    return;
  }
  std::uint64_t pos = *first;
  // The first entry's local records end where the central directory begins.
  std::uint32_t previousStart = static_cast<std::uint32_t>(pos);
  for (std::uint32_t i = 1; i <= kHeaderCount; ++i) {
    const auto lengths = zip.U32LE(pos + kLengthsField);
    const auto start = zip.U32LE(pos + kLocalOffsetField);
    if (!lengths || !start || !zip.Contains(pos + kNameField, *lengths)) {
      run.Damaged("its central directory holds fewer than " + std::to_string(kHeaderCount) +
                  " headers");
      return;
    }
    const std::uint32_t size =
        i == kEntryToEnd ? static_cast<std::uint32_t>(length - *start) : previousStart - *start;
    // The name is bounded by its length alone: it never takes in the next header's bytes.
    std::string name;
    if (*lengths > 0) name = zip.ReadName(pos + kNameField, *lengths, kNameLimit).name;
    run.Add(name, *start, size, pos);
    previousStart = *start;
    pos += kNameField + *lengths;
  }
}

extern const Layout kIwdLayout;
const Layout kIwdLayout = {
    .name = "IWD",
    .detection = {true, {"IWD"}, "PK"sv},
    .reader = IwdReader,
    .writeRecord = WriteIwdRecord,
    .recordShift = IwdRecordShift,
    .fixHeader = FixIwdEnd,
    .keepPositionsRefusal = "the central directory travels inside an entry's data",
};

}  // namespace kavix
