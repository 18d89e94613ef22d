// IWD's record writer. A relinked central header names the master's local record. A rebuild
// begins an ordinary ZIP's members at its first local record and writes a central directory and
// end record of its own after the appended records, so the rebuilt archive is an ordinary ZIP
// whichever shape it came from; every file taken in record form must be one whole local record.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "core/hex.h"
#include "readers/layout.h"
#include "readers/zip_directory.h"

namespace kavix {

using namespace zip_format;

namespace {

// Where a rebuild's head ends in an ordinary ZIP: at its first local record, so that nothing of
// the old archive comes before the members (what lies before them, a self-extractor's program,
// stays). The game's shape keeps the usual head, its entries running over everything after it.
std::optional<std::uint64_t> IwdHeadEnd(BinaryReader& zip) {
  if (GameShapeDirectory(zip, zip.Length())) return std::nullopt;
  std::string why;
  const auto directory = FindCentralDirectory(zip, why);
  if (!directory) return std::nullopt;
  std::uint64_t first = directory->offset;
  for (const CentralHeader& h : WalkDirectory(zip, *directory, why))
    first = std::min(first, h.local);
  return first;
}

// A relinked header names the master's local record. In the game's shape sizes follow from the
// neighbouring headers, so its records are not written there.
bool WriteIwdRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start, std::uint64_t) {
  if (GameShapeDirectory(records, records.Length())) return false;
  const auto header = ReadCentralHeader(records, pos, records.Length());
  if (!header) return false;
  if (header->zip64OffsetAt != 0) {
    unsigned char b[8];
    StoreLe(b, start, 8);
    return records.Write(pos + header->zip64OffsetAt, b, sizeof b);
  }
  return start < kInZip64 &&
         records.Le32(pos + kCentralLocalOffset, static_cast<std::uint32_t>(start));
}

// What a whole local record says of the member it holds.
struct LocalRecordFacts {
  // Version needed, flags, method, time and date, as the local header has them.
  std::array<unsigned char, 10> fields{};
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t uncompressed = 0;
};

// The `size` bytes at `start` of `in` as one whole local record: header, name, extra field, the
// compressed data its sizes give (the zip64 field's where they are full), then its data descriptor
// when its flag says so. With `exact`, nothing may follow it; otherwise (the game's shape, whose
// entries run to the next record) only what it holds must be there. Gives what the record says,
// or in `why` what keeps the bytes from being one.
std::optional<LocalRecordFacts> WholeLocalRecord(RecordFile& in, std::uint64_t start,
                                                 std::uint64_t size, bool exact, std::string& why) {
  std::array<unsigned char, kLocalHeaderSize> l{};
  if (size < 4 || !in.Read(start, l.data(), 4) || LoadLe32(l.data()) != kLocalSignature) {
    why = "does not begin with a ZIP local header";
    return std::nullopt;
  }
  const auto fault = [&](const std::string& what) -> std::optional<LocalRecordFacts> {
    why = "is not one whole ZIP local record: " + what;
    return std::nullopt;
  };
  if (size < kLocalHeaderSize || !in.Read(start, l.data(), l.size()))
    return fault("its " + std::to_string(size) + " bytes cut its 30-byte header short");
  LocalRecordFacts facts;
  std::memcpy(facts.fields.data(), &l[4], facts.fields.size());
  const std::uint16_t flags = LoadLe16(&l[6]);
  facts.crc = LoadLe32(&l[14]);
  facts.compressed = LoadLe32(&l[18]);
  facts.uncompressed = LoadLe32(&l[22]);
  const std::uint64_t dataAt = kLocalHeaderSize + LoadLe16(&l[26]) + LoadLe16(&l[28]);
  if (dataAt > size) return fault("its name and extra field run past its end");
  std::vector<unsigned char> extra(LoadLe16(&l[28]));
  if (!in.Read(start + dataAt - extra.size(), extra.data(), extra.size()))
    return fault("its extra field cannot be read");
  // A local zip64 field holds both sizes, the uncompressed one first; it also makes the data
  // descriptor's sizes 8 bytes wide.
  bool zip64 = false;
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t fieldSize = LoadLe16(&extra[at + 2]);
    if (fieldSize > extra.size() - at - 4) break;
    if (LoadLe16(&extra[at]) == kZip64Tag && fieldSize >= 16) {
      zip64 = true;
      if (facts.uncompressed == kInZip64) facts.uncompressed = LoadLe64(&extra[at + 4]);
      if (facts.compressed == kInZip64) facts.compressed = LoadLe64(&extra[at + 12]);
      break;
    }
    at += 4 + std::size_t{fieldSize};
  }
  if (!zip64 && (facts.compressed == kInZip64 || facts.uncompressed == kInZip64))
    return fault("its sizes are in a zip64 field it does not have");
  const std::uint64_t follow = size - dataAt;
  if (flags & kHasDescriptor) {
    // The sizes are in the descriptor after the data (its signature is optional): found at the
    // end of the record, where its compressed size must reach back to the data's start.
    const std::uint64_t width = zip64 ? 8 : 4;
    for (const std::uint64_t signature : {4, 0}) {
      const std::uint64_t length = signature + 4 + 2 * width;
      std::array<unsigned char, 24> d{};
      std::uint64_t at = exact ? size - std::min(size, length) : dataAt + facts.compressed;
      if (!exact && (facts.compressed > follow || follow - facts.compressed < length)) continue;
      if (follow < length || !in.Read(start + at, d.data(), length) ||
          (signature && LoadLe32(d.data()) != kDescriptorSignature))
        continue;
      const std::uint64_t compressed =
          zip64 ? LoadLe64(&d[signature + 4]) : LoadLe32(&d[signature + 4]);
      if (compressed != at - dataAt) continue;
      facts.crc = LoadLe32(&d[signature]);
      facts.compressed = compressed;
      facts.uncompressed =
          zip64 ? LoadLe64(&d[signature + 4 + width]) : LoadLe32(&d[signature + 4 + width]);
      return facts;
    }
    return fault("no data descriptor follows its compressed data");
  }
  if (facts.compressed > follow)
    return fault("its header gives " + std::to_string(facts.compressed) +
                 " bytes of compressed data and " + std::to_string(follow) + " follow");
  if (exact && facts.compressed < follow)
    return fault(std::to_string(follow - facts.compressed) +
                 " bytes follow the compressed data its header gives");
  return facts;
}

// The central header of `h` for a local record now at `local`; a record taken from a file
// (`described`) brings its method, time, CRC and sizes along.
std::optional<std::vector<unsigned char>> NewCentralHeader(BinaryReader& original,
                                                           const CentralHeader& h,
                                                           std::uint64_t local,
                                                           const LocalRecordFacts* described) {
  std::vector<unsigned char> c(h.length);
  if (!original.Read(h.pos, c.data(), c.size())) return std::nullopt;
  if (described) {
    std::memcpy(&c[6], described->fields.data(), described->fields.size());
    StoreLe(&c[16], described->crc, 4);
    // Where the header keeps a size in its zip64 field it stays there; otherwise it must fit.
    std::uint64_t field = h.zip64At + 4;
    for (const auto& [at, value] : {std::pair{kCentralSizes + 4, described->uncompressed},
                                    std::pair{kCentralSizes, described->compressed}}) {
      if (LoadLe32(&c[at]) == kInZip64 && h.zip64At != 0 &&
          field + 8 <= h.zip64At + 4 + h.zip64Length) {
        StoreLe(&c[field], value, 8);
        field += 8;
      } else if (value < kInZip64) {
        StoreLe(&c[at], value, 4);
      } else {
        return std::nullopt;
      }
    }
  }
  if (h.zip64OffsetAt != 0) {
    StoreLe(&c[h.zip64OffsetAt], local, 8);
  } else if (local < kInZip64) {
    StoreLe(&c[kCentralLocalOffset], local, 4);
  } else {
    // The offset moves into the zip64 field, after the sizes it may already hold.
    StoreLe(&c[kCentralLocalOffset], kInZip64, 4);
    unsigned char offset[8];
    StoreLe(offset, local, 8);
    std::uint64_t insertAt = 0;
    if (h.zip64At != 0) {
      insertAt = h.zip64At + 4 + (LoadLe32(&c[kCentralSizes + 4]) == kInZip64 ? 8 : 0) +
                 (LoadLe32(&c[kCentralSizes]) == kInZip64 ? 8 : 0);
      StoreLe(&c[h.zip64At + 2], h.zip64Length + 8u, 2);
      c.insert(c.begin() + static_cast<std::ptrdiff_t>(insertAt), offset, offset + 8);
    } else {
      const unsigned char field[4] = {kZip64Tag, 0, 8, 0};
      insertAt = kCentralHeaderSize + h.nameLength + LoadLe16(&c[kCentralLengths + 2]);
      c.insert(c.begin() + static_cast<std::ptrdiff_t>(insertAt), offset, offset + 8);
      c.insert(c.begin() + static_cast<std::ptrdiff_t>(insertAt), field, field + 4);
    }
    const std::uint64_t extra = LoadLe16(&c[kCentralLengths + 2]) + (h.zip64At != 0 ? 8u : 12u);
    if (extra > 0xFFFF) return std::nullopt;
    StoreLe(&c[kCentralLengths + 2], extra, 2);
  }
  return c;
}

// After the appended local records: a local record for each folder member, then the central
// directory and end record. Each header keeps its fields and names its record's new offset; a
// member left out of the rebuild keeps its header only where its record lies in the copied head.
std::string WriteIwdDirectory(File& rebuilt, BinaryReader& original,
                              const AppendedEntries& appended) {
  std::string why;
  std::vector<CentralHeader> headers;
  std::uint64_t directoryAt = 0;
  bool gameShape = false;
  if (const auto first = GameShapeDirectory(original, original.Length())) {
    headers = GameShapeHeaders(original, *first);
    directoryAt = *first;
    gameShape = true;
  } else {
    const auto directory = FindCentralDirectory(original, why);
    if (!directory) return why;
    headers = WalkDirectory(original, *directory, why);
    if (!why.empty()) return why;
    directoryAt = directory->offset;
  }
  const auto ends = LocalRecordEnds(original, headers, directoryAt);
  // Each file taken must be one whole local record: one cut short, or with bytes after it, would
  // leave a directory that no ZIP tool can read, or bytes that no entry holds.
  std::map<std::uint64_t, LocalRecordFacts> described;
  {
    RecordFile written(rebuilt);
    for (const auto& e : appended) {
      if (e.carried) continue;
      std::string fault;
      const auto facts = WholeLocalRecord(written, e.start, e.size, !gameShape, fault);
      if (!facts) {
        const auto h = ReadCentralHeader(original, e.pos, original.Length());
        return Printable(
                   h ? original.ReadName(e.pos + kCentralHeaderSize, h->nameLength, kNameLimit).name
                     : HexText(e.pos)) +
               " " + fault;
      }
      described.emplace(e.pos, *facts);
    }
  }
  const std::uint64_t headEnd = appended.empty() ? rebuilt.Size() : appended.front().start;
  // Where each appended header's record went, by the header's position.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> moved;
  moved.reserve(appended.size());
  for (const auto& e : appended) moved.emplace_back(e.pos, e.start);
  std::sort(moved.begin(), moved.end());
  std::vector<std::pair<const CentralHeader*, std::uint64_t>> kept;
  // Each folder member's local record is written once, however many headers name it.
  std::vector<unsigned char> folders;
  std::map<std::uint64_t, std::uint64_t> folderAt;
  const std::uint64_t at = rebuilt.Size();
  for (std::size_t k = 0; k < headers.size(); ++k) {
    const CentralHeader& h = headers[k];
    const auto entry = std::lower_bound(moved.begin(), moved.end(),
                                        std::pair<std::uint64_t, std::uint64_t>{h.pos, 0});
    if (entry != moved.end() && entry->first == h.pos) {
      kept.emplace_back(&h, entry->second);
    } else if (!ends[k]) {
      continue;  // names no record: left out
    } else if (!gameShape && IsFolder(original, h)) {
      if (const auto done = folderAt.find(h.local); done != folderAt.end()) {
        kept.emplace_back(&h, done->second);
        continue;
      }
      const std::size_t from = folders.size();
      folders.resize(from + static_cast<std::size_t>(*ends[k] - h.local));
      if (!original.Read(h.local, folders.data() + from, folders.size() - from))
        return "a folder member's local record cannot be read";
      folderAt.emplace(h.local, at + from);
      kept.emplace_back(&h, at + from);
    } else if (*ends[k] <= headEnd) {
      kept.emplace_back(&h, h.local);
    }
  }
  if (!rebuilt.Append(folders.data(), folders.size())) return "it could not be written";
  std::vector<unsigned char> out;
  const std::uint64_t offset = at + folders.size();
  for (const auto& [h, local] : kept) {
    const auto facts = described.find(h->pos);
    const auto c =
        NewCentralHeader(original, *h, local, facts == described.end() ? nullptr : &facts->second);
    if (!c) return "a central directory header cannot hold its new offset or sizes";
    out.insert(out.end(), c->begin(), c->end());
  }
  const std::uint64_t size = out.size();
  const std::uint64_t count = kept.size();
  const bool zip64 = count >= 0xFFFF || size >= kInZip64 || offset >= kInZip64;
  if (zip64) {
    std::array<unsigned char, kZip64EndSize + kZip64LocatorSize> z{};
    StoreLe(&z[0], kZip64EndSignature, 4);
    StoreLe(&z[4], kZip64EndSize - 12, 8);
    StoreLe(&z[12], 45, 2);
    StoreLe(&z[14], 45, 2);
    StoreLe(&z[24], count, 8);
    StoreLe(&z[32], count, 8);
    StoreLe(&z[40], size, 8);
    StoreLe(&z[48], offset, 8);
    StoreLe(&z[kZip64EndSize], kZip64LocatorSignature, 4);
    StoreLe(&z[kZip64EndSize + 8], offset + size, 8);
    StoreLe(&z[kZip64EndSize + 16], 1, 4);
    out.insert(out.end(), z.begin(), z.end());
  }
  // The end record keeps the archive's comment.
  std::vector<unsigned char> comment;
  if (const auto end = EndRecordAt(original)) {
    comment.resize(original.U16LE(*end + 20).value_or(0));
    if (!original.Read(*end + kEndRecordSize, comment.data(), comment.size())) comment.clear();
  }
  std::array<unsigned char, kEndRecordSize> e{};
  StoreLe(&e[0], kEndSignature, 4);
  StoreLe(&e[8], std::min<std::uint64_t>(count, 0xFFFF), 2);
  StoreLe(&e[10], std::min<std::uint64_t>(count, 0xFFFF), 2);
  StoreLe(&e[12], std::min<std::uint64_t>(size, kInZip64), 4);
  StoreLe(&e[16], std::min<std::uint64_t>(offset, kInZip64), 4);
  StoreLe(&e[20], comment.size(), 2);
  out.insert(out.end(), e.begin(), e.end());
  out.insert(out.end(), comment.begin(), comment.end());
  if (!rebuilt.Append(out.data(), out.size())) return "it could not be written";
  return {};
}

// The rebuild's records are the central headers written after the data: none is patched in place.
std::optional<std::uint64_t> InTheTableAfterData(std::uint64_t, const RebuildFacts&) {
  return std::nullopt;
}

}  // namespace

extern const RecordWriter kIwdRecordWriter;
const RecordWriter kIwdRecordWriter = {
    .write = WriteIwdRecord,
    .addressLimit = UINT64_MAX,
    .sizeLimit = UINT64_MAX,
    .headEnd = IwdHeadEnd,
    .paddingAfter = NoPadding,
    .writeTableAfterData = WriteIwdDirectory,
    .rebuiltRecordAt = InTheTableAfterData,
    .keepPositionsRefusal = "its central directory is written anew after the data",
    .ownRoomRefusal = "its central directory is written anew after the data",
};

}  // namespace kavix
