#include "core/entry_path.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace kavix {
namespace {

TEST(EntryPath, FolderPartsBecomeSubFolders) {
  EXPECT_EQ(EntryPath("/x/@A.AFS", "INTRO.ADX"), "/x/@A.AFS/INTRO.ADX");
  EXPECT_EQ(EntryPath("/x/@A.AFS", "SE\\BGM\\TITLE.ADX"), "/x/@A.AFS/SE/BGM/TITLE.ADX");
}

TEST(EntryPath, HostilePartsStayInsideTheFolder) {
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {"..\\..\\evil", "/x/@A/__/__/evil"},
      {"\\abs", "/x/@A/abs"},
      {"/etc/passwd", "/x/@A/etc/passwd"},
      {"C:\\x", "/x/@A/C_/x"},
      {"a\\\\b", "/x/@A/a/b"},
      {"..", "/x/@A/__"},
      {".\\a\\.\\b", "/x/@A/a/b"},
      {"\\", "/x/@A/_"},
      {"", "/x/@A/_"},
      {"a\\..", "/x/@A/a/__"},
  };
  for (const auto& c : cases) {
    const auto p = EntryPath("/x/@A", c.name);
    EXPECT_EQ(p, c.path) << c.name;
    EXPECT_EQ(p.lexically_normal().string().rfind("/x/@A/", 0), 0u) << c.name;
  }
}

}  // namespace
}  // namespace kavix

namespace kavix {
namespace {

struct PathRow {
  PathRow(std::string n, std::string p = {}, int e = 0)
      : name(std::move(n)), path(std::move(p)), extents(e) {}
  std::string name;
  std::string path;  // as a reader gives it (disc images), else empty
  int extents;       // rows with the same number above 0 are parts of one file
};

// The path each row's file gets, rows given in the reader's order.
std::vector<std::string> AssignedPaths(const std::vector<PathRow>& given,
                                       EntryList* out = nullptr) {
  EntryList rows;
  std::map<int, std::shared_ptr<const std::vector<FileExtent>>> files;
  for (const PathRow& g : given) {
    Entry row;
    row.name = g.name;
    row.path = g.path;
    if (g.extents > 0) {
      auto& file = files[g.extents];
      if (!file) file = std::make_shared<const std::vector<FileExtent>>();
      row.extents = file;
    }
    rows.Add(row);
  }
  AssignEntryPaths(rows);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < rows.Count(); ++i)
    paths.push_back(EntryPath({}, rows.Get(i)).generic_string());
  if (out) *out = std::move(rows);
  return paths;
}

TEST(EntryPaths, EveryRowGetsAFileOfItsOwn) {
  const std::string longPart(300, 'x');
  const std::string cutStem(255 - 2 - 4, 'x');  // room for "~2" and ".bin"
  // 表 is three bytes of UTF-8: a cut never splits one.
  std::string kanji, cutKanji;
  for (int k = 0; k < 100; ++k) kanji += "表";
  for (int k = 0; k < 82; ++k) cutKanji += "表";
  const struct {
    const char* what;
    std::vector<PathRow> rows;
    std::vector<std::string> paths;
  } cases[] = {
      {"identical names", {{"a.adx"}, {"a.adx"}, {"a.adx"}}, {"a.adx", "a~2.adx", "a~3.adx"}},
      {"either separator", {{"a/b"}, {"a\\b"}}, {"a/b", "a/b~2"}},
      {"parent part and its mapping", {{".."}, {"__"}}, {"__", "__~2"}},
      {"drive prefix and its mapping", {{"C:\\x"}, {"C_/x"}}, {"C_/x", "C_/x~2"}},
      {"empty name and its mapping", {{""}, {"_"}}, {"_", "_~2"}},
      {"a real DUMMY_FILE and empty entries named so",
       {{"DUMMY_FILE"}, {"DUMMY_FILE"}, {"DUMMY_FILE"}},
       {"DUMMY_FILE", "DUMMY_FILE~2", "DUMMY_FILE~3"}},
      // TRANS.DAT shows "a_b" as "a\b", beside a stored "a/b".
      {"TRANS.DAT separators", {{"a\\b"}, {"a/b"}}, {"a/b", "a/b~2"}},
      {"file, then a folder of its name", {{"a"}, {"a\\b"}, {"a\\c"}}, {"a", "a~2/b", "a~2/c"}},
      {"folder, then a file of its name", {{"a\\b"}, {"a"}}, {"a/b", "a~2"}},
      {"deeper file in the way", {{"a\\b"}, {"a\\b\\c"}}, {"a/b", "a/b~2/c"}},
      {"a variant already taken by name", {{"a.b"}, {"a~2.b"}, {"a.b"}}, {"a.b", "a~2.b", "a~3.b"}},
      {"the last extension, a leading dot",
       {{"a.tar.gz"}, {"a.tar.gz"}, {".cfg"}, {".cfg"}},
       {"a.tar.gz", "a.tar~2.gz", ".cfg", ".cfg~2"}},
      {"a part longer than a file name",
       {{"d\\" + longPart + ".bin"}, {"d\\" + longPart + ".bin"}, {longPart + "\\f"}},
       {"d/" + cutStem + "~2.bin", "d/" + cutStem + "~3.bin", std::string(253, 'x') + "~2/f"}},
      {"lone parts longer than a file name",
       {{longPart + "\\f"}, {"d\\" + longPart + ".bin"}},
       {std::string(253, 'x') + "~2/f", "d/" + cutStem + "~2.bin"}},
      {"a cut at a character of the text",
       {{"d\\a" + kanji + ".bin"}, {"d\\a" + kanji + ".bin"}},
       {"d/a" + cutKanji + "~2.bin", "d/a" + cutKanji + "~3.bin"}},
      {"names differing in case stay apart", {{"A.BIN"}, {"a.bin"}}, {"A.BIN", "a.bin"}},
      {"paths given by the reader",
       {{"DIR\\F", "X/DIR/F"}, {"DIR\\F", "Y/DIR/F"}, {"F", "X/DIR/F"}},
       {"X/DIR/F", "Y/DIR/F", "X/DIR/F~2"}},
      {"parts of one file share its path",
       {{"f"}, {"f", "", 1}, {"g"}, {"f", "", 1}},
       {"f", "f~2", "g", "f~2"}},
  };
  for (const auto& c : cases) {
    EntryList rows;
    EXPECT_EQ(AssignedPaths(c.rows, &rows), c.paths) << c.what;
    for (std::size_t k = 0; k < rows.Count(); ++k) {
      // Rows whose name gives their path store nothing.
      const bool plain = c.rows[k].path.empty() && c.paths[k] == EntryRelativePath(c.rows[k].name);
      EXPECT_EQ(!rows.HasPath(k), plain) << c.what << " row " << k;
      // A stored path maps to itself.
      EXPECT_EQ(EntryRelativePath(c.paths[k]), c.paths[k]) << c.what;
    }
  }
}

// Many rows of one name take their variants in turn, and no part ever passes 255 bytes.
TEST(EntryPaths, ManyCollidingNamesStayDistinctAndShort) {
  std::vector<PathRow> rows(20000, PathRow{std::string(254, 'n') + ".b"});
  const auto paths = AssignedPaths(rows);
  const std::set<std::string> distinct(paths.begin(), paths.end());
  EXPECT_EQ(distinct.size(), paths.size());
  for (const std::string& p : paths) EXPECT_LE(p.size(), 255u);
  // The name is too long even for the first row, which takes the first variant.
  EXPECT_EQ(paths.front(), std::string(255 - 2 - 2, 'n') + "~2.b");
  EXPECT_EQ(paths.back(), std::string(255 - 6 - 2, 'n') + "~20001.b");
}

}  // namespace
}  // namespace kavix
