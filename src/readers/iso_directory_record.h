// ISO 9660 directory records: the one parser that every walk of a directory extent uses (the
// primary tree, the supplementary trees, the UDF bridge's match of ISO 9660 paths, the rebuild's
// fixes), so that every walk accepts and refuses the same records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/binary_reader.h"
#include "core/hex.h"

namespace kavix {

constexpr std::uint64_t kIsoSector = 2048;

// Directory record fields. The extent and data length are stored in both byte orders; the
// little-endian half is read.
constexpr std::size_t kRecordExtent = 2;   // sector
constexpr std::size_t kRecordLength = 10;  // bytes
constexpr std::size_t kRecordFlags = 25;
constexpr std::size_t kRecordIdLength = 32;
constexpr std::size_t kRecordId = 33;
// The fixed fields and an identifier of one byte: no record is shorter.
constexpr std::size_t kRecordMinLength = 34;
constexpr std::uint8_t kDirectoryFlag = 0x02;
constexpr std::uint8_t kMultiExtentFlag = 0x80;

// The 32-bit word of a both-byte-order field (its little-endian half), and the big-endian word
// of a big-endian path table's location.
constexpr std::uint32_t IsoWord(const unsigned char* p) {
  return LoadLe32(p);
}
constexpr std::uint32_t IsoWordBe(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

struct DirectoryRecord {
  std::span<const unsigned char> bytes;  // the whole record
  std::uint32_t extent = 0;
  std::uint32_t size = 0;
  std::uint8_t flags = 0;
  std::string_view id;  // the identifier's bytes, NULs included (Joliet's are UCS-2)

  bool IsDirectory() const { return (flags & kDirectoryFlag) != 0; }
  // A part of a file in several extents that another part follows.
  bool Continued() const { return (flags & kMultiExtentFlag) != 0; }
  // Where its system use area begins in the record: after the identifier and the padding byte
  // that keeps the area at an even offset.
  std::size_t SystemUseAt() const { return kRecordId + id.size() + (id.size() % 2 == 0 ? 1 : 0); }
};

// The record at `at` of `dir`, the bytes of a directory extent that lie inside the file; nothing
// when it is not a sound record: its length is 0, shorter than its fields and identifier, or
// runs past the end of `dir`.
std::optional<DirectoryRecord> ParseDirectoryRecord(std::span<const unsigned char> dir,
                                                    std::size_t at);

// Gives `each(record, at)` the records of the directory extent `dir` in order, `at` counting
// from the extent's start; a zero length byte ends its sector's records. False at the first
// record that is not sound, after the records before it.
template <class Each>
bool ForEachDirectoryRecord(std::span<const unsigned char> dir, Each&& each) {
  for (std::size_t at = 0; at < dir.size();) {
    if (dir[at] == 0) {
      at = (at / kIsoSector + 1) * kIsoSector;
      continue;
    }
    const std::optional<DirectoryRecord> record = ParseDirectoryRecord(dir, at);
    if (!record) return false;
    each(*record, at);
    at += record->bytes.size();
  }
  return true;
}

// The record at `pos` of the image, read into `buffer`; nothing when it cannot be read whole or
// is not sound.
std::optional<DirectoryRecord> ReadDirectoryRecord(BinaryReader& image, std::uint64_t pos,
                                                   std::vector<unsigned char>& buffer);

}  // namespace kavix
