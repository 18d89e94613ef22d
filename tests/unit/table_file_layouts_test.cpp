// CDDATA.PCK, DVDIMAGE.DAT and PART1.PAK: their tables lie in a separate table file, chosen in
// the table-file dialog. The archive and the table file lie in folders of their own here, so
// that every output shows on which side it is written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "core/entry_path.h"
#include "core/hex.h"
#include "support/fixtures.h"
#include "support/rebuild_round_trip.h"
#include "support/test_window.h"
#include "unit/table_file_fixtures.h"

namespace kavix {
namespace {

using test::Bytes;
using test::TableEntry;
using test::TableLayout;
namespace fs = std::filesystem;

// Writes v low byte first into the four bytes from `at`. operator[] does not grow the vector, so
// the caller must keep at + 4 within b; every call here patches a table already built at full
// length.
void PutLe32(Bytes& b, std::uint64_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Splits text at each '\n' with getline. A final newline yields no empty last element, so a log of
// N records gives exactly N lines, and the log sizes checked below are record counts.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each test gets a new temporary directory holding a "disc" folder for the archive and an "exe"
// folder for the table file. Any file an operation writes therefore shows by its folder whether it
// went beside the archive or beside the table file.
class TableFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(disc);
    fs::create_directory(exe);
  }
  // Writes the archive and the table file, then opens the archive choosing the table file.
  void Open(const TableLayout& layout, const Bytes& table, const Bytes& archive) {
    // Both files must exist before the archive is opened, because opening reads the table file at
    // once.
    test::WriteFile(exe / layout.table, table);
    test::WriteFile(disc / layout.archive, archive);
    OpenWith((disc / layout.archive).string(), (exe / layout.table).string());
  }
  // Opens `archive`, answering the table-file dialog with `table` ("" cancels it).
  void OpenWith(const std::string& archive, const std::string& table) {
    // Must be set before Open: the table-file dialog is answered from this field when opening asks
    // for it.
    e.window.tableAnswer = table;
    e.Open(archive);
  }
  const EntryTable& Table() { return e.dlg.Table(); }

  test::TempDir dir;
  // Declared after `dir` so that it is initialised from an already constructed TempDir; putting
  // these members before `dir` would build the paths from an unconstructed object.
  fs::path disc = dir / "disc", exe = dir / "exe";
  test::Explorer e;
};

// Rows left unchecked keep their own bytes in both rebuilds; the checked ones take their files.
TEST_F(TableFileTest, UncheckedRowsKeepTheirData) {
  // All three layouts run in the same two folders; their archive and table names differ, so one
  // iteration's files never overwrite another's.
  for (const TableLayout* layout : {&test::kSlps, &test::kDvdPos, &test::kToc}) {
    const auto entries = test::FiveEntries();
    test::WriteFile(exe / layout->table, layout->MakeTable(entries));
    test::WriteFile(disc / layout->archive, test::MakeTableArchive(entries));
    test::ExpectUncheckedRowsKeepTheirData(disc / layout->archive, exe / layout->table);
  }
}

TEST_F(TableFileTest, SectorTablesListEveryRecordAndLogBesideTheTableFile) {
  struct Case {
    const TableLayout& layout;
    const char* firstLogName;
    const char* lastLogName;
  };
  // The two layouts differ only in record count. The log names count from 0 and are padded to the
  // digits of the count: three digits for 1073 records, five for 10017.
  for (const Case& c : {Case{test::kSlps, "File-000.dat", "File-1072.dat"},
                        Case{test::kDvdPos, "File-00000.dat", "File-10016.dat"}}) {
    const TableLayout& L = c.layout;
    SCOPED_TRACE(L.archive);
    // Only two records are filled and the rest stay zero. Starts are stored in sectors, so 0x800
    // is written as 1 and 0x1800 as 3.
    Bytes table = L.MakeTable({{"", 0x800, Bytes(0x1234)}, {"", 0x1800, {}}});
    // 0x200000 sectors times 2048 bytes is 0x100000000, so row 2 expects the nine-digit start
    // "100000000".
    PutLe32(table, L.Pos(2), 0x200000);  // its start lies at 4 GiB: past 32 bits
    PutLe32(table, L.Pos(2) + 4, 5);
    // The last record gets start 7 sectors, which is 7 * 2048 = 0x3800, and size 9. This shows
    // that the listing reads up to the final record.
    PutLe32(table, L.Pos(L.count - 1), 7);
    PutLe32(table, L.Pos(L.count - 1) + 4, 9);
    // The archive is only 4096 bytes, yet row 2 points far past its end. Listing still reports no
    // message, because the records come from the table file alone.
    Open(L, table, Bytes(4096));
    // gtest streams the message only when the assertion fails, so messages[0] is read only when
    // the vector is not empty.
    ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;

    const std::string count = std::to_string(L.count);
    // All count records become rows, including the zeroed ones.
    ASSERT_EQ(Table().RowCount(), static_cast<int>(L.count));
    EXPECT_EQ(e.window.panes[1], count + " Files");
    EXPECT_EQ(e.window.panes[3], "4096 Bytes");
    EXPECT_EQ(e.dlg.Session().tableFileName, L.table);
    // The Pos column of row 0 is L.offset because posSkip is 0. The size 0x1234 (4660 bytes) is
    // shown rounded up as "5 KB".
    EXPECT_EQ(Table().Texts(0),
              (std::array<std::string, kColumnCount>{"01", "File-001.dat", "00000800", "00001234",
                                                     HexText(static_cast<std::uint32_t>(L.offset)),
                                                     "5 KB", "", "dat"}));
    EXPECT_TRUE(Table().Checked(0) && Table().Checked(L.count - 1));
    // The empty record at 0x1800 shows size 0 but "1 KB" as its size text.
    EXPECT_EQ(Table().Text(1, kColSize), "00000000");
    EXPECT_EQ(Table().Text(1, kColSizeText), "1 KB");
    EXPECT_EQ(Table().Text(1, kColName), "File-002.dat");
    EXPECT_EQ(Table().Text(2, kColStart), "100000000");
    const int last = static_cast<int>(L.count) - 1;
    // Row numbers and row names count from 1, so the last row is numbered with the count itself.
    // Its log name, counted from 0, is one lower.
    EXPECT_EQ(Table().Text(last, kColNumber), count);
    EXPECT_EQ(Table().Text(last, kColName), "File-" + count + ".dat");
    EXPECT_EQ(Table().Text(last, kColStart), "00003800");
    // For kSlps the expected Pos is 358108 + 8 * 1072 = 366684.
    EXPECT_EQ(Table().Text(last, kColPos), HexText(static_cast<std::uint32_t>(L.Pos(L.count - 1))));

    // The IndexLog counts from 0 and lies beside the table file, named after it.
    EXPECT_FALSE(fs::exists(disc / (std::string(L.archive) + ".log")));
    const auto log = Lines(test::ReadText(exe / (std::string(L.table) + ".log")));
    ASSERT_EQ(log.size(), L.count);
    EXPECT_EQ(log[0], "00000800|00001234|" + HexText(static_cast<std::uint32_t>(L.offset)) + "|" +
                          c.firstLogName);
    // The first 19 characters are the 10-character start and its bar, then the 9-character size
    // and its bar.
    EXPECT_EQ(log[2].substr(0, 19), "100000000|00000005|");
    EXPECT_EQ(log.back(), "00003800|00000009|" + Table().Text(last, kColPos) + "|" + c.lastLogName);
  }
}

TEST_F(TableFileTest, TocRecordsGiveNamesAndPointPosAtTheStartField) {
  const TableLayout& L = test::kToc;
  // A TOC record is a 16-byte name, then the start at +16 and the size at +20, in a stride of 24.
  // The second name is exactly 16 characters, so no NUL follows it inside its field.
  Bytes toc = L.MakeTable({{"data/intro.bik", 0x800, Bytes(0x100)},
                           {"0123456789ab.cde", 0, Bytes(3)},
                           {"movie.dir/intro", 0x2000, Bytes(1)},
                           {"README", 0x2800, {}}});
  // A name that fills its field ends there: the start word that follows is not part of it.
  PutLe32(toc, L.Pos(1), 0x41424344);
  Open(L, toc, Bytes(2048));
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  ASSERT_EQ(Table().RowCount(), 1669);
  EXPECT_EQ(e.window.panes[1], "1669 Files");
  // Slashes are shown as backslashes. Pos is offset 0 plus posSkip 16, which gives 0x10.
  EXPECT_EQ(Table().Texts(0),
            (std::array<std::string, kColumnCount>{"01", "data\\intro.bik", "00000800", "00000100",
                                                   "00000010", "1 KB", "", "bik"}));
  EXPECT_EQ(Table().Text(1, kColName), "0123456789ab.cde");
  EXPECT_EQ(Table().Text(1, kColStart), "41424344");
  EXPECT_EQ(Table().Text(1, kColPos), "00000028");
  EXPECT_EQ(Table().Text(1, kColType), "cde");
  // The type is what follows the last dot of the whole name, even across a backslash, so
  // "movie.dir/intro" gives "dir\intro". "README" has no dot and gets no type.
  EXPECT_EQ(Table().Text(2, kColType), "dir\\intro");
  EXPECT_EQ(Table().Text(3, kColName), "README");
  EXPECT_EQ(Table().Text(3, kColType), "");
  EXPECT_EQ(Table().Text(3, kColSizeText), "1 KB");
  // The last Pos is 24 * 1668 + 16 = 40048, which is 0x9C70.
  EXPECT_EQ(Table().Text(1668, kColPos), "00009C70");

  const auto log = Lines(test::ReadText(exe / "PART1.toc.log"));
  ASSERT_EQ(log.size(), 1669u);
  EXPECT_EQ(log[0], "00000800|00000100|00000010|data\\intro.bik");
  EXPECT_EQ(log[1], "41424344|00000003|00000028|0123456789ab.cde");
  EXPECT_EQ(log[3], "00002800|00000000|00000058|README");
}

// Cases run through truncations. kSlps cut 85 bytes past the first record keeps 10 whole records.
// Cut at 1000, before the first record, it keeps none. kDvdPos cut after three records lists 3.
// kToc cut at 116 holds four whole records; the fifth record's size field, at 112 + 4, is missing,
// so it lists 4.
TEST_F(TableFileTest, ATableFileCutShortListsTheRecordsInsideThenSaysSo) {
  struct Case {
    const TableLayout& layout;
    std::size_t length;
    int rows;
    const char* what;
  };
  const char* sectors = "its sector table runs past the end of the file";
  for (const Case& c :
       {Case{test::kSlps, 358108 + 8 * 10 + 5, 10, sectors}, Case{test::kSlps, 1000, 0, sectors},
        Case{test::kDvdPos, 1940 + 8 * 3, 3, sectors},
        Case{test::kToc, 24 * 4 + 20, 4, "its TOC runs past the end of the file"},
        Case{test::kToc, 0, 0, "its TOC runs past the end of the file"}}) {
    const TableLayout& L = c.layout;
    SCOPED_TRACE(std::string(L.table) + " cut at " + std::to_string(c.length));
    Bytes table = L.MakeTable(test::FiveEntries());
    table.resize(c.length);
    // A separate Explorer for each case, so no table file remembered from an earlier case can take
    // part.
    test::Explorer fresh;
    test::WriteFile(exe / L.table, table);
    test::WriteFile(disc / L.archive, Bytes(2048));
    fresh.window.tableAnswer = (exe / L.table).string();
    fresh.Open((disc / L.archive).string());
    EXPECT_EQ(fresh.dlg.Table().RowCount(), c.rows);
    EXPECT_EQ(fresh.window.MessageTexts(),
              std::vector<std::string>{std::string(L.table) + " is damaged: " + c.what + "."});
    // A listing refused before its first row opened nothing.
    EXPECT_EQ(fresh.window.panes[1], c.rows > 0 ? std::to_string(L.count) + " Files" : "");
    // The log holds exactly the rows listed before the damage was found.
    EXPECT_EQ(Lines(test::ReadText(exe / (std::string(L.table) + ".log"))).size(),
              static_cast<std::size_t>(c.rows));
  }
}

TEST_F(TableFileTest, TheChosenTableFileIsRememberedUntilClose) {
  const TableLayout& L = test::kSlps;
  Bytes table = L.MakeTable({{"", 0x800, Bytes(10)}});
  Open(L, table, Bytes(2048));
  ASSERT_EQ(Table().RowCount(), 1073);

  // A cancelled dialog reads the file chosen before, as it stands now.
  PutLe32(table, L.Pos(0) + 4, 77);
  // The record is changed on disk after the first listing, so a cancelled dialog can only show 77
  // (0x4D) if it rereads the file.
  test::WriteFile(exe / L.table, table);
  OpenWith((disc / L.archive).string(), "");
  ASSERT_EQ(Table().RowCount(), 1073);
  EXPECT_EQ(Table().Text(0, kColSize), "0000004D");
  EXPECT_EQ(e.dlg.Session().tableFileName, L.table);

  // Closing forgets it: a cancel then lists nothing and writes no IndexLog.
  e.dlg.OnCloseArchive();
  // Removes the log written by the earlier listing, so the check below can tell whether a
  // cancelled open writes a new one.
  fs::remove(exe / "SLPS_028.61.log");
  OpenWith((disc / L.archive).string(), "");
  EXPECT_EQ(Table().RowCount(), 0);
  EXPECT_TRUE(e.window.messages.empty());
  EXPECT_EQ(e.dlg.Session().tableFileName, "");
  EXPECT_FALSE(fs::exists(exe / "SLPS_028.61.log"));

  // A table file that cannot be read is named with the reason, and nothing is listed.
  fs::create_directory(exe / "SLPS_028.61.dir");
  // A fifo with no writer. The expected message rejects it by file type alone.
  ASSERT_EQ(::mkfifo((exe / "SLPS_028.61.fifo").c_str(), 0600), 0);
  // A link whose target "gone" never exists; its reason is the system's text for a missing file.
  fs::create_symlink(exe / "gone", exe / "SLPS_028.61.link");
  const std::pair<const char*, const char*> unreadable[] = {
      {"SLPS_028.61.dir", "not a regular file"},
      {"SLPS_028.61.fifo", "not a regular file"},
      {"SLPS_028.61.link", "No such file or directory"}};
  for (const auto& [name, reason] : unreadable) {
    SCOPED_TRACE(name);
    // Cleared for each path, so every case checks only its own message.
    e.window.messages.clear();
    OpenWith((disc / L.archive).string(), (exe / name).string());
    EXPECT_EQ(Table().RowCount(), 0);
    EXPECT_EQ(e.window.MessageTexts(),
              std::vector<std::string>{"Error Opening " + std::string(name) + ": " + reason});
  }
}

// The archive answered as its own table file lists nothing and writes nothing: both would be
// read from one file, and both rebuilt copies would take one name. A link to it is the same file.
TEST_F(TableFileTest, TheArchiveIsRefusedAsItsOwnTableFile) {
  const TableLayout& L = test::kDvdPos;
  const Bytes archive = test::MakeTableArchive(test::FiveEntries());
  test::WriteFile(disc / L.archive, archive);
  // The table path is a link to the archive, so the second pass shows that refusal compares the
  // files themselves, not their paths.
  fs::create_symlink(disc / L.archive, exe / L.table);
  for (const fs::path& table : {disc / L.archive, exe / L.table}) {
    SCOPED_TRACE(table);
    test::Explorer x;
    x.window.tableAnswer = table.string();
    x.Open((disc / L.archive).string());
    EXPECT_EQ(x.dlg.Table().RowCount(), 0);
    EXPECT_EQ(x.window.MessageTexts(),
              std::vector<std::string>{table.filename().string() +
                                       " is the archive itself, not its table file."});
    EXPECT_EQ(x.dlg.Session().tableFileName, "");
    // A rebuild after the refusal must write nothing: disc holds only the archive, unchanged, and
    // exe holds only the link.
    x.Rebuild();
    EXPECT_EQ(test::ReadFile(disc / L.archive), archive);
    EXPECT_EQ(fs::directory_iterator(disc)->path(), disc / L.archive);
    EXPECT_EQ(std::distance(fs::directory_iterator(disc), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(exe), fs::directory_iterator()), 1);
  }
}

// Rebuild writes "NEW-<table file>" beside the table file: a copy whose appended entries'
// records point at their new data. NEW-<archive> lists with it.
TEST_F(TableFileTest, RebuildPatchesACopyOfTheTableFile) {
  for (const TableLayout* layout : {&test::kSlps, &test::kDvdPos, &test::kToc}) {
    const TableLayout& L = *layout;
    SCOPED_TRACE(L.archive);
    const auto entries = test::FiveEntries();
    const Bytes table = L.MakeTable(entries);
    test::Explorer x;
    test::WriteFile(exe / L.table, table);
    test::WriteFile(disc / L.archive, test::MakeTableArchive(entries));
    x.window.tableAnswer = (exe / L.table).string();
    x.Open((disc / L.archive).string());
    // Only the five real entries take part; the other records must come out of the copy unchanged.
    for (int r = 5; r < x.dlg.Table().RowCount(); ++r) x.dlg.Table().SetChecked(r, false);
    x.Extract();
    ASSERT_TRUE(x.window.messages.empty()) << x.window.messages[0].text;
    const fs::path folder = disc / ("@" + std::string(L.archive));
    // Rows 0 and 4 keep their data. Row 1 grows from 100 to 2100 bytes, spanning two sectors; row
    // 2 shrinks to 10 bytes; row 3 becomes empty.
    std::vector<Bytes> edited = {
        entries[0].data, test::Pattern(2100, 20), test::Pattern(10, 30), {}, entries[4].data};
    for (int r = 1; r <= 3; ++r)
      test::WriteFile(EntryPath(folder, x.dlg.Table().Text(r, kColName)), edited[r]);
    x.Rebuild();
    ASSERT_TRUE(x.window.messages.empty()) << x.window.messages[0].text;
    EXPECT_EQ(x.window.panes[2], std::string(L.archive) + " Rebuilt");

    const std::string copyName = "NEW-" + std::string(L.table);
    EXPECT_FALSE(fs::exists(disc / copyName));
    EXPECT_EQ(test::ReadFile(exe / L.table), table);
    const Bytes copy = test::ReadFile(exe / copyName);
    const Bytes rebuilt = test::ReadFile(disc / ("NEW-" + std::string(L.archive)));
    Bytes expected = table;
    // The rebuilt data runs from sector 1, each entry padded to 2048. e0 (3000 bytes) ends at
    // 6144, e1 (2100) at 10240, and e2 at 12288. Empty e3 takes no space, and e4 ends at 14336,
    // the expected archive size.
    std::uint32_t at = 2048;
    for (std::uint32_t k = 0; k < 5; ++k) {
      PutLe32(expected, L.Pos(k), L.sectors ? at / 2048 : at);
      PutLe32(expected, L.Pos(k) + 4, static_cast<std::uint32_t>(edited[k].size()));
      EXPECT_TRUE(std::equal(edited[k].begin(), edited[k].end(), rebuilt.begin() + at)) << k;
      at += static_cast<std::uint32_t>((edited[k].size() + 2047) / 2048 * 2048);
    }
    ASSERT_EQ(rebuilt.size(), at);
    // CDDATA.PCK's length in sectors follows its table.
    if (L.count == 1073) PutLe32(expected, 366692, at / 2048);
    EXPECT_EQ(copy, expected);

    test::Explorer after;
    after.window.tableAnswer = (exe / copyName).string();
    after.Open((disc / ("NEW-" + std::string(L.archive))).string());
    ASSERT_TRUE(after.window.messages.empty()) << after.window.messages[0].text;
    // Row 2 now starts at 2048 + 4096 + 4096 = 10240, after the two two-sector entries.
    EXPECT_EQ(after.dlg.Table().Text(2, kColStart), HexText(2048 + 4096 + 4096));
    EXPECT_EQ(after.dlg.Table().Text(2, kColSize), "0000000A");
    EXPECT_EQ(after.dlg.Table().Text(5, kColStart), x.dlg.Table().Text(5, kColStart));
    EXPECT_TRUE(fs::exists(exe / (copyName + ".log")));
  }
}

TEST_F(TableFileTest, ARewriteThatCannotOpenAFileSaysSoAndTheProgramGoesOn) {
  const TableLayout& L = test::kSlps;
  const auto entries = test::FiveEntries();
  Open(L, L.MakeTable(entries), test::MakeTableArchive(entries));
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty());

  // With the table file moved away the rebuild cannot copy it, and it must leave no partial copy
  // behind.
  fs::rename(exe / L.table, exe / "saved");
  e.Rebuild();
  EXPECT_EQ(e.window.MessageTexts(),
            std::vector<std::string>{"Error Opening SLPS_028.61: No such file or directory"});
  EXPECT_FALSE(fs::exists(exe / "NEW-SLPS_028.61"));

  fs::rename(exe / "saved", exe / L.table);
  // A directory at the copy's name makes creating the copy fail while the source opens normally.
  fs::create_directory(exe / "NEW-SLPS_028.61");
  e.window.messages.clear();
  e.Rebuild();
  EXPECT_EQ(e.window.MessageTexts(),
            std::vector<std::string>{"Error Opening NEW-SLPS_028.61: Is a directory"});

  // With the way clear the same window rebuilds.
  fs::remove(exe / "NEW-SLPS_028.61");
  e.window.messages.clear();
  // The same Explorer, after two failed rebuilds, still completes one.
  e.Rebuild();
  EXPECT_TRUE(e.window.messages.empty());
  EXPECT_EQ(e.window.panes[2], "CDDATA.PCK Rebuilt");
}

TEST_F(TableFileTest, RebuildNeverWritesThroughALinkToTheTableFile) {
  const TableLayout& L = test::kSlps;
  const auto entries = test::FiveEntries();
  const Bytes table = L.MakeTable(entries);
  Open(L, table, test::MakeTableArchive(entries));
  e.Extract();
  // The copy's name is a link to the table file itself; the rebuild must not reach the table file
  // through it.
  fs::create_symlink(exe / L.table, exe / "NEW-SLPS_028.61");
  e.Rebuild();
  EXPECT_EQ(test::ReadFile(exe / L.table), table);
}

// A table copy too short for a field it must hold is no table: the rebuild says so and leaves
// no output of its set, not even an earlier one.
TEST_F(TableFileTest, ACopyTooShortForAFieldLeavesNoOutputs) {
  const TableLayout& L = test::kSlps;
  const auto entries = test::FiveEntries();
  Bytes table = L.MakeTable(entries);
  // 366692 is the table length minus 4, so the only field left out is the sector-count word the
  // rebuild writes at that offset.
  table.resize(366692);  // every record, but not the archive's sector count
  Open(L, table, test::MakeTableArchive(entries));
  ASSERT_TRUE(e.window.messages.empty());
  e.Extract();
  // An output left over from an earlier run, which the failed rebuild must remove as well.
  test::WriteFile(exe / "NEW-SLPS_028.61", std::string_view("earlier"));
  e.Rebuild();
  EXPECT_EQ(e.window.MessageTexts(),
            std::vector<std::string>{"1 table records lie outside NEW-SLPS_028.61 and were not "
                                     "written."});
  EXPECT_FALSE(fs::exists(exe / "NEW-SLPS_028.61"));
  EXPECT_FALSE(fs::exists(e.dlg.Session().folder / "NEW-CDDATA.PCK"));
}

// Relink rewrites the highlighted rows' records in the table file itself; the archive is not
// touched, and listing again shows the master's data.
TEST_F(TableFileTest, RelinkWritesTheTableFileWhereItsReaderReadsBack) {
  for (const TableLayout* layout : {&test::kSlps, &test::kDvdPos, &test::kToc}) {
    const TableLayout& L = *layout;
    SCOPED_TRACE(L.archive);
    const auto entries = test::FiveEntries();
    const Bytes table = L.MakeTable(entries);
    const Bytes archive = test::MakeTableArchive(entries);
    test::Explorer x;
    test::WriteFile(exe / L.table, table);
    test::WriteFile(disc / L.archive, archive);
    x.window.tableAnswer = (exe / L.table).string();
    x.Open((disc / L.archive).string());
    // Row 2 becomes the master, then is deselected, so only rows 0 and 4 are relinked.
    x.dlg.Table().SetSelected(2, true);
    x.dlg.OnSelectMaster();
    x.dlg.Table().SetSelected(2, false);
    x.dlg.Table().SetSelected(0, true);
    x.dlg.Table().SetSelected(4, true);
    x.dlg.OnRelink();
    ASSERT_TRUE(x.window.messages.empty()) << x.window.messages[0].text;
    EXPECT_EQ(test::ReadFile(disc / L.archive), archive);

    Bytes expected = table;
    // Entry 2 starts at 8192, after e0's two sectors and e1's one. It is stored as 4 sectors in
    // the sector layouts and as bytes in the TOC, with size 5000.
    for (std::uint32_t k : {0u, 4u}) {
      PutLe32(expected, L.Pos(k), L.sectors ? entries[2].start / 2048 : entries[2].start);
      PutLe32(expected, L.Pos(k) + 4, entries[2].size());
    }
    EXPECT_EQ(test::ReadFile(exe / L.table), expected);

    // An empty answer reopens with the remembered table file, which now holds the relinked
    // records.
    x.window.tableAnswer = "";
    x.Open((disc / L.archive).string());
    for (int r : {0, 4}) {
      EXPECT_EQ(x.dlg.Table().Text(r, kColStart), HexText(entries[2].start));
      EXPECT_EQ(x.dlg.Table().Text(r, kColSize), HexText(entries[2].size()));
    }
    // Row 1 was not selected and keeps its own start.
    EXPECT_EQ(x.dlg.Table().Text(1, kColStart), HexText(entries[1].start));
  }
}

}  // namespace
}  // namespace kavix
