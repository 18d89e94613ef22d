// IWD archives are ZIP files. The game's own archives hold exactly 1054 central directory headers
// without extra fields, reached from the word 33 bytes before the end (plus 37), their local
// records lying in the reverse order of the headers: there an entry is the stretch of the archive
// from its local header to the local header of the entry listed before it, the 1053rd up to the
// end of the file. Every other ZIP is read as its published format describes: the end of central
// directory record (and the zip64 end record it leads to) gives the central directory and its
// count of headers, and an entry is its local record (header, name, extra field, compressed data,
// data descriptor). Either way an entry's local record is extracted as stored; nothing is
// decompressed.
//
// A rebuild writes a central directory and end record of its own after the appended records, so
// the rebuilt archive is an ordinary ZIP whichever shape it came from.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include <zlib.h>

#include "core/hex.h"
#include "core/name_encoding.h"
#include "readers/layout.h"
#include "readers/reader_run.h"
#include "readers/zip_format.h"
#include "readers/zip_member.h"

namespace kavix {

using std::string_view_literals::operator""sv;

namespace {

// The game's shape.
constexpr std::uint32_t kHeaderCount = 1054;
// The entry whose size runs to the end of the file, counting from 1.
constexpr std::uint32_t kEntryToEnd = 1053;
// The word at the end that, plus kDirectoryFromWord, gives the first central directory header.
constexpr std::uint64_t kWordFromEnd = 33;
constexpr std::uint32_t kDirectoryFromWord = 37;
constexpr std::size_t kNameLimit = 499;

using namespace zip_format;

// The end record may be followed by a comment of up to 65535 bytes.
constexpr std::uint64_t kEndSearch = kEndRecordSize + 0xFFFF;
// In a central header: the lengths of name, extra field and comment, the local header offset.
constexpr std::uint64_t kCentralSizes = 20;
constexpr std::uint64_t kCentralLengths = 28;
constexpr std::uint64_t kCentralLocalOffset = 42;
// Info-ZIP's Unicode Path field: version 1, the CRC-32 of the header's name, the name in UTF-8.
constexpr std::uint16_t kUnicodePathTag = 0x7075;
constexpr std::uint64_t kCentralFlags = 8;

// Reads through either the bounded archive reader or the file relink writes in place.
template <class Source>
std::optional<std::uint32_t> Word(Source& in, std::uint64_t at) {
  unsigned char b[4];
  if (!in.Read(at, b, 4)) return std::nullopt;
  return LoadLe32(b);
}

// One central directory header, with what its extra field says in zip64 form.
struct CentralHeader {
  std::uint64_t pos = 0;  // where it begins
  std::uint64_t length = 0;
  std::uint64_t local = 0;  // its local header's offset
  std::uint64_t compressed = 0;
  std::uint16_t nameLength = 0;
  // Where the local header offset lies inside the zip64 extra field, from `pos`; 0 for the
  // header's own 32-bit field.
  std::uint64_t zip64OffsetAt = 0;
  // Where the zip64 extra field begins and how long it is, from `pos`; 0 for none.
  std::uint64_t zip64At = 0;
  std::uint16_t zip64Length = 0;
};

// The header at `pos`, wholly before `limit`; nothing when it is not one.
template <class Source>
std::optional<CentralHeader> ReadCentralHeader(Source& in, std::uint64_t pos, std::uint64_t limit) {
  std::array<unsigned char, kCentralHeaderSize> h;
  if (pos > limit || limit - pos < kCentralHeaderSize || !in.Read(pos, h.data(), h.size()) ||
      LoadLe32(h.data()) != kCentralSignature)
    return std::nullopt;
  CentralHeader c;
  c.pos = pos;
  c.nameLength = LoadLe16(&h[kCentralLengths]);
  const std::uint16_t extraLength = LoadLe16(&h[kCentralLengths + 2]);
  c.length = kCentralHeaderSize + c.nameLength + extraLength + LoadLe16(&h[kCentralLengths + 4]);
  if (limit - pos < c.length) return std::nullopt;
  const std::uint32_t compressed = LoadLe32(&h[kCentralSizes]);
  const std::uint32_t uncompressed = LoadLe32(&h[kCentralSizes + 4]);
  const std::uint32_t local = LoadLe32(&h[kCentralLocalOffset]);
  c.compressed = compressed;
  c.local = local;
  // The zip64 field holds, in this order, only the values whose 32-bit field is full.
  std::vector<unsigned char> extra(extraLength);
  if (!in.Read(pos + kCentralHeaderSize + c.nameLength, extra.data(), extra.size()))
    return std::nullopt;
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t tag = LoadLe16(&extra[at]);
    const std::uint16_t size = LoadLe16(&extra[at + 2]);
    if (size > extra.size() - at - 4) break;
    if (tag == kZip64Tag) {
      c.zip64At = kCentralHeaderSize + c.nameLength + at;
      c.zip64Length = size;
      std::size_t field = at + 4;
      const auto next = [&](std::uint64_t& value) {
        if (field + 8 > at + 4 + size) return false;
        value = LoadLe64(&extra[field]);
        field += 8;
        return true;
      };
      std::uint64_t ignored = 0;
      if (uncompressed == kInZip64 && !next(ignored)) return std::nullopt;
      if (compressed == kInZip64 && !next(c.compressed)) return std::nullopt;
      if (local == kInZip64) {
        c.zip64OffsetAt = kCentralHeaderSize + c.nameLength + field;
        if (!next(c.local)) return std::nullopt;
      }
      break;
    }
    at += 4 + size;
  }
  if ((local == kInZip64 && c.zip64OffsetAt == 0) || (compressed == kInZip64 && c.zip64At == 0))
    return std::nullopt;
  return c;
}

// The game's shape: a central directory header at the position the end word gives and at every
// step of its 1054 headers (each step the name length and the extra field length read as one
// word), every one inside the file, and every entry's stretch too, its size taken from the
// neighbouring local header offsets modulo 2^32. Gives the first header's position.
template <class Source>
std::optional<std::uint64_t> GameShapeDirectory(Source& in, std::uint64_t length) {
  if (length < kWordFromEnd) return std::nullopt;
  const auto word = Word(in, length - kWordFromEnd);
  if (!word) return std::nullopt;
  const std::uint64_t first = std::uint64_t{*word} + kDirectoryFromWord;
  // The first entry's local records end where the central directory begins.
  auto previousStart = static_cast<std::uint32_t>(first);
  std::uint64_t pos = first;
  for (std::uint32_t i = 1; i <= kHeaderCount; ++i) {
    const auto signature = Word(in, pos);
    const auto lengths = Word(in, pos + kCentralLengths);
    const auto start = Word(in, pos + kCentralLocalOffset);
    if (!signature || *signature != kCentralSignature || !lengths || !start ||
        pos + kCentralHeaderSize + *lengths > length)
      return std::nullopt;
    const std::uint32_t size =
        i == kEntryToEnd ? static_cast<std::uint32_t>(length - *start) : previousStart - *start;
    if (*start > length || size > length - *start) return std::nullopt;
    previousStart = *start;
    pos += kCentralHeaderSize + *lengths;
  }
  return first;
}

// The end of central directory record: the last signature whose record and comment end the file
// exactly. A comment may hold the signature itself, so a record whose comment stops short of the
// end is passed by. Only when no record ends the file is one with bytes after it taken: the one
// whose comment reaches furthest, the bytes after it belonging to no entry.
std::optional<std::uint64_t> EndRecordAt(BinaryReader& zip) {
  if (zip.Length() < kEndRecordSize) return std::nullopt;
  const std::uint64_t last = zip.Length() - kEndRecordSize;
  const std::uint64_t first = last > kEndSearch ? last - kEndSearch : 0;
  std::optional<std::uint64_t> best;
  std::uint64_t bestEnd = 0;
  for (std::uint64_t at = last + 1; at-- > first;) {
    if (zip.U32LE(at) != kEndSignature) continue;
    const auto comment = zip.U16LE(at + 20);
    if (!comment) continue;
    const std::uint64_t end = at + kEndRecordSize + *comment;
    if (end == zip.Length()) return at;
    if (end < zip.Length() && end > bestEnd) {
      best = at;
      bestEnd = end;
    }
  }
  return best;
}

struct CentralDirectory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t count = 0;
  std::uint64_t endRecord = 0;  // the end record's position; its comment follows it
};

// The central directory as the end record (or the zip64 end record it leads to) gives it; `why`
// tells what is wrong when it cannot be found inside the file.
std::optional<CentralDirectory> FindCentralDirectory(BinaryReader& zip, std::string& why) {
  const auto end = EndRecordAt(zip);
  std::array<unsigned char, kEndRecordSize> e;
  if (!end || !zip.Read(*end, e.data(), e.size())) {
    why = "it holds no ZIP end of central directory record";
    return std::nullopt;
  }
  CentralDirectory d{LoadLe32(&e[16]), LoadLe32(&e[12]), LoadLe16(&e[10]), *end};
  // The directory lies before the zip64 end record when there is one, else before the end record.
  std::uint64_t before = *end;
  std::array<unsigned char, kZip64LocatorSize> l;
  if (*end >= kZip64LocatorSize && zip.Read(*end - kZip64LocatorSize, l.data(), l.size()) &&
      LoadLe32(l.data()) == kZip64LocatorSignature) {
    const std::uint64_t at = LoadLe64(&l[8]);
    std::array<unsigned char, kZip64EndSize> z;
    if (at > *end - kZip64LocatorSize || *end - kZip64LocatorSize - at < kZip64EndSize ||
        !zip.Read(at, z.data(), z.size()) || LoadLe32(z.data()) != kZip64EndSignature) {
      why = "its zip64 end record is not where its locator points";
      return std::nullopt;
    }
    d.count = LoadLe64(&z[32]);
    d.size = LoadLe64(&z[40]);
    d.offset = LoadLe64(&z[48]);
    before = at;
  }
  if (d.offset > before || d.size > before - d.offset) {
    why = "its central directory lies outside the file";
    return std::nullopt;
  }
  if (d.count > d.size / kCentralHeaderSize) {
    why = "its central directory cannot hold " + std::to_string(d.count) + " headers";
    return std::nullopt;
  }
  return d;
}

// The end of each header's local record: header, name, extra field, compressed data and data
// descriptor, never past the next local record in the file or `directory`; nothing for a header
// that names no local header before `directory`. Each local
// header is read once however many headers name it, and its extra field is searched only up to
// the next local record, so the work stays within the file's length.
std::vector<std::optional<std::uint64_t>> LocalRecordEnds(BinaryReader& zip,
                                                          const std::vector<CentralHeader>& headers,
                                                          std::uint64_t directory) {
  std::vector<std::uint64_t> starts;
  starts.reserve(headers.size());
  for (const auto& h : headers) starts.push_back(h.local);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  struct Local {
    bool read = false;
    bool found = false;
    std::uint16_t flags = 0;
    std::uint64_t dataAt = 0;
    std::uint64_t compressed = 0;
    // A local zip64 field holds both sizes, the compressed one second; it also makes the data
    // descriptor's sizes 8 bytes wide.
    std::optional<std::uint64_t> zip64Compressed;
  };
  std::vector<Local> locals(starts.size());
  std::vector<std::optional<std::uint64_t>> ends;
  ends.reserve(headers.size());
  for (const auto& h : headers) {
    const auto k = static_cast<std::size_t>(
        std::lower_bound(starts.begin(), starts.end(), h.local) - starts.begin());
    Local& l = locals[k];
    const std::uint64_t next =
        k + 1 < starts.size() ? std::min(starts[k + 1], directory) : directory;
    if (!l.read) {
      l.read = true;
      std::array<unsigned char, kLocalHeaderSize> b;
      l.found = h.local <= directory && directory - h.local >= kLocalHeaderSize &&
                zip.Read(h.local, b.data(), b.size()) && LoadLe32(b.data()) == kLocalSignature;
      if (l.found) {
        l.flags = LoadLe16(&b[6]);
        l.compressed = LoadLe32(&b[18]);
        const std::uint64_t extraAt = h.local + kLocalHeaderSize + LoadLe16(&b[26]);
        l.dataAt = extraAt + LoadLe16(&b[28]);
        std::vector<unsigned char> extra(
            next > extraAt ? static_cast<std::size_t>(std::min(l.dataAt, next) - extraAt) : 0);
        if (!zip.Read(extraAt, extra.data(), extra.size())) extra.clear();
        for (std::size_t at = 0; at + 4 <= extra.size();) {
          const std::uint16_t size = LoadLe16(&extra[at + 2]);
          if (LoadLe16(&extra[at]) == kZip64Tag) {
            l.zip64Compressed =
                size >= 16 && at + 20 <= extra.size() ? LoadLe64(&extra[at + 12]) : 0;
            break;
          }
          at += 4 + std::size_t{size};
        }
      }
    }
    if (!l.found) {
      ends.emplace_back();
      continue;
    }
    std::uint64_t compressed = l.compressed;
    if (l.flags & kHasDescriptor)
      compressed = h.compressed;
    else if (compressed == kInZip64 && l.zip64Compressed)
      compressed = *l.zip64Compressed;
    std::uint64_t end = compressed > UINT64_MAX - l.dataAt ? UINT64_MAX : l.dataAt + compressed;
    if ((l.flags & kHasDescriptor) && end < UINT64_MAX - 24) {
      if (zip.U32LE(end) == kDescriptorSignature) end += 4;
      end += l.zip64Compressed ? 20 : 12;
    }
    ends.push_back(std::min(end, next));
  }
  return ends;
}

// Every central directory header of an ordinary ZIP, in directory order. Stops at the first that
// is not one, saying so in `why`.
std::vector<CentralHeader> WalkDirectory(BinaryReader& zip, const CentralDirectory& d,
                                         std::string& why) {
  std::vector<CentralHeader> headers;
  headers.reserve(static_cast<std::size_t>(d.count));
  std::uint64_t pos = d.offset;
  for (std::uint64_t k = 0; k < d.count; ++k) {
    const auto header = ReadCentralHeader(zip, pos, d.offset + d.size);
    if (!header) {
      why = "its central directory ends after " + std::to_string(k) + " of its " +
            std::to_string(d.count) + " headers";
      break;
    }
    headers.push_back(*header);
    pos += header->length;
  }
  return headers;
}

// The game's 1054 headers, none of which carries an extra field or a comment.
std::vector<CentralHeader> GameShapeHeaders(BinaryReader& zip, std::uint64_t first) {
  std::vector<CentralHeader> headers;
  for (std::uint64_t pos = first; headers.size() < kHeaderCount; pos += headers.back().length) {
    const auto header = ReadCentralHeader(zip, pos, zip.Length());
    if (!header) return {};
    headers.push_back(*header);
  }
  return headers;
}

// A folder member: its name ends in "/" and it holds no data.
bool IsFolder(BinaryReader& zip, const CentralHeader& h) {
  return h.nameLength > 0 && h.compressed == 0 &&
         zip.U8(h.pos + kCentralHeaderSize + h.nameLength - 1) == '/';
}

// The game's rows as it reads them, once GameShapeDirectory has found its shape.
struct Row {
  std::uint64_t start, size, pos;
  std::string name;
  bool folder = false;
  // The name's text when the header says what it is (see ZipNameText); empty otherwise.
  std::string text;
  bool undecoded = false;  // some byte of that UTF-8 did not decode
};

// The text the ZIP rules give the name of header `h`: a Unicode Path field that belongs to this
// very name (its CRC-32 matches the name's bytes; a tool that renamed the member without updating
// the field leaves a stale one), else the name itself when the UTF-8 flag is set, in UTF-8 as
// stored. Nothing for a name the archive's name encoding decides.
std::optional<std::string> ZipNameText(BinaryReader& zip, const CentralHeader& h,
                                       const std::string& name) {
  std::array<unsigned char, kCentralHeaderSize> c;
  if (!zip.Read(h.pos, c.data(), c.size())) return std::nullopt;
  const std::uint16_t extraLength = LoadLe16(&c[kCentralLengths + 2]);
  std::vector<unsigned char> extra(extraLength);
  if (!zip.Read(h.pos + kCentralHeaderSize + h.nameLength, extra.data(), extra.size()))
    extra.clear();
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t size = LoadLe16(&extra[at + 2]);
    if (size > extra.size() - at - 4) break;
    if (LoadLe16(&extra[at]) == kUnicodePathTag && size > 5 && extra[at + 4] == 1 &&
        LoadLe32(&extra[at + 5]) ==
            crc32(0, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size())))
      return std::string(reinterpret_cast<const char*>(&extra[at + 9]), size - 5u);
    at += 4 + size;
  }
  if (LoadLe16(&c[kCentralFlags]) & kUtf8Names) return name;
  return std::nullopt;
}
// Stops, saying so in `why`, at a header that can no longer be read (the file shrank since its
// shape was found).
std::vector<Row> GameShapeRows(BinaryReader& zip, std::uint64_t first, std::string& why) {
  std::vector<Row> rows;
  rows.reserve(kHeaderCount);
  std::uint64_t previousStart = first;
  std::uint64_t pos = first;
  for (std::uint32_t i = 1; i <= kHeaderCount; ++i) {
    const auto lengthsWord = zip.U32LE(pos + kCentralLengths);
    const auto startWord = zip.U32LE(pos + kCentralLocalOffset);
    // The name is bounded by its length alone: it never takes in the next header's bytes.
    NameRead name;
    if (lengthsWord && *lengthsWord > 0)
      name = zip.ReadName(pos + kCentralHeaderSize, *lengthsWord, kNameLimit);
    if (!lengthsWord || !startWord || !name.ok) {
      why = "its central directory ends after " + std::to_string(i - 1) + " of its " +
            std::to_string(kHeaderCount) + " headers";
      break;
    }
    const std::uint32_t lengths = *lengthsWord;
    const std::uint64_t start = *startWord;
    const std::uint64_t size =
        i == kEntryToEnd ? zip.Length() - start : static_cast<std::uint32_t>(previousStart - start);
    rows.push_back({start, size, pos, std::move(name.name), false, {}});
    previousStart = start;
    pos += kCentralHeaderSize + lengths;
  }
  return rows;
}

// The rows of an ordinary ZIP in directory order: an entry is its local record, which never
// reaches past the next local record in the file or the central directory.
std::vector<Row> ZipRows(BinaryReader& zip, const CentralDirectory& d,
                         const std::vector<CentralHeader>& headers, std::string& why) {
  const auto ends = LocalRecordEnds(zip, headers, d.offset);
  // Opened at the first name that needs it: an archive of ASCII names loads no converter.
  std::optional<NameDecoder> utf8Decoder;
  std::vector<Row> rows;
  rows.reserve(headers.size());
  for (std::size_t k = 0; k < headers.size(); ++k) {
    const CentralHeader& h = headers[k];
    if (!ends[k]) {
      why = "its header " + std::to_string(k + 1) + " names no local record";
      break;
    }
    NameRead name = zip.ReadName(h.pos + kCentralHeaderSize, h.nameLength, kNameLimit);
    if (!name.ok) {
      why = "its central directory ends after " + std::to_string(k) + " of its " +
            std::to_string(d.count) + " headers";
      break;
    }
    Row row{h.local, *ends[k] - h.local, h.pos, std::move(name.name), false, {}};
    // An ASCII name is the same text whatever the rules say.
    if (!IsAsciiName(row.name))
      if (const auto utf8 = ZipNameText(zip, h, row.name)) {
        if (!utf8Decoder) utf8Decoder.emplace(NameEncoding::kUtf8);
        row.undecoded = !utf8Decoder->AppendText(row.text, *utf8);
      }
    if (IsFolder(zip, h)) {
      row.size = 0;
      row.folder = true;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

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

}  // namespace

void IwdReader(const ListingRequest& request, Listing& listing) {
  // A name the ZIP rules leave open is in the tool's code page, by the format's letter CP437.
  listing.nameFallback = NameEncodingGuess::kZipFallback;
  ReaderRun run(request, listing, {.dummyFile = false, .zeroShowsZero = true});
  BinaryReader& zip = run.Archive();
  if (!zip.IsOpen()) return;
  std::optional<std::vector<Row>> rows;
  std::string why;
  const auto gameShape = GameShapeDirectory(zip, zip.Length());
  // The game's shape keeps its entries as local records unless contents are asked for; every
  // other ZIP extracts its members as their contents unless records are.
  listing.membersAsContents = request.memberForm == MemberForm::kContents ||
                              (request.memberForm == MemberForm::kDefault && !gameShape);
  if (gameShape) {
    rows = GameShapeRows(zip, *gameShape, why);
    run.SetCount(kHeaderCount);
    run.RefuseRelink(
        "in this shape an entry's size follows from its neighbour's local header, so a header "
        "pointed at the master's record changes another entry's size");
  }
  if (!rows) {
    const auto directory = FindCentralDirectory(zip, why);
    if (!directory) {
      run.SetCount(0);
      run.Damaged(why);
      return;
    }
    run.SetCount(static_cast<std::uint32_t>(std::min<std::uint64_t>(directory->count, UINT32_MAX)));
    rows = ZipRows(zip, *directory, WalkDirectory(zip, *directory, why), why);
  }
  for (auto& row : *rows) {
    run.Log(row.start, row.size, row.pos, row.name);
    Entry entry = run.MakeRow(run.RowsAdded() + 1, row.name, row.start, row.size, row.pos,
                              row.folder ? std::string() : TypeOf(row.name));
    entry.text = std::move(row.text);
    entry.nameUndecoded = row.undecoded;
    // A folder member is listed, but no file stands for it.
    entry.noFile = row.folder;
    run.AddRow(std::move(entry));
  }
  if (!why.empty()) run.Damaged(why);
}

extern const Layout kIwdLayout;
const Layout kIwdLayout = {
    .name = "IWD",
    .detection = {true, {"IWD"}, "PK"sv},
    .reader = IwdReader,
    .writeRecord = WriteIwdRecord,
    .addressLimit = UINT64_MAX,
    .sizeLimit = UINT64_MAX,
    .head = IwdHeadEnd,
    .padsToSectors = false,
    .writeTail = WriteIwdDirectory,
    .keepPositionsRefusal = "its central directory is written anew after the data",
    .contents = &kZipMemberContents,
};

}  // namespace kavix
