#include <gtest/gtest.h>
#include <unistd.h>

#include "core/hex.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// Makes a file unwritable even for root, where the file system allows it.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const fs::path& path) : path_(path) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (::geteuid() == 0)
      immutable_ =
          test::RunCommand("chattr +i " + test::Quote(path.string()) + " 2>/dev/null") == 0;
  }
  ~ReadOnlyFile() {
    if (immutable_) test::RunCommand("chattr -i " + test::Quote(path_.string()));
  }
  bool Works() const { return ::geteuid() != 0 || immutable_; }

 private:
  fs::path path_;
  bool immutable_ = false;
};

class RelinkTest : public ::testing::Test {
 protected:
  void OpenAfs() {
    test::ByteWriter w;
    w.data() = test::MakeAfs({{"a.adx", test::Pattern(100, 1)},
                              {"b.adx", test::Pattern(200, 2)},
                              {"c.adx", test::Pattern(300, 3)},
                              {"master.adx", test::Pattern(0x800, 4)}});
    w.Raw(0x10000, test::Pattern(0x800, 9));  // the data the master record will name
    original = w.data();
    test::WriteFile(dir / "VOICE.AFS", original);
    e.Open((dir / "VOICE.AFS").string());
  }
  void Select(std::initializer_list<int> rows) {
    for (int r = 0; r < e.dlg.Table().RowCount(); ++r) e.dlg.Table().SetSelected(r, false);
    for (int r : rows) e.dlg.Table().SetSelected(r, true);
  }
  // The file as it was, with `bytes` written at each of `positions`.
  Bytes Patched(std::initializer_list<std::uint32_t> positions, const Bytes& bytes) const {
    Bytes b = original;
    for (auto p : positions) std::copy(bytes.begin(), bytes.end(), b.begin() + p);
    return b;
  }

  Bytes original;
  test::TempDir dir;
  test::Explorer e;
};

TEST_F(RelinkTest, AfsRecordsTakeTheMastersStartAndSize) {
  OpenAfs();
  e.dlg.Table().SetText(3, kColStart, "00010000");  // the master as a row shows it
  Select({3});
  e.dlg.OnSelectMaster();
  EXPECT_TRUE(e.window.Enabled(cmd::kRelinkButton));
  EXPECT_EQ(e.window.fields.masterName, "master.adx");
  EXPECT_EQ(e.window.fields.masterStart, "00010000");
  EXPECT_EQ(e.window.fields.masterSize, "00000800");
  EXPECT_EQ(e.window.fields.masterSizeText, "3 KB");
  EXPECT_EQ(e.window.fields.masterType, "adx");

  Select({0, 2});
  e.dlg.OnRelink();
  EXPECT_TRUE(e.window.messages.empty());
  EXPECT_EQ(test::ReadFile(dir / "VOICE.AFS"),
            Patched({8, 24}, {0x00, 0x00, 0x01, 0x00, 0x00, 0x08, 0x00, 0x00}));
  EXPECT_EQ(e.window.panes[2], "File(s) relinked");
  for (int r : {0, 2}) {
    EXPECT_EQ(e.dlg.Table().Text(r, kColStart), "00010000");
    EXPECT_EQ(e.dlg.Table().Text(r, kColSize), "00000800");
    EXPECT_EQ(e.dlg.Table().Text(r, kColSizeText), "3 KB");
  }
  EXPECT_EQ(e.dlg.Table().Text(1, kColStart), "00001000");

  // Listed again and extracted, the relinked entries carry the master's data.
  e.Open((dir / "VOICE.AFS").string());
  EXPECT_EQ(e.dlg.Table().Text(2, kColStart), "00010000");
  e.Extract();
  EXPECT_EQ(test::ReadFile(dir / "@VOICE.AFS/c.adx"), test::Pattern(0x800, 9));
}

TEST_F(RelinkTest, RefusedWithoutAMasterOrAWritableArchive) {
  OpenAfs();
  Select({0});
  e.dlg.OnRelink();
  EXPECT_EQ(e.window.MessageTexts(),
            std::vector<std::string>{"No master file selected. Select a master file first."});
  EXPECT_FALSE(e.window.Enabled(cmd::kRelinkButton));

  e.dlg.OnSelectMaster();
  Select({1});
  {
    ReadOnlyFile readOnly(dir / "VOICE.AFS");
    if (!readOnly.Works()) GTEST_SKIP() << "no way to make a file read-only for root here";
    e.window.messages.clear();
    e.dlg.OnRelink();
    // The system's reason follows: permission denied, or not permitted for an immutable file.
    ASSERT_EQ(e.window.messages.size(), 1u);
    EXPECT_EQ(e.window.messages[0].text.rfind("Error Opening VOICE.AFS: ", 0), 0u);
  }
  EXPECT_EQ(test::ReadFile(dir / "VOICE.AFS"), original);
  EXPECT_EQ(e.dlg.Table().Text(1, kColStart), "00001000");
}

TEST_F(RelinkTest, SelectingAMasterWithoutAHighlightedRowChangesNothing) {
  OpenAfs();
  e.dlg.OnSelectMaster();
  EXPECT_FALSE(e.window.Enabled(cmd::kRelinkButton));
  EXPECT_EQ(e.window.fields.masterName, "");
}

TEST(IsoRelinkTest, DirectoryRecordGetsBothByteOrders) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeIsoImage(
      dir / "GAME.ISO", {{"A.BIN", test::Pattern(10, 1)}, {"B.BIN", test::Pattern(20, 2)}}));
  const Bytes original = test::ReadFile(dir / "GAME.ISO");
  test::Explorer e;
  e.Open((dir / "GAME.ISO").string());
  e.dlg.Table().SetText(0, kColStart, "00008800");
  e.dlg.Table().SetText(0, kColSize, "00001388");
  e.dlg.Table().SetSelected(0, true);
  e.dlg.OnSelectMaster();
  e.dlg.Table().SetSelected(0, false);
  e.dlg.Table().SetSelected(1, true);
  e.dlg.OnRelink();
  ASSERT_TRUE(e.window.messages.empty());
  const std::uint32_t pos = ParseHex32(e.dlg.Table().Text(1, kColPos));
  Bytes expected = original;
  const Bytes record = {0x11, 0, 0, 0, 0, 0, 0, 0x11, 0x88, 0x13, 0, 0, 0, 0, 0x13, 0x88};
  std::copy(record.begin(), record.end(), expected.begin() + pos + 2);
  EXPECT_EQ(test::ReadFile(dir / "GAME.ISO"), expected);
}

}  // namespace
}  // namespace kavix
