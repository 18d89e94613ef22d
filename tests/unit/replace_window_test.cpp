// The window's Replace Entry..., a file dropped on a row, and archives inside archives opened by a
// double-click and left by Back: what is written, what is asked first, what is refused.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/entry_path.h"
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

// The bytes of the entry `name` of the archive at `path` (inside the archives `inner`, in turn), as
// a window of its own extracts them.
Bytes EntryBytes(const fs::path& path, const std::string& name,
                 const std::vector<std::string>& inner = {}) {
  test::Explorer x;
  x.window.overwriteAnswer = OverwriteAnswer::kOverwrite;  // an earlier look's files go
  x.Open(path.string());
  for (const std::string& archive : inner) x.dlg.OnListDoubleClick(RowNamed(x, archive));
  x.dlg.OnUnselectAll();
  const int row = RowNamed(x, name);
  x.dlg.Table().SetChecked(row, true);
  x.Extract();
  EXPECT_TRUE(x.window.messages.empty()) << x.window.messages[0].text;
  return test::ReadFile(EntryPath(path.parent_path() / x.dlg.Session().ExtractionFolderName(),
                                  x.dlg.Table().Row(row)));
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

// A master belongs to the archive it was chosen in: entering an inner archive, Back, opening the
// same archive again and opening another each leave none, and Relink then writes nothing.
TEST_F(InnerArchiveTest, AMasterBelongsToTheArchiveItWasChosenIn) {
  const auto choose = [&](const std::string& name) {
    Highlight(e, RowNamed(e, name));
    e.dlg.OnSelectMaster();
    ASSERT_EQ(e.window.fields.masterName, name);
    ASSERT_TRUE(e.window.Enabled(cmd::kRelinkButton));
  };
  const auto none = [&](const char* after) {
    SCOPED_TRACE(after);
    EXPECT_EQ(e.window.fields.masterName, "");
    EXPECT_EQ(e.window.fields.masterStart, "");
    EXPECT_FALSE(e.window.Enabled(cmd::kRelink));
    EXPECT_FALSE(e.window.Enabled(cmd::kRelinkButton));
  };
  choose("\\README.TXT");
  Enter("DATA\\VOICE.AFS");
  none("entering");
  choose("a.adx");
  e.dlg.OnBack();
  none("Back");
  choose("\\README.TXT");
  e.Open((dir / "GAME.ISO").string());
  none("opening again");
  choose("\\README.TXT");
  test::WriteFile(dir / "VOICE.AFS", voice);
  e.Open((dir / "VOICE.AFS").string());
  none("opening another");
  Highlight(e, RowNamed(e, "TITLE.ADX"));
  e.dlg.OnRelink();
  EXPECT_EQ(e.window.MessageTexts(),
            std::vector<std::string>{"No master file selected. Select a master file first."});
  EXPECT_EQ(test::ReadFile(dir / "VOICE.AFS"), voice);
  EXPECT_EQ(test::ReadFile(dir / "GAME.ISO"), original);
}

// Replacements made inside an inner archive and in the outermost one add up, across Back: NEW-
// of the disc image holds both.
TEST_F(InnerArchiveTest, ReplacementsInsideAndOutsideAddUp) {
  const Bytes title = test::Pattern(6000, 7), readme = test::Pattern(300, 8);
  test::WriteFile(dir / "title.new", title);
  test::WriteFile(dir / "readme.new", readme);
  Enter("DATA\\VOICE.AFS");
  Highlight(e, RowNamed(e, "TITLE.ADX"));
  e.window.replacementAnswer = (dir / "title.new").string();
  e.dlg.OnReplaceEntry();
  e.window.WaitForWorkers();
  e.dlg.OnBack();
  Highlight(e, RowNamed(e, "\\README.TXT"));
  e.window.replacementAnswer = (dir / "readme.new").string();
  e.dlg.OnReplaceEntry();
  e.window.WaitForWorkers();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(e.dlg.Table().Text(RowNamed(e, "\\README.TXT"), kColStatus), "File Written");
  EXPECT_NE(e.dlg.Table().Text(RowNamed(e, "DATA\\VOICE.AFS"), kColStatus), "");
  EXPECT_EQ(EntryBytes(dir / "NEW-GAME.ISO", "\\README.TXT"), readme);
  EXPECT_EQ(EntryBytes(dir / "NEW-GAME.ISO", "TITLE.ADX", {"DATA\\VOICE.AFS"}), title);
  EXPECT_EQ(EntryBytes(dir / "NEW-GAME.ISO", "a.adx", {"DATA\\VOICE.AFS"}), test::Pattern(3000, 3));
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

// Replacements add up: each Replace Entry... writes NEW- with every replacement made since the
// archive was opened (a later one of the same entry taking the earlier one's place), and the
// Status column shows them all. A replacement file gone since is named and nothing is written.
// Opening the archive again, and a Rebuild, end the list.
TEST(ReplaceEntryTest, ReplacementsAddUpUntilTheArchiveIsOpenedAgain) {
  test::TempDir dir;
  const Bytes a = test::Pattern(3000, 1), b = test::Pattern(5000, 2), c = test::Pattern(700, 3);
  test::WriteFile(dir / "X.AFS", test::MakeAfs({{"a.bin", a}, {"b.bin", b}, {"c.bin", c}}));
  const Bytes big = test::Pattern(9000, 4), small = test::Pattern(100, 5),
              other = test::Pattern(1000, 6);
  for (const auto& [name, bytes] : {std::pair{"big", big}, {"small", small}, {"other", other}})
    test::WriteFile(dir / name, bytes);
  test::Explorer e;
  e.Open((dir / "X.AFS").string());
  const auto replace = [&](int row, const char* file) {
    Highlight(e, row);
    e.window.replacementAnswer = (dir / file).string();
    e.dlg.OnReplaceEntry();
    e.window.WaitForWorkers();
  };
  const fs::path rebuilt = dir / "NEW-X.AFS";
  const auto entries = [&] {
    return std::vector<Bytes>{EntryBytes(rebuilt, "a.bin"), EntryBytes(rebuilt, "b.bin"),
                              EntryBytes(rebuilt, "c.bin")};
  };

  replace(0, "big");
  replace(2, "small");
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(e.ColumnTexts(kColStatus),
            (std::vector<std::string>{"File Moved", "", "File Written"}));
  EXPECT_EQ(entries(), (std::vector<Bytes>{big, b, small}));
  replace(0, "other");
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(entries(), (std::vector<Bytes>{other, b, small}));
  EXPECT_EQ(e.dlg.Replacements().size(), 2u);

  fs::remove(dir / "small");
  const Bytes before = test::ReadFile(rebuilt);
  replace(1, "big");
  ASSERT_EQ(e.window.messages.size(), 1u);
  EXPECT_NE(e.window.messages[0].text.find((dir / "small").string()), std::string::npos);
  EXPECT_NE(e.window.messages[0].text.find("c.bin"), std::string::npos);
  EXPECT_EQ(test::ReadFile(rebuilt), before);
  EXPECT_EQ(e.dlg.Replacements().size(), 2u);

  e.window.messages.clear();
  e.Open((dir / "X.AFS").string());
  EXPECT_TRUE(e.dlg.Replacements().empty());
  replace(1, "big");
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(entries(), (std::vector<Bytes>{a, big, c}));

  e.Extract();
  e.Rebuild();
  EXPECT_TRUE(e.dlg.Replacements().empty());
  EXPECT_EQ(entries(), (std::vector<Bytes>{a, b, c}));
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
