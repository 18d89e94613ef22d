// The `kavix` binary end to end, on fixture archives in a temporary folder.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "core/hex.h"
#include "kavix_run.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"

namespace kavix {
namespace {

using test::Bytes;

using Result = test::KavixResult;

// Each test gets a fresh temporary folder; Kavix runs the binary there and Path quotes a file in
// it for the command line.
class CliTest : public ::testing::Test {
 protected:
  Result Kavix(const std::string& args) { return test::RunKavix(dir.path(), args); }
  std::string Path(const std::string& name) { return test::Quote((dir / name).string()); }
  // Splits output at each newline; a final newline adds no empty line, so whole outputs compare as
  // vectors.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  test::TempDir dir;
};

TEST_F(CliTest, ListPrintsTabSeparatedRowsAndWritesTheIndexLog) {
  test::WriteFile(dir / "VOICE.AFS", test::MakeAfs({{"b/intro.adx", test::Pattern(2049, 1)},
                                                    {"empty.adx", {}},
                                                    {"A.ADX", test::Pattern(10, 2)}}));
  const Result r = Kavix("list " + Path("VOICE.AFS"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Row 1's 0x801 bytes start at 0x800 and end at 0x1001, so the next start rounds up to 0x1800;
  // the empty entry, shown as DUMMY_FILE, takes no space, so A.ADX starts there too. Pos steps by
  // 8 per table record, and the name's / shows as \.
  EXPECT_EQ(Lines(r.out),
            (std::vector<std::string>{"01\tb\\intro.adx\t00000800\t00000801\t00000008\t3 KB\t\tadx",
                                      "02\tDUMMY_FILE\t00001800\t00000000\t00000010\t1 KB\t\t",
                                      "03\tA.ADX\t00001800\t0000000A\t00000018\t1 KB\t\tadx"}));
  // The IndexLog beside the archive repeats start, size and pos with the shown name, one line per
  // row.
  EXPECT_EQ(test::ReadText(dir / "VOICE.AFS.log"),
            "00000800|00000801|00000008|b\\intro.adx\n"
            "00001800|00000000|00000010|DUMMY_FILE\n"
            "00001800|0000000A|00000018|A.ADX\n");
}

TEST_F(CliTest, SortClicksOrderTheRows) {
  std::vector<test::AfsEntry> entries;
  // i % 5 names the twelve entries f1, f2, f3, f4, f0 over and over, so each name appears two or
  // three times and only the sort decides the order.
  for (int i = 1; i <= 12; ++i) entries.push_back({"f" + std::to_string(i % 5), Bytes{1}});
  test::WriteFile(dir / "X.AFS", test::MakeAfs(entries));
  const Result desc = Kavix("list --sort 1,1 " + Path("X.AFS"));
  ASSERT_EQ(desc.status, 0) << desc.err;
  const auto lines = Lines(desc.out);
  // The name follows the first tab; --sort 1,1 puts the f4 rows first and the f0 rows last.
  EXPECT_EQ(lines.front().substr(lines.front().find('\t') + 1, 2), "f4");
  EXPECT_EQ(lines.back().substr(lines.back().find('\t') + 1, 2), "f0");

  const Result byNumber = Kavix("list --sort 1,0 " + Path("X.AFS"));
  std::vector<std::string> numbers;
  for (const auto& line : Lines(byNumber.out)) numbers.push_back(line.substr(0, line.find('\t')));
  EXPECT_EQ(numbers, (std::vector<std::string>{"01", "02", "03", "04", "05", "06", "07", "08", "09",
                                               "10", "11", "12"}));
  const Result textOrder = Kavix("list --sort 0,0 " + Path("X.AFS"));
  // With --sort 0,0 row 12 comes first.
  EXPECT_EQ(Lines(textOrder.out).front().substr(0, 2), "12");
}

// README is plain text, IMAGE.DAT four bytes of no known kind, HUGE.AFS a 64-byte AFS claiming
// 0xFFFFFFFF entries, and CUT.AFS a good two-entry archive missing its last 20 bytes.
TEST_F(CliTest, UnsupportedFilesAndDamagedArchivesExitOne) {
  test::WriteFile(dir / "README", std::string_view("hello"));
  test::WriteFile(dir / "IMAGE.DAT", Bytes{1, 0, 3, 0});
  test::ByteWriter huge(64);
  huge.Text(0, "AFS").U32LE(4, 0xFFFFFFFF);
  test::WriteFile(dir / "HUGE.AFS", huge.data());
  const Bytes good = test::MakeAfs({{"a", Bytes(10, 1)}, {"b", Bytes(10, 2)}});
  test::WriteFile(dir / "CUT.AFS", Bytes(good.begin(), good.end() - 20));

  // rfind at 0 checks that stderr begins with the message.
  EXPECT_EQ(Kavix("list " + Path("README")).err.rfind("File type not supported.\n", 0), 0u);
  EXPECT_EQ(Kavix("list " + Path("README")).status, 1);
  // The refusal names the layouts of every source: the user's descriptions, the built-in
  // layouts, the shipped descriptions; a user's description under a built-in name names it once.
  const auto layouts = dir / "home" / ".config" / "kavix" / "layouts";
  std::filesystem::create_directories(layouts);
  const std::string mine =
      "[detect]\nextensions = \"MINE\"\n[table]\nstart = 0\ncount = 1\n"
      "[record]\nsize = 8\nstart = { at = 0 }\nlength = { at = 4 }\n"
      "name = { pattern = \"#\" }\n";
  // Both descriptions share one body and differ only in name; wad.toml takes the built-in name
  // WAD.
  test::WriteFile(layouts / "mine.toml", "name = \"Mine\"\n" + mine);
  test::WriteFile(layouts / "wad.toml", "name = \"WAD\"\n" + mine);
  const Result refused = test::RunKavix(dir.path(), "list " + Path("README"),
                                        "HOME=" + test::Quote((dir / "home").string()) + " ");
  const std::string& err = refused.err;
  // Cuts out the names between "reads " and ", each told" and wraps them in ", " so the first and
  // last names match the ", Name, " search like the rest.
  const std::size_t from = err.find("reads ") + 6;
  const std::string listed = ", " + err.substr(from, err.find(", each told") - from) + ", ";
  for (const char* name : {"Mine", "AFS", "ISO", "DATA.PAK", "BF", "WAD", "PAK", "GRP"})
    EXPECT_NE(listed.find(std::string(", ") + name + ", "), std::string::npos) << name << listed;
  // WAD's first and last places being equal means it is listed once.
  EXPECT_EQ(listed.find(", WAD, "), listed.rfind(", WAD, ")) << listed;
  EXPECT_EQ(Kavix("list " + Path("IMAGE.DAT")).status, 1);
  // 0xFFFFFFFF entries cannot fit in 64 bytes: the archive is reported damaged, exit 1.
  const Result hugeList = Kavix("list " + Path("HUGE.AFS"));
  EXPECT_EQ(hugeList.status, 1);
  EXPECT_NE(hugeList.err.find("HUGE.AFS is damaged"), std::string::npos) << hugeList.err;
  const Result cut = Kavix("list " + Path("CUT.AFS"));
  EXPECT_EQ(cut.status, 1);
  // The cut archive still prints one row beside the damage message.
  EXPECT_EQ(Lines(cut.out).size(), 1u);
  EXPECT_NE(cut.err.find("CUT.AFS is damaged"), std::string::npos) << cut.err;
}

// Usage errors: no command, no archive, an unknown command, sort column 8, row 0, row 2 of a
// one-entry table, the range 3-1, and relink without --master; only --help exits 0.
TEST_F(CliTest, UsageErrorsExitTwo) {
  test::WriteFile(dir / "A.AFS", test::MakeAfs({{"a", Bytes(10, 1)}}));
  EXPECT_EQ(Kavix("").status, 2);
  EXPECT_EQ(Kavix("list").status, 2);
  EXPECT_EQ(Kavix("frobnicate " + Path("A.AFS")).status, 2);
  EXPECT_EQ(Kavix("list --sort 8 " + Path("A.AFS")).status, 2);
  EXPECT_EQ(Kavix("extract --rows 0 " + Path("A.AFS")).status, 2);
  EXPECT_EQ(Kavix("extract --rows 2 " + Path("A.AFS")).status, 2);
  EXPECT_EQ(Kavix("extract --rows 3-1 " + Path("A.AFS")).status, 2);
  EXPECT_EQ(Kavix("relink --rows 1 " + Path("A.AFS")).status, 2);
  EXPECT_EQ(Kavix("--help").status, 0);
}

TEST_F(CliTest, OddBytesInNamesNeverBreakTheOutput) {
  test::WriteFile(dir / "ODD.AFS", test::MakeAfs({{"tab\there\x01.adx", Bytes{1}},
                                                  {"\xff\xfe\x82\xa0.bin", Bytes{2}}}));
  const Result text = Kavix("list " + Path("ODD.AFS"));
  ASSERT_EQ(text.status, 0) << text.err;
  // In the tab-separated listing the tab and the control byte each become ?, so the columns stay
  // in place.
  EXPECT_EQ(Lines(text.out)[0].substr(0, 19), "01\ttab?here?.adx\t00");

  const Result json = Kavix("list --json " + Path("ODD.AFS"));
  ASSERT_EQ(json.status, 0) << json.err;
  const auto rows = nlohmann::json::parse(json.out);
  ASSERT_EQ(rows.size(), 2u);
  // The JSON keeps the name's bytes as they are, the tab included, and the second entry's type
  // still comes from its .bin ending.
  EXPECT_EQ(rows[0]["file_name"], "tab\there\x01.adx");
  EXPECT_EQ(rows[0]["start_hex"], "00000800");
  EXPECT_EQ(rows[1]["type"], "bin");
  EXPECT_EQ(rows[1]["number"], "02");
  EXPECT_EQ(rows[0]["path"], "tab\there\x01.adx");
}

TEST_F(CliTest, ExtractWritesTheGivenRows) {
  std::vector<test::AfsEntry> entries;
  for (int i = 1; i <= 5; ++i)
    entries.push_back({"sub\\f" + std::to_string(i) + ".bin", test::Pattern(1000u * i, i)});
  test::WriteFile(dir / "X.AFS", test::MakeAfs(entries));
  const Result r = Kavix("extract --rows 2,4 " + Path("X.AFS"));
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> written;
  for (const auto& p : std::filesystem::recursive_directory_iterator(dir / "@X.AFS"))
    written.insert(std::filesystem::relative(p.path(), dir / "@X.AFS").string());
  // Only rows 2 and 4 are written; the recursive walk also lists the sub folder itself.
  EXPECT_EQ(written, (std::set<std::string>{"sub", "sub/f2.bin", "sub/f4.bin"}));
  EXPECT_EQ(test::ReadFile(dir / "@X.AFS/sub/f4.bin"), test::Pattern(4000, 4));

  // A file in the way of the folder: the message names it, exit 1.
  std::filesystem::remove_all(dir / "@X.AFS");
  // A plain file now stands at the extraction folder's name.
  test::WriteFile(dir / "@X.AFS", std::string_view("in the way"));
  const Result blocked = Kavix("extract " + Path("X.AFS"));
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.err, "Error Opening @X.AFS: Not a directory\n");
}

// A second extract over files the user edited refuses, naming how many differ and the first,
// and writes nothing; --skip-existing keeps the edits and writes the rest, --overwrite writes
// every file. Files equal to their entries are no question; inside a disc image the same holds.
TEST_F(CliTest, ExtractKeepsEditsUnlessTold) {
  const Bytes a = test::Pattern(100, 1), b = test::Pattern(200, 2), c = test::Pattern(300, 3);
  test::WriteFile(dir / "X.AFS", test::MakeAfs({{"a.bin", a}, {"b.bin", b}, {"c.bin", c}}));
  ASSERT_EQ(Kavix("extract " + Path("X.AFS")).status, 0);
  // A second extract over unchanged files succeeds: files equal to their entries are no conflict.
  ASSERT_EQ(Kavix("extract " + Path("X.AFS")).status, 0);
  const Bytes edit = test::Pattern(150, 9);
  // a.bin gets other bytes and a size of 150, b.bin keeps its size with one bit flipped, c.bin is
  // deleted: two files differ, and the missing one is not counted.
  const auto arrange = [&] {
    test::WriteFile(dir / "@X.AFS/a.bin", edit);
    Bytes sameSize = b;
    sameSize[0] ^= 1;
    test::WriteFile(dir / "@X.AFS/b.bin", sameSize);
    std::filesystem::remove(dir / "@X.AFS/c.bin");
  };
  arrange();
  const Result refused = Kavix("extract " + Path("X.AFS"));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "2 files differ from their entries and would be overwritten (the first: "
            "@X.AFS/a.bin); nothing was written. Give --overwrite to overwrite them or "
            "--skip-existing to keep them.\n");
  // Nothing was written: c.bin stays missing and a.bin keeps the edit.
  EXPECT_FALSE(std::filesystem::exists(dir / "@X.AFS/c.bin"));
  EXPECT_EQ(test::ReadFile(dir / "@X.AFS/a.bin"), edit);

  EXPECT_EQ(Kavix("extract --skip-existing " + Path("X.AFS")).status, 0);
  EXPECT_EQ(test::ReadFile(dir / "@X.AFS/a.bin"), edit);
  EXPECT_EQ(test::ReadFile(dir / "@X.AFS/c.bin"), c);
  arrange();
  EXPECT_EQ(Kavix("extract --overwrite " + Path("X.AFS")).status, 0);
  EXPECT_EQ(test::ReadFile(dir / "@X.AFS/a.bin"), a);
  EXPECT_EQ(test::ReadFile(dir / "@X.AFS/b.bin"), b);
  EXPECT_EQ(test::ReadFile(dir / "@X.AFS/c.bin"), c);
  // --overwrite with --skip-existing, or with --stdout, is a usage error.
  EXPECT_EQ(Kavix("extract --overwrite --skip-existing " + Path("X.AFS")).status, 2);
  EXPECT_EQ(Kavix("extract --overwrite --stdout --rows 1 " + Path("X.AFS")).status, 2);

  // The same archive inside a disc image extracts to @VOICE.AFS, named after the inner archive, in
  // the test folder.
  ASSERT_TRUE(
      test::MakeIsoImage(dir / "GAME.ISO", {{"DATA/VOICE.AFS", test::ReadFile(dir / "X.AFS")}}));
  const std::string inside = "extract --inside DATA/VOICE.AFS " + Path("GAME.ISO");
  ASSERT_EQ(Kavix(inside).status, 0);
  test::WriteFile(dir / "@VOICE.AFS/b.bin", edit);
  const Result insideRefused = Kavix(inside);
  EXPECT_EQ(insideRefused.status, 1);
  // With one differing file the message begins with its path, and the edit stays.
  EXPECT_EQ(insideRefused.err.rfind("@VOICE.AFS/b.bin differs from its entry", 0), 0u)
      << insideRefused.err;
  EXPECT_EQ(test::ReadFile(dir / "@VOICE.AFS/b.bin"), edit);
}

TEST_F(CliTest, RebuildAndRelinkWriteWhatTheWindowWould) {
  test::WriteFile(dir / "X.AFS", test::MakeAfs({{"a.bin", test::Pattern(100, 1)},
                                                {"b.bin", test::Pattern(3000, 2)},
                                                {"c.bin", test::Pattern(50, 3)}}));
  ASSERT_EQ(Kavix("extract " + Path("X.AFS")).status, 0);
  test::WriteFile(dir / "@X.AFS/a.bin", test::Pattern(2100, 4));
  // c.bin is unchecked: its own bytes are carried over after the others, whatever its file holds.
  test::WriteFile(dir / "@X.AFS/c.bin", test::Pattern(7, 5));
  const Result rebuilt = Kavix("rebuild --rows 1,2 " + Path("X.AFS"));
  EXPECT_EQ(rebuilt.status, 0) << rebuilt.err;
  // a.bin's 2100 bytes (0x834) from 0x800 end at 0x1034, so b.bin starts at the next 0x800
  // boundary, 0x1800; its 3000 bytes (0xBB8) end at 0x23B8, so c.bin starts at 0x2800 with its own
  // 50 bytes (0x32).
  EXPECT_EQ(test::ReadText(dir / "Reindex-X.AFS.txt"),
            "00000800|00000834|00000008|a.bin\n00001800|00000BB8|00000010|b.bin\n"
            "00002800|00000032|00000018|c.bin\n");
  const Result listed = Kavix("list " + Path("NEW-X.AFS"));
  EXPECT_EQ(Lines(listed.out)[1], "02\tb.bin\t00001800\t00000BB8\t00000010\t3 KB\t\tbin");
  // Verify checks rows 1 and 2 of NEW-X.AFS against the extraction folder and exits 0 when they
  // match.
  const Result verified = Kavix("verify --rows 1,2 " + Path("X.AFS"));
  EXPECT_EQ(verified.status, 0) << verified.out;

  // Rows 1 and 3 take row 2's start and size in NEW-X.AFS itself.
  const Result relinked = Kavix("relink --master 2 --rows 1,3 " + Path("NEW-X.AFS"));
  EXPECT_EQ(relinked.status, 0) << relinked.err;
  const auto rows = Lines(Kavix("list " + Path("NEW-X.AFS")).out);
  // Rows 1 and 3 keep their names and table positions (8 and 0x18) but now point at 0x1800 for
  // 0xBB8 bytes.
  EXPECT_EQ(rows[0], "01\ta.bin\t00001800\t00000BB8\t00000008\t3 KB\t\tbin");
  EXPECT_EQ(rows[2], "03\tc.bin\t00001800\t00000BB8\t00000018\t3 KB\t\tbin");
  // c.bin's entry no longer holds the archive's own bytes: verify names it.
  const Result relinkedVerify = Kavix("verify --rows 1,2 " + Path("X.AFS"));
  EXPECT_EQ(relinkedVerify.status, 1);
  // The second output line names row 3 and where it first differs; exit 1.
  EXPECT_EQ(Lines(relinkedVerify.out)[1], "3 c.bin: differs at byte 0");

  // A missing file in the extraction folder: the message and exit 1.
  std::filesystem::remove(dir / "@X.AFS/c.bin");
  // Rebuilding all rows with c.bin gone ends in exit 1 and the message as printed.
  const Result missing = Kavix("rebuild " + Path("X.AFS"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "Error Opening c.bin in @X.AFS folder,make sure file exists.Extract files again if "
            "error persists\n");
}

// A rebuilt archive that lists fewer entries than the archive lost some: verify names each one
// and fails, whether or not its row was compared.
TEST_F(CliTest, VerifyNamesTheEntriesTheRebuiltArchiveLost) {
  test::WriteFile(dir / "X.AFS", test::MakeAfs({{"a.bin", test::Pattern(100, 1)},
                                                {"b.bin", test::Pattern(3000, 2)},
                                                {"c.bin", test::Pattern(50, 3)}}));
  // Builds a good NEW-X.AFS first, whose bytes each case then alters.
  ASSERT_EQ(Kavix("extract " + Path("X.AFS")).status, 0);
  ASSERT_EQ(Kavix("rebuild " + Path("X.AFS")).status, 0);
  const Bytes rebuilt = test::ReadFile(dir / "NEW-X.AFS");
  // Count 1 keeps row 1, so rows 2 and 3 are lost; count 0 with --rows 1 loses all three, rows 2
  // and 3 named though not compared. rows ends in a space to part it from the path.
  const struct {
    unsigned char count;
    const char* rows;
    std::vector<std::string> lines;
  } cases[] = {
      {1,
       "",
       {"2 b.bin: is not in NEW-X.AFS", "3 c.bin: is not in NEW-X.AFS",
        "NEW-X.AFS: 1 entries match, 0 differ, 0 missing from the extraction folder, 2 not in "
        "NEW-X.AFS"}},
      {0,
       "--rows 1 ",
       {"1 a.bin: is not in NEW-X.AFS", "2 b.bin: is not in NEW-X.AFS",
        "3 c.bin: is not in NEW-X.AFS",
        "NEW-X.AFS: 0 entries match, 0 differ, 0 missing from the extraction folder, 3 not in "
        "NEW-X.AFS"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    Bytes lowered = rebuilt;
    // Only the low byte of the count at byte 4 is written, which suffices while the count is 3.
    lowered[4] = c.count;
    test::WriteFile(dir / "NEW-X.AFS", lowered);
    const Result verified = Kavix("verify " + std::string(c.rows) + Path("X.AFS"));
    EXPECT_EQ(verified.status, 1);
    EXPECT_EQ(Lines(verified.out), c.lines);
  }
}

TEST_F(CliTest, DiscImagesListAndDamagedOnesExitOne) {
  ASSERT_TRUE(test::MakeIsoImage(dir / "GAME.ISO", {{"SYSTEM.CNF", test::Pattern(40, 1)},
                                                    {"DATA/A.BIN", test::Pattern(3000, 2)},
                                                    {"DATA/SUB/B.BIN", test::Pattern(5, 3)}}));
  // The JSON rows say where extraction writes each file: its full path on the disc.
  const Result json = Kavix("list --json " + Path("GAME.ISO"));
  ASSERT_EQ(json.status, 0) << json.err;
  std::map<std::string, std::string> paths;
  for (const auto& row : nlohmann::json::parse(json.out)) {
    paths[row["file_name"]] = row["path"];
    EXPECT_EQ(row["start"], ParseHexText(row["start_hex"].get<std::string>()));
  }
  EXPECT_EQ(paths, (std::map<std::string, std::string>{{"\\SYSTEM.CNF", "SYSTEM.CNF"},
                                                       {"DATA\\A.BIN", "DATA/A.BIN"},
                                                       {"SUB\\B.BIN", "DATA/SUB/B.BIN"}}));

  const Result r = Kavix("list " + Path("GAME.ISO"));
  EXPECT_EQ(r.status, 0) << r.err;
  const auto rows = Lines(r.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].substr(0, 15), "01\t\\SYSTEM.CNF\t");
  // The third line, DATA\A.BIN, still carries number 01.
  EXPECT_EQ(rows[2].substr(0, 13), "01\tDATA\\A.BIN");
  EXPECT_EQ(Lines(test::ReadText(dir / "GAME.ISO.log")).size(), 3u);

  test::WriteFile(dir / "NOISE.ISO", test::Pattern(100000, 3));
  test::WriteFile(dir / "EMPTY.CVM", Bytes{});
  // Random bytes under an .ISO name are refused with exit 1; an empty .CVM gets its own message.
  EXPECT_EQ(Kavix("list " + Path("NOISE.ISO")).status, 1);
  const Result empty = Kavix("list " + Path("EMPTY.CVM"));
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "EMPTY.CVM is empty: it holds no image to list.\n");
}

}  // namespace
}  // namespace kavix
