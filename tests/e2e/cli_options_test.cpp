// The command line's own options: --version, a misspelt command, list --header and --json
// numbers, --names, and extract --stdout.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kavix_run.h"
#include "support/fixtures.h"

namespace kavix {
namespace {

using Result = test::KavixResult;

// Each test runs kavix in its own temporary folder; WriteVoice puts a three-entry AFS there whose
// second entry is empty and whose third is 300,000 bytes.
class CliOptionsTest : public ::testing::Test {
 protected:
  Result Kavix(const std::string& args) { return test::RunKavix(dir.path(), args); }
  std::string Path(const std::string& name) { return test::Quote((dir / name).string()); }
  void WriteVoice() {
    test::WriteFile(dir / "VOICE.AFS", test::MakeAfs({{"b/intro.adx", test::Pattern(2049, 1)},
                                                      {"empty.adx", {}},
                                                      {"A.ADX", test::Pattern(300'000, 2)}}));
  }
  test::TempDir dir;
};

TEST_F(CliOptionsTest, VersionAndAMisspeltCommand) {
  const Result version = Kavix("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Kavix Explorer Tool v1.3.5.13\n");

  // VOICE.AFS is never written in this test, so the misspelt command is refused before any file is
  // opened: status 2 and nothing on stdout.
  const Result misspelt = Kavix("lsit " + Path("VOICE.AFS"));
  EXPECT_EQ(misspelt.status, 2);
  EXPECT_EQ(misspelt.out, "");
  EXPECT_EQ(misspelt.err, "kavix: unknown command 'lsit'; see kavix --help\n");
}

TEST_F(CliOptionsTest, ListHeaderAndJsonNumbers) {
  WriteVoice();
  const Result header = Kavix("list --header " + Path("VOICE.AFS"));
  ASSERT_EQ(header.status, 0) << header.err;
  EXPECT_EQ(header.out.substr(0, header.out.find('\n')),
            "\tFile Name\tStart[Hex]\tSize[Hex]\tPos\tSize[Bytes]\tStatus\tType");
  // --header and --json together are a usage error.
  EXPECT_EQ(Kavix("list --header --json " + Path("VOICE.AFS")).status, 2);

  const Result json = Kavix("list --json " + Path("VOICE.AFS"));
  ASSERT_EQ(json.status, 0) << json.err;
  // ordered_json keeps the keys in the order kavix printed them, which the key check below needs.
  const auto rows = nlohmann::ordered_json::parse(json.out);
  ASSERT_EQ(rows.size(), 3u);
  // The texts in the column order, then the numbers, the path and the names' encoding.
  std::vector<std::string> keys;
  for (const auto& item : rows[0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"number", "file_name", "start_hex", "size_hex",
                                            "pos_hex", "size_text", "status", "type", "start",
                                            "size", "pos", "path", "name_encoding"}));
  EXPECT_EQ(rows[0]["name_encoding"], "utf-8");
  // Row 1's table record sits at byte 8 and its data at 0x800, 2049 bytes long; the numbers repeat
  // the hex texts as plain JSON numbers.
  EXPECT_EQ(rows[0]["pos_hex"], "00000008");
  EXPECT_EQ(rows[0]["start"], 0x800);
  EXPECT_EQ(rows[0]["size"], 2049);
  EXPECT_EQ(rows[0]["pos"], 8);
  EXPECT_EQ(rows[0]["path"], "b/intro.adx");
  EXPECT_EQ(rows[2]["size"], 300'000);
  EXPECT_TRUE(rows[2]["start"].is_number_unsigned());
}

TEST_F(CliOptionsTest, NamesTakesANameEncodingOnEveryCommand) {
  WriteVoice();
  const std::string archive = " " + Path("VOICE.AFS");
  const Result plain = Kavix("list" + archive);
  ASSERT_EQ(plain.status, 0) << plain.err;
  const Result chosen = Kavix("list --names SHIFT-JIS" + archive);
  EXPECT_EQ(chosen.status, 0) << chosen.err;
  // For these plain ASCII names an explicit SHIFT-JIS gives the same listing as the default.
  EXPECT_EQ(chosen.out, plain.out);
  for (const std::string command :
       {"list", "extract", "rebuild", "verify", "relink --master 1 --rows 2", "replace"}) {
    // Every command, relink and replace included, refuses the unknown encoding name: status 2,
    // empty stdout, and a message listing the accepted names.
    const Result unknown = Kavix(command + " --names ebcdic" + archive);
    EXPECT_EQ(unknown.status, 2) << command;
    EXPECT_EQ(unknown.out, "") << command;
    EXPECT_EQ(unknown.err,
              "kavix: --names takes one of auto, utf-8, shift-jis (cp932), cp1252, cp437, euc-jp, "
              "euc-kr, gb18030 (gbk), big5, cp866, koi8-r, latin-1: 'ebcdic'\n")
        << command;
  }
  // An empty encoding name is refused too.
  EXPECT_EQ(Kavix("list --names ''" + archive).status, 2);
}

TEST_F(CliOptionsTest, ExtractToStdoutWritesOneEntrysBytesAndNothingElse) {
  WriteVoice();
  const Result r = Kavix("extract " + Path("VOICE.AFS") + " --rows 3 --stdout");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const test::Bytes expected = test::Pattern(300'000, 2);
  EXPECT_EQ(r.out, std::string(expected.begin(), expected.end()));
  // --stdout sends the bytes only to stdout; no extraction folder appears.
  EXPECT_FALSE(std::filesystem::exists(dir / "@VOICE.AFS"));

  // The empty second entry gives empty output and still status 0.
  const Result empty = Kavix("extract " + Path("VOICE.AFS") + " --rows 2 --stdout");
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "");

  // One row, and a row the table has.
  for (const char* rows : {"", "--rows 1,2", "--rows 2-3", "--rows 4"}) {
    // No --rows, two rows, a range, and row 4 of a three-row table are all usage errors with
    // nothing on stdout.
    const Result bad = Kavix("extract " + Path("VOICE.AFS") + " --stdout " + rows);
    EXPECT_EQ(bad.status, 2) << rows;
    EXPECT_EQ(bad.out, "") << rows;
  }

  // An entry that reaches past the archive's end: the bytes it holds, and the warning.
  test::Bytes cut = test::ReadFile(dir / "VOICE.AFS");
  // Row 3 starts at 0x1800 (row 1's 0x801 bytes end at 0x1001, and the empty row 2 takes no
  // space), so cutting the file at 0x2000 leaves 0x800 of its 300,000 bytes.
  cut.resize(0x2000);
  test::WriteFile(dir / "CUT.AFS", cut);
  const Result past = Kavix("extract " + Path("CUT.AFS") + " --rows 3 --stdout");
  EXPECT_EQ(past.status, 1);
  // Those 0x800 bytes still reach stdout, but the status is 1.
  EXPECT_EQ(past.out.size(), 0x2000u - 0x1800u);
  EXPECT_NE(past.err.find("reaches past the end of CUT.AFS"), std::string::npos) << past.err;
}

}  // namespace
}  // namespace kavix
