// The other views of a disc image: Rock Ridge and Joliet names in the paths files are extracted
// to, names mastered without version suffixes, symbolic links and relocated directories, and a
// rebuilt image that is right in its Joliet and Rock Ridge trees and in its El Torito boot catalog.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "core/entry_path.h"
#include "core/hex.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// An image of `files`, and of `links` (path, target) as symbolic links, made with `options`.
void MakeImage(const fs::path& image, const std::map<std::string, Bytes>& files,
               const std::string& options,
               const std::vector<std::pair<std::string, std::string>>& links = {}) {
  const fs::path root = image.parent_path() / "root";
  fs::remove_all(root);
  for (const auto& [path, data] : files) {
    fs::create_directories((root / path).parent_path());
    test::WriteFile(root / path, data);
  }
  for (const auto& [path, target] : links) fs::create_symlink(target, root / path);
  ASSERT_EQ(test::RunCommand("genisoimage -quiet " + options + " -o " +
                             test::Quote(image.string()) + " " + test::Quote(root.string())),
            0);
  fs::remove_all(root);
}

// Each row's path and size, and each row's File Name.
struct Listing {
  std::map<std::string, std::uint64_t> sizeByPath;
  std::vector<std::string> names;
};
Listing ListOf(const EntryTable& table) {
  Listing listing;
  for (int r = 0; r < table.RowCount(); ++r) {
    listing.sizeByPath[EntryPath({}, table.Row(r)).generic_string()] =
        ParseHexText(table.Text(r, kColSize));
    listing.names.push_back(table.Text(r, kColName));
  }
  std::sort(listing.names.begin(), listing.names.end());
  return listing;
}

const std::map<std::string, Bytes> kLongNames = {
    {"Sub Folder/Long File Name With Spaces.txt", test::Pattern(100, 1)},
    {"Data/Empty.txt", {}},
    {"Data/Full.bin", test::Pattern(5000, 2)},
};
const std::vector<std::string> kIsoRowNames = {"DATA\\EMPTY.TXT", "DATA\\FULL.BIN",
                                               "SUB_FOLD\\LONG_FIL.TXT"};

struct ViewCase {
  const char* options;
  bool isoNames;
  bool longPaths;  // the paths keep the names as mastered, else the ISO 9660 ones
  const char* label;
};

void PrintTo(const ViewCase& c, std::ostream* os) {
  *os << c.label;
}

std::string ModeName(const ::testing::TestParamInfo<bool>& param) {
  return param.param ? "KeepPositions" : "Append";
}

class IsoViewsNamesTest : public ::testing::TestWithParam<ViewCase> {};

// The File Name column keeps the ISO 9660 text; the path (and so extraction) takes the richest
// view's names. The empty file sharing its extent with the next file keeps its own name.
TEST_P(IsoViewsNamesTest, PathsTakeRockRidgeElseJolietNames) {
  const ViewCase c = GetParam();
  test::TempDir dir;
  MakeImage(dir / "LONG.ISO", kLongNames, c.options);
  test::Explorer e;
  e.dlg.SetIsoNames(c.isoNames);
  e.Open((dir / "LONG.ISO").string());
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  const Listing listing = ListOf(e.dlg.Table());
  EXPECT_EQ(listing.names, kIsoRowNames);
  const std::map<std::string, std::string> isoPaths = {
      {"Sub Folder/Long File Name With Spaces.txt", "SUB_FOLD/LONG_FIL.TXT"},
      {"Data/Empty.txt", "DATA/EMPTY.TXT"},
      {"Data/Full.bin", "DATA/FULL.BIN"}};
  std::map<std::string, std::uint64_t> expected;
  for (const auto& [path, data] : kLongNames)
    expected[c.longPaths ? path : isoPaths.at(path)] = data.size();
  EXPECT_EQ(listing.sizeByPath, expected);
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  for (const auto& [path, data] : kLongNames)
    EXPECT_EQ(test::ReadFile(dir / "@LONG.ISO" / (c.longPaths ? path : isoPaths.at(path))), data)
        << path;
  // The IndexLog keeps the ISO 9660 text too.
  EXPECT_NE(test::ReadText(dir / "LONG.ISO.log").find("SUB_FOLD\\LONG_FIL.TXT"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Views, IsoViewsNamesTest,
                         ::testing::Values(ViewCase{"-J -R", false, true, "RockRidgeAndJoliet"},
                                           ViewCase{"-R", false, true, "RockRidge"},
                                           ViewCase{"-J", false, true, "Joliet"},
                                           ViewCase{"", false, false, "Iso9660"},
                                           ViewCase{"-J -R", true, false, "IsoNamesChosen"}),
                         [](const ::testing::TestParamInfo<ViewCase>& param) {
                           return std::string(param.param.label);
                         });

// Choosing ISO 9660 names while an image is open lists it again under the other paths.
TEST(IsoViewsTest, ChoosingIsoNamesListsTheOpenImageAgain) {
  test::TempDir dir;
  MakeImage(dir / "LONG.ISO", kLongNames, "-J -R");
  test::Explorer e;
  e.Open((dir / "LONG.ISO").string());
  ASSERT_EQ(e.dlg.Table().RowCount(), 3);
  e.dlg.SetIsoNames(true);
  EXPECT_EQ(ListOf(e.dlg.Table()).sizeByPath.count("SUB_FOLD/LONG_FIL.TXT"), 1u);
  e.dlg.SetIsoNames(false);
  EXPECT_EQ(ListOf(e.dlg.Table()).sizeByPath.count("Sub Folder/Long File Name With Spaces.txt"),
            1u);
}

// Images mastered without version numbers keep every character of their names.
TEST(IsoViewsTest, NamesWithoutVersionSuffixKeepEveryCharacter) {
  test::TempDir dir;
  MakeImage(dir / "PC.ISO", {{"A.TXT", test::Pattern(10, 1)}, {"DIR/README", test::Pattern(5, 2)}},
            "-N");
  test::Explorer e;
  e.Open((dir / "PC.ISO").string());
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  const Listing listing = ListOf(e.dlg.Table());
  EXPECT_EQ(listing.names, (std::vector<std::string>{"DIR\\README.", "\\A.TXT"}));
  EXPECT_EQ(e.dlg.Table().Text(0, kColType) + e.dlg.Table().Text(1, kColType), "txt");
  e.Extract();
  EXPECT_EQ(test::ReadFile(dir / "@PC.ISO/A.TXT"), test::Pattern(10, 1));
  // A name without an extension keeps no "." at its end in paths, as readers show it.
  EXPECT_EQ(test::ReadFile(dir / "@PC.ISO/DIR/README"), test::Pattern(5, 2));
}

// A symbolic link holds no data and a relocated directory's stand-in is no file: neither gets a
// row. Files of a directory moved under rr_moved are found where the Rock Ridge view has them.
TEST(IsoViewsTest, LinksAndRelocatedDirectoriesAsRockRidgeShowsThem) {
  test::TempDir dir;
  const std::string deep = "d1/d2/d3/d4/d5/d6/d7/d8/d9/deep.txt";
  MakeImage(dir / "RR.ISO", {{"Data/Full.bin", test::Pattern(5000, 1)}, {deep, {'d'}}}, "-J -R",
            {{"Data/link", "Full.bin"}});
  test::Explorer e;
  e.Open((dir / "RR.ISO").string());
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  const Listing listing = ListOf(e.dlg.Table());
  EXPECT_EQ(listing.sizeByPath,
            (std::map<std::string, std::uint64_t>{{"Data/Full.bin", 5000}, {deep, 1}}));
  EXPECT_EQ(test::ReadText(dir / "RR.ISO.log").find("LINK"), std::string::npos);
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(test::ReadFile(dir / "@RR.ISO" / deep), (Bytes{'d'}));
  EXPECT_FALSE(fs::exists(dir / "@RR.ISO/Data/link"));
}

// "/DIR/FILE" to its extent and size, as `isoinfo -l` lists a tree ("-J", "-R" or the primary).
std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> IsoInfoExtents(
    const fs::path& iso, const std::string& tree) {
  std::string out;
  EXPECT_EQ(test::RunCommand("isoinfo " + tree + " -l -i " + test::Quote(iso.string()), &out), 0);
  std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> files;
  for (const test::IsoInfoListed& f : test::ParseIsoInfoListing(out))
    files[f.dir + f.BareName()] = {f.extent, f.size};
  return files;
}

Bytes IsoInfoFile(const fs::path& iso, const std::string& tree, const std::string& path) {
  std::string out;
  test::RunCommand(
      "isoinfo " + tree + " -i " + test::Quote(iso.string()) + " -x " + test::Quote(path), &out);
  return {out.begin(), out.end()};
}

class IsoViewsRebuildTest : public ::testing::TestWithParam<bool> {};

// Grown past its room, shrunk, emptied, and an empty file left as it was (genisoimage gives it the
// next file's extent): every tree reads the new bytes of each, in both rebuild modes.
TEST_P(IsoViewsRebuildTest, JolietAndRockRidgeTreesReadTheNewFiles) {
  test::TempDir dir;
  MakeImage(dir / "GAME.ISO",
            {{"Data/Empty.txt", {}},
             {"Data/Full.bin", test::Pattern(5000, 1)},
             {"Data/Half.bin", test::Pattern(3000, 2)},
             {"Sub Folder/Long File Name With Spaces.txt", test::Pattern(100, 3)}},
            "-J -R");
  test::Explorer e;
  e.Open((dir / "GAME.ISO").string());
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  struct Edit {
    std::string path, isoPath;
    Bytes data;
  };
  const std::vector<Edit> edits = {
      {"Data/Empty.txt", "/DATA/EMPTY.TXT", {}},
      {"Data/Full.bin", "/DATA/FULL.BIN", test::Pattern(9000, 4)},  // past its room
      {"Data/Half.bin", "/DATA/HALF.BIN", test::Pattern(10, 5)},
      {"Sub Folder/Long File Name With Spaces.txt", "/SUB_FOLD/LONG_FIL.TXT", {}},
  };
  for (const Edit& edit : edits) test::WriteFile(dir / "@GAME.ISO" / edit.path, edit.data);
  e.dlg.SetKeepPositions(GetParam());
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;

  const fs::path rebuilt = dir / "NEW-GAME.ISO";
  const auto primary = IsoInfoExtents(rebuilt, "");
  const auto joliet = IsoInfoExtents(rebuilt, "-J");
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.path);
    EXPECT_EQ(IsoInfoFile(rebuilt, "", edit.isoPath + ";1"), edit.data);
    EXPECT_EQ(IsoInfoFile(rebuilt, "-J", "/" + edit.path), edit.data);
    EXPECT_EQ(IsoInfoFile(rebuilt, "-R", "/" + edit.path), edit.data);
    ASSERT_TRUE(primary.count(edit.isoPath) && joliet.count("/" + edit.path));
    EXPECT_EQ(joliet.at("/" + edit.path), primary.at(edit.isoPath));
  }
  EXPECT_TRUE(CExplorerDlg::VerifyRebuilt(e.dlg.Session()).Passed());
}

INSTANTIATE_TEST_SUITE_P(Modes, IsoViewsRebuildTest, ::testing::Bool(), ModeName);

std::uint32_t Le32(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 |
                                    static_cast<std::uint32_t>(bytes.at(at + 3)) << 24);
}

class ElToritoRebuildTest : public ::testing::TestWithParam<bool> {};

// The boot record points at the catalog's new sector, and the catalog's default entry at the boot
// image's, after a rebuild that moved them (appending moves both behind a grown file; keeping
// positions moves the boot image that outgrew its room).
TEST_P(ElToritoRebuildTest, BootCatalogFollowsMovedFiles) {
  const bool keep = GetParam();
  test::TempDir dir;
  MakeImage(dir / "BOOT.ISO",
            {{"AAA.BIN", test::Pattern(3000, 1)},
             {"BOOT.IMG", test::Pattern(4096, 2)},
             {"ZZZ.TXT", test::Pattern(3, 3)}},
            "-J -R -b BOOT.IMG -c BOOT.CAT -no-emul-boot");
  test::Explorer e;
  e.Open((dir / "BOOT.ISO").string());
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  test::WriteFile(dir / "@BOOT.ISO" / (keep ? "BOOT.IMG" : "AAA.BIN"), test::Pattern(9000, 4));
  e.dlg.SetKeepPositions(keep);
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;

  const auto before = IsoInfoExtents(dir / "BOOT.ISO", "");
  const auto after = IsoInfoExtents(dir / "NEW-BOOT.ISO", "");
  const std::uint32_t catalog = after.at("/BOOT.CAT").first;
  const std::uint32_t image = after.at("/BOOT.IMG").first;
  ASSERT_NE(image, before.at("/BOOT.IMG").first);
  if (!keep) {
    ASSERT_NE(catalog, before.at("/BOOT.CAT").first);
  }

  const Bytes rebuilt = test::ReadFile(dir / "NEW-BOOT.ISO");
  std::size_t bootRecord = 0;
  for (std::size_t at = 16 * 2048; at < 32 * 2048 && rebuilt.at(at) != 255; at += 2048)
    if (rebuilt.at(at) == 0) bootRecord = at;
  ASSERT_NE(bootRecord, 0u);
  EXPECT_EQ(Le32(rebuilt, bootRecord + 71), catalog);
  EXPECT_EQ(Le32(rebuilt, catalog * 2048 + 32 + 8), image);  // the default entry's load RBA
  EXPECT_EQ(IsoInfoFile(dir / "NEW-BOOT.ISO", "", "/BOOT.IMG;1"),
            test::ReadFile(dir / "@BOOT.ISO/BOOT.IMG"));
  std::string info;
  test::RunCommand("isoinfo -d -i " + test::Quote((dir / "NEW-BOOT.ISO").string()), &info);
  EXPECT_NE(info.find("boot catalog is in sector " + std::to_string(catalog)), std::string::npos)
      << info;
  std::ostringstream bootoff;
  bootoff << "Bootoff " << std::hex << std::uppercase << image << ' ' << std::dec << image;
  EXPECT_NE(info.find(bootoff.str()), std::string::npos) << info;
}

INSTANTIATE_TEST_SUITE_P(Modes, ElToritoRebuildTest, ::testing::Bool(), ModeName);

}  // namespace
}  // namespace kavix
