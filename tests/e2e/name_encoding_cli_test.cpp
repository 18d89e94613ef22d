// Names stored in the code page of the tool that wrote them (Shift-JIS, CP1252, EUC-KR) show as
// their text in `kavix list` and `list --json`, extract to UTF-8 paths split only at separator
// characters of the text, and survive a round trip and a replace with their bytes unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "kavix_run.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

using Result = test::KavixResult;

// One name: its bytes in the archive, its text, the path it extracts to, and its bytes in hex
// when some of them do not decode.
struct Name {
  std::string bytes;
  std::string text;
  std::string path;
  std::string hex;
};

// 表 is 0x95 0x5C and ポ is 0x83 0x7C in Shift-JIS: their second bytes are "\" and "|".
const std::vector<Name> kShiftJis = {
    {"\x95\x5C\x82\xBE\x82\xE6\\\x88\xEA\x97\x97\x95\x5C.txt", "表だよ\\一覧表.txt",
     "表だよ/一覧表.txt", ""},
    {"\x83\x7C.adx", "ポ.adx", "ポ.adx", ""},
    {"se/\x89\xB9\x90\xBA"
     "01.adx",
     "se\\音声01.adx", "se/音声01.adx", ""},
    {"plain.bin", "plain.bin", "plain.bin", ""},
};
// Not CP932 (0xE9 needs a second byte of 0x40 or more): auto takes CP1252, where 0x81 is
// undefined.
const std::vector<Name> kCp1252 = {
    {"Caf\xE9.bin", "Café.bin", "Café.bin", ""},
    {"Stra\xDF"
     "e\x80.txt",
     "Straße€.txt", "Straße€.txt", ""},
    {"\x81x.bin", "%81x.bin", "%81x.bin", "81782E62696E"},
};
// 0xC7 begins a double-byte character of EUC-KR, which "." cannot end.
const std::vector<Name> kEucKr = {
    {"\xC7\xD1\xB1\xDB.txt", "한글.txt", "한글.txt", ""},
    {"a\\\xC7.bin", "a\\%C7.bin", "a/%C7.bin", "615CC72E62696E"},
};

class NameEncodingCliTest : public ::testing::Test {
 protected:
  Result Kavix(const std::string& args) { return test::RunKavix(dir.path(), args); }
  test::TempDir dir;
};

TEST_F(NameEncodingCliTest, NamesShowExtractAndRoundTripAsTheirText) {
  using Maker = Bytes (*)(const std::vector<test::AfsEntry>&);
  const struct {
    const char* archive;
    Maker make;
    const std::vector<Name>& names;
    const char* option;    // empty: auto
    const char* encoding;  // what list --json says is in use
  } cases[] = {
      {"VOICE.AFS", test::MakeAfs, kShiftJis, "", "shift-jis"},
      {"ARC.BIG", test::MakeBig, kShiftJis, "", "shift-jis"},
      {"DATA.PAK", test::MakeDataPak, kShiftJis, " --names cp932", "shift-jis"},
      {"VOICE.AFS", test::MakeAfs, kCp1252, "", "cp1252"},
      {"ARC.BIG", test::MakeBig, kCp1252, " --names windows-1252", "cp1252"},
      {"DATA.PAK", test::MakeDataPak, kEucKr, " --names euc-kr", "euc-kr"},
      {"VOICE.AFS", test::MakeAfs, kEucKr, " --names EUC-KR", "euc-kr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + c.option + " " + c.encoding);
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
    std::vector<test::AfsEntry> entries;
    for (std::size_t k = 0; k < c.names.size(); ++k)
      entries.push_back({c.names[k].bytes, test::Pattern(100 + 10 * k, static_cast<unsigned>(k))});
    const std::string archive = c.archive;
    test::WriteFile(dir / archive, c.make(entries));

    // The table's File Name column.
    const Result table = Kavix("list " + archive + c.option);
    ASSERT_EQ(table.status, 0) << table.err;
    std::vector<std::string> shown;
    for (std::size_t at = 0; at < table.out.size();) {
      const std::size_t end = table.out.find('\n', at);
      const std::size_t tab = table.out.find('\t', at);
      shown.push_back(table.out.substr(tab + 1, table.out.find('\t', tab + 1) - tab - 1));
      at = end + 1;
    }
    ASSERT_EQ(shown.size(), c.names.size()) << table.out;

    const Result json = Kavix("list " + archive + " --json" + c.option);
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json rows = nlohmann::json::parse(json.out);
    ASSERT_EQ(rows.size(), c.names.size());
    for (std::size_t k = 0; k < c.names.size(); ++k) {
      const Name& name = c.names[k];
      EXPECT_EQ(shown[k], name.text);
      EXPECT_EQ(rows[k]["file_name"], name.text);
      EXPECT_EQ(rows[k]["path"], name.path);
      EXPECT_EQ(rows[k]["name_encoding"], c.encoding);
      EXPECT_EQ(rows[k].value("name_hex", ""), name.hex) << name.text;
    }

    // Extraction writes exactly the UTF-8 paths the listing names, split only at separators of
    // the text.
    const Result extract = Kavix("extract " + archive + c.option);
    ASSERT_EQ(extract.status, 0) << extract.err;
    const fs::path folder = dir / ("@" + archive);
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(folder).string());
    std::set<std::string> expected;
    for (const Name& name : c.names) expected.insert(name.path);
    EXPECT_EQ(files, expected);
    for (std::size_t k = 0; k < c.names.size(); ++k)
      EXPECT_EQ(test::ReadFile(folder / c.names[k].path), entries[k].data) << c.names[k].text;

    // Edit one file, rebuild, relist and verify: the rebuilt archive names every entry with the
    // same bytes, and each entry holds its file.
    const Bytes edited = test::Pattern(3000, 99);
    test::WriteFile(folder / c.names[0].path, edited);
    const Result rebuild = Kavix("rebuild " + archive + c.option);
    ASSERT_EQ(rebuild.status, 0) << rebuild.err;
    const Result verify = Kavix("verify " + archive + c.option);
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    const Result after = Kavix("list NEW-" + archive + " --json" + c.option);
    ASSERT_EQ(after.status, 0) << after.err;
    const nlohmann::json relisted = nlohmann::json::parse(after.out);
    ASSERT_EQ(relisted.size(), rows.size());
    const Bytes rebuilt = test::ReadFile(dir / ("NEW-" + archive));
    for (std::size_t k = 0; k < c.names.size(); ++k) {
      EXPECT_EQ(relisted[k]["file_name"], rows[k]["file_name"]);
      EXPECT_EQ(relisted[k]["path"], rows[k]["path"]);
      const Bytes bytes = test::Text(c.names[k].bytes);
      EXPECT_NE(std::search(rebuilt.begin(), rebuilt.end(), bytes.begin(), bytes.end()),
                rebuilt.end())
          << c.names[k].text;
      const Bytes want = k == 0 ? edited : entries[k].data;
      const auto start = relisted[k]["start"].get<std::size_t>();
      ASSERT_EQ(relisted[k]["size"].get<std::size_t>(), want.size());
      ASSERT_LE(start + want.size(), rebuilt.size());
      EXPECT_TRUE(std::equal(want.begin(), want.end(), rebuilt.begin() + start));
    }

    // Replace finds an entry by the path of its text, named or in a folder of files.
    const Bytes replacement = test::Pattern(5000, 77);
    fs::create_directories((dir / "mod" / c.names[0].path).parent_path());
    test::WriteFile(dir / "mod" / c.names[0].path, replacement);
    test::WriteFile(dir / "one.bin", replacement);
    for (const std::string& how :
         {std::string("--from mod"), test::Quote(c.names.back().path) + " one.bin"}) {
      SCOPED_TRACE(how);
      const Result replace = Kavix("replace " + archive + " " + how + c.option);
      ASSERT_EQ(replace.status, 0) << replace.err;
      const std::size_t k = how == "--from mod" ? 0 : c.names.size() - 1;
      const nlohmann::json replaced =
          nlohmann::json::parse(Kavix("list NEW-" + archive + " --json" + c.option).out);
      const Bytes out = test::ReadFile(dir / ("NEW-" + archive));
      ASSERT_EQ(replaced[k]["size"].get<std::size_t>(), replacement.size());
      EXPECT_TRUE(std::equal(replacement.begin(), replacement.end(),
                             out.begin() + replaced[k]["start"].get<std::ptrdiff_t>()));
      for (const Name& name : c.names) {
        const Bytes bytes = test::Text(name.bytes);
        EXPECT_NE(std::search(out.begin(), out.end(), bytes.begin(), bytes.end()), out.end());
      }
    }
  }
}

// Rock Ridge names are bytes in the mastering system's code page: paths are made of their text,
// while the table keeps the ISO 9660 names and the rebuilt image the Rock Ridge bytes.
TEST_F(NameEncodingCliTest, RockRidgeNamesMakePathsOfTheirText) {
  const struct {
    std::vector<Name> names;  // `bytes` as a path with "/" between Rock Ridge names
    const char* option;
    const char* encoding;
  } cases[] = {
      {{{"\x95\x5C\x82\xBE\x82\xE6/\x88\xEA\x97\x97\x95\x5C.txt", "", "表だよ/一覧表.txt", ""},
        {"\x83\x7C.adx", "", "ポ.adx", ""},
        {"plain.bin", "", "plain.bin", ""}},
       "",
       "shift-jis"},
      {{{"Caf\xE9.bin", "", "Café.bin", ""}, {"\x81x.bin", "", "%81x.bin", ""}}, "", "cp1252"},
      {{{"\xC7\xD1\xB1\xDB/\xC7\xD1.txt", "", "한글/한.txt", ""}}, " --names euc-kr", "euc-kr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
    std::map<std::string, Bytes> files;
    for (std::size_t k = 0; k < c.names.size(); ++k)
      files[c.names[k].bytes] = test::Pattern(100 + 10 * k, static_cast<unsigned>(k));
    ASSERT_TRUE(test::MakeIsoImage(dir / "GAME.ISO", files, "-R"));

    const Result json = Kavix(std::string("list GAME.ISO --json") + c.option);
    ASSERT_EQ(json.status, 0) << json.err;
    std::set<std::string> paths;
    for (const auto& row : nlohmann::json::parse(json.out)) {
      EXPECT_EQ(row["name_encoding"], c.encoding);
      paths.insert(row["path"].get<std::string>());
    }
    std::set<std::string> expected;
    for (const Name& name : c.names) expected.insert(name.path);
    EXPECT_EQ(paths, expected);

    ASSERT_EQ(Kavix(std::string("extract GAME.ISO") + c.option).status, 0);
    const fs::path folder = dir / "@GAME.ISO";
    for (const Name& name : c.names)
      EXPECT_EQ(test::ReadFile(folder / name.path), files.at(name.bytes)) << name.path;

    const Bytes edited = test::Pattern(5000, 99);
    test::WriteFile(folder / c.names[0].path, edited);
    const Result rebuild = Kavix(std::string("rebuild GAME.ISO") + c.option);
    ASSERT_EQ(rebuild.status, 0) << rebuild.err;
    const Result verify = Kavix(std::string("verify GAME.ISO") + c.option);
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    const Bytes rebuilt = test::ReadFile(dir / "NEW-GAME.ISO");
    for (const Name& name : c.names) {
      const Bytes bytes = test::Text(name.bytes.substr(name.bytes.rfind('/') + 1));
      EXPECT_NE(std::search(rebuilt.begin(), rebuilt.end(), bytes.begin(), bytes.end()),
                rebuilt.end())
          << name.path;
    }
    EXPECT_EQ(test::ReadWith("isoinfo -R", dir / "NEW-GAME.ISO", "/" + c.names[0].bytes), edited);
  }
}

// Files that an earlier version extracted under the names' bytes (split at every "\" byte, also
// the second byte of 表) still rebuild and verify, and the command says once where it read them.
TEST_F(NameEncodingCliTest, FilesUnderTheNamesBytesStillRebuildAndVerify) {
  std::vector<test::AfsEntry> entries;
  for (std::size_t k = 0; k < kShiftJis.size(); ++k)
    entries.push_back({kShiftJis[k].bytes, test::Pattern(100 + 10 * k, static_cast<unsigned>(k))});
  test::WriteFile(dir / "VOICE.AFS", test::MakeAfs(entries));
  std::vector<Bytes> edited;
  for (std::size_t k = 0; k < kShiftJis.size(); ++k) {
    std::string old = kShiftJis[k].bytes;
    std::replace(old.begin(), old.end(), '\\', '/');
    edited.push_back(test::Pattern(700 + k, static_cast<unsigned>(40 + k)));
    // The plain name's file is where both versions put it; one decoded name's file is there too.
    const std::string at = k == 1 ? kShiftJis[k].path : old;
    fs::create_directories((dir / "@VOICE.AFS" / at).parent_path());
    test::WriteFile(dir / "@VOICE.AFS" / at, edited.back());
  }
  for (const char* command : {"rebuild", "verify"}) {
    SCOPED_TRACE(command);
    const Result r = Kavix(std::string(command) + " VOICE.AFS");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string said = "where an earlier version extracted them";
    ASSERT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(said, r.err.find(said) + 1), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(kShiftJis[0].text), std::string::npos) << r.err;
  }
  const nlohmann::json rows = nlohmann::json::parse(Kavix("list NEW-VOICE.AFS --json").out);
  const Bytes rebuilt = test::ReadFile(dir / "NEW-VOICE.AFS");
  ASSERT_EQ(rows.size(), edited.size());
  for (std::size_t k = 0; k < edited.size(); ++k) {
    EXPECT_EQ(rows[k]["file_name"], kShiftJis[k].text);
    ASSERT_EQ(rows[k]["size"].get<std::size_t>(), edited[k].size());
    EXPECT_TRUE(std::equal(edited[k].begin(), edited[k].end(),
                           rebuilt.begin() + rows[k]["start"].get<std::ptrdiff_t>()));
  }

  // Once extracted again, the files under the names' text are taken, and nothing is said.
  ASSERT_EQ(Kavix("extract VOICE.AFS --overwrite").status, 0);
  const Result again = Kavix("rebuild VOICE.AFS");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err.find("earlier version"), std::string::npos) << again.err;
}

// The command line carries its own cut of the conversion tables: every encoding it offers reads
// a name there as the full library does.
TEST_F(NameEncodingCliTest, EveryEncodingDecodesInTheCommandLine) {
  const struct {
    const char* option;
    const char* bytes;
    const char* text;
  } cases[] = {
      {"utf-8", "\xE9\x9F\xB3.adx", "音.adx"},
      {"shift-jis", "\x89\xB9\x83\x7C.adx", "音ポ.adx"},
      {"cp1252", "\x80\xE9.bin", "€é.bin"},
      {"cp437", "\x82\xE1.bin", "éß.bin"},
      {"euc-jp", "\xB2\xBB\xA5\xDD.adx", "音ポ.adx"},
      {"euc-kr", "\xC7\xD1.txt", "한.txt"},
      {"gbk", "\xD2\xF4.txt", "音.txt"},
      {"gb18030", "\x81\x30\x89\x37.txt", "Þ.txt"},
      {"big5", "\xAD\xB5.txt", "音.txt"},
      {"cp866", "\x8F\xE0.txt", "Пр.txt"},
      {"koi8-r", "\xF0\xD2.txt", "Пр.txt"},
      {"latin-1", "\xE9\xFF.bin", "éÿ.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    test::WriteFile(dir / "VOICE.AFS", test::MakeAfs({{c.bytes, test::Pattern(10, 1)}}));
    const Result json = Kavix(std::string("list VOICE.AFS --json --names ") + c.option);
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json rows = nlohmann::json::parse(json.out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["file_name"], c.text);
    EXPECT_FALSE(rows[0].contains("name_hex"));
  }
}

}  // namespace
}  // namespace kavix
