// `kavix` as a hostile or careless user drives it: links at every output, special files as
// inputs, names that try to forge log lines, files too large for the layout's table, and empty
// options. Each case checks the archive's bytes and everything outside its folder afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>

#include "support/fixtures.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

struct Result {
  int status;
  std::string err;
};

// Every path below `root` with its content (folders and links by what they are).
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& p : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(p.path(), root).string();
    if (p.is_symlink())
      tree[rel] = "link to " + fs::read_symlink(p.path()).string();
    else if (p.is_directory())
      tree[rel] = "folder";
    else if (p.is_regular_file())
      tree[rel] = test::ReadText(p.path());
    else
      tree[rel] = "special";
  }
  return tree;
}

// The archive lives in work/; outside/ holds a file and a folder that links may point at.
class HostileUseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(work);
    fs::create_directories(outside / "folder");
    test::WriteFile(outside / "victim", std::string_view("victim"));
    archive =
        test::MakeAfs({{"g.bin", test::Pattern(3000, 1)}, {"sub\\h.bin", test::Pattern(100, 2)}});
    test::WriteFile(work / "A.AFS", archive);
    before = Snapshot(outside);
  }
  // Runs kavix in work/ with `args`; the command ends within 20 seconds whatever it meets.
  Result Kavix(const std::string& args) {
    const auto errPath = dir / "stderr.txt";
    Result r;
    r.status = test::RunCommand("cd " + test::Quote(work.string()) + " && timeout 20 " +
                                KAVIX_BINARY + " " + args + " 2>" + test::Quote(errPath.string()));
    r.err = test::ReadText(errPath);
    return r;
  }
  void ExpectUnharmed() {
    EXPECT_EQ(test::ReadFile(work / "A.AFS"), archive);
    EXPECT_EQ(Snapshot(outside), before);
  }

  test::TempDir dir;
  const fs::path work = dir / "work";
  const fs::path outside = dir / "outside";
  Bytes archive;
  std::map<std::string, std::string> before;
};

// A rebuild that fails once it has begun writing (here the shell's file-size limit stops NEW- in
// the first file's data) says why and leaves no output of its set: no temporary file, and no
// earlier run's output that would no longer match the others.
TEST_F(HostileUseTest, FailedRebuildLeavesNoOutputOfItsSet) {
  ASSERT_EQ(Kavix("extract A.AFS").status, 0);
  for (const char* name : {"NEW-A.AFS", "Reindex-A.AFS.txt", "Moved-A.AFS.txt"})
    test::WriteFile(work / name, std::string_view("earlier"));
  const auto errPath = dir / "stderr.txt";
  const int status =
      test::RunCommand("cd " + test::Quote(work.string()) + " && timeout 20 bash -c " +
                       test::Quote("trap '' XFSZ; ulimit -f 4; exec " + std::string(KAVIX_BINARY) +
                                   " rebuild A.AFS") +
                       " 2>" + test::Quote(errPath.string()));
  EXPECT_EQ(status, 1);
  EXPECT_NE(test::ReadText(errPath).find("Error writing NEW-A.AFS: "), std::string::npos)
      << test::ReadText(errPath);
  std::set<std::string> names;
  for (const auto& p : fs::directory_iterator(work)) names.insert(p.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"@A.AFS", "A.AFS", "A.AFS.log"}));
  ExpectUnharmed();
}

// A link at an output's name is replaced by the output, never written through; a hard link to
// the archive itself is refused.
TEST_F(HostileUseTest, LinksAtOutputsAreReplacedNeverFollowed) {
  ASSERT_EQ(Kavix("extract A.AFS").status, 0);
  const struct {
    const char* output;
    const char* command;
  } cases[] = {
      {"A.AFS.log", "list A.AFS"},
      {"@A.AFS/g.bin", "extract A.AFS"},
      {"NEW-A.AFS", "rebuild A.AFS"},
      {"Reindex-A.AFS.txt", "rebuild A.AFS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const fs::path at = work / c.output;
    fs::remove(at);
    fs::create_symlink(outside / "victim", at);
    const Result replaced = Kavix(c.command);
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_FALSE(fs::is_symlink(at));
    EXPECT_TRUE(fs::is_regular_file(at));
    ExpectUnharmed();

    fs::remove(at);
    fs::create_hard_link(work / "A.AFS", at);
    const Result refused = Kavix(c.command);
    // Without its IndexLog a listing still stands: the refusal is a warning there.
    EXPECT_EQ(refused.status, c.output == std::string("A.AFS.log") ? 0 : 1);
    EXPECT_NE(refused.err.find(": it is the open archive or its table file"), std::string::npos)
        << refused.err;
    ExpectUnharmed();
    fs::remove(at);
    ASSERT_EQ(Kavix("extract A.AFS").status, 0);
  }
}

// Inside the extraction folder no link is followed: a linked "@A.AFS" or sub-folder is refused
// with a message naming it.
TEST_F(HostileUseTest, LinkedExtractionFoldersAreRefused) {
  const struct {
    const char* link;
    std::string message;
  } cases[] = {
      {"@A.AFS", "Error Opening @A.AFS: it is a symbolic link, which is not followed\n"},
      {"@A.AFS/sub", "Error Opening @A.AFS/sub: it is a symbolic link, which is not followed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    fs::remove_all(work / "@A.AFS");
    fs::create_directories((work / c.link).parent_path());
    fs::create_directory_symlink(outside / "folder", work / c.link);
    for (const char* command : {"extract A.AFS", "rebuild A.AFS"}) {
      const Result r = Kavix(command);
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(c.message), std::string::npos) << command << ": " << r.err;
      ExpectUnharmed();
    }
    EXPECT_FALSE(fs::exists(work / "NEW-A.AFS"));
  }
}

// Inputs must be regular files and opening them never waits; every failure is named once, with
// its reason, creates nothing and exits 1 (2 for a usage error).
TEST_F(HostileUseTest, SpecialAndMissingInputsAreNamedOnceAndCreateNothing) {
  ASSERT_EQ(::mkfifo((work / "FIFO.AFS").c_str(), 0666), 0);
  fs::create_directory(work / "DIR.AFS");
  test::WriteFile(work / "DVDIMAGE.DAT", test::Pattern(8192, 7));
  const struct {
    std::string args;
    int status;
    std::string err;
  } cases[] = {
      {"list FIFO.AFS", 1, "Error Opening FIFO.AFS: not a regular file\n"},
      {"extract FIFO.AFS", 1, "Error Opening FIFO.AFS: not a regular file\n"},
      {"rebuild DIR.AFS", 1, "Error Opening DIR.AFS: not a regular file\n"},
      {"extract missing.AFS", 1, "Error Opening missing.AFS: No such file or directory\n"},
      {"relink missing.AFS --master 1 --rows 1", 1,
       "Error Opening missing.AFS: No such file or directory\n"},
      {"rebuild DVDIMAGE.DAT --table DVDIMAGE.DAT", 1,
       "DVDIMAGE.DAT is the archive itself, not its table file.\n"},
      {"relink DVDIMAGE.DAT --table ./DVDIMAGE.DAT --master 1 --rows 2", 1,
       "DVDIMAGE.DAT is the archive itself, not its table file.\n"},
      {"list ''", 2, "kavix: ARCHIVE names no file\n"},
      {"relink A.AFS --master 1 --rows ''", 2, "kavix: --rows takes a list such as 1,3,5-9: ''\n"},
      {"extract A.AFS --rows ''", 2, "kavix: --rows takes a list such as 1,3,5-9: ''\n"},
  };
  const auto workBefore = Snapshot(work);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Kavix(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Snapshot(work), workBefore);
    ExpectUnharmed();
  }
}

// A master whose data lies past the end of the archive points no record anywhere: relink names
// it, writes nothing and exits 1.
TEST_F(HostileUseTest, RelinkRefusesAMasterPastTheEnd) {
  test::ByteWriter w;
  w.data() = archive;
  w.U32LE(16, 0x7FFF0000);  // the second entry's start
  test::WriteFile(work / "A.AFS", w.data());
  archive = w.data();
  const Result r = Kavix("relink A.AFS --master 2 --rows 1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "The master sub\\h.bin (Start 7FFF0000, Size 00000064) does not lie wholly inside "
            "A.AFS. Nothing was relinked; select a master inside the file.\n");
  ExpectUnharmed();
}

// A name can neither add a line to a log nor reach the terminal as a control sequence; the
// table rewrite writes only the records of what was appended.
TEST_F(HostileUseTest, NamesCannotForgeLogLinesOrMessages) {
  const Bytes forged = test::MakeAfs({{"x\n00000000|00000010|00000000|y", test::Pattern(40, 3)},
                                      {"bell\a\x1b[2J.bin", test::Pattern(50, 4)}});
  test::WriteFile(work / "F.AFS", forged);
  ASSERT_EQ(Kavix("extract F.AFS").status, 0);
  EXPECT_EQ(test::ReadText(work / "F.AFS.log"),
            "00000800|00000028|00000008|x?00000000|00000010|00000000|y\n"
            "00001000|00000032|00000010|bell??[2J.bin\n");
  const Result rebuilt = Kavix("rebuild F.AFS");
  EXPECT_EQ(rebuilt.status, 0) << rebuilt.err;
  const Bytes out = test::ReadFile(work / "NEW-F.AFS");
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), Bytes(forged.begin(), forged.begin() + 8));
  EXPECT_EQ(out, forged);
  EXPECT_EQ(test::ReadText(work / "Reindex-F.AFS.txt"),
            "00000800|00000028|00000008|x?00000000|00000010|00000000|y\n"
            "00001000|00000032|00000010|bell??[2J.bin\n");

  fs::remove(work / "@F.AFS" / "bell\a\x1b[2J.bin");
  const Result missing = Kavix("rebuild F.AFS");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "Error Opening bell??[2J.bin in @F.AFS folder,make sure file exists.Extract files "
            "again if error persists\n");
  EXPECT_EQ(test::ReadFile(work / "F.AFS"), forged);
}

// Files a 32-bit table cannot address are refused before anything is written; the sparse files
// take no room on the disk.
TEST_F(HostileUseTest, DataPastWhatTheTableAddressesIsRefused) {
  ASSERT_EQ(Kavix("extract A.AFS").status, 0);
  const struct {
    const char* what;
    std::uint64_t g, h;
    std::string err;
  } cases[] = {
      {"one file past 4 GiB", (std::uint64_t{4} << 30) + 16, 100,
       "g.bin is larger than AFS can address\n"},
      {"the data together past 4 GiB", std::uint64_t{3} << 30, std::uint64_t{1} << 30,
       "NEW-A.AFS would pass 4 GiB, which its table cannot address\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::resize_file(work / "@A.AFS/g.bin", c.g);
    fs::resize_file(work / "@A.AFS/sub/h.bin", c.h);
    const Result r = Kavix("rebuild A.AFS");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::exists(work / "NEW-A.AFS"));
    EXPECT_FALSE(fs::exists(work / "Reindex-A.AFS.txt"));
    ExpectUnharmed();
  }
}

}  // namespace
}  // namespace kavix
