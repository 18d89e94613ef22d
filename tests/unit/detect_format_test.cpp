#include "readers/layout_registry.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;

const Bytes kImageMagic = {0x01, 0x00, 0x02, 0x00, 0x10};
const Bytes kDataBinMagic = {0, 0, 0, 0, 0x4A, 0x02, 0x99};
const Bytes kBfMagic = {'B', 'I', 'G', 0, 1};
const Bytes kZip = {'P', 'K', 3, 4};
const Bytes kPlain = {9, 9, 9, 9, 9, 9, 9, 9};

struct Case {
  const char* name;
  Bytes head;
  const char* layout;  // the layout's name; "" for none
  DetectionMark mark = DetectionMark::kNone;
};

std::string ExtensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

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
    const Detection d = DetectLayout(c.name, ExtensionOf(c.name), reader);
    EXPECT_STREQ(d.layout ? d.layout->name : "", c.layout) << c.name;
    EXPECT_EQ(d.mark, c.mark) << c.name;
  }
}

TEST(DetectFormat, UnsupportedFileStillCountsAsOpen) {
  test::TempDir dir;
  test::WriteFile(dir / "IMAGE.DAT", Bytes{0, 0, 0, 0});
  test::Explorer e;
  e.Open((dir / "IMAGE.DAT").string());
  // The refusal keeps its first words and names every layout there is instead.
  ASSERT_EQ(e.window.MessageTexts().size(), 1u);
  const std::string refusal = e.window.MessageTexts()[0];
  EXPECT_EQ(refusal.rfind("File type not supported.\n", 0), 0u) << refusal;
  for (const Layout* layout : Layouts())
    EXPECT_NE(refusal.find(layout->name), std::string::npos) << layout->name;
  EXPECT_EQ(e.dlg.Table().RowCount(), 0);
  EXPECT_TRUE(e.window.Enabled(cmd::kSelectMasterButton));
  EXPECT_TRUE(e.window.Enabled(cmd::kExtract));
  EXPECT_EQ(e.window.panes[3], "4 Bytes");
  EXPECT_EQ(e.window.fields.bareName, "IMAGE.DAT");
}

TEST(DetectFormat, MarksStayUntilCloseAndCancelCloses) {
  test::TempDir dir;
  test::WriteFile(dir / "X.bin", kDataBinMagic);
  test::WriteFile(dir / "A.AFS", test::MakeAfs({{"a.adx", test::Pattern(10, 1)}}));
  test::Explorer e;
  e.Open((dir / "X.bin").string());
  EXPECT_TRUE(e.dlg.Session().dataBinMark);
  e.Open((dir / "A.AFS").string());
  EXPECT_TRUE(e.dlg.Session().dataBinMark);
  EXPECT_EQ(e.dlg.Table().RowCount(), 1);

  e.Open("");  // the open dialog cancelled
  EXPECT_FALSE(e.dlg.Session().dataBinMark);
  EXPECT_EQ(e.dlg.Table().RowCount(), 0);
  EXPECT_FALSE(e.window.Enabled(cmd::kClose));
  EXPECT_FALSE(e.window.Enabled(cmd::kExtract));
  EXPECT_FALSE(e.window.Enabled(cmd::kRebuild));
  EXPECT_FALSE(e.window.Enabled(cmd::kSelectMasterButton));
  for (int pane = 0; pane < 4; ++pane) EXPECT_EQ(e.window.panes[pane], "");
  // An empty path never reaches the recent-file list.
  EXPECT_EQ(e.window.recent.size(), 2u);
}

TEST(DetectFormat, MissingFileIsReported) {
  test::TempDir dir;
  test::Explorer e;
  e.Open((dir / "GONE.AFS").string());
  EXPECT_EQ(e.window.MessageTexts(),
            std::vector<std::string>{"Error Opening GONE.AFS: No such file or directory"});
}

}  // namespace
}  // namespace kavix
