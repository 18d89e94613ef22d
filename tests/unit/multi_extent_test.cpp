// A file that a disc image records in several extents: consecutive directory records of one
// identifier, each but the last flagged. Made by patching an image of three small files.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/hex.h"
#include "extract/read_entry.h"
#include "rebuild/replace_entries.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

class MultiExtentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parts = {test::Pattern(3000, 1), test::Pattern(2048, 2), test::Pattern(100, 3)};
    ASSERT_TRUE(test::MakeIsoImage(dir / "GAME.ISO", {{"D/P1.BIN", parts[0]},
                                                      {"D/P2.BIN", parts[1]},
                                                      {"D/P3.BIN", parts[2]},
                                                      {"D/Z.BIN", test::Pattern(10, 4)}}));
    Bytes image = test::ReadFile(dir / "GAME.ISO");
    // The three records become one file, PX.BIN, in three extents.
    for (const char* id : {"P1.BIN;1", "P2.BIN;1", "P3.BIN;1"}) {
      const std::string_view text(id);
      const auto at = std::search(image.begin(), image.end(), text.begin(), text.end());
      ASSERT_NE(at, image.end()) << id;
      at[1] = 'X';
      if (id[1] != '3') at[-33 + 25] |= 0x80;  // the multi-extent flag of the record
    }
    test::WriteFile(dir / "GAME.ISO", image);
    for (const auto& part : parts) whole.insert(whole.end(), part.begin(), part.end());
    e.Open((dir / "GAME.ISO").string());
    ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  }
  std::vector<int> PartRows() const {
    std::vector<int> rows;
    for (int r = 0; r < e.dlg.Table().RowCount(); ++r)
      if (e.dlg.Table().Text(r, kColName) == "D\\PX.BIN") rows.push_back(r);
    return rows;
  }

  // PX.BIN as NEW-GAME.ISO holds it: its parts joined in the order its records list them.
  Bytes RebuiltFile() const {
    test::Explorer after;
    after.Open((dir / "NEW-GAME.ISO").string());
    const Bytes rebuilt = test::ReadFile(dir / "NEW-GAME.ISO");
    Bytes joined;
    for (int r = 0; r < after.dlg.Table().RowCount(); ++r) {
      if (after.dlg.Table().Text(r, kColName) != "D\\PX.BIN") continue;
      const auto start = ParseHexText(after.dlg.Table().Text(r, kColStart));
      const auto size = ParseHexText(after.dlg.Table().Text(r, kColSize));
      if (start + size > rebuilt.size()) return {};
      joined.insert(joined.end(), rebuilt.begin() + static_cast<std::ptrdiff_t>(start),
                    rebuilt.begin() + static_cast<std::ptrdiff_t>(start + size));
    }
    return joined;
  }

  test::TempDir dir;
  test::Explorer e;
  std::vector<Bytes> parts;
  Bytes whole;
};

TEST_F(MultiExtentTest, ExtractsOneWholeFileEvenFromOneCheckedPart) {
  ASSERT_EQ(PartRows().size(), 3u);
  e.dlg.OnUnselectAll();
  e.dlg.Table().SetChecked(PartRows()[1], true);
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(test::ReadFile(dir / "@GAME.ISO" / "D" / "PX.BIN"), whole);
  for (int r : PartRows()) EXPECT_EQ(e.dlg.Table().Text(r, kColStatus), "Extracted");
}

// What `extract --stdout` prints for any one part's row, and what a preview reads, is the whole
// file as extraction writes it.
TEST_F(MultiExtentTest, StdoutAndPreviewGiveTheWholeFile) {
  for (const int r : PartRows()) {
    std::string out;
    ASSERT_EQ(test::RunCommand(std::string(KAVIX_BINARY) + " extract --stdout --rows " +
                                   std::to_string(r + 1) + " " +
                                   test::Quote((dir / "GAME.ISO").string()) + " 2>/dev/null",
                               &out),
              0);
    EXPECT_EQ(Bytes(out.begin(), out.end()), whole) << "row " << r + 1;
    const EntryHead head = ReadEntryHead(e.dlg.Session(), e.dlg.Table().Row(r), whole.size() + 1);
    EXPECT_EQ(head.bytes, whole);
    EXPECT_TRUE(head.whole);
  }
}

TEST_F(MultiExtentTest, RebuildSplitsAFileOfTheSameLengthAndRefusesAnother) {
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  const fs::path file = dir / "@GAME.ISO" / "D" / "PX.BIN";
  const Bytes edited = test::Pattern(whole.size(), 9);
  test::WriteFile(file, edited);
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;

  EXPECT_EQ(RebuiltFile(), edited);

  // A longer file cannot be split across the same records: nothing is written.
  fs::remove(dir / "NEW-GAME.ISO");
  test::WriteFile(file, test::Pattern(whole.size() + 1, 9));
  e.window.messages.clear();
  e.Rebuild();
  EXPECT_EQ(e.window.MessageTexts(),
            std::vector<std::string>{"D\\PX.BIN is stored in several extents on GAME.ISO and "
                                     "cannot change its length."});
  EXPECT_FALSE(fs::exists(dir / "NEW-GAME.ISO"));
}

// One checked part stands for the whole file, as in extraction: no part keeps its old bytes
// beside the edited ones, in either rebuild, and verify compares every part with its slice.
TEST_F(MultiExtentTest, OneCheckedPartRebuildsTheWholeFile) {
  e.Extract();
  const Bytes edited = test::Pattern(whole.size(), 9);
  test::WriteFile(dir / "@GAME.ISO" / "D" / "PX.BIN", edited);
  for (const bool keepPositions : {false, true}) {
    SCOPED_TRACE(keepPositions ? "keeping positions" : "plain");
    e.dlg.OnUnselectAll();
    e.dlg.Table().SetChecked(PartRows()[1], true);
    e.dlg.SetKeepPositions(keepPositions);
    e.Rebuild();
    ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
    EXPECT_EQ(RebuiltFile(), edited);
    const VerifyReport report =
        CExplorerDlg::VerifyRebuilt(e.dlg.Session(), e.dlg.Table().Entries());
    EXPECT_TRUE(report.Passed()) << report.Summary("NEW-GAME.ISO");
  }
}

TEST_F(MultiExtentTest, RelinkOfAPartIsRefused) {
  const Bytes before = test::ReadFile(dir / "GAME.ISO");
  for (int r = 0; r < e.dlg.Table().RowCount(); ++r)
    e.dlg.Table().SetSelected(r, e.dlg.Table().Text(r, kColName) == "D\\Z.BIN");
  e.dlg.OnSelectMaster();
  for (int r = 0; r < e.dlg.Table().RowCount(); ++r) e.dlg.Table().SetSelected(r, false);
  e.dlg.Table().SetSelected(PartRows()[0], true);
  e.dlg.OnRelink();
  EXPECT_EQ(e.window.MessageTexts(),
            std::vector<std::string>{"D\\PX.BIN is stored in several extents on GAME.ISO and "
                                     "cannot be relinked."});
  EXPECT_EQ(test::ReadFile(dir / "GAME.ISO"), before);
}

struct MessagesOnly : OperationReport {
  void Message(const std::string& text, MessageIcon) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

// Replace names the file once, by its path: every part takes its slice of a file of the same
// length, and a file of another length is refused before anything is written.
TEST_F(MultiExtentTest, ReplaceKeepsTheLengthOrIsRefused) {
  const EntryList& rows = e.dlg.Table().Entries();
  Bytes same = test::Pattern(whole.size(), 9);
  test::WriteFile(dir / "same.bin", same);
  test::WriteFile(dir / "longer.bin", test::Pattern(whole.size() + 1, 9));
  MessagesOnly refused;
  EXPECT_FALSE(
      ReplaceEntries(e.dlg.Session(), rows, {{"D/PX.BIN", dir / "longer.bin"}}, false, refused)
          .completed);
  ASSERT_EQ(refused.messages.size(), 1u);
  EXPECT_NE(refused.messages[0].find("cannot change its length"), std::string::npos)
      << refused.messages[0];
  EXPECT_FALSE(fs::exists(dir / "NEW-GAME.ISO"));

  MessagesOnly report;
  const ReplaceResult result =
      ReplaceEntries(e.dlg.Session(), rows, {{"D/PX.BIN", dir / "same.bin"}}, false, report);
  ASSERT_TRUE(result.completed) << report.messages.at(0);
  ASSERT_EQ(result.entries.size(), 3u);
  for (const ReplacedEntry& part : result.entries) EXPECT_FALSE(part.Moved()) << part.path;
  e.Open((dir / "NEW-GAME.ISO").string());
  e.Extract();
  EXPECT_EQ(test::ReadFile(dir / "@NEW-GAME.ISO" / "D" / "PX.BIN"), same);
}

// A part named by its row ("#N") stands for the whole file, as its path does: whichever part is
// named, every part takes its slice, and a file of another length is refused.
TEST_F(MultiExtentTest, ReplaceOfOneRowReplacesTheWholeFile) {
  const EntryList& rows = e.dlg.Table().Entries();
  const Bytes same = test::Pattern(whole.size(), 9);
  test::WriteFile(dir / "same.bin", same);
  test::WriteFile(dir / "shorter.bin", test::Pattern(parts[0].size(), 9));
  for (const int part : PartRows()) {
    const std::string named = "#" + std::to_string(part + 1);
    SCOPED_TRACE(named);
    fs::remove(dir / "NEW-GAME.ISO");
    fs::remove_all(dir / "@NEW-GAME.ISO");
    MessagesOnly refused;
    EXPECT_FALSE(
        ReplaceEntries(e.dlg.Session(), rows, {{named, dir / "shorter.bin"}}, false, refused)
            .completed);
    EXPECT_EQ(refused.messages,
              std::vector<std::string>{"D\\PX.BIN is stored in several extents "
                                       "on GAME.ISO and cannot change its length."});
    EXPECT_FALSE(fs::exists(dir / "NEW-GAME.ISO"));

    MessagesOnly report;
    const ReplaceResult result =
        ReplaceEntries(e.dlg.Session(), rows, {{named, dir / "same.bin"}}, false, report);
    ASSERT_TRUE(result.completed) << report.messages.at(0);
    EXPECT_EQ(result.entries.size(), 3u);
    test::Explorer rebuilt;
    rebuilt.Open((dir / "NEW-GAME.ISO").string());
    rebuilt.Extract();
    EXPECT_EQ(test::ReadFile(dir / "@NEW-GAME.ISO" / "D" / "PX.BIN"), same);
  }
}

}  // namespace
}  // namespace kavix
