// A disc image's file by its path in each tree of the image, as Properties shows it: every tree
// that holds a record of it, found by its extent and size, and none that does not.
#include <gtest/gtest.h>

#include <map>

#include "app/entry_properties.h"
#include "readers/iso_entry_names.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;
using test::Text;
namespace fs = std::filesystem;

std::string TreeLabel(DiscTree tree) {
  switch (tree) {
    case DiscTree::kIso9660:
      return "ISO 9660";
    case DiscTree::kJoliet:
      return "Joliet";
    case DiscTree::kRockRidge:
      return "Rock Ridge";
    case DiscTree::kUdf:
      return "UDF";
  }
  return "?";
}

std::vector<std::string> Shown(const std::vector<DiscTreePath>& paths) {
  std::vector<std::string> shown;
  for (const DiscTreePath& p : paths) shown.push_back(TreeLabel(p.tree) + " " + p.path);
  return shown;
}

int RowNamed(const test::Explorer& e, const std::string& name) {
  const EntryTable& table = e.dlg.Table();
  for (int r = 0; r < table.RowCount(); ++r)
    if (table.Text(r, kColName) == name) return r;
  ADD_FAILURE() << "no row " << name;
  return -1;
}

// The tree paths Properties gives the row named `name` (its File Name).
std::vector<std::string> TreePathsOf(const test::Explorer& e, const std::string& name) {
  return Shown(PropertiesOf(e.dlg.Session(), e.dlg.Table(), RowNamed(e, name)).treePaths);
}

// Longer than Joliet's 64 characters, so that each tree names it its own way: ISO 9660 by a
// mangled 8.3 name with its version, Joliet cut short, Rock Ridge whole.
const std::string kLong = "Long Mixed Case Name of a Voice Track For the Second Stage Boss.adx";

struct Case {
  std::string label, options;
  std::vector<std::string> expected;  // for Music/<kLong>, its row named MUSIC\LONG_MIX.ADX
};

TEST(IsoEntryNamesTest, EachTreeTheImageHoldsNamesTheFile) {
  const std::string joliet = "/Music/" + kLong.substr(0, 64);
  const std::vector<Case> cases = {
      {"plain", "", {"ISO 9660 /MUSIC/LONG_MIX.ADX;1"}},
      {"joliet-rr",
       "-J -R",
       {"ISO 9660 /MUSIC/LONG_MIX.ADX;1", "Joliet " + joliet, "Rock Ridge /Music/" + kLong}},
      {"rr", "-R", {"ISO 9660 /MUSIC/LONG_MIX.ADX;1", "Rock Ridge /Music/" + kLong}},
      {"udf", "-udf", {"ISO 9660 /MUSIC/LONG_MIX.ADX;1", "UDF /Music/" + kLong}},
      // genisoimage gives the UDF tree the Joliet names where it makes both.
      {"all",
       "-J -R -udf",
       {"ISO 9660 /MUSIC/LONG_MIX.ADX;1", "Joliet " + joliet, "Rock Ridge /Music/" + kLong,
        "UDF " + joliet}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    // Another file of the same size beside it: found by its extent, not its size alone.
    ASSERT_TRUE(test::MakeIsoImage(dir / "G.ISO",
                                   {{"Music/" + kLong, test::Pattern(3000, 1)},
                                    {"Music/other.adx", test::Pattern(3000, 2)},
                                    {"top.txt", Text("top")}},
                                   c.options));
    test::Explorer e;
    e.Open((dir / "G.ISO").string());
    ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
    EXPECT_EQ(TreePathsOf(e, "MUSIC\\LONG_MIX.ADX"), c.expected);
    EXPECT_EQ(TreePathsOf(e, "\\TOP.TXT").front(), "ISO 9660 /TOP.TXT;1");
  }
}

// Empty files share one extent in xorriso's images: each keeps its own name in every tree.
TEST(IsoEntryNamesTest, EmptyFilesOfOneExtentKeepTheirOwnNames) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeXorrisoImage(
      dir / "X.ISO", {{"alpha.txt", {}}, {"Zeta.txt", {}}, {"Dir/gamma.txt", {}}}, "-J -R"));
  test::Explorer e;
  e.Open((dir / "X.ISO").string());
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(TreePathsOf(e, "\\ZETA.TXT"),
            (std::vector<std::string>{"ISO 9660 /ZETA.TXT;1", "Joliet /Zeta.txt",
                                      "Rock Ridge /Zeta.txt"}));
  EXPECT_EQ(TreePathsOf(e, "DIR\\GAMMA.TXT"),
            (std::vector<std::string>{"ISO 9660 /DIR/GAMMA.TXT;1", "Joliet /Dir/gamma.txt",
                                      "Rock Ridge /Dir/gamma.txt"}));
}

// A file one tree hides has no name there; Rock Ridge names live in the primary tree's records.
TEST(IsoEntryNamesTest, AFileHiddenFromATreeHasNoNameThere) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeIsoImage(
      dir / "H.ISO",
      {{"SHOWN.TXT", Text("shown")}, {"Sub/Hidden.txt", Text("hidden")}, {"JONLY.TXT", Text("j")}},
      "-R -J -hide Hidden.txt -hide-joliet JONLY.TXT"));
  test::Explorer e;
  e.Open((dir / "H.ISO").string());
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(TreePathsOf(e, "Sub\\Hidden.txt"),
            (std::vector<std::string>{"Joliet /Sub/Hidden.txt"}));
  EXPECT_EQ(TreePathsOf(e, "\\JONLY.TXT"),
            (std::vector<std::string>{"ISO 9660 /JONLY.TXT;1", "Rock Ridge /JONLY.TXT"}));
}

// A folder deeper than ISO 9660 allows is moved under rr_moved in the primary tree; its Rock Ridge
// path is where its stand-in record puts it.
TEST(IsoEntryNamesTest, ARelocatedFolderIsNamedWhereRockRidgePutsIt) {
  test::TempDir dir;
  ASSERT_TRUE(
      test::MakeIsoImage(dir / "R.ISO", {{"a/b/c/d/e/f/g/h/i/Deep.txt", Text("deep")}}, "-R"));
  test::Explorer e;
  e.Open((dir / "R.ISO").string());
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  ASSERT_EQ(e.dlg.Table().RowCount(), 1);
  EXPECT_EQ(Shown(PropertiesOf(e.dlg.Session(), e.dlg.Table(), 0).treePaths),
            (std::vector<std::string>{"ISO 9660 /RR_MOVED/H/I/DEEP.TXT;1",
                                      "Rock Ridge /a/b/c/d/e/f/g/h/i/Deep.txt"}));
}

// A CVM's trees lie three sectors further in; an archive inside an image is no file of its trees.
TEST(IsoEntryNamesTest, CvmRowsHaveNamesAndInnerArchiveRowsNone) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeIsoImage(
      dir / "GAME.ISO", {{"DATA/VOICE.AFS", test::MakeAfs({{"a.adx", test::Pattern(5000, 1)}})},
                         {"DATA/B.BIN", test::Pattern(100, 2)}}));
  test::WriteFile(dir / "GAME.CVM", test::MakeCvm(test::ReadFile(dir / "GAME.ISO")));
  test::Explorer cvm;
  cvm.Open((dir / "GAME.CVM").string());
  ASSERT_TRUE(cvm.window.messages.empty()) << cvm.window.messages[0].text;
  EXPECT_EQ(TreePathsOf(cvm, "DATA\\B.BIN"), (std::vector<std::string>{"ISO 9660 /DATA/B.BIN;1"}));

  test::Explorer e;
  e.Open((dir / "GAME.ISO").string());
  e.dlg.OnListDoubleClick(RowNamed(e, "DATA\\VOICE.AFS"));
  ASSERT_EQ(e.dlg.InnerDepth(), 1u);
  EXPECT_TRUE(PropertiesOf(e.dlg.Session(), e.dlg.Table(), 0).treePaths.empty());
}

// A damaged image gives the names it can still read: a Joliet root beyond the end of the file
// leaves the other trees' names; any sector of the descriptors or directories overwritten
// neither crashes it nor gives a path that is not one.
TEST(IsoEntryNamesTest, ADamagedImageGivesWhatItCanRead) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeIsoImage(
      dir / "D.ISO",
      {{"Music/" + kLong, test::Pattern(3000, 1)}, {"Music/Sub/deep.bin", test::Pattern(10, 2)}},
      "-J -R"));
  test::Explorer e;
  e.Open((dir / "D.ISO").string());
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  const Entry row = e.dlg.Table().Row(RowNamed(e, "MUSIC\\LONG_MIX.ADX"));
  const Bytes original = test::ReadFile(dir / "D.ISO");

  // The Joliet descriptor follows the primary one; its root record's extent is set past the end.
  Bytes broken = original;
  const std::size_t jolietRoot = 17 * 2048 + 156;
  ASSERT_EQ(broken[17 * 2048], 2);
  for (int k = 0; k < 4; ++k) broken[jolietRoot + 2 + k] = 0x7F;
  for (int k = 0; k < 4; ++k) broken[jolietRoot + 6 + 3 - k] = 0x7F;
  test::WriteFile(dir / "J.ISO", broken);
  BinaryReader image;
  ASSERT_TRUE(image.Open(dir / "J.ISO"));
  EXPECT_EQ(
      Shown(DiscTreePaths(image, 0x8000, row, NameEncoding::kAuto)),
      (std::vector<std::string>{"ISO 9660 /MUSIC/LONG_MIX.ADX;1", "Rock Ridge /Music/" + kLong}));

  const std::size_t sectors = original.size() / 2048;
  for (std::size_t s = 16; s < std::min<std::size_t>(sectors, 40); ++s) {
    for (const int fill : {0x00, 0xFF}) {
      Bytes damaged = original;
      std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(s * 2048),
                damaged.begin() + static_cast<std::ptrdiff_t>((s + 1) * 2048),
                static_cast<unsigned char>(fill));
      test::WriteFile(dir / "X.ISO", damaged);
      BinaryReader reader;
      ASSERT_TRUE(reader.Open(dir / "X.ISO"));
      for (const DiscTreePath& p : DiscTreePaths(reader, 0x8000, row, NameEncoding::kAuto))
        EXPECT_EQ(p.path.substr(0, 1), "/") << "sector " << s;
    }
  }
  // A file cut short inside its descriptors gives nothing.
  test::WriteFile(dir / "S.ISO", Bytes(original.begin(), original.begin() + 16 * 2048 + 100));
  BinaryReader cut;
  ASSERT_TRUE(cut.Open(dir / "S.ISO"));
  EXPECT_TRUE(DiscTreePaths(cut, 0x8000, row, NameEncoding::kAuto).empty());
}

}  // namespace
}  // namespace kavix
