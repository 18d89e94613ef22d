// Extraction into a folder the user chose: Extract Highlighted To..., the drag's extraction, and
// the folder every extraction names when it is done.
#include <gtest/gtest.h>

#include <set>

#include "support/fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

namespace fs = std::filesystem;

class ExtractToTest : public ::testing::Test {
 protected:
  void Open(const std::vector<test::AfsEntry>& entries) {
    test::WriteFile(dir / "VOICE.AFS", test::MakeAfs(entries));
    e.Open((dir / "VOICE.AFS").string());
  }
  void Highlight(std::initializer_list<int> rows) {
    for (int r = 0; r < e.dlg.Table().RowCount(); ++r) e.dlg.Table().SetSelected(r, false);
    for (int r : rows) e.dlg.Table().SetSelected(r, true);
  }
  void ExtractTo(const fs::path& folder) {
    e.window.folderAnswer = folder.string();
    e.dlg.OnExtractHighlightedTo();
    e.window.WaitForWorkers();
  }
  test::TempDir dir;
  test::Explorer e;
};

// The highlighted rows go under their paths into the chosen folder, made with its parents; the
// check marks neither choose the rows nor change, and "@VOICE.AFS" is not made.
TEST_F(ExtractToTest, WritesTheHighlightedRowsIntoTheChosenFolder) {
  Open({{"se\\a.bin", test::Pattern(10, 1)},
        {"b.bin", test::Pattern(20, 2)},
        {"c.bin", test::Pattern(30, 3)}});
  e.dlg.Table().SetChecked(0, false);
  Highlight({0, 2});
  const fs::path to = dir / "chosen" / "deeper";
  ExtractTo(to);
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(test::Tree(to), (std::set<std::string>{"se", "se/a.bin", "c.bin"}));
  EXPECT_EQ(test::ReadFile(to / "se" / "a.bin"), test::Pattern(10, 1));
  EXPECT_EQ(test::ReadFile(to / "c.bin"), test::Pattern(30, 3));
  EXPECT_FALSE(fs::exists(dir / "@VOICE.AFS"));
  EXPECT_EQ(
      test::Tree(dir.path()),
      (std::set<std::string>{"VOICE.AFS", "VOICE.AFS.log", "chosen", "chosen/deeper",
                             "chosen/deeper/se", "chosen/deeper/se/a.bin", "chosen/deeper/c.bin"}));
  EXPECT_EQ(e.ColumnTexts(kColStatus), (std::vector<std::string>{"Extracted", "", "Extracted"}));
  EXPECT_FALSE(e.dlg.Table().Checked(0));
  EXPECT_TRUE(e.dlg.Table().Checked(1));
  EXPECT_EQ(e.window.panes[2], "Kavix Extracted");
  EXPECT_EQ(e.window.extractedFolders, std::vector<std::string>{to.string()});
}

// A cancelled folder dialog writes nothing; nothing highlighted asks for no folder.
TEST_F(ExtractToTest, CancelOrNothingHighlightedWritesNothing) {
  Open({{"a.bin", test::Pattern(10, 1)}});
  Highlight({0});
  ExtractTo("");
  EXPECT_EQ(e.window.folderQuestions, 1);
  Highlight({});
  ExtractTo(dir / "out");
  EXPECT_EQ(e.window.folderQuestions, 1);
  EXPECT_EQ(e.window.MessageTexts(), std::vector<std::string>{"No files highlighted"});
  EXPECT_EQ(test::Tree(dir.path()), (std::set<std::string>{"VOICE.AFS", "VOICE.AFS.log"}));
  EXPECT_TRUE(e.window.extractedFolders.empty());
}

// Names that climb out, or start at a root, stay inside the chosen folder, mapped as in
// "@VOICE.AFS". The folder lies two levels below this test's own, so an escape would show.
TEST_F(ExtractToTest, HostileNamesStayInsideTheChosenFolder) {
  Open({{"..\\..\\evil", test::Pattern(5, 1)},
        {"\\abs", test::Pattern(6, 2)},
        {"/etc/rooted", test::Pattern(7, 3)},
        {"C:\\x", test::Pattern(8, 4)}});
  Highlight({0, 1, 2, 3});
  const fs::path to = dir / "a" / "b";
  ExtractTo(to);
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(test::Tree(to), (std::set<std::string>{"__", "__/__", "__/__/evil", "abs", "etc",
                                                   "etc/rooted", "C_", "C_/x"}));
  EXPECT_EQ(test::ReadFile(to / "etc" / "rooted"), test::Pattern(7, 3));
  for (const auto& p : test::Tree(dir.path()))
    EXPECT_TRUE(p == "VOICE.AFS" || p == "VOICE.AFS.log" || p == "a" || p.rfind("a/b", 0) == 0)
        << p;
}

// A file of the chosen folder that differs from its entry is the user's: asked about as in
// "@VOICE.AFS", named by the folder as chosen.
TEST_F(ExtractToTest, EditsInTheChosenFolderAreAskedAbout) {
  Open({{"a.bin", test::Pattern(10, 1)}});
  Highlight({0});
  const fs::path to = dir / "out";
  fs::create_directory(to);
  test::WriteFile(to / "a.bin", "edited");
  e.window.overwriteAnswer = OverwriteAnswer::kCancel;
  ExtractTo(to);
  ASSERT_EQ(e.window.overwriteQuestions.size(), 1u);
  EXPECT_NE(e.window.overwriteQuestions[0].find((to / "a.bin").string()), std::string::npos)
      << e.window.overwriteQuestions[0];
  EXPECT_EQ(test::ReadText(to / "a.bin"), "edited");
  e.window.overwriteAnswer = OverwriteAnswer::kOverwrite;
  ExtractTo(to);
  EXPECT_EQ(test::ReadFile(to / "a.bin"), test::Pattern(10, 1));
}

// Extract names "@VOICE.AFS" when done, also when an entry stopped it after others were written;
// a run that wrote nothing names no folder.
TEST_F(ExtractToTest, ExtractNamesTheFolderItWrote) {
  Open({{"first.bin", test::Pattern(5, 1)}, {"dir\\inner.bin", test::Pattern(5, 2)}});
  e.Extract();
  EXPECT_EQ(e.window.extractedFolders, std::vector<std::string>{(dir / "@VOICE.AFS").string()});
  fs::remove_all(dir / "@VOICE.AFS");
  fs::create_directory(dir / "@VOICE.AFS");
  test::WriteFile(dir / "@VOICE.AFS" / "dir", "in the way");
  e.Extract();
  EXPECT_EQ(e.window.extractedFolders.size(), 2u);
  e.dlg.OnUnselectAll();
  e.Extract();
  EXPECT_EQ(e.window.extractedFolders.size(), 2u);
}

// The drag's extraction: at once, the highlighted rows only, and the rows and panes untouched.
TEST_F(ExtractToTest, ExtractHighlightedNowLeavesTheTableAsItIs) {
  Open({{"se\\a.bin", test::Pattern(10, 1)}, {"b.bin", test::Pattern(20, 2)}});
  Highlight({0});
  const std::string pane = e.window.panes[2];
  ASSERT_TRUE(e.dlg.ExtractHighlightedNow(dir / "drag"));
  EXPECT_EQ(test::Tree(dir / "drag"), (std::set<std::string>{"se", "se/a.bin"}));
  EXPECT_EQ(test::ReadFile(dir / "drag" / "se" / "a.bin"), test::Pattern(10, 1));
  EXPECT_EQ(e.ColumnTexts(kColStatus), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(e.window.panes[2], pane);
  EXPECT_TRUE(e.window.extractedFolders.empty());
  Highlight({});
  EXPECT_FALSE(e.dlg.ExtractHighlightedNow(dir / "drag2"));
  EXPECT_FALSE(fs::exists(dir / "drag2"));
}

}  // namespace
}  // namespace kavix
