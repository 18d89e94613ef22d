// The output and folder machinery every writer shares: outputs replace their name only when
// complete, never write through a link, and folders inside the extraction folder are never
// reached through one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <set>

#include "core/output_file.h"
#include "support/fixtures.h"

namespace kavix {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& p : fs::directory_iterator(folder)) names.insert(p.path().filename().string());
  return names;
}

TEST(OutputFile, ReplacesItsNameOnlyWhenComplete) {
  test::TempDir dir;
  test::WriteFile(dir / "input", std::string_view("input"));
  test::WriteFile(dir / "elsewhere", std::string_view("elsewhere"));
  const std::vector<FileId> inputs = {*IdOf(dir / "input")};
  const struct {
    const char* what;
    void (*arrange)(const fs::path& out, const fs::path& dir);
  } cases[] = {
      {"no file yet", [](const fs::path&, const fs::path&) {}},
      {"an earlier output",
       [](const fs::path& out, const fs::path&) { test::WriteFile(out, std::string_view("old")); }},
      {"a symbolic link",
       [](const fs::path& out, const fs::path& d) { fs::create_symlink(d / "elsewhere", out); }},
      {"a hard link to another file",
       [](const fs::path& out, const fs::path& d) { fs::create_hard_link(d / "elsewhere", out); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = dir / "out";
    fs::remove(out);
    c.arrange(out, dir.path());
    const bool existed = fs::exists(fs::symlink_status(out));
    const auto namesBefore = Names(dir.path());
    {
      // Dropped before Commit, as an interrupted or failed operation drops it.
      OutputFile dropped = OutputFile::Create(out, inputs);
      ASSERT_TRUE(dropped.IsOpen());
      ASSERT_TRUE(dropped.file().Append("half"));
    }
    EXPECT_EQ(Names(dir.path()), namesBefore);
    EXPECT_EQ(fs::exists(fs::symlink_status(out)), existed);

    OutputFile done = OutputFile::Create(out, inputs);
    ASSERT_TRUE(done.file().Append("new"));
    ASSERT_TRUE(done.Commit());
    EXPECT_FALSE(fs::is_symlink(out));
    EXPECT_EQ(test::ReadText(out), "new");
    EXPECT_EQ(test::ReadText(dir / "elsewhere"), "elsewhere");
    EXPECT_EQ(test::ReadText(dir / "input"), "input");
  }
}

TEST(OutputFile, RefusesFoldersAndInputsCreatingNothing) {
  test::TempDir dir;
  test::WriteFile(dir / "input", std::string_view("input"));
  const std::vector<FileId> inputs = {*IdOf(dir / "input")};
  fs::create_directory(dir / "folder");
  fs::create_hard_link(dir / "input", dir / "same");
  const auto namesBefore = Names(dir.path());
  EXPECT_EQ(OutputFile::Create(dir / "folder", inputs).Error(), EISDIR);
  EXPECT_EQ(OutputFile::Create(dir / "same", inputs).Error(), kErrSameFile);
  EXPECT_EQ(OutputFile::Create(dir / "input", inputs).Error(), kErrSameFile);
  EXPECT_EQ(OutputFile::Create(dir / "none" / "out").Error(), ENOENT);

  // An input linked at the name while the output was written is still never replaced.
  OutputFile late = OutputFile::Create(dir / "late", inputs);
  ASSERT_TRUE(late.IsOpen());
  fs::create_hard_link(dir / "input", dir / "late");
  EXPECT_FALSE(late.Commit());
  EXPECT_EQ(late.Error(), kErrSameFile);
  fs::remove(dir / "late");
  EXPECT_EQ(Names(dir.path()), namesBefore);
  EXPECT_EQ(test::ReadText(dir / "input"), "input");
}

// A set's earlier outputs go before the first new one takes its name, inputs excepted; a set
// that fails or is dropped leaves none of its names.
TEST(OutputSet, ReplacesItsNamesAsOneSet) {
  test::TempDir dir;
  test::WriteFile(dir / "input", std::string_view("input"));
  const std::vector<FileId> inputs = {*IdOf(dir / "input")};
  const Folder folder = Folder::Open(dir.path());
  const auto plantEarlier = [&] {
    for (const char* name : {"NEW-a", "Reindex-a", "Moved-a"})
      test::WriteFile(dir / name, std::string_view("earlier"));
  };
  const auto names = [&](std::initializer_list<const char*> list) {
    std::set<std::string> set = {"input"};
    for (const char* name : list) set.insert(name);
    return set;
  };

  {  // Committed: the new outputs, and nothing of the earlier run under a name no output took.
    plantEarlier();
    OutputFile rebuilt = OutputFile::Create(folder, "NEW-a", inputs);
    OutputFile reindex = OutputFile::Create(folder, "Reindex-a", inputs);
    ASSERT_TRUE(rebuilt.file().Append("new") && reindex.file().Append("new"));
    OutputSet set(inputs);
    set.Add(folder, "NEW-a", &rebuilt);
    set.Add(folder, "Reindex-a", &reindex);
    set.Add(folder, "Moved-a", nullptr);
    ASSERT_TRUE(set.Commit());
    EXPECT_EQ(Names(dir.path()), names({"NEW-a", "Reindex-a"}));
    EXPECT_EQ(test::ReadText(dir / "NEW-a"), "new");
  }
  {  // Dropped before Commit, as a rebuild that ends with an error drops it.
    plantEarlier();
    OutputFile rebuilt = OutputFile::Create(folder, "NEW-a", inputs);
    OutputSet set(inputs);
    set.Add(folder, "NEW-a", &rebuilt);
    set.Add(folder, "Moved-a", nullptr);
  }
  EXPECT_EQ(Names(dir.path()), names({"Reindex-a"}));
  {  // The second output cannot take its name (an input stands there): the first goes too, and
     // the input stays.
    plantEarlier();
    OutputFile rebuilt = OutputFile::Create(folder, "NEW-a", inputs);
    OutputFile reindex = OutputFile::Create(folder, "Reindex-a", inputs);
    fs::remove(dir / "Reindex-a");
    fs::create_hard_link(dir / "input", dir / "Reindex-a");
    OutputSet set(inputs);
    set.Add(folder, "NEW-a", &rebuilt);
    set.Add(folder, "Reindex-a", &reindex);
    EXPECT_FALSE(set.Commit());
    EXPECT_EQ(set.FailedName(), "Reindex-a");
    EXPECT_EQ(set.Error(), kErrSameFile);
    EXPECT_EQ(Names(dir.path()), names({"Reindex-a", "Moved-a"}));
    EXPECT_EQ(test::ReadText(dir / "Reindex-a"), "input");
  }
}

// A named temporary file goes when the program is ended by a signal, which then ends it as it
// would have; a file no longer registered stays.
TEST(TemporaryFiles, GoOnSignals) {
  test::TempDir dir;
  test::WriteFile(dir / ".live.kavix-1", std::string_view("x"));
  test::WriteFile(dir / ".renamed.kavix-2", std::string_view("x"));
  const Folder folder = Folder::Open(dir.path());
  int live = RegisterTemporaryFile(folder.fd(), ".live.kavix-1");
  int renamed = RegisterTemporaryFile(folder.fd(), ".renamed.kavix-2");
  ASSERT_GE(live, 0);
  ASSERT_GE(renamed, 0);
  ForgetTemporaryFile(renamed);
  for (const int sig : {SIGTERM, SIGINT}) {
    EXPECT_EXIT(
        {
          RemoveTemporaryFilesOnSignals();
          ::raise(sig);
        },
        ::testing::KilledBySignal(sig), "");
  }
  ForgetTemporaryFile(live);
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{".renamed.kavix-2"});
}

TEST(Folder, NeverFollowsLinksAndReadsOnlyRegularFiles) {
  test::TempDir dir;
  fs::create_directories(dir / "root" / "real");
  fs::create_directories(dir / "outside");
  test::WriteFile(dir / "outside" / "file", std::string_view("x"));
  test::WriteFile(dir / "root" / "real" / "file", std::string_view("x"));
  fs::create_directory_symlink(dir / "outside", dir / "root" / "linked");
  fs::create_symlink(dir / "outside" / "file", dir / "root" / "real" / "link");
  ASSERT_EQ(::mkfifo((dir / "root" / "real" / "fifo").c_str(), 0666), 0);

  const Folder root = Folder::Open(dir / "root");
  ASSERT_TRUE(root.IsOpen());
  EXPECT_EQ(root.Child("linked", true).Error(), kErrSymbolicLink);
  EXPECT_EQ(root.Child("missing", false).Error(), ENOENT);
  EXPECT_TRUE(root.Child("made", true).IsOpen());
  const Folder real = root.Child("real", false);
  EXPECT_TRUE(real.OpenInput("file").IsOpen());
  EXPECT_EQ(real.OpenInput("link").Error(), kErrSymbolicLink);
  EXPECT_EQ(real.OpenInput("fifo").Error(), kErrNotRegularFile);  // and it did not block
  EXPECT_EQ(root.OpenInput("real").Error(), kErrNotRegularFile);

  const EntryPlace through = FindEntryPlace(root, "linked\\deeper\\file", true);
  EXPECT_EQ(through.error, kErrSymbolicLink);
  EXPECT_EQ(through.failedPart, "linked");
  EXPECT_EQ(Names(dir / "outside"), std::set<std::string>{"file"});
  const EntryPlace made = FindEntryPlace(root, "..\\new\\file.bin", true);
  EXPECT_EQ(made.error, 0);
  EXPECT_EQ(made.leaf, "file.bin");
  EXPECT_TRUE(fs::is_directory(dir / "root" / "__" / "new"));
}

}  // namespace
}  // namespace kavix
