/*
 * Reads the reindex log back as start, size and Pos triples, then patches each one into a target
 * file. PatchReindexedRecords encodes each line with EncodeRecord and writes it through
 * PatchRecord, counting the records that fall outside the file.
 */
#include "rebuild/reindex_log.h"

#include <fstream>
#include <string>

#include "core/hex.h"

namespace kavix {

std::optional<std::vector<ReindexLine>> ReadReindexLog(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<ReindexLine> lines;
  std::string line;
  while (std::getline(in, line)) {
    // The newline that getline drops is counted unless the line ends the file, so a 7-character
    // line followed by a newline is kept.
    const std::size_t counted = line.size() + (in.eof() ? 0 : 1);
    if (counted < 8) break;
    // The fields start at columns 0, 9 and 18.
    lines.push_back({ParseHex32(line), ParseHex32(line.size() > 9 ? line.substr(9) : ""),
                     ParseHex32(line.size() > 18 ? line.substr(18) : "")});
  }
  return lines;
}

bool PatchRecord(File& target, std::uint64_t pos, const EncodedRecord& record) {
  const std::uint64_t at = pos + record.offset;
  if (at + record.length > target.Size()) return false;
  return target.WriteAt(at, record.bytes.data(), record.length);
}

int PatchReindexedRecords(File& target, const std::vector<ReindexLine>& lines, Layout layout) {
  int notWritten = 0;
  for (const auto& line : lines) {
    const auto record = EncodeRecord(layout, line.start, line.size);
    // A layout with no record encoding writes nothing and is not counted.
    if (record && !PatchRecord(target, line.pos, *record)) ++notWritten;
  }
  return notWritten;
}

}  // namespace kavix
