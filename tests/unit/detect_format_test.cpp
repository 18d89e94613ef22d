/*
 * Checks how a file is matched to an archive layout by its name, extension and first bytes, and
 * what the window keeps when an open fails, lists damaged or is cancelled. The first test writes
 * each case's head to a probe file and calls DetectLayout directly. The others drive a test
 * explorer and compare a Shown snapshot of title, rows, panes, recent files, command states and
 * master before and after an open.
 */
#include "readers/layout_registry.h"

#include <gtest/gtest.h>

#include <map>

#include "support/fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;

// kPlain passes none of the content checks exercised below: image.dat, iw_00.iwd and X.bin with it
// find no layout.
const Bytes kImageMagic = {0x01, 0x00, 0x02, 0x00, 0x10};
const Bytes kDataBinMagic = {0, 0, 0, 0, 0x4A, 0x02, 0x99};
const Bytes kBfMagic = {'B', 'I', 'G', 0, 1};
const Bytes kZip = {'P', 'K', 3, 4};
const Bytes kPlain = {9, 9, 9, 9, 9, 9, 9, 9};

struct Case {
  const char* name;
  Bytes head;
  const char* layout;  // the layout's name; "" for none
  // Only the data.bin and BF rows expect a mark; museum.bin with the same head as X.bin gets its
  // layout by name and no mark.
  DetectionMark mark = DetectionMark::kNone;
};

// Returns the text after the last dot, or "" without one: X.afs.bak gives bak, so its .afs does
// not count.
std::string ExtensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

// Names match in any case, several layouts also accept a NEW- prefix, and the first matching row
// wins: Voice.Afs with the BF head is still AFS, museum.bin with the data.bin head stays
// museum.bin, and IMAGE.DAT needs the image head as well as the name.
TEST(DetectLayout, EveryRowOfTheTableInItsOrder) {
  const Case cases[] = {
      {"voice.afs", kPlain, "AFS"},
      {"VOICE.AFS", kPlain, "AFS"},
      {"Voice.Afs", kBfMagic, "AFS"},
      {"X.big", kBfMagic, "BIG"},
      {"GAME.FS", kPlain, "FS"},
      {"x.fac", kPlain, "FAC"},
      {"MOVIE.ISO", kPlain, "ISO"},
      {"MOVIE.CVM", kPlain, "CVM"},
      {"data.pak", kPlain, "DATA.PAK"},
      {"Data.Pak", kPlain, "DATA.PAK"},
      {"new-data.pak", kPlain, "DATA.PAK"},
      {"museum.bin", kDataBinMagic, "museum.bin"},
      {"NEW-MUSEUM.BIN", kPlain, "museum.bin"},
      {"PACKFILE.DAT", kPlain, "museum.bin"},
      {"new-packfile.dat", kPlain, "museum.bin"},
      {"CDDATA.PCK", kPlain, "CDDATA.PCK"},
      {"NEW-CDDATA.PCK", kPlain, "CDDATA.PCK"},
      {"PART1.PAK", kPlain, "PART1.PAK"},
      {"new-part1.pak", kPlain, "PART1.PAK"},
      {"Data.wad", kPlain, "Data.wad"},
      {"NEW-DATA.WAD", kPlain, "Data.wad"},
      {"1PACKFILE.DAT", kPlain, "1PACKFILE.DAT"},
      {"trans.dat", kImageMagic, "TRANS.DAT"},
      {"DVDIMAGE.DAT", kImageMagic, "DVDIMAGE.DAT"},
      {"wwe.yaf", kPlain, "YAF"},
      {"IMAGE.DAT", kImageMagic, "IMAGE.DAT"},
      {"image.dat", kPlain, ""},
      {"iw_00.iwd", kZip, "IWD"},
      {"iw_00.iwd", kPlain, ""},
      {"X.bin", kDataBinMagic, "data.bin", DetectionMark::kDataBin},
      {"X.bin", kPlain, ""},
      {"X.bf", kBfMagic, "BF", DetectionMark::kBf},
      {"X.bf", {'B', 'I', 'G'}, ""},  // shorter than the magic
      {"README", kPlain, ""},
      {"NEW-TRANS.DAT", kPlain, ""},
      {"X.afs.bak", kPlain, ""},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    test::WriteFile(dir / "probe", c.head);
    BinaryReader reader;
    ASSERT_TRUE(reader.Open(dir / "probe"));
    // Only the case's name and the probe's bytes reach DetectLayout; the probe's own file name
    // plays no part.
    const Detection d = DetectLayout(c.name, ExtensionOf(c.name), reader);
    EXPECT_STREQ(d.layout ? d.layout->name : "", c.layout) << c.name;
    EXPECT_EQ(d.mark, c.mark) << c.name;
  }
}

// What the window shows of the open archive, to tell whether anything changed.
struct Shown {
  std::string title, bareName;
  std::vector<std::string> names;
  std::map<int, std::string> panes;
  std::vector<std::string> recent;
  bool extract, relink;
  std::string master;
  // Compares every field, so any change to what the window shows fails the check.
  bool operator==(const Shown&) const = default;
};

Shown ShownBy(const test::Explorer& e) {
  return {e.window.fields.bareName,
          e.dlg.Session().bareName,
          e.ColumnTexts(kColName),
          e.window.panes,
          e.window.recent,
          e.window.Enabled(cmd::kExtract),
          e.window.Enabled(cmd::kRelink),
          e.window.fields.masterName};
}

// A file that no reader takes, that cannot be read, or whose listing is refused before its first
// row opens nothing: the archive shown stays as it was, master and texts included, and the file
// never enters the recent-file list.
TEST(DetectFormat, AFailedOpenKeepsTheArchiveShown) {
  test::ByteWriter hugeCount(64);
  // A 64-byte file claiming 100000000 entries, far more than it can hold.
  hugeCount.Text(0, "AFS").U32LE(4, 100000000);
  const struct {
    const char* name;
    Bytes bytes;  // none: the file is missing
    std::string message;
  } cases[] = {
      {"README", kPlain, "File type not supported.\n"},
      {"IMAGE.DAT", Bytes{0, 0, 0, 0}, "File type not supported.\n"},
      {"GONE.AFS", {}, "Error Opening GONE.AFS: No such file or directory"},
      {"SHORT.AFS", Bytes{'A', 'F', 'S'},
       "SHORT.AFS is damaged: it is too short to hold an AFS header."},
      {"HUGE.AFS", hugeCount.data(),
       "HUGE.AFS is damaged: its entry count 100000000 does not fit in the file."},
  };
  test::TempDir dir;
  test::WriteFile(dir / "A.AFS", test::MakeAfs({{"a.adx", test::Pattern(10, 1)},
                                                {"b.adx", test::Pattern(20, 2)}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // GONE.AFS gets no file, so opening it fails as missing.
    if (!c.bytes.empty()) test::WriteFile(dir / c.name, c.bytes);
    test::Explorer e;
    // Opening A.AFS, making its second row master and extracting leave a master and the extracted
    // pane text, so the check can see whether a failed open disturbs them.
    e.Open((dir / "A.AFS").string());
    e.dlg.Table().SetSelected(1, true);
    e.dlg.OnSelectMaster();
    e.Extract();
    const Shown before = ShownBy(e);
    ASSERT_EQ(before.panes.at(2), "Kavix Extracted");
    e.Open((dir / c.name).string());
    ASSERT_EQ(e.window.MessageTexts().size(), 1u);
    // Compares only the start of the message, since more text may follow the expected line.
    EXPECT_EQ(e.window.MessageTexts()[0].rfind(c.message, 0), 0u) << e.window.MessageTexts()[0];
    EXPECT_TRUE(ShownBy(e) == before);
    // The failed path never joins the recent list; A.AFS stays its only entry.
    EXPECT_EQ(e.window.recent, std::vector<std::string>{(dir / "A.AFS").string()});
  }
  // With no archive open, the window stays without one.
  test::Explorer e;
  // A fresh explorer with nothing open: the failed open enables nothing and records nothing.
  e.Open((dir / "README").string());
  EXPECT_EQ(e.window.fields.bareName, "");
  EXPECT_FALSE(e.window.Enabled(cmd::kExtract));
  EXPECT_FALSE(e.window.Enabled(cmd::kSelectMasterButton));
  EXPECT_TRUE(e.window.recent.empty());
}

// A listing that ended damaged but kept rows is an open that succeeded: its rows show, its
// message says what is wrong, and it enters the recent-file list.
TEST(DetectFormat, ADamagedListingWithRowsOpens) {
  test::TempDir dir;
  const Bytes good = test::MakeAfs({{"one.adx", test::Pattern(100, 1)},
                                    {"two.adx", test::Pattern(100, 2)},
                                    {"three.adx", test::Pattern(100, 3)}});
  // Dropping the last 60 bytes damages the name table but leaves one row, so the open counts as a
  // success.
  test::WriteFile(dir / "CUT.AFS", Bytes(good.begin(), good.end() - 60));
  test::Explorer e;
  e.Open((dir / "CUT.AFS").string());
  EXPECT_EQ(e.window.MessageTexts(),
            std::vector<std::string>{
                "CUT.AFS is damaged: its name table runs past the end of the file."});
  EXPECT_EQ(e.dlg.Table().RowCount(), 1);
  EXPECT_EQ(e.window.fields.bareName, "CUT.AFS");
  EXPECT_EQ(e.window.recent, std::vector<std::string>{(dir / "CUT.AFS").string()});
}

TEST(DetectFormat, MarksStayUntilCloseAndCancelCloses) {
  test::TempDir dir;
  test::WriteFile(dir / "X.bf", test::MakeOneEntryBf());
  test::WriteFile(dir / "A.AFS", test::MakeAfs({{"a.adx", test::Pattern(10, 1)}}));
  test::Explorer e;
  e.Open((dir / "X.bf").string());
  EXPECT_TRUE(e.dlg.Session().bfMark);
  e.Open((dir / "A.AFS").string());
  // The BF mark set by X.bf survives opening A.AFS and stays until the archive is closed.
  EXPECT_TRUE(e.dlg.Session().bfMark);
  EXPECT_EQ(e.dlg.Table().RowCount(), 1);

  e.Open("");  // the open dialog cancelled
  EXPECT_FALSE(e.dlg.Session().bfMark);
  EXPECT_EQ(e.dlg.Table().RowCount(), 0);
  EXPECT_FALSE(e.window.Enabled(cmd::kClose));
  EXPECT_FALSE(e.window.Enabled(cmd::kExtract));
  EXPECT_FALSE(e.window.Enabled(cmd::kRebuild));
  EXPECT_FALSE(e.window.Enabled(cmd::kSelectMasterButton));
  // Closing blanks all four panes.
  for (int pane = 0; pane < 4; ++pane) EXPECT_EQ(e.window.panes[pane], "");
  // An empty path never reaches the recent-file list.
  EXPECT_EQ(e.window.recent.size(), 2u);
}

// The message pairs the file's name with the system's reason for the failure.
TEST(DetectFormat, MissingFileIsReported) {
  test::TempDir dir;
  test::Explorer e;
  e.Open((dir / "GONE.AFS").string());
  EXPECT_EQ(e.window.MessageTexts(),
            std::vector<std::string>{"Error Opening GONE.AFS: No such file or directory"});
}

}  // namespace
}  // namespace kavix
