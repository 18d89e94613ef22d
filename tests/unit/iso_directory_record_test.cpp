// The one directory record parser that every walk of a disc image's directories uses (the
// listing, the supplementary trees, the UDF bridge's match, the rebuild's fixes): a record
// shorter than its fields, or one that runs past its directory, is never taken.
#include <gtest/gtest.h>

#include <vector>

#include "readers/iso_directory_record.h"

namespace kavix {
namespace {

// A record of `length` bytes at `at`, with an identifier of `idLength` bytes "A...".
void PutRecord(std::vector<unsigned char>& dir, std::size_t at, std::size_t length,
               std::size_t idLength, std::uint32_t extent) {
  dir[at] = static_cast<unsigned char>(length);
  for (int k = 0; k < 4; ++k)
    dir[at + kRecordExtent + k] = static_cast<unsigned char>(extent >> 8 * k);
  dir[at + kRecordLength] = 7;
  dir[at + kRecordIdLength] = static_cast<unsigned char>(idLength);
  for (std::size_t k = 0; k < idLength && kRecordId + k < length; ++k)
    dir[at + kRecordId + k] = 'A';
}

TEST(IsoDirectoryRecord, EveryWalkRefusesRecordsThatDoNotFit) {
  const struct {
    const char* what;
    std::size_t length, idLength;
    std::size_t extentLength;  // the directory extent's bytes (inside the file)
    bool taken;
  } cases[] = {
      {"the shortest sound record", 34, 1, 2048, true},
      {"a record ending where its extent ends", 34, 1, 68 + 34, true},
      {"a record shorter than 34 bytes", 33, 0, 2048, false},
      {"a record of 20 bytes", 20, 1, 2048, false},
      {"an identifier running past its record", 40, 10, 2048, false},
      {"a record running past its extent", 60, 1, 68 + 40, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> dir(2048, 0);
    PutRecord(dir, 0, 34, 1, 20);   // the directory's own record
    PutRecord(dir, 34, 34, 1, 19);  // its parent's
    PutRecord(dir, 68, c.length, c.idLength, 99);
    dir.resize(c.extentLength);
    std::vector<std::uint32_t> extents;
    const bool sound = ForEachDirectoryRecord(
        dir, [&](const DirectoryRecord& record, std::size_t) { extents.push_back(record.extent); });
    EXPECT_EQ(sound, c.taken);
    EXPECT_EQ(ParseDirectoryRecord(dir, 68).has_value(), c.taken);
    const std::vector<std::uint32_t> expected =
        c.taken ? std::vector<std::uint32_t>{20, 19, 99} : std::vector<std::uint32_t>{20, 19};
    EXPECT_EQ(extents, expected);
  }
}

TEST(IsoDirectoryRecord, AZeroLengthSkipsToTheNextSector) {
  std::vector<unsigned char> dir(4096, 0);
  PutRecord(dir, 0, 34, 1, 20);
  PutRecord(dir, 2048, 34, 1, 21);
  std::vector<std::size_t> at;
  EXPECT_TRUE(ForEachDirectoryRecord(
      dir, [&](const DirectoryRecord&, std::size_t offset) { at.push_back(offset); }));
  EXPECT_EQ(at, (std::vector<std::size_t>{0, 2048}));
}

}  // namespace
}  // namespace kavix
