#include <gtest/gtest.h>

#include <set>

#include "support/fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

class ExtractTest : public ::testing::Test {
 protected:
  void Open(const std::vector<test::AfsEntry>& entries) {
    test::WriteFile(dir / "VOICE.AFS", test::MakeAfs(entries));
    e.Open((dir / "VOICE.AFS").string());
  }
  fs::path Out(const std::string& name) const { return dir / "@VOICE.AFS" / name; }
  test::TempDir dir;
  test::Explorer e;
};

TEST_F(ExtractTest, WritesEachCheckedEntrysExactBytes) {
  const std::vector<test::AfsEntry> entries = {
      {"empty.bin", {}},
      {"one.bin", test::Pattern(1, 1)},
      {"se\\a2047.bin", test::Pattern(2047, 2)},
      {"se\\bgm\\a2048.bin", test::Pattern(2048, 3)},
      {"a2049.bin", test::Pattern(2049, 4)},
      {"big.bin", test::Pattern(3 * 1024 * 1024 + 5, 5)},
  };
  Open(entries);
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  // The empty entry's row is named DUMMY_FILE, and so is its file.
  EXPECT_EQ(test::ReadFile(Out("DUMMY_FILE")), Bytes{});
  for (std::size_t i = 1; i < entries.size(); ++i) {
    std::string name = entries[i].name;
    std::replace(name.begin(), name.end(), '\\', '/');
    EXPECT_EQ(test::ReadFile(Out(name)), entries[i].data) << name;
  }
  EXPECT_EQ(e.ColumnTexts(kColStatus), std::vector<std::string>(entries.size(), "Extracted"));
  EXPECT_EQ(e.window.panes[0], "idle");
  EXPECT_EQ(e.window.panes[2], "Kavix Extracted");
  EXPECT_EQ(e.window.progress, 6);
  EXPECT_EQ(e.window.progressUpper, 6);
  // The worker told the window as it went, without waiting for it.
  EXPECT_GE(e.window.posts, 1);
}

TEST_F(ExtractTest, OnlyCheckedRowsInTheShownOrder) {
  Open({{"b.bin", test::Pattern(10, 1)},
        {"a.bin", test::Pattern(20, 2)},
        {"c.bin", test::Pattern(30, 3)}});
  e.dlg.OnListColumnClick(kColName);
  e.dlg.Table().SetChecked(0, false);  // a.bin
  e.Extract();
  EXPECT_EQ(test::Tree(dir / "@VOICE.AFS"), (std::set<std::string>{"b.bin", "c.bin"}));
  EXPECT_EQ(test::ReadFile(Out("c.bin")), test::Pattern(30, 3));
  EXPECT_EQ(e.ColumnTexts(kColStatus), (std::vector<std::string>{"", "Extracted", "Extracted"}));
  EXPECT_EQ(e.window.panes[0], "idle");
}

TEST_F(ExtractTest, NothingCheckedWarnsAndCreatesNothing) {
  Open({{"a.bin", test::Pattern(10, 1)}});
  e.dlg.OnUnselectAll();
  e.Extract();
  ASSERT_EQ(e.window.messages.size(), 1u);
  EXPECT_EQ(e.window.messages[0].text, "No files checked");
  EXPECT_EQ(e.window.messages[0].icon, MessageIcon::kExclamation);
  EXPECT_FALSE(fs::exists(dir / "@VOICE.AFS"));
  // The operation's text ends with it.
  EXPECT_EQ(e.window.panes[2], "");
}

// A second Extract over files the user edited asks first, naming how many differ and the first:
// Cancel writes nothing, Skip keeps the edits and writes the rest, Overwrite writes every file.
// Files equal to their entries and missing ones are no question; equal ones are not written
// again.
TEST_F(ExtractTest, ASecondExtractAsksBeforeOverwritingEdits) {
  const struct {
    OverwriteAnswer answer;
    bool editsKept;
    bool missingWritten;
    std::vector<std::string> statuses;
  } cases[] = {
      {OverwriteAnswer::kCancel, true, false, {"", "", "", ""}},
      {OverwriteAnswer::kSkip, true, true, {"", "", "Extracted", "Extracted"}},
      {OverwriteAnswer::kOverwrite, false, true, std::vector<std::string>(4, "Extracted")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    fs::remove_all(dir / "@VOICE.AFS");
    Open({{"se\\grown.bin", test::Pattern(100, 1)},
          {"same_size.bin", test::Pattern(200, 2)},
          {"equal.bin", test::Pattern(300, 3)},
          {"missing.bin", test::Pattern(400, 4)}});
    e.Extract();
    e.window.overwriteQuestions.clear();
    e.Extract();  // every file equal to its entry: no question
    EXPECT_TRUE(e.window.overwriteQuestions.empty());

    Bytes sameSize = test::Pattern(200, 2);
    sameSize[199] ^= 1;
    test::WriteFile(Out("se/grown.bin"), test::Pattern(150, 9));
    test::WriteFile(Out("same_size.bin"), sameSize);
    fs::remove(Out("missing.bin"));
    const auto equalTime = fs::last_write_time(Out("equal.bin"));
    e.Open((dir / "VOICE.AFS").string());  // the rows' Status empty again
    e.window.overwriteAnswer = c.answer;
    e.Extract();
    ASSERT_EQ(e.window.overwriteQuestions.size(), 1u);
    const std::string& question = e.window.overwriteQuestions[0];
    EXPECT_NE(
        question.find("2 files differ from their entries (the first: @VOICE.AFS/se/grown.bin)"),
        std::string::npos)
        << question;
    EXPECT_TRUE(e.window.messages.empty());
    EXPECT_EQ(test::ReadFile(Out("se/grown.bin")),
              c.editsKept ? test::Pattern(150, 9) : test::Pattern(100, 1));
    EXPECT_EQ(test::ReadFile(Out("same_size.bin")), c.editsKept ? sameSize : test::Pattern(200, 2));
    EXPECT_EQ(fs::exists(Out("missing.bin")), c.missingWritten);
    EXPECT_EQ(fs::last_write_time(Out("equal.bin")), equalTime);
    EXPECT_EQ(e.ColumnTexts(kColStatus), c.statuses);
    EXPECT_EQ(e.window.panes[2], c.answer == OverwriteAnswer::kCancel ? "" : "Kavix Extracted");
  }
}

// The status bar says what is true now: an operation's texts end with it, and an archive that
// opens shows none of the texts of the one before.
TEST_F(ExtractTest, StatusTextsEndWithTheirOperation) {
  Open({{"a.bin", test::Pattern(10, 1)}, {"b.bin", test::Pattern(20, 2)}});
  // A rebuild that fails for a missing file.
  e.Rebuild();
  ASSERT_EQ(e.window.messages.size(), 1u);
  EXPECT_EQ(e.window.panes[2], "");
  EXPECT_EQ(e.window.panes[0], "");
  // An extraction stopped by a file in the way of a folder leaves no "Extracting" behind.
  e.window.messages.clear();
  test::WriteFile(dir / "@VOICE.AFS", "in the way");
  e.Extract();
  ASSERT_EQ(e.window.messages.size(), 1u);
  EXPECT_EQ(e.window.panes[2], "");
  fs::remove(dir / "@VOICE.AFS");
  e.Extract();
  EXPECT_EQ(e.window.panes[0], "idle");
  EXPECT_EQ(e.window.panes[2], "Kavix Extracted");
  // Another archive opens with its own texts only.
  test::WriteFile(dir / "OTHER.AFS", test::MakeAfs({{"c.bin", test::Pattern(5, 3)}}));
  e.Open((dir / "OTHER.AFS").string());
  EXPECT_EQ(e.window.panes[0], "");
  EXPECT_EQ(e.window.panes[1], "1 Files");
  EXPECT_EQ(e.window.panes[2], "");
}

TEST_F(ExtractTest, HostileNamesStayInsideTheExtractionFolder) {
  const struct {
    const char* name;
    const char* written;
  } cases[] = {
      {"..\\..\\evil", "__/__/evil"},
      {"\\abs", "abs"},
      {"C:\\x", "C_/x"},
      {"a\\\\b", "a/b"},
      {"..", "__"},
  };
  // The archive lies two levels below a folder this test owns, so an escape of up to two ".."
  // parts would land inside it, where the test looks, and never among other tests' files.
  const fs::path home = dir / "outer" / "inner";
  fs::create_directories(home);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home / "@VOICE.AFS");
    test::WriteFile(home / "VOICE.AFS", test::MakeAfs({{c.name, test::Pattern(5, 1)}}));
    e.Open((home / "VOICE.AFS").string());
    e.Extract();
    EXPECT_TRUE(e.window.messages.empty());
    for (const auto& p : test::Tree(dir.path())) {
      const bool inside = p == "outer" || p == "outer/inner" ||
                          p.rfind("outer/inner/@VOICE.AFS", 0) == 0 ||
                          p.rfind("outer/inner/VOICE.AFS", 0) == 0;
      EXPECT_TRUE(inside) << p;
    }
    EXPECT_EQ(test::ReadFile(home / "@VOICE.AFS" / c.written), test::Pattern(5, 1));
    // The row keeps the name the archive gave it.
    EXPECT_EQ(e.dlg.Table().Text(0, kColName), c.name);
  }
}

TEST_F(ExtractTest, UnwritableTargetStopsWithEarlierFilesKept) {
  Open({{"first.bin", test::Pattern(5, 1)},
        {"dir\\inner.bin", test::Pattern(5, 3)},
        {"last.bin", test::Pattern(5, 4)}});
  // A file left in the folder, no entry's, stands where an entry needs a folder: the message
  // names it. (Entries of one archive never stand in each other's way.)
  fs::create_directory(dir / "@VOICE.AFS");
  test::WriteFile(Out("dir"), "left here");
  e.Extract();
  EXPECT_EQ(e.window.MessageTexts(),
            std::vector<std::string>{"Error Opening @VOICE.AFS/dir: Not a directory"});
  EXPECT_EQ(test::ReadFile(Out("first.bin")), test::Pattern(5, 1));
  EXPECT_FALSE(fs::exists(Out("last.bin")));
  EXPECT_EQ(e.ColumnTexts(kColStatus), (std::vector<std::string>{"Extracted", "", ""}));
}

TEST_F(ExtractTest, EntryPastTheEndWritesOnlyTheBytesTheArchiveHolds) {
  Bytes afs = test::MakeAfs({{"a.bin", test::Pattern(10, 1)}, {"b.bin", test::Pattern(10, 2)}});
  test::ByteWriter w;
  w.data() = afs;
  w.U32LE(12, 0xFFFFFFF0);                                    // a.bin claims almost 4 GiB
  w.U32LE(16, static_cast<std::uint32_t>(afs.size() + 100));  // b.bin starts past the end
  test::WriteFile(dir / "VOICE.AFS", w.data());
  e.Open((dir / "VOICE.AFS").string());
  e.Extract();
  EXPECT_EQ(fs::file_size(Out("a.bin")), afs.size() - 2048);
  EXPECT_EQ(fs::file_size(Out("b.bin")), 0u);
  ASSERT_EQ(e.window.messages.size(), 1u);
  EXPECT_EQ(e.window.messages[0].text,
            "2 entries reach past the end of VOICE.AFS; only the bytes it holds were written.");
}

TEST_F(ExtractTest, CommandsAreRefusedWhileAWorkerRuns) {
  Open({{"a.bin", test::Pattern(10, 1)}});
  e.dlg.OnExtract();  // its worker waits for the window's thread, which the test holds
  EXPECT_TRUE(e.dlg.WorkerRunning());
  EXPECT_FALSE(e.window.Enabled(cmd::kExtract));
  EXPECT_FALSE(e.window.Enabled(cmd::kOpen));
  e.dlg.OnExtract();
  e.dlg.OnRebuild();
  e.dlg.OnCloseArchive();
  EXPECT_EQ(e.window.messages.size(), 3u);
  e.window.WaitForWorkers();
  EXPECT_FALSE(e.dlg.WorkerRunning());
  EXPECT_TRUE(e.window.Enabled(cmd::kExtract));
  EXPECT_EQ(e.dlg.Table().Text(0, kColStatus), "Extracted");
  EXPECT_FALSE(fs::exists(dir / "NEW-VOICE.AFS"));
}

}  // namespace
}  // namespace kavix
