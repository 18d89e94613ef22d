/*
 * ReadDirectoryRecord reads a record's length byte, loads that many bytes into the caller's
 * buffer, and passes them to ParseDirectoryRecord. The returned record's spans point into that
 * buffer, so the buffer must outlive the record.
 */
#include "readers/iso_directory_record.h"

namespace kavix {

std::optional<DirectoryRecord> ParseDirectoryRecord(std::span<const unsigned char> dir,
                                                    std::size_t at) {
  if (at >= dir.size()) return std::nullopt;
  const std::size_t length = dir[at];
  // Comparing against dir.size() - at cannot overflow, because the check above keeps at below
  // dir.size().
  if (length < kRecordMinLength || length > dir.size() - at) return std::nullopt;
  const unsigned char* r = dir.data() + at;
  const std::size_t idLength = r[kRecordIdLength];
  // The identifier must end inside the record: with length 34, idLength may be at most 1.
  if (kRecordId + idLength > length) return std::nullopt;
  DirectoryRecord record;
  record.bytes = dir.subspan(at, length);
  record.extent = IsoWord(r + kRecordExtent);
  record.size = IsoWord(r + kRecordLength);
  record.flags = r[kRecordFlags];
  record.id = std::string_view(reinterpret_cast<const char*>(r + kRecordId), idLength);
  return record;
}

std::optional<DirectoryRecord> ReadDirectoryRecord(BinaryReader& image, std::uint64_t pos,
                                                   std::vector<unsigned char>& buffer) {
  const auto length = image.U8(pos);
  if (!length) return std::nullopt;
  buffer.resize(*length);
  if (!image.Read(pos, buffer.data(), buffer.size())) return std::nullopt;
  return ParseDirectoryRecord(buffer, 0);
}

}  // namespace kavix
