// DVD images carry a UDF file system beside ISO 9660, and 7-Zip reads it first: after either
// rebuild, 7-Zip and isoinfo must both find every file's new bytes, and a UDF tree the rebuild
// cannot keep right must stop it before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include "support/fixtures.h"
#include "support/iso_fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// Paths as UDF records them, with the bytes genisoimage is given. Empty.txt gets the extent of
// the file after it in the ISO 9660 tree, so its entry must never take that file's new extent.
const std::map<std::string, Bytes> kFiles = {
    {"SYSTEM.CNF", test::Pattern(40, 1)},
    {"Data/Big.bin", test::Pattern(5000, 2)},
    {"Data/Empty.txt", {}},
    {"Data/Sub/Long File Name With Spaces.txt", test::Pattern(3000, 3)},
    {"Data/Sub/Tail.bin", test::Pattern(2048, 4)},
};

std::string AsText(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Where extraction put each file, found by its bytes, so the test holds whatever names the
// extraction folder uses.
std::map<std::string, fs::path> ExtractedFiles(const fs::path& folder) {
  std::map<std::string, fs::path> found;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.is_regular_file())
      for (const auto& [path, data] : kFiles)
        if (test::ReadFile(item.path()) == data) found[path] = item.path();
  return found;
}

// "Path" to "Size" of every file 7-Zip lists in the image's UDF tree.
std::map<std::string, std::uint64_t> SevenZipSizes(const fs::path& image) {
  std::string out;
  EXPECT_EQ(test::RunCommand("7z l -slt " + test::Quote(image.string()) + " 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("Type = Udf"), std::string::npos) << out;
  std::map<std::string, std::uint64_t> sizes;
  std::istringstream in(out);
  std::string path;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Path = ", 0) == 0) path = line.substr(7);
    if (line.rfind("Size = ", 0) == 0 && line.size() > 7) sizes[path] = std::stoull(line.substr(7));
  }
  return sizes;
}

// Test-side UDF helpers: enough to record file entries the way other mastering tools do, with
// valid tags, so that only the rebuild's own judgement decides.
std::uint16_t Crc16(const unsigned char* p, std::size_t n) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ p[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
  }
  return crc;
}

void Retag(Bytes& image, std::size_t at) {
  const std::size_t crcLength = image[at + 10] | image[at + 11] << 8;
  const std::uint16_t crc = Crc16(image.data() + at + 16, crcLength);
  image[at + 8] = static_cast<unsigned char>(crc);
  image[at + 9] = static_cast<unsigned char>(crc >> 8);
  unsigned sum = 0;
  for (int i = 0; i < 16; ++i)
    if (i != 4) sum += image[at + i];
  image[at + 4] = static_cast<unsigned char>(sum);
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
}

// Every file's entry recorded as an extended file entry, as UDF 2.00 and later allow. Returns
// how many there were.
int ExtendFileEntries(Bytes& image) {
  int extended = 0;
  for (std::size_t at = 257 * 2048; at + 2048 <= image.size(); at += 2048) {
    const Bytes fe(image.begin() + static_cast<std::ptrdiff_t>(at),
                   image.begin() + static_cast<std::ptrdiff_t>(at + 2048));
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i)
      if (i != 4) sum += fe[i];
    if (fe[0] != 0x05 || fe[1] != 0x01 || fe[4] != (sum & 0xFF) || fe[27] != 5) continue;
    const std::size_t tail = Le32(fe, 168) + Le32(fe, 172);  // extended attributes, allocation
    Bytes efe(2048, 0);
    // {to, from, length}: the fields keep their order; object size, creation time and the
    // stream directory are new.
    const std::size_t moves[][3] = {{0, 0, 64},     {64, 56, 8},    {72, 64, 8},
                                    {80, 72, 24},   {104, 84, 12},  {116, 96, 16},
                                    {136, 112, 16}, {168, 128, 48}, {216, 176, tail}};
    for (const auto& [to, from, n] : moves)
      std::copy_n(fe.begin() + static_cast<std::ptrdiff_t>(from), n,
                  efe.begin() + static_cast<std::ptrdiff_t>(to));
    efe[0] = 0x0A;  // tag 266
    const std::size_t crcLength = 216 + tail - 16;
    efe[10] = static_cast<unsigned char>(crcLength);
    efe[11] = static_cast<unsigned char>(crcLength >> 8);
    std::copy(efe.begin(), efe.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    Retag(image, at);
    ++extended;
  }
  return extended;
}

struct UdfRebuildCase {
  const char* name;
  bool keepPositions;
  bool extendedEntries;
};

void PrintTo(const UdfRebuildCase& c, std::ostream* os) {
  *os << c.name;
}

class UdfRebuildTest : public ::testing::TestWithParam<UdfRebuildCase> {};

// Grown past its room, shrunk, emptied, filled and untouched files: every view agrees.
TEST_P(UdfRebuildTest, EveryViewFindsTheNewBytes) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeIsoImage(dir / "GAME.ISO", kFiles, "-udf -J -R"));
  if (GetParam().extendedEntries) {
    Bytes image = test::ReadFile(dir / "GAME.ISO");
    ASSERT_EQ(ExtendFileEntries(image), static_cast<int>(kFiles.size()));
    test::WriteFile(dir / "GAME.ISO", image);
  }
  test::Explorer e;
  e.Open((dir / "GAME.ISO").string());
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  const auto extracted = ExtractedFiles(dir / "@GAME.ISO");
  ASSERT_EQ(extracted.size(), kFiles.size());

  std::map<std::string, Bytes> edited = kFiles;
  edited["Data/Big.bin"] = test::Pattern(9000, 5);                           // past its room
  edited["Data/Sub/Long File Name With Spaces.txt"] = test::Pattern(10, 6);  // shrinks
  edited["SYSTEM.CNF"] = {};                                                 // empties
  edited["Data/Empty.txt"] = test::Pattern(700, 7);                          // fills
  for (const auto& [path, data] : edited) test::WriteFile(extracted.at(path), data);
  e.dlg.SetKeepPositions(GetParam().keepPositions);
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;

  const fs::path rebuilt = dir / "NEW-GAME.ISO";
  const auto sizes = SevenZipSizes(rebuilt);
  std::string out;
  EXPECT_EQ(test::RunCommand("7z x -y -o" + test::Quote((dir / "7z").string()) + " " +
                                 test::Quote(rebuilt.string()) + " 2>&1",
                             &out),
            0)
      << out;
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  for (const auto& [path, data] : edited) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(sizes.count(path));
    EXPECT_EQ(sizes.at(path), data.size());
    EXPECT_EQ(test::ReadFile(dir / "7z" / path), data);
    // The primary ISO 9660 tree, read by isoinfo through the Rock Ridge names extraction used.
    std::string bytes;
    test::RunCommand(
        "isoinfo -R -i " + test::Quote(rebuilt.string()) + " -x " +
            test::Quote("/" + fs::relative(extracted.at(path), dir / "@GAME.ISO").generic_string()),
        &bytes);
    EXPECT_EQ(bytes, AsText(data));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, UdfRebuildTest,
                         ::testing::Values(UdfRebuildCase{"Plain", false, false},
                                           UdfRebuildCase{"KeepPositions", true, false},
                                           UdfRebuildCase{"ExtendedEntries", false, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// The file entry (tag 261) whose information length is `length`.
std::size_t FileEntryOfLength(const Bytes& image, std::uint32_t length) {
  for (std::size_t at = 257 * 2048; at + 2048 <= image.size(); at += 2048)
    if (image[at] == 0x05 && image[at + 1] == 0x01 &&
        static_cast<std::uint32_t>(image[at + 56] | image[at + 57] << 8 | image[at + 58] << 16) ==
            length)
      return at;
  ADD_FAILURE() << "no file entry of " << length << " bytes";
  return 0;
}

struct SpoiledCase {
  const char* name;
  std::function<void(Bytes&)> spoil;
  const char* why;
};

void PrintTo(const SpoiledCase& c, std::ostream* os) {
  *os << c.name;
}

class UdfRefusalTest : public ::testing::TestWithParam<SpoiledCase> {};

TEST_P(UdfRefusalTest, RefusesBeforeWritingAnything) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeIsoImage(dir / "GAME.ISO", kFiles, "-udf"));
  Bytes image = test::ReadFile(dir / "GAME.ISO");
  GetParam().spoil(image);
  test::WriteFile(dir / "GAME.ISO", image);
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "keeping positions" : "plain");
    test::Explorer e;
    e.Open((dir / "GAME.ISO").string());
    e.Extract();
    e.window.messages.clear();
    e.dlg.SetKeepPositions(keep);
    e.Rebuild();
    ASSERT_EQ(e.window.messages.size(), 1u);
    EXPECT_NE(e.window.messages[0].text.find("GAME.ISO cannot be rebuilt: "), std::string::npos);
    EXPECT_NE(e.window.messages[0].text.find(GetParam().why), std::string::npos)
        << e.window.messages[0].text;
    for (const char* output : {"NEW-GAME.ISO", "Reindex-GAME.ISO.txt", "Moved-GAME.ISO.txt"})
      EXPECT_FALSE(fs::exists(dir / output)) << output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Spoiled, UdfRefusalTest,
    ::testing::Values(
        // Small files kept inside their entry.
        SpoiledCase{"EmbeddedData",
                    [](Bytes& image) {
                      const std::size_t fe = FileEntryOfLength(image, 5000);
                      image[fe + 34] = static_cast<unsigned char>((image[fe + 34] & ~7) | 3);
                      Retag(image, fe);
                    },
                    "keeps its data inside the entry"},
        // One file in two places: the second piece starts a sector further than the first ends.
        SpoiledCase{"DataInTwoPlaces",
                    [](Bytes& image) {
                      const std::size_t fe = FileEntryOfLength(image, 5000);
                      const std::size_t ad = fe + 176;
                      const std::uint32_t block = image[ad + 4] | image[ad + 5] << 8;
                      test::ByteWriter w;
                      w.data() = image;
                      w.U32LE(ad, 2048).U32LE(ad + 4, block).U32LE(ad + 8, 2952);
                      w.U32LE(ad + 12, block + 2).U32LE(fe + 172, 16).U16LE(fe + 10, 176);
                      image = w.data();
                      Retag(image, fe);
                    },
                    "holds its data in several places"},
        // A UDF file of another length that no ISO 9660 record names.
        SpoiledCase{"EntryMatchesNoRecord",
                    [](Bytes& image) {
                      const std::size_t fe = FileEntryOfLength(image, 5000);
                      test::ByteWriter w;
                      w.data() = image;
                      w.U32LE(fe + 56, 4000).U32LE(fe + 176, 4000);
                      image = w.data();
                      Retag(image, fe);
                      const std::string name = "Big.bin";
                      const auto at =
                          std::search(image.begin(), image.end(), name.begin(), name.end());
                      ASSERT_NE(at, image.end());
                      at[1] = 'o';  // "Bog.bin"
                      const auto fid = static_cast<std::size_t>(at - image.begin()) / 4 * 4;
                      for (std::size_t tag = fid; tag + 40 > fid; tag -= 4)
                        if (image[tag] == 0x01 && image[tag + 1] == 0x01) {
                          Retag(image, tag);
                          break;
                        }
                    },
                    "the UDF file Data/Bog.bin points at data that no entry holds"},
        // The file set descriptor is gone: the tree cannot be walked at all.
        SpoiledCase{"UnreadableTree",
                    [](Bytes& image) {
                      std::fill(image.begin() + 257 * 2048, image.begin() + 258 * 2048, 0);
                    },
                    "its UDF file system cannot be read"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace kavix
