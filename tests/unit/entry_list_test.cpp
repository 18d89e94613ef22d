#include "core/entry_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/entry_path.h"

namespace kavix {
namespace {

Entry Row(std::uint32_t number, std::string name, std::uint64_t start, std::uint64_t size,
          std::uint64_t pos, std::string path = {}) {
  Entry e;
  e.number = number;
  e.name = std::move(name);
  e.start = start;
  e.size = size;
  e.pos = pos;
  e.path = std::move(path);
  e.type = TypeOf(e.name);
  return e;
}

std::vector<std::string> Names(const EntryList& rows) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < rows.Count(); ++i) names.push_back(rows.Get(i).name);
  return names;
}

// Numbers are kept in as few bytes as the largest needs: a value past 4 GiB after small ones
// widens the column without changing what was stored, and relinking a row to a far place or a
// swap keeps every field with its row.
TEST(EntryList, KeepsEveryValueWhateverWidthItsColumnHas) {
  const std::uint64_t far = 0x123456789AULL;
  EntryList rows;
  rows.Add(Row(1, "a.adx", 0x10, 0x20, 0x8));
  rows.Add(Row(2, "b.bin", 0x1000, 0xFFFF, 0x10, "D/b.bin"));
  rows.Add(Row(3, "c.adx", far, 0x10000, 0x18));
  rows.SetStatus(0, EntryStatus::kFileMoved);
  rows.SetChecked(0, true);
  rows.SetPlace(1, far + 1, 0xFFFFFFFFu);

  Entry a = rows.Get(0), b = rows.Get(1), c = rows.Get(2);
  EXPECT_EQ(a.start, 0x10u);
  EXPECT_EQ(a.size, 0x20u);
  EXPECT_EQ(a.status, EntryStatus::kFileMoved);
  EXPECT_TRUE(a.checked);
  EXPECT_EQ(b.start, far + 1);
  EXPECT_EQ(b.size, 0xFFFFFFFFu);
  EXPECT_EQ(b.path, "D/b.bin");
  EXPECT_EQ(c.start, far);
  EXPECT_EQ(c.size, 0x10000u);
  EXPECT_EQ(rows.Text(2, kColStart), "123456789A");
  EXPECT_EQ(rows.Text(1, kColType), "bin");

  rows.Swap(0, 2);
  EXPECT_EQ(rows.Get(0).name, "c.adx");
  EXPECT_EQ(rows.Get(0).start, far);
  EXPECT_EQ(rows.Get(2).name, "a.adx");
  EXPECT_EQ(rows.Get(2).status, EntryStatus::kFileMoved);
  EXPECT_TRUE(rows.Get(2).checked);
  EXPECT_FALSE(rows.Get(0).checked);
  EXPECT_EQ(rows.Text(0, kColType), "adx");
  EXPECT_EQ(rows.Text(1, kColType), "bin");
}

// Turning a run of rows end to end moves every field with its row, at every column width, and
// leaves the rows outside the run where they were.
TEST(EntryList, ReversingRowsKeepsEachRowWhole) {
  const std::uint64_t far = 0x123456789AULL;
  EntryList rows;
  rows.Add(Row(1, "a.adx", 0x10, 0x20, 0x8));
  rows.Add(Row(2, "b.bin", far, 0x1FFFF, 0x10, "D/b.bin"));
  rows.Add(Row(3, "c.txt", 0x30, 0x7, 0x18));
  Entry d = Row(4, "d.adx", 0x40, 0x300, 0x20);
  d.extents = std::make_shared<const std::vector<FileExtent>>(
      std::vector<FileExtent>{{0x40, 0x100, 0x20}, {0x800, 0x200, 0x28}});
  rows.Add(d);
  rows.Add(Row(5, "e.bin", 0x50, 0x9, 0x30));
  rows.SetChecked(1, true);
  rows.SetStatus(3, EntryStatus::kExtracted);
  const std::vector<Entry> before = rows.All();

  rows.Reverse(1, 4);
  const std::vector<std::size_t> from = {0, 3, 2, 1, 4};
  for (std::size_t i = 0; i < from.size(); ++i) {
    const Entry now = rows.Get(i);
    const Entry& was = before[from[i]];
    EXPECT_EQ(now.number, was.number) << i;
    EXPECT_EQ(now.name, was.name) << i;
    EXPECT_EQ(now.start, was.start) << i;
    EXPECT_EQ(now.size, was.size) << i;
    EXPECT_EQ(now.pos, was.pos) << i;
    EXPECT_EQ(now.type, was.type) << i;
    EXPECT_EQ(now.path, was.path) << i;
    EXPECT_EQ(now.extents, was.extents) << i;
    EXPECT_EQ(now.checked, was.checked) << i;
    EXPECT_EQ(now.status, was.status) << i;
  }
}

// A large list keeps its texts and numbers in bulk memory once they outgrow the heap. Every
// name, path and number stays whole across block ends, past a text longer than any block, as a
// column widens there (to 8 bytes a number at the end, in a block of its own), after a path is
// set anew and after the list is moved; a list cleared and filled again starts anew.
TEST(EntryList, EntriesStayWholeAsTheListGrowsLarge) {
  const auto nameOf = [](std::size_t i) {
    return "FOLDER" + std::to_string(i % 97) + "\\FILE_WITH_A_LONG_NAME_" + std::to_string(i) +
           ".BIN";
  };
  const std::uint64_t far = 0x123456789AULL;
  const std::string huge(3 * 1024 * 1024, 'p');
  const std::size_t count = 150000;  // about 6 MB of names
  const auto startOf = [&](std::size_t i) { return i + 1 == count ? far : i; };
  EntryList rows;
  for (std::size_t i = 0; i < count; ++i)
    rows.Add(Row(static_cast<std::uint32_t>(i + 1), nameOf(i), startOf(i), 3 * i, i,
                 i == count / 2 ? huge : std::string()));
  rows.SetPath(1, "D/set.bin");
  EntryList moved = std::move(rows);
  for (std::size_t i = 0; i < count; ++i) {
    const Entry e = moved.Get(i);
    ASSERT_EQ(e.name, nameOf(i)) << i;
    ASSERT_EQ(e.path, i == 1 ? "D/set.bin" : i == count / 2 ? huge : "") << i;
    ASSERT_EQ(e.start, startOf(i)) << i;
    ASSERT_EQ(e.size, 3 * i) << i;
    ASSERT_EQ(e.number, i + 1) << i;
  }

  moved.Clear();
  moved.Add(Row(1, "again.bin", 0x800, 0x10, 0));
  ASSERT_EQ(moved.Count(), 1u);
  EXPECT_EQ(moved.Get(0).name, "again.bin");
  EXPECT_EQ(moved.Get(0).start, 0x800u);
}

// Names made from the running number are shown, sorted and mapped exactly as stored ones; a row
// whose name differs (a "DUMMY_FILE") keeps its own, and only a list made of such names alone is
// known to need no path checks.
TEST(EntryList, NumberedNamesAreMadeAsTheyWouldBeStored) {
  EntryList rows;
  rows.SetMadeUpNames({"File-", 3, ".dat", 1});
  rows.Add(Row(1, "File-001.dat", 0, 1, 16));
  rows.Add(Row(2, "File-002.dat", 0, 1, 24));
  rows.Add(Row(1234, "File-1234.dat", 0, 1, 32));
  EXPECT_TRUE(rows.AllNamesNumbered());
  EXPECT_EQ(Names(rows),
            (std::vector<std::string>{"File-001.dat", "File-002.dat", "File-1234.dat"}));
  EXPECT_EQ(rows.Text(2, kColName), "File-1234.dat");
  EntryList::TextBuffer buffer;
  std::string joined;
  EXPECT_EQ(rows.PathText(1, buffer, joined), "File-002.dat");

  rows.Add(Row(5, "DUMMY_FILE", 0, 0, 40));
  EXPECT_FALSE(rows.AllNamesNumbered());
  EXPECT_EQ(rows.Get(3).name, "DUMMY_FILE");

  rows.SetPath(0, "elsewhere/File-001.dat");
  EXPECT_EQ(rows.Get(0).name, "File-001.dat");
  EXPECT_EQ(rows.PathText(0, buffer, joined), "elsewhere/File-001.dat");

  // Numbers that repeat could make one name twice: the paths are then checked row by row.
  EntryList twice;
  twice.SetMadeUpNames({"File-", 3, ".dat", 1});
  twice.Add(Row(1, "File-001.dat", 0, 1, 16));
  twice.Add(Row(1, "File-001.dat", 0, 1, 24));
  EXPECT_FALSE(twice.AllNamesNumbered());
  AssignEntryPaths(twice);
  EXPECT_EQ(twice.Get(1).path, "File-001~2.dat");
}

// The window's worker takes a copy of the table: every row with its marks, status, path and
// extents, the rules its names and sizes are shown by, and made names still stored as none.
TEST(EntryList, ACopyKeepsEveryRowAndItsMarks) {
  EntryList rows;
  rows.SetMadeUpNames({"File-", 3, ".dat", 1});
  rows.SetZeroShowsZero(true);
  rows.Add(Row(1, "File-001.dat", 0, 0, 16));
  rows.Add(Row(2, "other.bin", 2048, 10, 24, "a/other.bin"));
  Entry parted = Row(3, "File-003.dat", 4096, 5, 32);
  parted.extents = std::make_shared<const std::vector<FileExtent>>(
      std::vector<FileExtent>{{4096, 3, 32}, {8192, 2, 40}});
  rows.Add(parted);
  rows.SetChecked(0, true);
  rows.SetSelected(1, true);
  rows.SetStatus(2, EntryStatus::kFileMoved);

  const EntryList copy = rows.Copy();
  ASSERT_EQ(copy.size(), rows.size());
  std::size_t k = 0;
  for (const Entry& e : copy) {
    const Entry original = rows[k++];
    EXPECT_EQ(std::tie(e.number, e.name, e.start, e.size, e.pos, e.type, e.path, e.extents,
                       e.checked, e.selected, e.status),
              std::tie(original.number, original.name, original.start, original.size, original.pos,
                       original.type, original.path, original.extents, original.checked,
                       original.selected, original.status));
  }
  EXPECT_EQ(copy.Text(0, kColSizeText), rows.Text(0, kColSizeText));
  EXPECT_FALSE(copy.AllNamesNumbered());  // row 2 has a name of its own
  EntryList::TextBuffer buffer;
  EXPECT_EQ(copy.Name(0, buffer), "File-001.dat");
}

// A prefix holding a folder separator could make names that meet other rows' folders: it is not
// taken, and the names are stored as they come.
TEST(EntryList, NumberedNamesWithSeparatorsAreStored) {
  EntryList rows;
  rows.SetMadeUpNames({"a/", 3, "", 1});
  rows.Add(Row(1, "a/001", 0, 1, 16));
  EXPECT_FALSE(rows.AllNamesNumbered());
  EXPECT_EQ(rows.Get(0).name, "a/001");
}

// Rows of one deep folder store its text once; each row still gives its whole path, through
// swaps, reversals, copies and a path set again, with either separator and with none.
TEST(EntryList, PathsShareTheirFolderAndComeBackWhole) {
  const std::string deep = std::string(300, 'D') + "/" + std::string(300, 'E') + "/";
  const std::vector<std::string> paths = {deep + "a.bin", deep + "b.bin", "top.bin",
                                          deep + "c.bin", "x\\y\\z.bin",  ""};
  EntryList rows;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    Entry e = Row(static_cast<std::uint32_t>(k + 1), "n" + std::to_string(k), 0, 1, 16 * k);
    e.path = paths[k];
    rows.Add(e);
  }
  rows.Reverse(0, rows.Count());
  rows.Swap(0, 5);
  rows.Reverse(0, rows.Count());
  rows.Swap(0, 5);
  const EntryList copy = rows.Copy();
  for (const EntryList* list : {const_cast<const EntryList*>(&rows), &copy})
    for (std::size_t k = 0; k < paths.size(); ++k) {
      std::string joined;
      EXPECT_EQ(list->Path(k, joined), paths[k]) << k;
      EXPECT_EQ(list->HasPath(k), !paths[k].empty()) << k;
      EXPECT_EQ(list->Get(k).path, paths[k]) << k;
    }
  rows.SetPath(1, deep + "renamed.bin");
  rows.SetPath(3, "");
  std::string joined;
  EXPECT_EQ(rows.Path(1, joined), deep + "renamed.bin");
  EXPECT_FALSE(rows.HasPath(3));
  EXPECT_EQ(rows.Path(0, joined), deep + "a.bin");
}

// Decoding keeps each name's bytes and stores a text only where it differs from them, and the
// texts stay with their rows through a swap, a reversal and a copy.
TEST(EntryList, NameTextsStayWithTheirRowsAndCostNothingForAsciiOrUtf8) {
  const struct {
    std::vector<std::string> names;
    NameEncoding choice;
    NameEncoding used;
    std::vector<std::string> texts;
  } cases[] = {
      {{"a.bin", "b.bin"}, NameEncoding::kAuto, NameEncoding::kUtf8, {"a.bin", "b.bin"}},
      {{"a.bin", "\xC3\xA9.bin"}, NameEncoding::kAuto, NameEncoding::kUtf8, {"a.bin", "é.bin"}},
      {{"a.bin", "\x95\x5C.txt", "\x83\x7C"},
       NameEncoding::kAuto,
       NameEncoding::kShiftJis,
       {"a.bin", "表.txt", "ポ"}},
      {{"a.bin", "caf\xE9.\x81"},
       NameEncoding::kAuto,
       NameEncoding::kCp1252,
       {"a.bin", "café.%81"}},
      // A name that is not Shift-JIS after one that is, and names of single-byte characters
      // alone: every text is made again in the fallback.
      {{"\x95\x5C.txt", "caf\xE9.\x81"},
       NameEncoding::kAuto,
       NameEncoding::kCp1252,
       {"•\\.txt", "café.%81"}},
      {{"\xB1\xB2.bin", "a.bin"}, NameEncoding::kAuto, NameEncoding::kCp1252, {"±².bin", "a.bin"}},
      {{"\xE9", "b"}, NameEncoding::kLatin1, NameEncoding::kLatin1, {"é", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texts.back());
    EntryList rows;
    for (std::size_t k = 0; k < c.names.size(); ++k)
      rows.Add(Row(static_cast<std::uint32_t>(k + 1), c.names[k], 0, 1, k));
    rows.DecodeNames(c.choice);
    EXPECT_EQ(rows.NameEncodingUsed(), c.used);
    EntryList::TextBuffer buffer;
    std::string joined;
    for (std::size_t k = 0; k < c.names.size(); ++k) {
      EXPECT_EQ(rows.Name(k, buffer), c.names[k]);
      EXPECT_EQ(rows.Text(k, kColName), c.texts[k]);
      EXPECT_EQ(rows.PathText(k, buffer, joined), c.texts[k]);
      EXPECT_EQ(rows.HasNameText(k), c.texts[k] != c.names[k]);
    }
    const std::size_t last = c.names.size() - 1;
    rows.Swap(0, last);
    EXPECT_EQ(rows.Text(0, kColName), c.texts[last]);
    rows.Reverse(0, c.names.size());
    const EntryList copy = rows.Copy();
    EXPECT_EQ(copy.NameEncodingUsed(), c.used);
    // Swapped, then reversed: the last row is its own again.
    EXPECT_EQ(copy.Text(last, kColName), c.texts[last]);
    EXPECT_EQ(EntryNameText(copy.Get(last)), c.texts[last]);
    EXPECT_EQ(copy.Get(last).name, c.names[last]);
  }
}

}  // namespace
}  // namespace kavix
