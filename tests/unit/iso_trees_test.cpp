// The trees of a disc image as other programs read them after a rebuild: records of the Joliet
// tree paired with the primary ones by their place, not by an extent that empty files share;
// empty files filled; files that one tree hides listed and moved with their records.
#include <gtest/gtest.h>

#include <map>

#include "core/entry_path.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

using test::Text;

std::string ModeName(const ::testing::TestParamInfo<bool>& param) {
  return param.param ? "KeepPositions" : "Append";
}

// What a reader must find at a path of its view after the rebuild.
struct Expect {
  std::string reader, path;
  Bytes data;
};

// Opens and extracts `image`, writes `edits` (paths in the extraction folder) and rebuilds it in
// the mode asked for; then every reader must read what `expect` says, and verify must pass.
void RebuildAndRead(const fs::path& image, const std::map<std::string, Bytes>& edits, bool keep,
                    const std::vector<Expect>& expect) {
  test::Explorer e;
  e.Open(image.string());
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  const fs::path folder = image.parent_path() / ("@" + image.filename().string());
  for (const auto& [path, data] : edits) test::WriteFile(folder / path, data);
  e.dlg.SetKeepPositions(keep);
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  const fs::path rebuilt = image.parent_path() / ("NEW-" + image.filename().string());
  for (const Expect& x : expect)
    EXPECT_EQ(test::ReadWith(x.reader, rebuilt, x.path), x.data) << x.reader << " " << x.path;
  EXPECT_TRUE(CExplorerDlg::VerifyRebuilt(e.dlg.Session()).Passed());
}

class IsoTreesTest : public ::testing::TestWithParam<bool> {};

// xorriso gives every empty file one extent; the Joliet tree orders "Zeta.txt" before
// "alpha.txt", the primary one ALPHA.TXT before ZETA.TXT. The filled file is read as filled in
// every view and the other empty files stay empty.
TEST_P(IsoTreesTest, EmptyFilesOfOneExtentKeepTheirOwnJolietRecords) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeXorrisoImage(
      dir / "X.ISO",
      {{"alpha.txt", {}}, {"Zeta.txt", {}}, {"Dir/gamma.txt", {}}, {"mid.bin", Text("data")}},
      "-J -R"));
  const Bytes filled = Text("filled!");
  std::vector<Expect> expect;
  for (const std::string reader : {"isoinfo -J", "isoinfo -R", "bsdtar", "7z", "pycdlib -J"}) {
    expect.push_back({reader, "/alpha.txt", filled});
    expect.push_back({reader, "/Zeta.txt", {}});
    expect.push_back({reader, "/Dir/gamma.txt", {}});
  }
  expect.push_back({"isoinfo", "/ALPHA.TXT;1", filled});
  RebuildAndRead(dir / "X.ISO", {{"alpha.txt", filled}}, GetParam(), expect);
}

// An image of empty files alone: its trees lie where no data is, and must stay whole when one of
// them is filled. pycdlib gives an empty file extent 0, which points at nothing.
TEST_P(IsoTreesTest, FilledEmptyFilesAreAppendedLikeGrownOnes) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeXorrisoImage(dir / "E.ISO", {{"a.txt", {}}, {"b.txt", {}}}, "-J -R"));
  const Bytes filled = Text("filled!");
  RebuildAndRead(dir / "E.ISO", {{"a.txt", filled}}, GetParam(),
                 {{"isoinfo -J", "/a.txt", filled},
                  {"isoinfo -J", "/b.txt", {}},
                  {"7z", "/a.txt", filled},
                  {"osirrox", "/a.txt", filled},
                  {"osirrox", "/b.txt", {}}});

  ASSERT_TRUE(test::MakePycdlibImage(
      dir / "P.ISO", {{"/EMPTY.TXT;1", {}}, {"/FULL.BIN;1", test::Pattern(3000, 1)}},
      {{"/EMPTY.TXT;1", "/empty.txt"}, {"/FULL.BIN;1", "/full.bin"}}));
  ASSERT_EQ(test::RunCommand("isoinfo -l -i " + test::Quote((dir / "P.ISO").string()) +
                             " | grep -q '\\[ *0 00\\]  EMPTY.TXT'"),
            0);
  RebuildAndRead(dir / "P.ISO", {{"empty.txt", filled}}, GetParam(),
                 {{"isoinfo", "/EMPTY.TXT;1", filled},
                  {"isoinfo -J", "/empty.txt", filled},
                  {"pycdlib -J", "/empty.txt", filled},
                  {"7z", "/empty.txt", filled},
                  {"pycdlib -J", "/full.bin", test::Pattern(3000, 1)}});
}

INSTANTIATE_TEST_SUITE_P(Modes, IsoTreesTest, ::testing::Bool(), ModeName);

// Without Rock Ridge, names that the primary tree shortened pair with no Joliet name: two empty
// files of one folder and one extent cannot be told apart. Rebuilding them as they are is right
// whichever record is whose; giving one of them data is refused, naming both.
TEST(IsoTreesTest, UnpairableEmptyFilesRefuseNewData) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeXorrisoImage(
      dir / "J.ISO",
      {{"Long File Name One.txt", {}}, {"Long File Name Two.txt", {}}, {"x.bin", Text("x")}},
      "-J --norock"));
  test::Explorer e;
  e.Open((dir / "J.ISO").string());
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;

  test::WriteFile(dir / "@J.ISO/Long File Name One.txt", Text("filled!"));
  fs::remove(dir / "NEW-J.ISO");
  for (const bool keep : {false, true}) {
    e.window.messages.clear();
    e.dlg.SetKeepPositions(keep);
    e.Rebuild();
    ASSERT_EQ(e.window.messages.size(), 1u);
    const std::string& text = e.window.messages[0].text;
    EXPECT_NE(text.find("J.ISO cannot be rebuilt: the Joliet records of"), std::string::npos)
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\\'), 2) << text;  // both files named
    EXPECT_NE(text.find("uncheck them"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(dir / "NEW-J.ISO"));
  }
}

class IsoHiddenFilesTest : public ::testing::TestWithParam<bool> {};

// `-hide` keeps a file out of the primary tree alone: it is a row after the files of its folder,
// named and placed by its Joliet record, and it moves with that record, edited or carried over.
TEST_P(IsoHiddenFilesTest, FilesOneTreeHidesAreRowsAndKeepTheirData) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeIsoImage(dir / "H.ISO",
                                 {{"SHOWN.TXT", Text("shown")},
                                  {"HIDDEN.TXT", Text("hidden")},
                                  {"Sub/KEPT.TXT", Text("kept")},
                                  {"Sub/gone.bin", test::Pattern(3000, 1)}},
                                 "-R -J -hide HIDDEN.TXT -hide gone.bin"));
  test::Explorer e;
  e.Open((dir / "H.ISO").string());
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  const EntryTable& table = e.dlg.Table();
  ASSERT_EQ(table.RowCount(), 4);
  std::vector<std::string> rows;
  for (int r = 0; r < table.RowCount(); ++r)
    rows.push_back(table.Text(r, kColNumber) + " " + table.Text(r, kColName));
  EXPECT_EQ(rows, (std::vector<std::string>{"01 \\SHOWN.TXT", "01 SUB\\KEPT.TXT",
                                            "02 Sub\\gone.bin", "02 \\HIDDEN.TXT"}));
  // Its Pos is its Joliet record, which lies past the primary tree's, and its log line has the
  // form of the others.
  EXPECT_GT(ParseHexText(table.Text(3, kColPos)), ParseHexText(table.Text(0, kColPos)));
  const std::string log = test::ReadText(dir / "H.ISO.log");
  EXPECT_NE(log.find("|00000006|" + table.Text(3, kColPos) + "|\\HIDDEN.TXT\n"), std::string::npos)
      << log;

  const bool keep = GetParam();
  const Bytes grown(12000, 'g');
  // The hidden file in the root is edited; the one in Sub is left unchecked, so that a plain
  // rebuild carries its bytes over.
  e.Extract();
  test::WriteFile(dir / "@H.ISO/SHOWN.TXT", grown);
  test::WriteFile(dir / "@H.ISO/HIDDEN.TXT", Text("new hidden"));
  e.dlg.SetKeepPositions(keep);
  e.dlg.Table().SetChecked(2, false);
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  const fs::path rebuilt = dir / "NEW-H.ISO";
  for (const std::string reader : {"isoinfo -J", "7z", "pycdlib -J"}) {
    EXPECT_EQ(test::ReadWith(reader, rebuilt, "/HIDDEN.TXT"), Text("new hidden")) << reader;
    EXPECT_EQ(test::ReadWith(reader, rebuilt, "/SHOWN.TXT"), grown) << reader;
    EXPECT_EQ(test::ReadWith(reader, rebuilt, "/Sub/gone.bin"), test::Pattern(3000, 1)) << reader;
  }
  EXPECT_EQ(test::ReadWith("isoinfo -R", rebuilt, "/SHOWN.TXT"), grown);
  EXPECT_TRUE(CExplorerDlg::VerifyRebuilt(e.dlg.Session()).Passed());
}

INSTANTIATE_TEST_SUITE_P(Modes, IsoHiddenFilesTest, ::testing::Bool(), ModeName);

// A DVD image carries a UDF tree with the full names a file manager shows: paths take them,
// unless ISO 9660 names are asked for; the File Name column keeps the ISO 9660 text.
TEST(IsoTreesTest, PathsTakeUdfNames) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeIsoImage(
      dir / "U.ISO", {{"Data/No Extension", Text("a")}, {"Data/Long File Name.text", Text("b")}},
      "-udf"));
  for (const bool isoNames : {false, true}) {
    test::Explorer e;
    e.dlg.SetIsoNames(isoNames);
    e.Open((dir / "U.ISO").string());
    ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
    std::map<std::string, std::string> paths;
    for (int r = 0; r < e.dlg.Table().RowCount(); ++r)
      paths[e.dlg.Table().Text(r, kColName)] = EntryPath({}, e.dlg.Table().Row(r)).generic_string();
    EXPECT_EQ(
        paths,
        (std::map<std::string, std::string>{
            {"DATA\\LONG_FIL.TEX", isoNames ? "DATA/LONG_FIL.TEX" : "Data/Long File Name.text"},
            {"DATA\\NO_EXTEN.", isoNames ? "DATA/NO_EXTEN" : "Data/No Extension"}}));
  }
}

}  // namespace
}  // namespace kavix
