// The window's Replace Entry..., a file dropped on a row, and archives inside archives opened by a
// double-click and left by Back: what is written, what is asked first, what is refused.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/fixtures.h"
#include "support/iso_fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// The row whose File Name is `name`, or -1.
int RowNamed(const test::Explorer& e, const std::string& name) {
  const auto names = e.ColumnTexts(kColName);
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

void Highlight(test::Explorer& e, int row) {
  for (int r = 0; r < e.dlg.Table().RowCount(); ++r) e.dlg.Table().SetSelected(r, r == row);
}

// The bytes of the entry `name` of the archive shown, extracted into its extraction folder.
Bytes Extracted(test::Explorer& e, const fs::path& dir, const std::string& name) {
  e.dlg.OnUnselectAll();
  const int row = RowNamed(e, name);
  e.dlg.Table().SetChecked(row, true);
  e.Extract();
  return test::ReadFile(dir / e.dlg.Session().ExtractionFolderName() / name);
}

// A disc image holding an AFS that holds another AFS.
class InnerArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nest = test::MakeAfs({{"x.bin", test::Pattern(2500, 1)}, {"y.bin", test::Pattern(1000, 2)}});
    voice = test::MakeAfs({{"a.adx", test::Pattern(3000, 3)},
                           {"TITLE.ADX", test::Pattern(5000, 4)},
                           {"NEST.AFS", nest}});
    ASSERT_TRUE(test::MakeIsoImage(
        dir / "GAME.ISO", {{"DATA/VOICE.AFS", voice}, {"README.TXT", test::Pattern(500, 5)}}));
    original = test::ReadFile(dir / "GAME.ISO");
    e.Open((dir / "GAME.ISO").string());
    ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  }

  // Double-clicks the row named `name`.
  void Enter(const std::string& name) {
    const int row = RowNamed(e, name);
    ASSERT_GE(row, 0) << name;
    e.dlg.OnListDoubleClick(row);
    ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  }

  test::TempDir dir;
  Bytes nest, voice, original;
  test::Explorer e;
};

// Two levels down and back: each level shows its own rows and the whole path in the title; Back
// brings the rows back with their order, marks and highlight; a row that holds no archive does
// nothing on a double-click.
TEST_F(InnerArchiveTest, DoubleClickOpensInnerArchivesAndBackRestoresTheOuterOnes) {
  e.dlg.OnListColumnClick(kColName);
  e.dlg.OnListColumnClick(kColName);  // descending
  e.dlg.Table().SetChecked(RowNamed(e, "\\README.TXT"), false);
  Highlight(e, RowNamed(e, "\\README.TXT"));
  const auto names = e.ColumnTexts(kColName);
  const auto checks = [&] {
    std::vector<bool> c;
    for (int r = 0; r < e.dlg.Table().RowCount(); ++r) c.push_back(e.dlg.Table().Checked(r));
    return c;
  };
  const auto checked = checks();
  EXPECT_FALSE(e.window.Enabled(cmd::kBack));

  Enter("\\README.TXT");
  EXPECT_EQ(e.dlg.InnerDepth(), 0u);
  EXPECT_EQ(e.ColumnTexts(kColName), names);

  Enter("DATA\\VOICE.AFS");
  EXPECT_EQ(e.ColumnTexts(kColName), (std::vector<std::string>{"a.adx", "TITLE.ADX", "NEST.AFS"}));
  EXPECT_EQ(e.window.fields.bareName, "GAME.ISO > DATA/VOICE.AFS");
  EXPECT_TRUE(e.window.Enabled(cmd::kBack));
  e.dlg.OnListColumnClick(kColName);
  Enter("NEST.AFS");
  EXPECT_EQ(e.ColumnTexts(kColName), (std::vector<std::string>{"x.bin", "y.bin"}));
  EXPECT_EQ(e.window.fields.bareName, "GAME.ISO > DATA/VOICE.AFS > NEST.AFS");
  EXPECT_EQ(e.window.panes[1], "2 Files");

  e.dlg.OnBack();
  EXPECT_EQ(e.ColumnTexts(kColName), (std::vector<std::string>{"NEST.AFS", "TITLE.ADX", "a.adx"}));
  e.dlg.OnBack();
  EXPECT_EQ(e.dlg.InnerDepth(), 0u);
  EXPECT_EQ(e.window.fields.bareName, "GAME.ISO");
  EXPECT_EQ(e.ColumnTexts(kColName), names);
  EXPECT_EQ(checks(), checked);
  EXPECT_EQ(e.dlg.Table().NextSelected(-1), RowNamed(e, "\\README.TXT"));
  EXPECT_EQ(e.dlg.Table().SelectedCount(), 1);
  EXPECT_FALSE(e.window.Enabled(cmd::kBack));
  // Descending still: the next click on the column sorts ascending.
  ASSERT_EQ(names.front(), "\\README.TXT");
  e.dlg.OnListColumnClick(kColName);
  EXPECT_EQ(e.ColumnTexts(kColName).front(), "DATA\\VOICE.AFS");
  EXPECT_TRUE(e.window.messages.empty());
}

// Inside an inner archive, extraction writes beside the outermost archive under the inner one's
// name; rebuild, verify and relink are refused and write nothing. Opening another file leaves
// the inner archives behind.
TEST_F(InnerArchiveTest, ExtractWorksInsideAnInnerArchiveAndRebuildIsRefused) {
  Enter("DATA\\VOICE.AFS");
  EXPECT_EQ(Extracted(e, dir.path(), "TITLE.ADX"), test::Pattern(5000, 4));
  EXPECT_TRUE(fs::exists(dir / "VOICE.AFS.log"));

  e.dlg.OnSelectAll();
  e.Rebuild();
  e.dlg.OnVerifyRebuilt();
  e.window.WaitForWorkers();
  ASSERT_EQ(e.window.messages.size(), 2u);
  EXPECT_NE(e.window.messages[0].text.find("Rebuild works on an archive opened from its own file"),
            std::string::npos)
      << e.window.messages[0].text;
  EXPECT_FALSE(fs::exists(dir / "NEW-VOICE.AFS"));
  EXPECT_FALSE(fs::exists(dir / "NEW-GAME.ISO"));

  e.Open((dir / "GAME.ISO").string());
  EXPECT_EQ(e.dlg.InnerDepth(), 0u);
  EXPECT_EQ(e.window.fields.bareName, "GAME.ISO");
  EXPECT_FALSE(e.window.Enabled(cmd::kBack));
}

// An entry two archives deep, replaced by a larger file with the inner table sorted: NEW- of the
// disc image holds it, the image is untouched, and the replaced row (not the one the listing
// order would name) says it moved.
TEST_F(InnerArchiveTest, ReplaceInsideAnInnerArchiveWritesTheOutermostNew) {
  Enter("DATA\\VOICE.AFS");
  Enter("NEST.AFS");
  e.dlg.OnListColumnClick(kColName);
  e.dlg.OnListColumnClick(kColName);  // y.bin first
  const Bytes grown = test::Pattern(7000, 9);
  test::WriteFile(dir / "x.new", grown);
  Highlight(e, RowNamed(e, "x.bin"));
  e.window.replacementAnswer = (dir / "x.new").string();
  e.dlg.OnReplaceEntry();
  e.window.WaitForWorkers();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(e.ColumnTexts(kColStatus), (std::vector<std::string>{"", "File Moved"}));
  EXPECT_EQ(test::ReadFile(dir / "GAME.ISO"), original);
  // The archives that hold it were written anew as well.
  e.dlg.OnBack();
  EXPECT_NE(e.dlg.Table().Text(RowNamed(e, "NEST.AFS"), kColStatus), "");
  EXPECT_EQ(e.dlg.Table().Text(RowNamed(e, "TITLE.ADX"), kColStatus), "");

  test::Explorer after;
  after.Open((dir / "NEW-GAME.ISO").string());
  ASSERT_TRUE(after.window.messages.empty()) << after.window.messages[0].text;
  after.dlg.OnListDoubleClick(RowNamed(after, "DATA\\VOICE.AFS"));
  EXPECT_EQ(Extracted(after, dir.path(), "TITLE.ADX"), test::Pattern(5000, 4));
  after.dlg.OnListDoubleClick(RowNamed(after, "NEST.AFS"));
  ASSERT_EQ(after.dlg.InnerDepth(), 2u);
  EXPECT_EQ(Extracted(after, dir.path(), "x.bin"), grown);
  EXPECT_EQ(Extracted(after, dir.path(), "y.bin"), test::Pattern(1000, 2));
  EXPECT_TRUE(after.window.messages.empty()) << after.window.messages[0].text;
}

// Replace Entry... on an archive of its own file: a smaller file is written in place, a larger
// one moved, each on the highlighted row of a sorted table.
TEST(ReplaceEntryTest, HighlightedRowIsWrittenInPlaceOrMoved) {
  struct Case {
    std::size_t size;
    const char* status;
    bool moved;
  };
  for (const Case c : {Case{1000, "File Written", false}, Case{9000, "File Moved", true}}) {
    SCOPED_TRACE(c.status);
    test::TempDir dir;
    test::WriteFile(dir / "X.AFS", test::MakeAfs({{"a.bin", test::Pattern(3000, 1)},
                                                  {"b.bin", test::Pattern(5000, 2)},
                                                  {"c.bin", test::Pattern(700, 3)}}));
    const Bytes file = test::Pattern(c.size, 7);
    test::WriteFile(dir / "new.bin", file);
    test::Explorer e;
    e.Open((dir / "X.AFS").string());
    e.dlg.OnListColumnClick(kColName);
    e.dlg.OnListColumnClick(kColName);  // c.bin, b.bin, a.bin
    const std::string start = e.dlg.Table().Text(1, kColStart);
    Highlight(e, 1);
    e.window.replacementAnswer = (dir / "new.bin").string();
    e.dlg.OnReplaceEntry();
    e.window.WaitForWorkers();
    ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
    EXPECT_EQ(e.ColumnTexts(kColStatus), (std::vector<std::string>{"", c.status, ""}));

    test::Explorer after;
    after.Open((dir / "NEW-X.AFS").string());
    const int row = RowNamed(after, "b.bin");
    EXPECT_EQ(after.dlg.Table().Text(row, kColStart) != start, c.moved);
    EXPECT_EQ(Extracted(after, dir.path(), "b.bin"), file);
    EXPECT_EQ(Extracted(after, dir.path(), "a.bin"), test::Pattern(3000, 1));
  }
}

// A file dropped on a row asks first, naming the entry and the file: No writes nothing, Yes
// replaces. Dropped beside the rows, it is opened.
TEST(ReplaceEntryTest, DropOnARowAsksBeforeReplacing) {
  test::TempDir dir;
  test::WriteFile(dir / "X.AFS", test::MakeAfs({{"a.bin", test::Pattern(3000, 1)},
                                                {"b.bin", test::Pattern(5000, 2)}}));
  test::WriteFile(dir / "Y.AFS", test::MakeAfs({{"z.bin", test::Pattern(100, 3)}}));
  const std::string dropped = (dir / "new.bin").string();
  test::WriteFile(dropped, test::Pattern(200, 4));
  test::Explorer e;
  e.Open((dir / "X.AFS").string());

  e.dlg.OnDropFile(1, dropped);
  e.window.WaitForWorkers();
  ASSERT_EQ(e.window.questions.size(), 1u);
  EXPECT_NE(e.window.questions[0].find("b.bin"), std::string::npos);
  EXPECT_NE(e.window.questions[0].find(dropped), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "NEW-X.AFS"));

  e.window.yesAnswer = true;
  e.dlg.OnDropFile(1, dropped);
  e.window.WaitForWorkers();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(e.dlg.Table().Text(1, kColStatus), "File Written");
  EXPECT_TRUE(fs::exists(dir / "NEW-X.AFS"));

  e.dlg.OnDropFile(-1, (dir / "Y.AFS").string());
  EXPECT_EQ(e.window.questions.size(), 2u);
  EXPECT_EQ(e.dlg.Session().bareName, "Y.AFS");
}

// Replace Entry... needs an open archive and exactly one highlighted row; a cancelled dialog
// writes nothing.
TEST(ReplaceEntryTest, RefusedWithoutOneHighlightedRow) {
  test::TempDir dir;
  test::WriteFile(dir / "X.AFS", test::MakeAfs({{"a.bin", test::Pattern(3000, 1)},
                                                {"b.bin", test::Pattern(5000, 2)}}));
  test::WriteFile(dir / "new.bin", test::Pattern(200, 4));
  test::Explorer e;
  e.window.replacementAnswer = (dir / "new.bin").string();
  e.dlg.OnReplaceEntry();
  EXPECT_FALSE(e.window.Enabled(cmd::kReplaceEntry));
  e.Open((dir / "X.AFS").string());
  EXPECT_TRUE(e.window.Enabled(cmd::kReplaceEntry));
  e.dlg.OnReplaceEntry();  // nothing highlighted
  e.dlg.Table().SetSelected(0, true);
  e.dlg.Table().SetSelected(1, true);
  e.dlg.OnReplaceEntry();  // two rows
  e.window.WaitForWorkers();
  ASSERT_EQ(e.window.messages.size(), 3u);
  EXPECT_NE(e.window.messages[0].text.find("No archive is open"), std::string::npos);
  EXPECT_NE(e.window.messages[1].text.find("Highlight the one row"), std::string::npos);
  EXPECT_EQ(e.window.messages[2].text, e.window.messages[1].text);
  Highlight(e, 0);
  e.window.replacementAnswer.clear();
  e.dlg.OnReplaceEntry();
  e.window.WaitForWorkers();
  EXPECT_EQ(e.window.messages.size(), 3u);
  EXPECT_FALSE(fs::exists(dir / "NEW-X.AFS"));
}

}  // namespace
}  // namespace kavix
