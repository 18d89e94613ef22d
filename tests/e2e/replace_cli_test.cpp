// `kavix replace`: entries of a disc image and of archives inside it take new bytes in one
// command, every other file keeps its sector, and every view of the image (ISO 9660, Joliet,
// UDF) reads the new data; `--from` and `--dry-run`; `list` and `extract --inside`.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "core/file_io.h"
#include "kavix_run.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    voice = test::MakeAfs({{"a.adx", test::Pattern(3000, 1)},
                           {"TITLE.ADX", test::Pattern(5000, 2)},
                           {"c.adx", test::Pattern(700, 3)}});
    pack = test::MakeBig({{"x.dat", test::Pattern(6000, 4)}, {"y.dat", test::Pattern(3000, 5)}});
    ASSERT_TRUE(test::MakeIsoImage(dir / "GAME.ISO",
                                   {{"DATA/VOICE.AFS", voice},
                                    {"DATA/PACK.BIG", pack},
                                    {"README.TXT", test::Pattern(500, 6)},
                                    {"MOVIE/OPENING.SFD", test::Pattern(10000, 7)}},
                                   "-J -udf"));
    original = test::ReadFile(dir / "GAME.ISO");
  }

  test::KavixResult Kavix(const std::string& args) { return test::RunKavix(dir.path(), args); }

  // Each file's path and start, as `list --json` shows them.
  std::map<std::string, std::uint64_t> Starts(const std::string& args) {
    const auto r = Kavix("list --json " + args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::uint64_t> starts;
    for (const auto& row : nlohmann::json::parse(r.out))
      starts[row.at("path").get<std::string>()] = row.at("start").get<std::uint64_t>();
    return starts;
  }

  // Each file's extent in the image's Joliet tree, by its name.
  std::map<std::string, std::string> JolietExtents(const std::string& image) {
    std::string out;
    EXPECT_EQ(test::RunCommand("isoinfo -J -l -i " + test::Quote((dir / image).string()), &out), 0);
    std::map<std::string, std::string> extents;
    const std::regex line(R"(\[\s*(\d+) \d+\]\s+(\S+)\s*$)");
    std::istringstream in(out);
    for (std::string text; std::getline(in, text);)
      if (std::smatch m; std::regex_search(text, m, line) && m[2] != "." && m[2] != "..")
        extents[m[2]] = m[1];
    return extents;
  }

  // The file at `path` of the rebuilt image by each of its trees: ISO 9660, Joliet and UDF (7z
  // reads a UDF bridge image through its UDF tree).
  void ExpectEveryViewHolds(const std::string& path, const Bytes& expected) {
    const std::string image = test::Quote((dir / "NEW-GAME.ISO").string());
    const std::string out = (dir / "view").string();
    ASSERT_EQ(test::RunCommand("isoinfo -i " + image + " -x '/" + path + ";1' > " + out), 0);
    EXPECT_EQ(test::ReadFile(out), expected) << "ISO 9660 tree, " << path;
    ASSERT_EQ(test::RunCommand("isoinfo -J -i " + image + " -x '/" + path + "' > " + out), 0);
    EXPECT_EQ(test::ReadFile(out), expected) << "Joliet tree, " << path;
    fs::remove_all(dir / "7z");
    ASSERT_EQ(test::RunCommand("7z x -y -o" + test::Quote((dir / "7z").string()) + " " + image +
                               " " + path + " > /dev/null"),
              0);
    EXPECT_EQ(test::ReadFile(dir / "7z" / path), expected) << "UDF tree, " << path;
  }

  test::TempDir dir;
  Bytes voice, pack, original;
};

// One file inside the AFS grows past its room, one inside the BIG shrinks: the AFS entry moves in
// the AFS and the AFS in the image; the BIG keeps its place. Every tree follows, every other file
// keeps its sector, both levels verify, and the input is untouched.
TEST_F(ReplaceTest, GrownAndShrunkEntriesOfInnerArchivesInOneCommand) {
  const Bytes title = test::Pattern(9000, 8), y = test::Pattern(100, 9);
  test::WriteFile(dir / "title.adx", title);
  test::WriteFile(dir / "y.dat", y);
  auto before = Starts("GAME.ISO");
  const auto r =
      Kavix("replace GAME.ISO DATA/VOICE.AFS/TITLE.ADX title.adx DATA/PACK.BIG/y.dat y.dat --json");
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::string> actions;
  for (const auto& e : nlohmann::json::parse(r.out))
    actions[e.at("path").get<std::string>()] = e.at("action").get<std::string>();
  EXPECT_EQ(actions, (std::map<std::string, std::string>{{"DATA/VOICE.AFS/TITLE.ADX", "moved"},
                                                         {"DATA/VOICE.AFS", "moved"},
                                                         {"DATA/PACK.BIG/y.dat", "kept"},
                                                         {"DATA/PACK.BIG", "kept"}}));
  EXPECT_EQ(test::ReadFile(dir / "GAME.ISO"), original);

  // Every file but the grown archive lies where it lay, in the primary tree and in Joliet's.
  auto after = Starts("NEW-GAME.ISO");
  EXPECT_NE(after["DATA/VOICE.AFS"], before["DATA/VOICE.AFS"]);
  after.erase("DATA/VOICE.AFS");
  auto unchanged = before;
  unchanged.erase("DATA/VOICE.AFS");
  EXPECT_EQ(after, unchanged);
  auto joliet = JolietExtents("NEW-GAME.ISO"), jolietBefore = JolietExtents("GAME.ISO");
  ASSERT_EQ(joliet.size(), 6u);  // four files, two folders
  EXPECT_NE(joliet["VOICE.AFS"], jolietBefore["VOICE.AFS"]);
  joliet.erase("VOICE.AFS");
  jolietBefore.erase("VOICE.AFS");
  EXPECT_EQ(joliet, jolietBefore);
  EXPECT_NE(test::ReadText(dir / "Moved-GAME.ISO.txt").find("|DATA\\VOICE.AFS"), std::string::npos);
  EXPECT_NE(test::ReadText(dir / "Moved-VOICE.AFS.txt").find("|TITLE.ADX"), std::string::npos);
  EXPECT_EQ(test::ReadText(dir / "Moved-PACK.BIG.txt"), "");

  // The inner archives as every view reads them.
  const std::string rebuilt = test::Quote((dir / "NEW-GAME.ISO").string());
  for (const char* inner : {"VOICE.AFS", "PACK.BIG"})
    ASSERT_EQ(test::RunCommand("isoinfo -i " + rebuilt + " -x '/DATA/" + inner + ";1' > " +
                               test::Quote((dir / ("NEW-" + std::string(inner))).string())),
              0);
  ExpectEveryViewHolds("DATA/VOICE.AFS", test::ReadFile(dir / "NEW-VOICE.AFS"));
  ExpectEveryViewHolds("DATA/PACK.BIG", test::ReadFile(dir / "NEW-PACK.BIG"));
  EXPECT_EQ(Kavix("extract NEW-VOICE.AFS --rows 2 --stdout").out,
            std::string(title.begin(), title.end()));
  EXPECT_EQ(Kavix("extract NEW-PACK.BIG --rows 2 --stdout").out, std::string(y.begin(), y.end()));

  // Inner level: the rebuilt archives verify against their original entries with the new file.
  test::WriteFile(dir / "VOICE.AFS", voice);
  test::WriteFile(dir / "PACK.BIG", pack);
  ASSERT_EQ(Kavix("extract GAME.ISO --inside DATA/VOICE.AFS").status, 0);
  ASSERT_EQ(Kavix("extract GAME.ISO --inside DATA/PACK.BIG").status, 0);
  test::WriteFile(dir / "@VOICE.AFS/TITLE.ADX", title);
  test::WriteFile(dir / "@PACK.BIG/y.dat", y);
  for (const char* inner : {"VOICE.AFS", "PACK.BIG"}) {
    const auto verified = Kavix(std::string("verify ") + inner);
    EXPECT_EQ(verified.status, 0) << inner << "\n" << verified.out << verified.err;
  }
  // Outer level: the image verifies against its files with the two rebuilt archives.
  ASSERT_EQ(Kavix("extract GAME.ISO").status, 0);
  fs::copy_file(dir / "NEW-VOICE.AFS", dir / "@GAME.ISO/DATA/VOICE.AFS",
                fs::copy_options::overwrite_existing);
  fs::copy_file(dir / "NEW-PACK.BIG", dir / "@GAME.ISO/DATA/PACK.BIG",
                fs::copy_options::overwrite_existing);
  const auto verified = Kavix("verify GAME.ISO");
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  EXPECT_NE(verified.out.find("4 entries match, 0 differ, 0 missing"), std::string::npos)
      << verified.out;
}

// Every file of a mod folder replaces the entry its path names, at two depths, in one pass; a dry
// run first says the same and writes nothing.
TEST_F(ReplaceTest, FromFolderAtTwoDepthsAfterADryRun) {
  const std::map<std::string, Bytes> mod = {{"README.TXT", test::Pattern(400, 10)},
                                            {"MOVIE/OPENING.SFD", test::Pattern(12000, 11)},
                                            {"DATA/VOICE.AFS/a.adx", test::Pattern(2000, 12)},
                                            {"DATA/VOICE.AFS/c.adx", test::Pattern(1500, 13)},
                                            {"DATA/PACK.BIG/x.dat", test::Pattern(6100, 14)}};
  for (const auto& [path, data] : mod) {
    fs::create_directories((dir / "mod" / path).parent_path());
    test::WriteFile(dir / "mod" / path, data);
  }
  const auto dry = Kavix("replace GAME.ISO --from mod --dry-run");
  ASSERT_EQ(dry.status, 0) << dry.err;
  // A dry run writes nothing, not even the index of the image it lists.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"GAME.ISO", "mod", "stderr.txt"}));
  const auto real = Kavix("replace GAME.ISO --from mod");
  ASSERT_EQ(real.status, 0) << real.err;
  // The plan and the deed name the same entries and starts.
  std::string planned = dry.out;
  planned.erase(planned.find("Dry run: nothing was written.\n"));
  for (const std::string word : {"would keep ", "would move "})
    for (std::size_t at; (at = planned.find(word)) != std::string::npos;)
      planned.replace(at, word.size(), word == "would keep " ? "kept " : "moved ");
  EXPECT_EQ(planned, real.out);
  EXPECT_NE(real.out.find("moved "), std::string::npos) << real.out;  // OPENING.SFD grew
  EXPECT_NE(real.out.find("kept "), std::string::npos) << real.out;
  // Nothing of the dry run was left: only the real run's outputs stand beside the image.
  names.clear();
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names,
            (std::set<std::string>{"GAME.ISO", "GAME.ISO.log", "mod", "stderr.txt", "NEW-GAME.ISO",
                                   "Reindex-GAME.ISO.txt", "Moved-GAME.ISO.txt",
                                   "Moved-VOICE.AFS.txt", "Moved-PACK.BIG.txt"}));
  for (const auto& [path, data] : mod) {
    const auto slash =
        path.find(".AFS/") != std::string::npos || path.find(".BIG/") != std::string::npos
            ? path.rfind('/')
            : std::string::npos;
    const std::string entry = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string inside =
        slash == std::string::npos ? "" : " --inside " + path.substr(0, slash);
    // Rows by their path: `#N` is the row N of the archive.
    const auto listed = Kavix("list --json NEW-GAME.ISO" + inside);
    int row = 0;
    for (const auto& item : nlohmann::json::parse(listed.out)) {
      ++row;
      if (item.at("path") == entry) break;
    }
    EXPECT_EQ(
        Kavix("extract NEW-GAME.ISO" + inside + " --stdout --rows " + std::to_string(row)).out,
        std::string(data.begin(), data.end()))
        << path;
  }
}

// What replace refuses, with nothing written: a name that is no entry, a path through a file that
// is no archive, an odd list, a file named twice, a mod file naming nothing or a linked folder of
// the mod, a file to read that is one of the outputs (by its name, or a link to it).
TEST_F(ReplaceTest, RefusalsWriteNothing) {
  test::WriteFile(dir / "new.bin", test::Pattern(10, 1));
  fs::create_directories(dir / "mod/DATA");
  test::WriteFile(dir / "mod/DATA/NOTHERE.BIN", test::Pattern(10, 2));
  fs::create_directories(dir / "linked/DATA/VOICE.AFS");
  test::WriteFile(dir / "linked/DATA/VOICE.AFS/a.adx", test::Pattern(10, 3));
  fs::create_directories(dir / "decoy/VOICE.AFS");
  test::WriteFile(dir / "decoy/VOICE.AFS/c.adx", test::Pattern(10, 4));
  fs::create_directory_symlink(dir / "decoy", dir / "linked/MOVIE");
  fs::copy_file(dir / "GAME.ISO", dir / "NEW-GAME.ISO");
  fs::create_hard_link(dir / "NEW-GAME.ISO", dir / "hard.bin");
  test::WriteFile(dir / "Reindex-GAME.ISO.txt", std::string_view("stale"));
  test::WriteFile(dir / "Moved-VOICE.AFS.txt", std::string_view("stale"));
  struct Case {
    const char* args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"DATA/NONE.AFS new.bin", 1, "DATA/NONE.AFS names no entry of GAME.ISO"},
      {"DATA/VOICE.AFS/none.adx new.bin", 1, "DATA/VOICE.AFS/none.adx names no entry of VOICE.AFS"},
      {"README.TXT/a new.bin", 1, "README.TXT is no archive of a layout Kavix reads"},
      {"DATA/VOICE.AFS/a.adx new.bin DATA/VOICE.AFS/#1 new.bin", 1, "is replaced twice"},
      {"DATA/VOICE.AFS new.bin DATA/VOICE.AFS/a.adx new.bin", 1, "replaced as a whole as well"},
      {"--from mod", 1, "DATA/NOTHERE.BIN names no entry of GAME.ISO"},
      {"--from linked", 1,
       "linked/MOVIE is a symbolic link to a folder, which is not followed: its files replace no "
       "entry.\n"},
      {"README.TXT NEW-GAME.ISO", 1,
       "NEW-GAME.ISO is an output of this command and cannot replace README.TXT.\n"},
      {"README.TXT hard.bin", 1,
       "hard.bin is NEW-GAME.ISO, an output of this command, and cannot replace README.TXT.\n"},
      {"README.TXT Reindex-GAME.ISO.txt --dry-run", 1,
       "Reindex-GAME.ISO.txt is an output of this command and cannot replace README.TXT.\n"},
      {"DATA/VOICE.AFS/c.adx Moved-VOICE.AFS.txt", 1,
       "Moved-VOICE.AFS.txt is an output of this command and cannot replace "
       "DATA/VOICE.AFS/c.adx.\n"},
      {"README.TXT", 2, "names no file"},
      {"", 2, "needs ENTRY FILE pairs or --from FOLDER"},
  };
  // Every file as it stands, the index included (each run writes it anew, the same).
  ASSERT_EQ(Kavix("list GAME.ISO").status, 0);
  const auto files = [&] {
    std::map<std::string, Bytes> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      if (entry.is_regular_file() && entry.path().filename() != "stderr.txt")
        found[entry.path().string()] = test::ReadFile(entry.path());
    return found;
  };
  const auto before = files();
  for (const Case& c : cases) {
    const auto r = Kavix(std::string("replace GAME.ISO ") + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(files(), before) << c.args;
  }
  EXPECT_EQ(test::ReadFile(dir / "GAME.ISO"), original);
}

// A file with a hole (sparse) written over an entry's room reads as the file: the hole's bytes are
// zeros, not what the entry held before.
TEST_F(ReplaceTest, SparseFileOverAnEntryReadsAsTheFile) {
  const Bytes tail = test::Pattern(1904, 20);
  {
    File out =
        File::Adopt(::open((dir / "sparse.adx").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    ASSERT_TRUE(out.IsOpen());
    ASSERT_TRUE(out.WriteAt(4096, tail.data(), tail.size()));
  }
  Bytes expected(4096, 0);
  expected.insert(expected.end(), tail.begin(), tail.end());
  const auto r = Kavix("replace GAME.ISO DATA/VOICE.AFS/TITLE.ADX sparse.adx");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("kept ", 0), 0u) << r.out;
  EXPECT_EQ(Kavix("extract NEW-GAME.ISO --inside DATA/VOICE.AFS --rows 2 --stdout").out,
            std::string(expected.begin(), expected.end()));
}

// `list --inside` and `extract --inside` read the inner archive where it lies and write beside the
// image, named after the inner archive.
TEST_F(ReplaceTest, ListAndExtractInside) {
  const auto listed = Kavix("list GAME.ISO --inside DATA/VOICE.AFS");
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("TITLE.ADX"), std::string::npos) << listed.out;
  EXPECT_TRUE(fs::exists(dir / "VOICE.AFS.log"));
  EXPECT_FALSE(fs::exists(dir / "GAME.ISO.log"));
  ASSERT_EQ(Kavix("extract GAME.ISO --inside DATA/VOICE.AFS --rows 2").status, 0);
  EXPECT_EQ(test::ReadFile(dir / "@VOICE.AFS/TITLE.ADX"), test::Pattern(5000, 2));
  EXPECT_FALSE(fs::exists(dir / "@VOICE.AFS/a.adx"));
  EXPECT_FALSE(fs::exists(dir / "@GAME.ISO"));
  const auto refused = Kavix("list GAME.ISO --inside README.TXT");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("README.TXT is no archive"), std::string::npos) << refused.err;
  // A layout that keeps its table in a file of its own is not opened inside another archive.
  ASSERT_TRUE(test::MakeIsoImage(dir / "PACKS.ISO", {{"DVDIMAGE.DAT", test::Pattern(4096, 1)}}));
  test::WriteFile(dir / "new.bin", test::Pattern(10, 1));
  for (const char* args :
       {"list PACKS.ISO --inside DVDIMAGE.DAT", "replace PACKS.ISO DVDIMAGE.DAT/#1 new.bin"}) {
    const auto r = Kavix(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.err.find("DVDIMAGE.DAT keeps its table in a table file"), std::string::npos)
        << args << "\n"
        << r.err;
  }
  EXPECT_FALSE(fs::exists(dir / "NEW-PACKS.ISO"));
}

// An archive inside an archive inside an image: each level is rebuilt into the one that holds it,
// and each lists its moved entries beside the image.
TEST(ReplaceDeepTest, ThreeLevelsDown) {
  test::TempDir dir;
  const Bytes inner =
      test::MakeAfs({{"x.adx", test::Pattern(1000, 1)}, {"y.adx", test::Pattern(3000, 2)}});
  const Bytes outer = test::MakeAfs(
      {{"a.bin", test::Pattern(500, 3)}, {"IN.AFS", inner}, {"z.bin", test::Pattern(700, 4)}});
  ASSERT_TRUE(test::MakeIsoImage(dir / "G.ISO",
                                 {{"D/OUTER.AFS", outer}, {"K.TXT", test::Pattern(3000, 5)}}));
  const Bytes x = test::Pattern(5000, 6);
  test::WriteFile(dir / "x.adx", x);
  const auto r = test::RunKavix(dir.path(), "replace G.ISO D/OUTER.AFS/IN.AFS/x.adx x.adx");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" D/OUTER.AFS/IN.AFS/x.adx\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" D/OUTER.AFS/IN.AFS\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" D/OUTER.AFS\n"), std::string::npos) << r.out;
  const auto read =
      test::RunKavix(dir.path(), "extract NEW-G.ISO --inside D/OUTER.AFS/IN.AFS --rows 1 --stdout");
  EXPECT_EQ(read.out, std::string(x.begin(), x.end()));
  const auto other =
      test::RunKavix(dir.path(), "extract NEW-G.ISO --inside D/OUTER.AFS/IN.AFS --rows 2 --stdout");
  const Bytes y = test::Pattern(3000, 2);
  EXPECT_EQ(other.out, std::string(y.begin(), y.end()));
  for (const char* moved : {"Moved-G.ISO.txt", "Moved-OUTER.AFS.txt", "Moved-IN.AFS.txt"})
    EXPECT_TRUE(fs::exists(dir / moved)) << moved;
}

// BF keeps no sizes: an entry is replaced where it fits its room, and a grown one is refused with
// the message of the rebuild that keeps positions.
TEST(ReplaceBfTest, GrownEntryIsRefusedAndOneThatFitsIsWritten) {
  test::TempDir dir;
  test::WriteFile(dir / "X.BF", test::MakeOneEntryBf());
  test::WriteFile(dir / "big.bin", test::Pattern(200, 2));
  test::WriteFile(dir / "small.bin", test::Pattern(60, 3));
  const auto grown = test::RunKavix(dir.path(), "replace X.BF a.bin big.bin");
  EXPECT_EQ(grown.status, 1);
  EXPECT_EQ(grown.err.rfind("Positions cannot be kept in BF archives: ", 0), 0u) << grown.err;
  EXPECT_NE(grown.err.find("a.bin does not fit its room"), std::string::npos) << grown.err;
  EXPECT_FALSE(fs::exists(dir / "NEW-X.BF"));
  const auto fits = test::RunKavix(dir.path(), "replace X.BF '#1' small.bin");
  ASSERT_EQ(fits.status, 0) << fits.err;
  EXPECT_EQ(fits.out, "kept 000186A0 -> 000186A0 a.bin\n");
  Bytes expected = test::MakeOneEntryBf();
  const Bytes small = test::Pattern(60, 3);
  std::copy(small.begin(), small.end(), expected.begin() + 100000);
  std::fill(expected.begin() + 100060, expected.end(), 0);
  EXPECT_EQ(test::ReadFile(dir / "NEW-X.BF"), expected);
}

}  // namespace
}  // namespace kavix
