#include "app/detect_format.h"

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
  Layout layout;
  DetectionMark mark = DetectionMark::kNone;
};

std::string ExtensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

TEST(DetectLayout, EveryRowOfTheTableInItsOrder) {
  const Case cases[] = {
      {"voice.afs", kPlain, Layout::kAfs},
      {"VOICE.AFS", kPlain, Layout::kAfs},
      {"Voice.Afs", kBfMagic, Layout::kAfs},
      {"X.big", kBfMagic, Layout::kBig},
      {"GAME.FS", kPlain, Layout::kFs},
      {"x.fac", kPlain, Layout::kFac},
      {"MOVIE.ISO", kPlain, Layout::kIso},
      {"MOVIE.CVM", kPlain, Layout::kCvm},
      {"data.pak", kPlain, Layout::kDataPak},
      {"Data.Pak", kPlain, Layout::kDataPak},
      {"new-data.pak", kPlain, Layout::kDataPak},
      {"museum.bin", kDataBinMagic, Layout::kMuseumBin},
      {"NEW-MUSEUM.BIN", kPlain, Layout::kMuseumBin},
      {"PACKFILE.DAT", kPlain, Layout::kMuseumBin},
      {"new-packfile.dat", kPlain, Layout::kMuseumBin},
      {"CDDATA.PCK", kPlain, Layout::kCddata},
      {"NEW-CDDATA.PCK", kPlain, Layout::kCddata},
      {"PART1.PAK", kPlain, Layout::kPart1Pak},
      {"new-part1.pak", kPlain, Layout::kPart1Pak},
      {"Data.wad", kPlain, Layout::kDataWad},
      {"NEW-DATA.WAD", kPlain, Layout::kDataWad},
      {"1PACKFILE.DAT", kPlain, Layout::kOnePackfile},
      {"trans.dat", kImageMagic, Layout::kTransDat},
      {"DVDIMAGE.DAT", kImageMagic, Layout::kDvdImage},
      {"wwe.yaf", kPlain, Layout::kYaf},
      {"IMAGE.DAT", kImageMagic, Layout::kImageDat},
      {"image.dat", kPlain, Layout::kNone},
      {"iw_00.iwd", kZip, Layout::kIwd},
      {"iw_00.iwd", kPlain, Layout::kNone},
      {"X.bin", kDataBinMagic, Layout::kDataBin, DetectionMark::kDataBin},
      {"X.bin", kPlain, Layout::kNone},
      {"X.bf", kBfMagic, Layout::kBf, DetectionMark::kBf},
      {"X.bf", {'B', 'I', 'G'}, Layout::kNone},  // shorter than the magic
      {"README", kPlain, Layout::kNone},
      {"NEW-TRANS.DAT", kPlain, Layout::kNone},
      {"X.afs.bak", kPlain, Layout::kNone},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    test::WriteFile(dir / "probe", c.head);
    BinaryReader reader;
    ASSERT_TRUE(reader.Open(dir / "probe"));
    const Detection d = DetectLayout(c.name, ExtensionOf(c.name), reader);
    EXPECT_EQ(d.layout, c.layout) << c.name;
    EXPECT_EQ(d.mark, c.mark) << c.name;
  }
}

TEST(DetectFormat, UnsupportedFileStillCountsAsOpen) {
  test::TempDir dir;
  test::WriteFile(dir / "IMAGE.DAT", Bytes{0, 0, 0, 0});
  test::Explorer e;
  e.Open((dir / "IMAGE.DAT").string());
  EXPECT_EQ(e.window.MessageTexts(), std::vector<std::string>{"File type not supported"});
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
  EXPECT_EQ(e.window.MessageTexts(), std::vector<std::string>{"Error Opening GONE.AFS"});
}

}  // namespace
}  // namespace kavix
