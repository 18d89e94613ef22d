// The output and folder machinery every writer shares: outputs replace their name only when
// complete, never write through a link, and folders inside the extraction folder are never
// reached through one.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
