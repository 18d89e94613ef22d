// kavix extract --to FOLDER: the rows named go under their paths into FOLDER, in place of
// @<archive>, and nothing is written outside it.
#include <gtest/gtest.h>

#include <set>

#include "kavix_run.h"
#include "support/fixtures.h"

namespace kavix {
namespace {

namespace fs = std::filesystem;
using Result = test::KavixResult;

class ExtractToCliTest : public ::testing::Test {
 protected:
  Result Kavix(const std::string& args) { return test::RunKavix(dir.path(), args); }
  test::TempDir dir;
};

// --rows names rows in the order --sort shows them; relative folders resolve against the
// current directory and are made with their parents; no @VOICE.AFS appears.
TEST_F(ExtractToCliTest, WritesTheRowsNamedIntoTheFolder) {
  test::WriteFile(dir / "VOICE.AFS", test::MakeAfs({{"se\\b.adx", test::Pattern(2049, 1)},
                                                    {"c.adx", test::Pattern(10, 2)},
                                                    {"a.adx", test::Pattern(300, 3)}}));
  // Sorted by File Name: a.adx, c.adx, se\b.adx.
  const Result r = Kavix("extract VOICE.AFS --sort 1 --rows 1,3 --to out/mods");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::Tree(dir / "out" / "mods"), (std::set<std::string>{"a.adx", "se", "se/b.adx"}));
  EXPECT_EQ(test::ReadFile(dir / "out" / "mods" / "a.adx"), test::Pattern(300, 3));
  EXPECT_EQ(test::ReadFile(dir / "out" / "mods" / "se" / "b.adx"), test::Pattern(2049, 1));
  EXPECT_FALSE(fs::exists(dir / "@VOICE.AFS"));
  // Besides FOLDER, only what opening writes: the archive's IndexLog beside it.
  EXPECT_TRUE(fs::exists(dir / "VOICE.AFS.log"));
  EXPECT_FALSE(fs::exists(dir / "out" / "mods" / "VOICE.AFS.log"));
}

// Names that climb out or start at a root land inside FOLDER, whether FOLDER is given
// relative or absolute. FOLDER lies two levels below the test's folder, so an escape shows.
TEST_F(ExtractToCliTest, HostileNamesStayInsideTheFolder) {
  test::WriteFile(dir / "EVIL.AFS", test::MakeAfs({{"..\\..\\escaped", test::Pattern(5, 1)},
                                                   {"/tmp/rooted", test::Pattern(6, 2)},
                                                   {"C:\\drive", test::Pattern(7, 3)}}));
  for (const std::string& folder : {std::string("a/b"), (dir / "c" / "d").string()}) {
    SCOPED_TRACE(folder);
    const Result r = Kavix("extract EVIL.AFS --to " + test::Quote(folder));
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path to = fs::path(folder).is_absolute() ? fs::path(folder) : dir / folder;
    EXPECT_EQ(test::Tree(to), (std::set<std::string>{"__", "__/__", "__/__/escaped", "tmp",
                                                     "tmp/rooted", "C_", "C_/drive"}));
    EXPECT_EQ(test::ReadFile(to / "tmp" / "rooted"), test::Pattern(6, 2));
  }
  for (const auto& p : test::Tree(dir.path()))
    EXPECT_TRUE(p == "EVIL.AFS" || p == "EVIL.AFS.log" || p == "stderr.txt" || p == "a" ||
                p == "c" || p.rfind("a/b", 0) == 0 || p.rfind("c/d", 0) == 0)
        << p;
}

// A file of FOLDER that differs from its entry is refused, overwritten or kept, as in
// @<archive>; one equal to its entry is no question.
TEST_F(ExtractToCliTest, EditsInTheFolderAreRefusedUnlessAsked) {
  test::WriteFile(dir / "VOICE.AFS", test::MakeAfs({{"a.adx", test::Pattern(10, 1)},
                                                    {"b.adx", test::Pattern(20, 2)}}));
  const fs::path to = dir / "out";
  fs::create_directory(to);
  test::WriteFile(to / "a.adx", "edited");
  test::WriteFile(to / "b.adx", test::Pattern(20, 2));
  const struct {
    const char* option;
    int status;
    bool editKept;
  } cases[] = {{"", 1, true}, {" --skip-existing", 0, true}, {" --overwrite", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const Result r = Kavix(std::string("extract VOICE.AFS --to out") + c.option);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(test::ReadText(to / "a.adx") == "edited", c.editKept);
    EXPECT_EQ(test::ReadFile(to / "b.adx"), test::Pattern(20, 2));
  }
}

// A FOLDER that cannot be made is a failure that says so, not a quiet success.
TEST_F(ExtractToCliTest, AFolderThatCannotBeMadeFails) {
  test::WriteFile(dir / "VOICE.AFS", test::MakeAfs({{"a.adx", test::Pattern(10, 1)}}));
  test::WriteFile(dir / "taken", "a file");
  const Result r = Kavix("extract VOICE.AFS --to taken/out");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error Opening taken/out: Not a directory\n");
  EXPECT_EQ(test::ReadText(dir / "taken"), "a file");
}

TEST_F(ExtractToCliTest, UsageErrors) {
  test::WriteFile(dir / "VOICE.AFS", test::MakeAfs({{"a.adx", test::Pattern(10, 1)}}));
  const Result empty = Kavix("extract VOICE.AFS --to ''");
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.err, "kavix: --to names no folder\n");
  EXPECT_EQ(Kavix("extract VOICE.AFS --rows 1 --stdout --to out").status, 2);
  EXPECT_EQ(test::Tree(dir.path()), (std::set<std::string>{"VOICE.AFS", "stderr.txt"}));
}

}  // namespace
}  // namespace kavix
