// The central directory of a ZIP, which the IWD reader lists and its record writer rewrites:
// the game's own shape (1054 headers reached from a word near the end) and the published one (the
// end record, and the zip64 end record it leads to), each header with what its zip64 field says,
// and where each header's local record ends.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/binary_reader.h"
#include "core/hex.h"
#include "readers/zip_format.h"

namespace kavix::zip_format {

// The game's shape.
constexpr std::uint32_t kHeaderCount = 1054;
// The entry whose size runs to the end of the file, counting from 1.
constexpr std::uint32_t kEntryToEnd = 1053;
// The word at the end that, plus kDirectoryFromWord, gives the first central directory header.
constexpr std::uint64_t kWordFromEnd = 33;
constexpr std::uint32_t kDirectoryFromWord = 37;
// The longest name a listing or a message takes of a header.
constexpr std::size_t kNameLimit = 499;
// In a central header: the lengths of name, extra field and comment, the local header offset.
constexpr std::uint64_t kCentralSizes = 20;
constexpr std::uint64_t kCentralLengths = 28;
constexpr std::uint64_t kCentralLocalOffset = 42;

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
std::optional<std::uint64_t> EndRecordAt(BinaryReader& zip);

struct CentralDirectory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t count = 0;
  std::uint64_t endRecord = 0;  // the end record's position; its comment follows it
};

// The central directory as the end record (or the zip64 end record it leads to) gives it; `why`
// tells what is wrong when it cannot be found inside the file.
std::optional<CentralDirectory> FindCentralDirectory(BinaryReader& zip, std::string& why);

// The end of each header's local record: header, name, extra field, compressed data and data
// descriptor, never past the next local record in the file or `directory`; nothing for a header
// that names no local header before `directory`. Each local
// header is read once however many headers name it, and its extra field is searched only up to
// the next local record, so the work stays within the file's length.
std::vector<std::optional<std::uint64_t>> LocalRecordEnds(BinaryReader& zip,
                                                          const std::vector<CentralHeader>& headers,
                                                          std::uint64_t directory);

// Every central directory header of an ordinary ZIP, in directory order. Stops at the first that
// is not one, saying so in `why`.
std::vector<CentralHeader> WalkDirectory(BinaryReader& zip, const CentralDirectory& d,
                                         std::string& why);

// The game's 1054 headers, none of which carries an extra field or a comment.
std::vector<CentralHeader> GameShapeHeaders(BinaryReader& zip, std::uint64_t first);

// A folder member: its name ends in "/" and it holds no data.
bool IsFolder(BinaryReader& zip, const CentralHeader& h);

}  // namespace kavix::zip_format
