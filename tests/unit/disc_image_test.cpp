// Disc images as modders meet them: files of same-named folders in different places, Joliet
// trees beside the primary one, and images past 4 GiB.
#include <gtest/gtest.h>

#include <map>

#include "core/hex.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

struct Extent {
  std::uint32_t sector;
  std::uint32_t size;
  bool operator==(const Extent&) const = default;
};

// "/DIR/FILE" to its extent, as isoinfo lists the primary tree, or the Joliet tree with "-J".
std::map<std::string, Extent> IsoInfoExtents(const fs::path& iso, const std::string& tree) {
  std::string out;
  EXPECT_EQ(test::RunCommand("isoinfo " + tree + " -l -i " + test::Quote(iso.string()), &out), 0);
  std::map<std::string, Extent> files;
  for (const test::IsoInfoListed& f : test::ParseIsoInfoListing(out))
    files[f.dir + f.BareName()] = {f.extent, f.size};
  return files;
}

std::string IsoInfoFile(const fs::path& iso, const std::string& tree, const std::string& path) {
  std::string bytes;
  test::RunCommand("isoinfo " + tree + " -i " + test::Quote(iso.string()) + " -x " +
                       test::Quote(tree.empty() ? path + ";1" : path),
                   &bytes);
  return bytes;
}

std::string AsText(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Two files share the row name JP\INTRO.BIN; each keeps its own file through extraction and
// rebuild, and the rebuilt image agrees with itself in every tree and in its length.
TEST(DiscImageTest, SameNamedFoldersAndJolietTreeSurviveARebuild) {
  test::TempDir dir;
  const std::map<std::string, Bytes> files = {
      {"SYSTEM.CNF", test::Pattern(40, 1)},
      {"VOICE/JP/INTRO.BIN", test::Pattern(3000, 2)},
      {"MOVIE/JP/INTRO.BIN", test::Pattern(5000, 3)},
      {"MOVIE/END.SFD", test::Pattern(100, 4)},
  };
  ASSERT_TRUE(test::MakeIsoImage(dir / "GAME.ISO", files, "-J -R"));
  test::Explorer e;
  e.Open((dir / "GAME.ISO").string());
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  const fs::path out = dir / "@GAME.ISO";
  for (const auto& [path, data] : files) EXPECT_EQ(test::ReadFile(out / path), data) << path;

  const std::map<std::string, Bytes> edited = {
      {"SYSTEM.CNF", test::Pattern(41, 5)},
      {"VOICE/JP/INTRO.BIN", test::Pattern(4200, 6)},  // grows past a sector boundary
      {"MOVIE/JP/INTRO.BIN", test::Pattern(10, 7)},    // shrinks
      {"MOVIE/END.SFD", {}},                           // empties
  };
  for (const auto& [path, data] : edited) test::WriteFile(out / path, data);
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;

  const fs::path rebuilt = dir / "NEW-GAME.ISO";
  const auto primary = IsoInfoExtents(rebuilt, "");
  EXPECT_EQ(IsoInfoExtents(rebuilt, "-J"), primary);
  for (const auto& [path, data] : edited) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(primary.count("/" + path));
    EXPECT_EQ(primary.at("/" + path).size, data.size());
    EXPECT_EQ(IsoInfoFile(rebuilt, "", "/" + path), AsText(data));
    EXPECT_EQ(IsoInfoFile(rebuilt, "-J", "/" + path), AsText(data));
  }
  std::string info;
  test::RunCommand("isoinfo -d -i " + test::Quote(rebuilt.string()), &info);
  EXPECT_NE(info.find("Volume size is: " + std::to_string(fs::file_size(rebuilt) / 2048)),
            std::string::npos)
      << info;
}

// A hand-made sparse image whose second directory and its files lie past 4 GiB: sector words
// reach there, so listing, extraction and rebuild must keep positions in 64 bits.
class FarImageTest : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kSector = 2048;
  static constexpr std::uint32_t kFar = 2097200;  // past 4 GiB / 2048 = 2097152

  void SetUp() override {
    const fs::path image = dir / "FAR.ISO";
    test::ByteWriter head(20 * kSector + 10);
    // Primary descriptor at sector 16, terminator at 17, path table at 18, root at 19.
    head.U8(16 * kSector, 1).Text(16 * kSector + 1, "CD001").U8(16 * kSector + 6, 1);
    head.U32LE(16 * kSector + 132, 22).U32LE(16 * kSector + 140, 18);
    head.U8(17 * kSector, 255).Text(17 * kSector + 1, "CD001").U8(17 * kSector + 6, 1);
    std::size_t at = 18 * kSector;
    head.U8(at, 1).U32LE(at + 2, 19).U16LE(at + 6, 1);
    head.U8(at + 10, 3).U32LE(at + 12, kFar).U16LE(at + 16, 1).Text(at + 18, "FAR");
    Directory(head, 19 * kSector, 19, {{"LOW.BIN;1", 20, 10, 0}, {"FAR", kFar, 2048, 2}});
    head.Raw(20 * kSector, test::Pattern(10, 1));
    test::WriteFile(image, head.data());
    // The far part: its directory, then the two files.
    test::ByteWriter far;
    Directory(far, 0, kFar, {{"HIGH.BIN;1", kFar + 1, 3000, 0}, {"TAIL.BIN;1", kFar + 3, 5, 0}});
    far.Raw(kSector, test::Pattern(3000, 2)).Raw(3 * kSector, test::Pattern(5, 3));
    test::WriteFile(dir / "far.part", far.data());
    ASSERT_EQ(test::RunCommand("truncate -s " + std::to_string(kFar * kSector) + " " +
                               test::Quote(image.string()) + " && cat " +
                               test::Quote((dir / "far.part").string()) + " >> " +
                               test::Quote(image.string())),
              0);
    fs::remove(dir / "far.part");
  }

  struct Record {
    std::string id;
    std::uint32_t extent, size;
    std::uint8_t flags;
  };
  static void Directory(test::ByteWriter& w, std::size_t at, std::uint32_t self,
                        const std::vector<Record>& records) {
    std::vector<Record> all = {{std::string(1, '\0'), self, 2048, 2},
                               {std::string(1, '\1'), 19, 2048, 2}};
    all.insert(all.end(), records.begin(), records.end());
    for (const auto& r : all) {
      const auto length = static_cast<std::uint8_t>(33 + r.id.size() + (r.id.size() % 2 == 0));
      w.U8(at, length).U32LE(at + 2, r.extent).U32BE(at + 6, r.extent);
      w.U32LE(at + 10, r.size).U32BE(at + 14, r.size).U8(at + 25, r.flags);
      w.U8(at + 32, static_cast<std::uint8_t>(r.id.size())).Text(at + 33, r.id);
      at += length;
    }
  }

  test::TempDir dir;
  test::Explorer e;
};

TEST_F(FarImageTest, ListsExtractsAndRebuildsPastFourGiB) {
  e.Open((dir / "FAR.ISO").string());
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(e.ColumnTexts(kColName),
            (std::vector<std::string>{"\\LOW.BIN", "FAR\\HIGH.BIN", "FAR\\TAIL.BIN"}));
  EXPECT_EQ(e.ColumnTexts(kColStart),
            (std::vector<std::string>{"0000A000", "100018800", "100019800"}));
  EXPECT_EQ(e.dlg.Table().Text(1, kColPos), HexText(std::uint64_t{kFar} * kSector + 68));

  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(test::ReadFile(dir / "@FAR.ISO" / "FAR" / "HIGH.BIN"), test::Pattern(3000, 2));
  EXPECT_EQ(test::ReadFile(dir / "@FAR.ISO" / "FAR" / "TAIL.BIN"), test::Pattern(5, 3));

  // The far directory lies past the first file's data: the head still takes it in, and no more.
  // The last file is shown first, so it is appended first.
  e.dlg.OnListColumnClick(kColStart);
  e.dlg.OnListColumnClick(kColStart);
  ASSERT_EQ(e.dlg.Table().Text(0, kColName), "FAR\\TAIL.BIN");
  test::WriteFile(dir / "@FAR.ISO" / "FAR" / "HIGH.BIN", test::Pattern(5000, 4));
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;

  test::Explorer again;
  again.Open((dir / "NEW-FAR.ISO").string());
  ASSERT_TRUE(again.window.messages.empty()) << again.window.messages[0].text;
  const std::uint64_t head = (kFar + 1) * kSector;
  EXPECT_EQ(again.ColumnTexts(kColStart),
            (std::vector<std::string>{HexText(head + 4 * kSector), HexText(head + kSector),
                                      HexText(head)}));
  again.Extract();
  EXPECT_EQ(test::ReadFile(dir / "@NEW-FAR.ISO" / "FAR" / "HIGH.BIN"), test::Pattern(5000, 4));
  EXPECT_EQ(test::ReadFile(dir / "@NEW-FAR.ISO" / "FAR" / "TAIL.BIN"), test::Pattern(5, 3));
  EXPECT_EQ(test::ReadFile(dir / "@NEW-FAR.ISO" / "LOW.BIN"), test::Pattern(10, 1));
}

// A hostile path table points hundreds of directories into one another's extents, each claiming
// the rest of the image: the walk reads no more directory bytes than the image holds.
TEST_F(FarImageTest, OverlappingDirectoriesCannotMultiplyTheRows) {
  constexpr std::uint32_t kDirs = 400;
  constexpr std::uint32_t kImageSectors = 512;
  test::ByteWriter w(kImageSectors * kSector);
  w.U8(16 * kSector, 1).Text(16 * kSector + 1, "CD001");
  w.U32LE(16 * kSector + 140, 18);
  std::size_t at = 18 * kSector;
  for (std::uint32_t k = 0; k < kDirs; ++k, at += 10)
    w.U8(at, 1).U32LE(at + 2, 30 + k).U16LE(at + 6, 1).U8(at + 8, 'D');
  w.U32LE(16 * kSector + 132, static_cast<std::uint32_t>(at - 18 * kSector));
  // Every sector from 30 on starts a directory that claims all the sectors after it and holds
  // file records.
  for (std::uint32_t s = 30; s < kImageSectors; ++s) {
    const std::uint32_t rest = (kImageSectors - s) * kSector;
    Directory(w, s * kSector, s, {{"F.BIN;1", 20, 1, 0}});
    w.U32LE(s * kSector + 10, rest);
  }
  test::WriteFile(dir / "BOMB.ISO", w.data());
  e.Open((dir / "BOMB.ISO").string());
  EXPECT_LE(e.dlg.Table().RowCount(), static_cast<int>(kImageSectors));
  EXPECT_EQ(e.window.MessageTexts(),
            std::vector<std::string>{"BOMB.ISO is damaged: its directories hold more bytes than "
                                     "the image."});
}

}  // namespace
}  // namespace kavix
