// IWD archives are ZIP files. The game's own archives hold exactly 1054 central directory headers
// without extra fields, reached from the word 33 bytes before the end (plus 37), their local
// records lying in the reverse order of the headers: there an entry is the stretch of the archive
// from its local header to the local header of the entry listed before it, the 1053rd up to the
// end of the file. Every other ZIP is read as its published format describes: the end of central
// directory record (and the zip64 end record it leads to) gives the central directory and its
// count of headers, and an entry is its local record (header, name, extra field, compressed data,
// data descriptor). The directory walk both shapes use is in zip_directory.h; the members'
// contents in zip_member.h.
#include <algorithm>
#include <array>
#include <optional>

#include <zlib.h>

#include "core/hex.h"
#include "core/name_encoding.h"
#include "readers/layout.h"
#include "readers/reader_run.h"
#include "readers/zip_directory.h"
#include "readers/zip_member.h"

namespace kavix {

using std::string_view_literals::operator""sv;

using namespace zip_format;

namespace {

// Info-ZIP's Unicode Path field: version 1, the CRC-32 of the header's name, the name in UTF-8.
constexpr std::uint16_t kUnicodePathTag = 0x7075;
constexpr std::uint64_t kCentralFlags = 8;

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

extern const RecordWriter kIwdRecordWriter;
extern const Layout kIwdLayout;
const Layout kIwdLayout = {
    {.name = "IWD",
     .detection = {true, {"IWD"}, "PK"sv},
     .list = IwdReader,
     .contents = &kZipMemberContents},
    kIwdRecordWriter,
};

}  // namespace kavix
