#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include "core/hex.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

std::uint32_t Padded(std::size_t size) {
  return static_cast<std::uint32_t>((size + 2047) / 2048 * 2048);
}

class AfsRebuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    entries = {{"e0.adx", test::Pattern(3000, 1)},
               {"se/e1.adx", test::Pattern(100, 2)},
               {"e2.adx", test::Pattern(5000, 3)},
               {"e3.adx", test::Pattern(2048, 4)},
               {"e4.adx", test::Pattern(700, 5)}};
    original = test::MakeAfs(entries);
    test::WriteFile(dir / "VOICE.AFS", original);
    e.Open((dir / "VOICE.AFS").string());
    e.Extract();
    ASSERT_TRUE(e.window.messages.empty());
  }
  fs::path Extracted(const std::string& name) const { return dir / "@VOICE.AFS" / name; }

  std::vector<test::AfsEntry> entries;
  Bytes original;
  test::TempDir dir;
  test::Explorer e;
};

// The window's verify compares the rows the rebuild took, in whatever order they are shown: an
// unchecked row's file may be gone, a checked row's may not.
TEST_F(AfsRebuildTest, WindowVerifyLeavesUncheckedRowsOut) {
  e.dlg.OnListColumnClick(1);
  e.dlg.OnListColumnClick(1);  // File Name, descending
  const auto names = e.ColumnTexts(kColName);
  const int e3 = static_cast<int>(std::find(names.begin(), names.end(), "e3.adx") - names.begin());
  ASSERT_EQ(e3, 2);  // shown away from its place in the archive, the fourth
  e.dlg.Table().SetChecked(e3, false);
  fs::remove(Extracted("e3.adx"));
  e.Rebuild();
  e.dlg.OnVerifyRebuilt();
  e.window.WaitForWorkers();
  EXPECT_EQ(e.window.panes[2], "NEW-VOICE.AFS Verified");
  e.dlg.Table().SetChecked(e3, true);
  e.dlg.OnVerifyRebuilt();
  e.window.WaitForWorkers();
  EXPECT_EQ(e.window.panes[2], "NEW-VOICE.AFS Differs");
  EXPECT_EQ(e.window.messages.back().text,
            "4 e3.adx: is missing\nNEW-VOICE.AFS: 4 entries match, 0 differ, 1 missing from the "
            "extraction folder");
}

TEST_F(AfsRebuildTest, RoundTripPointsEveryRecordAtTheEditedFiles) {
  const Bytes grown = test::Pattern(2100, 20), shrunk = test::Pattern(10, 30);
  test::WriteFile(Extracted("se/e1.adx"), grown);
  test::WriteFile(Extracted("e2.adx"), shrunk);
  test::WriteFile(Extracted("e4.adx"), Bytes{});
  e.dlg.Table().SetChecked(3, false);  // e3 stays out
  e.Rebuild();
  EXPECT_EQ(e.window.MessageTexts(),
            std::vector<std::string>{"1 unchecked entries were left out of NEW-VOICE.AFS; their "
                                     "table records still hold their old start and size."});
  EXPECT_EQ(e.window.panes[2], "VOICE.AFS Rebuilt");
  EXPECT_EQ(e.window.panes[0], "idle");
  EXPECT_EQ(e.ColumnTexts(kColStatus),
            (std::vector<std::string>{"File Added", "File Added", "File Added", "Extracted",
                                      "File Added"}));

  // Where each checked file lands: after the head, each padded to a sector.
  const std::vector<std::pair<int, Bytes>> appended = {
      {0, entries[0].data}, {1, grown}, {2, shrunk}, {4, {}}};
  std::uint32_t at = 2048;
  std::string reindex;
  std::vector<std::uint32_t> starts(5);
  for (const auto& [k, data] : appended) {
    starts[k] = at;
    reindex += LogLine(at, static_cast<std::uint32_t>(data.size()), 8 + 8 * k,
                       k == 1 ? "se\\e1.adx" : "e" + std::to_string(k) + ".adx");
    at += Padded(data.size());
  }
  EXPECT_EQ(test::ReadText(dir / "Reindex-VOICE.AFS.txt"), reindex);

  const Bytes rebuilt = test::ReadFile(dir / "NEW-VOICE.AFS");
  // The name table follows the data, copied whole, and the header points at it.
  const std::uint32_t oldNames = original[48] | original[49] << 8 | original[50] << 16;
  ASSERT_EQ(rebuilt.size(), at + (original.size() - oldNames));
  EXPECT_TRUE(std::equal(original.begin() + oldNames, original.end(), rebuilt.begin() + at));
  // Padding is zeros.
  EXPECT_TRUE(std::all_of(rebuilt.begin() + starts[2] + 10, rebuilt.begin() + starts[4],
                          [](unsigned char c) { return c == 0; }));

  test::Explorer after;
  after.Open((dir / "NEW-VOICE.AFS").string());
  ASSERT_EQ(after.dlg.Table().RowCount(), 5);
  EXPECT_EQ(after.ColumnTexts(kColName),
            (std::vector<std::string>{"e0.adx", "se\\e1.adx", "e2.adx", "e3.adx", "DUMMY_FILE"}));
  for (const auto& [k, data] : appended) {
    EXPECT_EQ(after.dlg.Table().Text(k, kColStart), Hex8(starts[k])) << k;
    EXPECT_EQ(after.dlg.Table().Text(k, kColSize), Hex8(static_cast<std::uint32_t>(data.size())));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), rebuilt.begin() + starts[k])) << k;
  }
  // The unchecked entry's record keeps what the head copy gave it.
  EXPECT_EQ(after.dlg.Table().Text(3, kColStart), e.dlg.Table().Text(3, kColStart));
  EXPECT_EQ(after.dlg.Table().Text(3, kColSize), "00000800");
  EXPECT_TRUE(after.window.messages.empty());
}

TEST_F(AfsRebuildTest, UnchangedFilesRebuildTheSameArchive) {
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty());
  EXPECT_EQ(test::ReadFile(dir / "NEW-VOICE.AFS"), original);
  EXPECT_EQ(e.dlg.Session().rebuiltDataEnd,
            static_cast<std::uint32_t>(original[48] | original[49] << 8 | original[50] << 16));
}

TEST_F(AfsRebuildTest, SortedTableKeepsTheHeadUpToTheFirstShownRow) {
  e.dlg.OnListColumnClick(kColStart);
  e.dlg.OnListColumnClick(kColStart);  // descending: e4 is shown first
  e.dlg.Table().SetChecked(0, false);  // and left out
  e.Rebuild();
  ASSERT_EQ(e.window.messages.size(), 1u);  // e4's data lay past the head
  EXPECT_EQ(e.window.messages[0].text.substr(0, 37), "1 unchecked entries were left out of ");
  const std::uint32_t e4Start = ParseHex32(e.dlg.Table().Text(0, kColStart));
  const Bytes rebuilt = test::ReadFile(dir / "NEW-VOICE.AFS");
  // The head is the archive up to e4's data; e3 (next shown) takes e4's place.
  EXPECT_TRUE(std::equal(original.begin() + 64, original.begin() + e4Start, rebuilt.begin() + 64));
  EXPECT_TRUE(
      std::equal(entries[3].data.begin(), entries[3].data.end(), rebuilt.begin() + e4Start));
  EXPECT_EQ(test::ReadText(dir / "Reindex-VOICE.AFS.txt").substr(0, 27),
            Hex8(e4Start) + "|00000800|00000020|");
}

// A rebuild that cannot complete creates nothing and leaves earlier outputs as they were.
TEST_F(AfsRebuildTest, RefusedRebuildsCreateNothing) {
  test::WriteFile(dir / "Reindex-VOICE.AFS.txt", std::string_view("earlier"));
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::string message;
  } cases[] = {
      {"missing file", [&] { fs::remove(Extracted("e2.adx")); },
       "Error Opening e2.adx in @VOICE.AFS folder,make sure file exists.Extract files again if "
       "error persists"},
      {"nothing checked", [&] { e.dlg.OnUnselectAll(); }, "No files checked"},
      {"a FIFO in the folder",
       [&] {
         fs::remove(Extracted("e2.adx"));
         ASSERT_EQ(::mkfifo(Extracted("e2.adx").c_str(), 0666), 0);
       },
       "Error Opening e2.adx: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e.dlg.OnSelectAll();
    fs::remove(Extracted("e2.adx"));
    test::WriteFile(Extracted("e2.adx"), entries[2].data);
    e.window.messages.clear();
    c.arrange();
    e.Rebuild();
    EXPECT_EQ(e.window.MessageTexts(), std::vector<std::string>{c.message});
    EXPECT_EQ(e.window.panes[2], "Rebuilding VOICE.AFS");
    EXPECT_FALSE(fs::exists(dir / "NEW-VOICE.AFS"));
    EXPECT_EQ(test::ReadText(dir / "Reindex-VOICE.AFS.txt"), "earlier");
    EXPECT_EQ(test::ReadFile(dir / "VOICE.AFS"), original);
  }
}

// An ISO image rebuilt with edited files: isoinfo lists the new extents and sizes.
TEST(IsoRebuildTest, RoundTripRewritesTheDirectoryRecords) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeIsoImage(dir / "GAME.ISO", {{"A.BIN", test::Pattern(3000, 1)},
                                                    {"B.BIN", test::Pattern(100, 2)},
                                                    {"SUB/C.BIN", test::Pattern(5000, 3)},
                                                    {"SUB/D.BIN", test::Pattern(700, 4)}}));
  test::Explorer e;
  e.Open((dir / "GAME.ISO").string());
  e.Extract();
  const std::map<std::string, Bytes> edited = {
      {"B.BIN", test::Pattern(2100, 7)}, {"SUB/C.BIN", test::Pattern(10, 8)}, {"SUB/D.BIN", {}}};
  for (const auto& [name, data] : edited) test::WriteFile(dir / "@GAME.ISO" / name, data);
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(e.window.panes[2], "GAME.ISO Rebuilt");

  const auto newIso = test::Quote((dir / "NEW-GAME.ISO").string());
  std::string listing;
  ASSERT_EQ(test::RunCommand("isoinfo -l -i " + newIso, &listing), 0);
  for (const auto& [name, data] : edited) {
    std::string bytes;
    test::RunCommand("isoinfo -i " + newIso + " -x " + test::Quote("/" + name + ";1"), &bytes);
    EXPECT_EQ(bytes, std::string(data.begin(), data.end())) << name;
  }
  std::string a;
  test::RunCommand("isoinfo -i " + newIso + " -x '/A.BIN;1'", &a);
  EXPECT_EQ(a.size(), 3000u);

  // The rows of the rebuilt image carry the reindex log's starts and sizes.
  test::Explorer after;
  after.Open((dir / "NEW-GAME.ISO").string());
  std::map<std::string, std::string> rows;
  for (int r = 0; r < after.dlg.Table().RowCount(); ++r)
    rows[after.dlg.Table().Text(r, kColName)] =
        after.dlg.Table().Text(r, kColStart) + "|" + after.dlg.Table().Text(r, kColSize);
  std::istringstream reindex(test::ReadText(dir / "Reindex-GAME.ISO.txt"));
  int lines = 0;
  for (std::string line; std::getline(reindex, line); ++lines) {
    std::string name = line.substr(27);
    EXPECT_EQ(rows[name], line.substr(0, 17)) << name;
  }
  EXPECT_EQ(lines, 4);
}

// A CVM's directory records sit behind its head; the rebuilt CVM lists the edited files.
TEST(CvmRebuildTest, RoundTripRewritesTheDirectoryRecords) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeIsoImage(dir / "GAME.ISO", {{"A.BIN", test::Pattern(3000, 1)},
                                                    {"SUB/C.BIN", test::Pattern(5000, 3)}}));
  test::WriteFile(dir / "GAME.CVM", test::MakeCvm(test::ReadFile(dir / "GAME.ISO")));
  test::Explorer e;
  e.Open((dir / "GAME.CVM").string());
  e.Extract();
  test::WriteFile(dir / "@GAME.CVM/A.BIN", test::Pattern(2100, 7));
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(e.window.panes[2], "GAME.CVM Rebuilt");

  test::Explorer after;
  after.Open((dir / "NEW-GAME.CVM").string());
  after.Extract();
  EXPECT_TRUE(after.window.messages.empty());
  EXPECT_EQ(test::ReadFile(dir / "@NEW-GAME.CVM/A.BIN"), test::Pattern(2100, 7));
  EXPECT_EQ(test::ReadFile(dir / "@NEW-GAME.CVM/SUB/C.BIN"), test::Pattern(5000, 3));
}

}  // namespace
}  // namespace kavix
