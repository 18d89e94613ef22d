// An ordinary ZIP's members extract as their contents and come back from edited files as fresh
// local records; members in another method, encrypted or damaged make no file and are carried
// over; --records keeps the local records. ZIP tools and python's zipfile judge the results.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "kavix_run.h"
#include "support/fixtures.h"

namespace kavix {
namespace {

namespace fs = std::filesystem;

// Compares NEW with the original through zipfile: the same members in the same order, each
// edited one (by name, in the JSON map of argv[3]) holding its file's bytes and keeping its
// method, with no data descriptor; every other member its original contents. Prints "ok".
constexpr const char* kCheck = R"(
import json, sys, zipfile
old, new, edits = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2]), json.loads(sys.argv[3])
assert new.testzip() is None
assert [i.filename for i in old.infolist()] == [i.filename for i in new.infolist()]
for o, n in zip(old.infolist(), new.infolist()):
    if o.filename in edits:
        assert new.read(n) == open(edits[o.filename], 'rb').read(), o.filename
        assert n.compress_type == o.compress_type and not n.flag_bits & 8, o.filename
    elif o.compress_type in (0, 8):
        assert new.read(n) == old.read(o), o.filename
print('ok')
)";

// A ZIP written by zipfile to a pipe, so that every member has a data descriptor: stored,
// deflated and LZMA members and a folder.
constexpr const char* kMake = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.stdout.buffer, 'w')
z.writestr('a/stored.txt', b'stored text\n' * 20, zipfile.ZIP_STORED)
z.writestr('b/deflated.txt', b'deflated text\n' * 300, zipfile.ZIP_DEFLATED)
z.writestr('c/keep.bin', bytes(range(256)) * 40, zipfile.ZIP_DEFLATED)
z.writestr('d/empty.txt', b'to be emptied\n' * 10, zipfile.ZIP_DEFLATED)
z.writestr('folder/', b'')
z.writestr('z/lzma.bin', b'lzma data\n' * 50, zipfile.ZIP_LZMA)
z.close()
)";

class ZipContentsCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(dir.path() / "make.py", kMake);
    test::WriteFile(dir.path() / "check.py", kCheck);
    ASSERT_EQ(test::RunCommand("cd " + test::Quote(dir.path().string()) +
                               " && python3 make.py | cat > Z.IWD"),
              0);
  }
  // The bytes of each row's entry as `list --json` gives them, by path.
  std::map<std::string, std::string> Records(const std::string& archive) {
    const auto listed = test::RunKavix(dir.path(), "list " + archive + " --records --json");
    const std::string bytes = test::ReadText(dir.path() / archive);
    std::map<std::string, std::string> records;
    for (const auto& row : nlohmann::json::parse(listed.out))
      records[row["path"]] = bytes.substr(row["start"], row["size"]);
    return records;
  }
  std::string Check(const std::string& edits) {
    std::string out;
    test::RunCommand("cd " + test::Quote(dir.path().string()) +
                         " && python3 check.py Z.IWD NEW-Z.IWD " + test::Quote(edits) + " 2>&1",
                     &out);
    return out;
  }
  fs::path Extracted(const std::string& path) const { return dir.path() / "@Z.IWD" / path; }
  test::TempDir dir;
};

TEST_F(ZipContentsCliTest, MembersExtractAsContentsAndEditedOnesComeBackAsFreshRecords) {
  const auto extracted = test::RunKavix(dir.path(), "extract Z.IWD");
  // The LZMA member is named with its method and makes no file; the others are their contents.
  EXPECT_EQ(extracted.status, 1);
  EXPECT_NE(extracted.err.find("lzma.bin: it is stored in method 14 (LZMA)"), std::string::npos)
      << extracted.err;
  EXPECT_FALSE(fs::exists(Extracted("z/lzma.bin")));
  EXPECT_EQ(test::ReadText(Extracted("b/deflated.txt")), [] {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "deflated text\n";
    return text;
  }());
  EXPECT_EQ(test::ReadText(Extracted("a/stored.txt")).substr(0, 12), "stored text\n");
  // Extracting again finds the files equal to their members: nothing to ask about.
  const auto again = test::RunKavix(dir.path(), "extract Z.IWD");
  EXPECT_EQ(again.err.find("differ"), std::string::npos) << again.err;

  test::WriteFile(Extracted("a/stored.txt"), "a new stored text\n");
  test::WriteFile(Extracted("b/deflated.txt"), test::ReadText(Extracted("b/deflated.txt")) + "+\n");
  test::WriteFile(Extracted("d/empty.txt"), "");
  const auto rebuilt = test::RunKavix(dir.path(), "rebuild Z.IWD");
  ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
  const nlohmann::json edits = {{"a/stored.txt", Extracted("a/stored.txt").string()},
                                {"b/deflated.txt", Extracted("b/deflated.txt").string()},
                                {"d/empty.txt", Extracted("d/empty.txt").string()}};
  EXPECT_EQ(Check(edits.dump()), "ok\n");
  // The unedited member and the one in another method keep their records byte for byte.
  const auto before = Records("Z.IWD"), after = Records("NEW-Z.IWD");
  EXPECT_EQ(after.at("c/keep.bin"), before.at("c/keep.bin"));
  EXPECT_EQ(after.at("z/lzma.bin"), before.at("z/lzma.bin"));
  // unzip has no LZMA: it tests the game archive below.
  std::string out;
  EXPECT_EQ(test::RunCommand("cd " + test::Quote(dir.path().string()) +
                                 " && 7z t NEW-Z.IWD && bsdtar -tf NEW-Z.IWD",
                             &out),
            0)
      << out;
  const auto verified = test::RunKavix(dir.path(), "verify Z.IWD");
  EXPECT_EQ(verified.status, 0) << verified.out;
}

TEST_F(ZipContentsCliTest, DamagedMemberMakesNoFile) {
  // A byte of the stored member's text changed: its CRC no longer matches.
  std::string bytes = test::ReadText(dir.path() / "Z.IWD");
  bytes[bytes.find("stored text") + 3] = 'X';
  test::WriteFile(dir.path() / "Z.IWD", bytes);
  const auto extracted = test::RunKavix(dir.path(), "extract Z.IWD");
  EXPECT_EQ(extracted.status, 1);
  EXPECT_NE(extracted.err.find("stored.txt: its CRC-32 does not match its data"), std::string::npos)
      << extracted.err;
  EXPECT_FALSE(fs::exists(Extracted("a/stored.txt")));
  EXPECT_TRUE(fs::exists(Extracted("c/keep.bin")));
}

TEST_F(ZipContentsCliTest, RecordsOptionKeepsEachEntryAsItsLocalRecord) {
  const auto extracted = test::RunKavix(dir.path(), "extract Z.IWD --records");
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  const auto records = Records("Z.IWD");
  for (const char* path : {"a/stored.txt", "z/lzma.bin"})
    EXPECT_EQ(test::ReadText(Extracted(path)), records.at(path)) << path;
  EXPECT_EQ(test::RunKavix(dir.path(), "list Z.IWD --records --contents").status, 2);
}

TEST_F(ZipContentsCliTest, ReplaceTakesAMembersNewContents) {
  test::WriteFile(dir.path() / "new.txt", "replaced contents\n");
  const auto replaced = test::RunKavix(dir.path(), "replace Z.IWD b/deflated.txt new.txt");
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  const nlohmann::json edits = {{"b/deflated.txt", (dir.path() / "new.txt").string()}};
  EXPECT_EQ(Check(edits.dump()), "ok\n");
  // A member whose method is not read cannot take new contents; a dry run cannot plan a ZIP.
  const auto refused = test::RunKavix(dir.path(), "replace Z.IWD z/lzma.bin new.txt");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("z/lzma.bin cannot be replaced: it is stored in method 14 (LZMA)"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(test::RunKavix(dir.path(), "replace Z.IWD b/deflated.txt new.txt --dry-run").status, 1);
}

// A real game archive (Debian's openarena-data), renamed .iwd: every member extracts as zipfile
// reads it; three edited members and a rebuild give an archive every ZIP tool accepts.
class ZipContentsGameDataTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ZipContentsGameDataTest, OpenArenaPakExtractsAndRebuildsFromEditedMembers) {
  const fs::path pak = GetParam();
  if (!fs::is_regular_file(pak)) GTEST_SKIP() << pak << " is not installed (openarena-data)";
  test::TempDir dir;
  fs::copy_file(pak, dir.path() / "MP.IWD");
  ASSERT_EQ(test::RunKavix(dir.path(), "extract MP.IWD").status, 0);
  const auto listed = test::RunKavix(dir.path(), "list MP.IWD --json");
  // Each member's name in the archive, and its file.
  nlohmann::json files = nlohmann::json::object();
  std::vector<std::string> edited;
  std::string names;
  for (const auto& row : nlohmann::json::parse(listed.out)) {
    std::string name = row["file_name"];
    std::replace(name.begin(), name.end(), '\\', '/');
    names += name + "\n";
    if (row["size"] == 0) continue;
    files[name] = (dir.path() / "@MP.IWD" / row["path"].get<std::string>()).string();
    if (edited.size() < 3 && name.find(".txt") != std::string::npos) edited.push_back(name);
  }
  std::string unzipNames;
  test::RunCommand("cd " + test::Quote(dir.path().string()) + " && unzip -Z1 MP.IWD", &unzipNames);
  EXPECT_EQ(names, unzipNames);
  test::WriteFile(dir.path() / "check.py", kCheck);
  // Every extracted file is its member's contents: the archive checked against itself with every
  // member's file as its edit.
  std::string out;
  test::RunCommand("cd " + test::Quote(dir.path().string()) +
                       " && cp MP.IWD NEW-MP.IWD && python3 check.py MP.IWD NEW-MP.IWD " +
                       test::Quote(files.dump()) + " 2>&1",
                   &out);
  EXPECT_EQ(out, "ok\n");
  ASSERT_EQ(edited.size(), 3u);
  nlohmann::json edits = nlohmann::json::object();
  for (const std::string& name : edited) {
    const fs::path file = files[name].get<std::string>();
    test::WriteFile(file, test::ReadText(file) + "// edited\n");
    edits[name] = file.string();
  }
  const auto rebuilt = test::RunKavix(dir.path(), "rebuild MP.IWD");
  ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
  test::RunCommand("cd " + test::Quote(dir.path().string()) +
                       " && python3 check.py MP.IWD NEW-MP.IWD " + test::Quote(edits.dump()) +
                       " 2>&1",
                   &out);
  EXPECT_EQ(out, "ok\n");
  EXPECT_EQ(test::RunCommand("cd " + test::Quote(dir.path().string()) +
                                 " && unzip -tq NEW-MP.IWD && 7z t NEW-MP.IWD && "
                                 "bsdtar -tf NEW-MP.IWD",
                             &out),
            0)
      << out;
  EXPECT_EQ(test::RunKavix(dir.path(), "verify MP.IWD").status, 0);
}

INSTANTIATE_TEST_SUITE_P(OpenArena, ZipContentsGameDataTest,
                         ::testing::Values("/usr/share/games/openarena/missionpack/mp-pak0.pk3",
                                           "/usr/share/games/openarena/baseoa/pak0.pk3"),
                         [](const ::testing::TestParamInfo<const char*>& pak) {
                           return std::string(pak.param).find("missionpack") != std::string::npos
                                      ? std::string("MissionPack")
                                      : std::string("Base");
                         });

}  // namespace
}  // namespace kavix
