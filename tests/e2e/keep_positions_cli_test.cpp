// `kavix rebuild --keep-positions` and `kavix verify`: entries that did not outgrow their room
// keep their starts, grown ones are appended and listed in "Moved-<archive>.txt", and verify
// compares the rebuilt archive with the extraction folder.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/hex.h"
#include "kavix_run.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"
#include "unit/table_file_fixtures.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

using Result = test::KavixResult;

struct Row {
  std::string name;
  std::uint64_t start;
  std::uint64_t size;
};

class KeepPositionsTest : public ::testing::Test {
 protected:
  // Runs kavix in the test's folder, so that relative paths resolve there.
  Result Kavix(const std::string& args) { return test::RunKavix(dir.path(), args); }
  std::vector<Row> List(const std::string& args) {
    const Result r = Kavix("list " + args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Row> rows;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
      rows.push_back({f.at(1), ParseHexText(f.at(2)), ParseHexText(f.at(3))});
    }
    return rows;
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The entry's bytes in `archive` equal `data`, and the rest of its 2048-byte room is zero.
  static void ExpectInPlace(const Bytes& archive, std::uint64_t start, const Bytes& data,
                            std::uint64_t room) {
    ASSERT_LE(start + room, archive.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), archive.begin() + start));
    EXPECT_TRUE(std::all_of(archive.begin() + start + data.size(), archive.begin() + start + room,
                            [](unsigned char b) { return b == 0; }));
  }
  test::TempDir dir;
};

std::string MovedLine(std::uint64_t oldStart, std::uint64_t newStart, std::uint64_t oldSize,
                      std::uint64_t newSize, const std::string& name) {
  return HexText(static_cast<std::uint32_t>(oldStart)) + "|" +
         HexText(static_cast<std::uint32_t>(newStart)) + "|" +
         HexText(static_cast<std::uint32_t>(oldSize)) + "|" +
         HexText(static_cast<std::uint32_t>(newSize)) + "|" + name;
}

// One file shrinks, one grows past its room, the rest stay: only the grown one moves, to the end
// of the data before the name table, which the rebuilt header points at.
TEST_F(KeepPositionsTest, AfsRoundTrip) {
  const std::vector<test::AfsEntry> entries = {{"a.adx", test::Pattern(3000, 1)},
                                               {"b.adx", test::Pattern(100, 2)},
                                               {"c.adx", test::Pattern(5000, 3)},
                                               {"d.adx", test::Pattern(700, 4)}};
  test::WriteFile(dir / "VOICE.AFS", test::MakeAfs(entries));
  const Bytes original = test::ReadFile(dir / "VOICE.AFS");
  const std::vector<Row> before = List("VOICE.AFS");
  ASSERT_EQ(before.size(), 4u);
  ASSERT_EQ(Kavix("extract VOICE.AFS").status, 0);
  const Bytes shrunk = test::Pattern(1000, 5), grown = test::Pattern(2100, 6);
  test::WriteFile(dir / "@VOICE.AFS/a.adx", shrunk);
  test::WriteFile(dir / "@VOICE.AFS/b.adx", grown);

  const Result rebuild = Kavix("rebuild VOICE.AFS --keep-positions --json");
  ASSERT_EQ(rebuild.status, 0) << rebuild.err;
  const std::vector<Row> after = List("NEW-VOICE.AFS");
  ASSERT_EQ(after.size(), 4u);
  const std::uint64_t nameTable = before.back().start + 2048;  // d.adx's room ends the data
  const Bytes rebuilt = test::ReadFile(dir / "NEW-VOICE.AFS");
  EXPECT_EQ(after[0].start, before[0].start);
  EXPECT_EQ(after[0].size, 1000u);
  EXPECT_EQ(after[1].start, nameTable);
  EXPECT_EQ(after[1].size, 2100u);
  for (std::size_t k : {2u, 3u}) {
    EXPECT_EQ(after[k].start, before[k].start) << k;
    EXPECT_EQ(after[k].size, before[k].size) << k;
  }
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(after[k].name, before[k].name);
  ExpectInPlace(rebuilt, before[0].start, shrunk, 4096);
  ExpectInPlace(rebuilt, nameTable, grown, 4096);
  // Unchanged bytes, the head and every untouched entry, are those of the archive.
  EXPECT_TRUE(std::equal(original.begin() + static_cast<std::ptrdiff_t>(before[2].start),
                         original.begin() + static_cast<std::ptrdiff_t>(nameTable),
                         rebuilt.begin() + static_cast<std::ptrdiff_t>(before[2].start)));

  EXPECT_EQ(test::ReadText(dir / "Moved-VOICE.AFS.txt"),
            MovedLine(before[1].start, nameTable, 100, 2100, "b.adx") + "\n");
  const auto json = nlohmann::json::parse(rebuild.out);
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json[0]["file_name"], "b.adx");
  EXPECT_EQ(json[0]["old_start"], before[1].start);
  EXPECT_EQ(json[0]["new_start"], nameTable);
  EXPECT_EQ(json[0]["new_size"], 2100u);
  EXPECT_EQ(Lines(test::ReadText(dir / "Reindex-VOICE.AFS.txt")).size(), 4u);

  const Result verify = Kavix("verify VOICE.AFS");
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  EXPECT_EQ(Lines(verify.out).back(),
            "NEW-VOICE.AFS: 4 entries match, 0 differ, 0 missing from the extraction folder");

  // A folder file that differs from the rebuilt entry fails verify, naming its row, and so does
  // a missing one, unless verify is told that only other rows were rebuilt: the entry of an
  // unchecked row must then hold the archive's own bytes, as d.adx does here.
  fs::remove(dir / "@VOICE.AFS/d.adx");
  const Result missing = Kavix("verify VOICE.AFS");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(Lines(missing.out).front(), "4 d.adx: is missing");
  const Result some = Kavix("verify VOICE.AFS --rows 1-3");
  EXPECT_EQ(some.status, 0) << some.out;
  EXPECT_EQ(Lines(some.out),
            (std::vector<std::string>{
                "NEW-VOICE.AFS: 4 entries match, 0 differ, 0 missing from the extraction folder"}));
  EXPECT_EQ(Kavix("verify VOICE.AFS --rows 2,5").status, 2);
  Bytes edited = entries[2].data;
  edited[1234] ^= 0xFF;
  test::WriteFile(dir / "@VOICE.AFS/c.adx", edited);
  const Result differs = Kavix("verify VOICE.AFS");
  EXPECT_EQ(differs.status, 1);
  EXPECT_EQ(Lines(differs.out),
            (std::vector<std::string>{"3 c.adx: differs at byte 1234", "4 d.adx: is missing",
                                      "NEW-VOICE.AFS: 2 entries match, 1 differ, 1 missing from "
                                      "the extraction folder"}));
  test::WriteFile(dir / "@VOICE.AFS/c.adx", test::Pattern(4999, 3));
  EXPECT_EQ(Lines(Kavix("verify VOICE.AFS").out).front(), "3 c.adx: differs at byte 4999");

  // Without the folder there is nothing to compare with.
  fs::rename(dir / "@VOICE.AFS", dir / "moved");
  const Result noFolder = Kavix("verify VOICE.AFS");
  EXPECT_EQ(noFolder.status, 1);
  EXPECT_EQ(noFolder.err, "Error Opening @VOICE.AFS: No such file or directory\n");
}

// Nothing grew: the rebuilt archive equals the archive, Moved- is empty, and a rebuild with one
// checked row is complete.
TEST_F(KeepPositionsTest, UnchangedFilesRebuildTheSameArchive) {
  test::WriteFile(dir / "VOICE.AFS", test::MakeAfs({{"a.adx", test::Pattern(3000, 1)},
                                                    {"b.adx", test::Pattern(100, 2)}}));
  ASSERT_EQ(Kavix("extract VOICE.AFS").status, 0);
  for (const char* rows : {"", " --rows 2"}) {
    const Result r = Kavix(std::string("rebuild VOICE.AFS --keep-positions --json") + rows);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out), nlohmann::json::array());
    EXPECT_EQ(test::ReadFile(dir / "NEW-VOICE.AFS"), test::ReadFile(dir / "VOICE.AFS")) << rows;
    EXPECT_TRUE(fs::exists(dir / "Moved-VOICE.AFS.txt"));
    EXPECT_EQ(test::ReadText(dir / "Moved-VOICE.AFS.txt"), "");
    EXPECT_EQ(Kavix("verify VOICE.AFS").status, 0);
  }
  EXPECT_EQ(Kavix("rebuild VOICE.AFS --json").status, 2);  // --json needs --keep-positions
}

// A Joliet image: every unchanged and shrunk file keeps its extent, the grown one is appended,
// and both directory trees and the volume size follow.
TEST_F(KeepPositionsTest, IsoRoundTrip) {
  const std::map<std::string, Bytes> files = {{"A.BIN", test::Pattern(3000, 1)},
                                              {"B.BIN", test::Pattern(100, 2)},
                                              {"SUB/C.BIN", test::Pattern(5000, 3)},
                                              {"SUB/D.BIN", test::Pattern(700, 4)}};
  ASSERT_TRUE(test::MakeIsoImage(dir / "GAME.ISO", files, "-J -R"));
  std::map<std::string, Row> before;
  for (const Row& row : List("GAME.ISO")) before[row.name] = row;
  ASSERT_EQ(Kavix("extract GAME.ISO").status, 0);
  std::map<std::string, Bytes> now = files;
  now["A.BIN"] = test::Pattern(1000, 5);
  now["B.BIN"] = test::Pattern(2100, 6);
  for (const char* name : {"A.BIN", "B.BIN"}) test::WriteFile(dir / "@GAME.ISO" / name, now[name]);

  const Result rebuild = Kavix("rebuild GAME.ISO --keep-positions");
  ASSERT_EQ(rebuild.status, 0) << rebuild.err;
  const std::uint64_t oldLength = fs::file_size(dir / "GAME.ISO");
  std::map<std::string, Row> after;
  for (const Row& row : List("NEW-GAME.ISO")) after[row.name] = row;
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [name, row] : before) {
    const Row& n = after[name];
    if (name.find("B.BIN") != std::string::npos) {
      EXPECT_EQ(n.start, (oldLength + 2047) / 2048 * 2048);
      EXPECT_EQ(test::ReadText(dir / "Moved-GAME.ISO.txt"),
                MovedLine(row.start, n.start, 100, 2100, name) + "\n");
    } else {
      EXPECT_EQ(n.start, row.start) << name;
    }
  }
  EXPECT_EQ(fs::file_size(dir / "NEW-GAME.ISO"), (oldLength + 2047) / 2048 * 2048 + 4096);

  const auto newIso = test::Quote((dir / "NEW-GAME.ISO").string());
  for (const auto& [name, data] : now) {
    std::string iso, joliet;
    test::RunCommand("isoinfo -i " + newIso + " -x " + test::Quote("/" + name + ";1"), &iso);
    test::RunCommand("isoinfo -J -i " + newIso + " -x " + test::Quote("/" + name), &joliet);
    EXPECT_EQ(iso, std::string(data.begin(), data.end())) << name;
    EXPECT_EQ(joliet, std::string(data.begin(), data.end())) << name;
  }
  std::string info;
  ASSERT_EQ(test::RunCommand("isoinfo -d -i " + newIso, &info), 0);
  EXPECT_NE(
      info.find("Volume size is: " + std::to_string(fs::file_size(dir / "NEW-GAME.ISO") / 2048)),
      std::string::npos)
      << info;
  const Result verify = Kavix("verify GAME.ISO");
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
}

// A layout that keeps its table apart: the records change in NEW-<table>, the archive's data in
// place, and verify lists the rebuilt archive with the rebuilt table file.
TEST_F(KeepPositionsTest, TableFileRoundTrip) {
  const test::TableLayout& L = test::kSlps;
  const auto entries = test::FiveEntries();
  test::WriteFile(dir / L.table, L.MakeTable(entries));
  test::WriteFile(dir / L.archive, test::MakeTableArchive(entries));
  const std::string args = std::string(L.archive) + " --table " + L.table;
  // The table file has room for more records than the five entries; only these are taken.
  const std::vector<Row> before = List(args);
  ASSERT_GE(before.size(), 5u);
  ASSERT_EQ(Kavix("extract " + args + " --rows 1-5").status, 0);
  const fs::path folder = dir / ("@" + std::string(L.archive));
  const auto fileOf = [&](const std::string& name) {
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return folder / relative;
  };
  test::WriteFile(fileOf(before[0].name), test::Pattern(1500, 7));  // shrinks
  test::WriteFile(fileOf(before[1].name), test::Pattern(2100, 8));  // outgrows its sector

  const Result rebuild = Kavix("rebuild " + args + " --keep-positions --rows 1-5");
  ASSERT_EQ(rebuild.status, 0) << rebuild.err;
  const std::vector<Row> after =
      List("NEW-" + std::string(L.archive) + " --table NEW-" + std::string(L.table));
  ASSERT_EQ(after.size(), before.size());
  const std::uint64_t end = fs::file_size(dir / L.archive);
  for (std::size_t k = 0; k < 5; ++k)
    EXPECT_EQ(after[k].start, k == 1 ? end : before[k].start) << k;
  EXPECT_EQ(after[0].size, 1500u);
  EXPECT_EQ(after[1].size, 2100u);
  EXPECT_EQ(test::ReadText(dir / ("Moved-" + std::string(L.archive) + ".txt")),
            MovedLine(before[1].start, end, 100, 2100, before[1].name) + "\n");
  // Only the rebuilt rows are looked for in the folder.
  const Result verify = Kavix("verify " + args + " --rows 1-5");
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
}

}  // namespace
}  // namespace kavix
