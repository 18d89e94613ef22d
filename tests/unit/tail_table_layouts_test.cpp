// Layouts with a constant count and a table at the end or behind an indirection: FS, TRANS.DAT,
// 1PACKFILE.DAT and IMAGE.DAT. Each fixture is built in memory with its real count of records;
// most entries are empty fillers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>

#include "core/hex.h"
#include "support/fixtures.h"
#include "support/rebuild_round_trip.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

constexpr std::size_t kSector = 2048;

using Entry = test::NamedData;

std::size_t Aligned(std::size_t at) {
  return (at + kSector - 1) / kSector * kSector;
}

// Five entries that matter, then empty fillers up to the layout's count.
std::vector<Entry> MakeEntries(std::size_t count) {
  return test::WithEmptyFillers({{"first/a.bin", test::Pattern(3000, 1)},
                                 {"grow.dat", test::Pattern(100, 2)},
                                 {"shrink.dat", test::Pattern(5000, 3)},
                                 {"empty.dat", test::Pattern(700, 4)},
                                 {"last.bin", test::Pattern(2048, 5)}},
                                count, "z/f");
}

// FS: data, then 8 bytes, the name block, the table and 44 bytes at the end.
constexpr std::size_t kFsCount = 3929;
Bytes BuildFs(const std::vector<Entry>& entries) {
  test::ByteWriter w(2048);
  w.Text(0, "FS head");
  const auto starts = test::PlaceSectorData(w, 2048, entries);
  const std::size_t length = w.data().size() + 178912;
  w.U8(length - 1, 0xEE);
  std::size_t nameAt = length - 178904;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    w.Text(nameAt, entries[k].name).U8(nameAt + entries[k].name.size(), 0);
    nameAt += entries[k].name.size() + 1;
    const std::size_t pos = length - 62908 + 16 * k;
    w.U32LE(pos, static_cast<std::uint32_t>(starts[k] / kSector))
        .U32LE(pos + 4, static_cast<std::uint32_t>(entries[k].data.size()))
        .U32LE(pos + 8, 0xAAAAAAAA)
        .U32LE(pos + 12, 0xBBBBBBBB);
  }
  return w.data();
}

// TRANS.DAT: data, then the table, and the name block further on.
constexpr std::size_t kTransCount = 6497;
Bytes BuildTransDat(const std::vector<Entry>& entries) {
  test::ByteWriter w(2048);
  w.Text(0, "TRANS head");
  const auto starts = test::PlaceSectorData(w, 2048, entries);
  const std::size_t length = w.data().size() + 301548;
  w.U8(length - 1, 0xEE);
  std::size_t nameAt = length - 147651;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    w.Text(nameAt, entries[k].name).U8(nameAt + entries[k].name.size(), 0);
    nameAt += entries[k].name.size() + 1;
    const std::size_t pos = length - 301548 + 16 * k;
    w.U32LE(pos, static_cast<std::uint32_t>(starts[k] / 256))
        .U32LE(pos + 4, static_cast<std::uint32_t>(entries[k].data.size()))
        .U32LE(pos + 8, 0xAAAAAAAA)
        .U32LE(pos + 12, 0xBBBBBBBB);
  }
  return w.data();
}

// 1PACKFILE.DAT: a 12-byte head, the records (folder name, four words), the data headers (start,
// file name), then the data. An entry's folder is its name up to the last "/".
constexpr std::size_t kOnePackCount = 4439;
Bytes BuildOnePackFile(const std::vector<Entry>& entries) {
  test::ByteWriter w;
  w.Text(0, "1PACK head..");
  std::size_t headersAt = 12;
  for (const auto& e : entries) {
    const std::size_t cut = e.name.rfind('/') + 1;  // 0 without a folder
    headersAt += cut + 1 + 16;
  }
  std::size_t dataFrom = headersAt;
  for (const auto& e : entries) dataFrom += 4 + e.name.size() - (e.name.rfind('/') + 1) + 1;
  const auto starts = test::PlaceSectorData(w, dataFrom, entries);
  std::size_t pos = 12, header = headersAt;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const std::string& name = entries[k].name;
    const std::size_t cut = name.rfind('/') + 1;
    w.Text(pos, name.substr(0, cut)).U8(pos + cut, 0);
    pos += cut + 1;
    w.U32LE(pos, 0x11111111)
        .U32LE(pos + 4, static_cast<std::uint32_t>(entries[k].data.size()))
        .U32LE(pos + 8, 0x22222222)
        .U32LE(pos + 12, static_cast<std::uint32_t>(header));
    pos += 16;
    w.U32LE(header, static_cast<std::uint32_t>(starts[k])).Text(header + 4, name.substr(cut));
    header += 4 + name.size() - cut;
    w.U8(header++, 0);
  }
  return w.data();
}

// IMAGE.DAT: magic, a head word, then records of start and size in sectors and a counted name.
constexpr std::size_t kImageCount = 8935;
Bytes BuildImageDat(const std::vector<Entry>& entries) {
  test::ByteWriter w;
  w.Raw(0, {0x01, 0x00, 0x02, 0x00}).U32LE(4, 0x12345678);
  std::size_t dataFrom = 8;
  for (const auto& e : entries) dataFrom += 12 + e.name.size();
  const auto starts = test::PlaceSectorData(w, dataFrom, entries);
  std::size_t pos = 8;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    w.U32LE(pos, static_cast<std::uint32_t>(starts[k] / kSector))
        .U32LE(pos + 4, static_cast<std::uint32_t>(Aligned(entries[k].data.size()) / kSector))
        .U32LE(pos + 8, static_cast<std::uint32_t>(entries[k].name.size()))
        .Text(pos + 12, entries[k].name);
    pos += 12 + entries[k].name.size();
  }
  return w.data();
}

struct LayoutCase {
  const char* file;
  std::size_t count;
  Bytes (*build)(const std::vector<Entry>&);
  std::size_t sizeUnit;  // sizes read back in whole units of this many bytes
  bool numbersNames;     // rows of non-empty entries are shown as "%03i-" and the file name
};

const LayoutCase kLayouts[] = {
    {"DATA.FS", kFsCount, BuildFs, 1, false},
    {"TRANS.DAT", kTransCount, BuildTransDat, 1, false},
    {"1PACKFILE.DAT", kOnePackCount, BuildOnePackFile, 1, true},
    {"IMAGE.DAT", kImageCount, BuildImageDat, kSector, false},
};

// Where extraction puts a row's file.
fs::path ExtractedPath(const fs::path& dir, const std::string& archive, std::string rowName) {
  std::replace(rowName.begin(), rowName.end(), '\\', '/');
  return dir / ("@" + archive) / rowName;
}

// The name a row shows for the entry stored as `name` with `size` bytes, as running number i.
std::string ShownName(const LayoutCase& c, std::size_t i, const std::string& name,
                      std::uint64_t size) {
  std::string shown = c.numbersNames ? name.substr(name.rfind('/') + 1) : name;
  std::replace(shown.begin(), shown.end(), '/', '\\');
  if (c.numbersNames && size > 0) {
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "%03zu-", i);
    shown = prefix + shown;
  }
  return shown;
}

std::uint64_t ShownSize(const LayoutCase& c, std::uint64_t size) {
  return (size + c.sizeUnit - 1) / c.sizeUnit * c.sizeUnit;
}

class TailTableLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Test names from the archive names, letters and digits only.
// A failing case is reported by its archive, not by its bytes.
void PrintTo(const LayoutCase& layout, std::ostream* os) {
  *os << layout.file;
}

std::string LayoutTestName(const ::testing::TestParamInfo<LayoutCase>& param) {
  std::string name = param.param.file;
  name.erase(std::remove_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }),
             name.end());
  return name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, TailTableLayoutTest, ::testing::ValuesIn(kLayouts),
                         LayoutTestName);

// Rows left unchecked keep their own bytes in both rebuilds; the checked ones take their files.
TEST_P(TailTableLayoutTest, UncheckedRowsKeepTheirData) {
  test::TempDir dir;
  test::WriteFile(dir / GetParam().file, GetParam().build(MakeEntries(GetParam().count)));
  test::ExpectUncheckedRowsKeepTheirData(dir / GetParam().file);
}

// List, extract, edit three files (grow past a sector, shrink, empty), rebuild, and list the
// rebuilt archive with the same reader: every entry at its new start and size, its bytes there.
TEST_P(TailTableLayoutTest, RoundTripListsEveryEntryAtItsNewPlace) {
  const LayoutCase& c = GetParam();
  test::TempDir dir;
  const auto entries = MakeEntries(c.count);
  test::WriteFile(dir / c.file, c.build(entries));
  test::Explorer e;
  e.Open((dir / c.file).string());
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  ASSERT_EQ(e.dlg.Table().RowCount(), static_cast<int>(c.count));
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(
      test::ReadFile(ExtractedPath(dir.path(), c.file, e.dlg.Table().Text(2, kColName))).size(),
      ShownSize(c, 5000));

  const std::pair<int, Bytes> edits[] = {
      {1, test::Pattern(2100, 20)}, {2, test::Pattern(10, 30)}, {3, {}}};
  for (const auto& [row, data] : edits)
    test::WriteFile(ExtractedPath(dir.path(), c.file, e.dlg.Table().Text(row, kColName)), data);
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(e.window.panes[2], std::string(c.file) + " Rebuilt");
  // Verify finds every file again; a size counted in sectors takes in the zeros after the file.
  const VerifyReport verify = CExplorerDlg::VerifyRebuilt(e.dlg.Session());
  EXPECT_TRUE(verify.Passed()) << (verify.lines.empty() ? verify.error : verify.lines[0]);

  // Each file lands after the head, padded to a sector.
  std::uint64_t at = ParseHexText(e.dlg.Table().Text(0, kColStart));
  std::vector<std::uint64_t> starts, sizes;
  std::vector<Bytes> files;
  for (int r = 0; r < e.dlg.Table().RowCount(); ++r) {
    files.push_back(
        test::ReadFile(ExtractedPath(dir.path(), c.file, e.dlg.Table().Text(r, kColName))));
    starts.push_back(at);
    sizes.push_back(files.back().size());
    at += Aligned(files.back().size());
  }

  // The rebuilt archive takes the place of the old one, under its name.
  fs::create_directory(dir / "game");
  fs::copy_file(dir / ("NEW-" + std::string(c.file)), dir / "game" / c.file);
  test::Explorer after;
  after.Open((dir / "game" / c.file).string());
  ASSERT_TRUE(after.window.messages.empty()) << after.window.messages[0].text;
  ASSERT_EQ(after.dlg.Table().RowCount(), static_cast<int>(c.count));
  const Bytes rebuilt = test::ReadFile(dir / ("NEW-" + std::string(c.file)));
  int wrong = 0;
  for (std::size_t k = 0; k < c.count; ++k) {
    const int r = static_cast<int>(k);
    const bool ok =
        after.dlg.Table().Text(r, kColStart) == HexText(starts[k]) &&
        after.dlg.Table().Text(r, kColSize) == HexText(ShownSize(c, sizes[k])) &&
        after.dlg.Table().Text(r, kColName) == ShownName(c, k + 1, entries[k].name, sizes[k]) &&
        starts[k] + sizes[k] <= rebuilt.size() &&
        std::equal(files[k].begin(), files[k].end(), rebuilt.begin() + starts[k]);
    if (!ok && ++wrong < 5)
      ADD_FAILURE() << "row " << k + 1 << ": " << after.dlg.Table().Text(r, kColName) << " "
                    << after.dlg.Table().Text(r, kColStart) << " "
                    << after.dlg.Table().Text(r, kColSize) << ", expected " << HexText(starts[k])
                    << " " << HexText(ShownSize(c, sizes[k]));
  }
  EXPECT_EQ(wrong, 0);
  // The edited entries moved: the grown one takes two sectors now.
  EXPECT_EQ(starts[2], starts[1] + 2 * kSector);
}

// Relinked records read back with the master's start and size; nothing else changes.
TEST_P(TailTableLayoutTest, RelinkedRecordsReadBackTheMaster) {
  const LayoutCase& c = GetParam();
  test::TempDir dir;
  test::WriteFile(dir / c.file, c.build(MakeEntries(c.count)));
  test::Explorer e;
  e.Open((dir / c.file).string());
  ASSERT_EQ(e.dlg.Table().RowCount(), static_cast<int>(c.count));
  const auto before = e.ColumnTexts(kColStart);
  const auto sizesBefore = e.ColumnTexts(kColSize);
  e.dlg.Table().SetSelected(2, true);
  e.dlg.OnSelectMaster();
  e.dlg.Table().SetSelected(2, false);
  for (int r : {0, 4, 7}) e.dlg.Table().SetSelected(r, true);
  e.dlg.OnRelink();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;

  test::Explorer after;
  after.Open((dir / c.file).string());
  ASSERT_TRUE(after.window.messages.empty());
  auto starts = before, sizes = sizesBefore;
  for (int r : {0, 4, 7}) {
    starts[r] = before[2];
    sizes[r] = sizesBefore[2];
  }
  EXPECT_EQ(after.ColumnTexts(kColStart), starts);
  EXPECT_EQ(after.ColumnTexts(kColSize), sizes);
}

// A cut copy of each layout lists what lies inside and then says what is wrong.
TEST(TailTableDamageTest, DamagedCopiesKeepTheRowsInsideAndSaySo) {
  const auto entries = MakeEntries(kImageCount);
  const auto first = [&](std::size_t n) {
    return std::vector<Entry>(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(n));
  };
  const Bytes fs = BuildFs(first(kFsCount));
  const Bytes trans = BuildTransDat(first(kTransCount));
  Bytes fsNoNul = fs;  // the name block runs to the end after two names
  std::fill(fsNoNul.end() - 178904 + 21, fsNoNul.end(), 'A');
  Bytes transNoNul = trans;  // and after one
  std::fill(transNoNul.end() - 147651 + 12, transNoNul.end(), 'A');
  test::ByteWriter badHeader;  // record 2's data header lies past the end
  badHeader.data() = BuildOnePackFile(first(kOnePackCount));
  badHeader.U32LE(12 + 7 + 16 + 1 + 12, 0xFFFFFFF0);
  // Two records whose headers follow them; the third record's words run past the end.
  test::ByteWriter shortPack;
  shortPack.Text(0, "1PACK head..").Text(12, "a").U32LE(14 + 4, 5).U32LE(14 + 12, 58);
  shortPack.Text(30, "b").U32LE(32 + 4, 6).U32LE(32 + 12, 48);
  shortPack.Text(48, "BBBBy.bin").Text(58, "AAAAx.bin").U8(67, 0);
  const Bytes image = BuildImageDat(entries);
  const struct {
    const char* what;
    const char* file;
    Bytes bytes;
    int rows;
    const char* message;
  } cases[] = {
      {"FS shorter than its table", "DATA.FS", Bytes(fs.end() - 100000, fs.end()), 0,
       "DATA.FS is damaged: it is too short to hold the FS table and names."},
      {"FS names run to the end", "DATA.FS", fsNoNul, 2,
       "DATA.FS is damaged: its name block holds fewer than 3929 names."},
      {"TRANS.DAT shorter than its table", "TRANS.DAT", Bytes(trans.end() - 301547, trans.end()), 0,
       "TRANS.DAT is damaged: it is too short to hold the TRANS.DAT table."},
      {"TRANS.DAT names run to the end", "TRANS.DAT", transNoNul, 1,
       "TRANS.DAT is damaged: its name block holds fewer than 6497 names."},
      {"1PACKFILE.DAT with two records", "1PACKFILE.DAT", shortPack.data(), 2,
       "1PACKFILE.DAT is damaged: its table holds fewer than 4439 records."},
      {"1PACKFILE.DAT header outside", "1PACKFILE.DAT", badHeader.data(), 1,
       "1PACKFILE.DAT is damaged: the data header of record 2 lies outside the file."},
      {"IMAGE.DAT cut after 3 records", "IMAGE.DAT",
       Bytes(image.begin(), image.begin() + 8 + 23 + 20 + 22 + 12 + 4), 3,
       "IMAGE.DAT is damaged: its table holds fewer than 8935 records."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    test::WriteFile(dir / c.file, c.bytes);
    test::Explorer e;
    e.Open((dir / c.file).string());
    EXPECT_EQ(e.dlg.Table().RowCount(), c.rows);
    EXPECT_EQ(e.window.MessageTexts(), std::vector<std::string>{c.message});
  }
}

class TailTableReaderTest : public ::testing::Test {
 protected:
  void Open(const std::string& file, const Bytes& bytes) {
    test::WriteFile(dir / file, bytes);
    e.Open((dir / file).string());
    ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  }
  std::vector<std::string> Row(int r) const {
    const auto texts = e.dlg.Table().Texts(r);
    return {texts.begin(), texts.end()};
  }
  // The first `n` lines of a log.
  std::string LogHead(const std::string& file, int n) const {
    const std::string log = test::ReadText(dir / (file + ".log"));
    std::size_t end = 0;
    for (int i = 0; i < n; ++i) end = log.find('\n', end) + 1;
    return log.substr(0, end);
  }
  test::TempDir dir;
  test::Explorer e;
};

TEST_F(TailTableReaderTest, FsRowsCountFromTheEnd) {
  auto entries = MakeEntries(kFsCount);
  entries[0].name = "sub/dir/" + std::string(600, 'n') + ".tex";  // cut at 499 characters
  const Bytes fs = BuildFs(entries);
  Open("DATA.FS", fs);
  const std::uint64_t table = fs.size() - 62908;
  ASSERT_EQ(e.dlg.Table().RowCount(), 3929);
  EXPECT_EQ(e.window.panes[1], "3929 Files");
  const std::string longName = "sub\\dir\\" + std::string(491, 'n');
  EXPECT_EQ(Row(0), (std::vector<std::string>{"01", longName, "00000800", "00000BB8",
                                              HexText(table), "3 KB", "", ""}));
  // The long name was stepped over whole: the next name is right.
  EXPECT_EQ(Row(1), (std::vector<std::string>{"02", "grow.dat", "00001800", "00000064",
                                              HexText(table + 16), "1 KB", "", "dat"}));
  EXPECT_EQ(Row(3928), (std::vector<std::string>{"3929", "z\\f03928", Row(3928)[2], "00000000",
                                                 HexText(fs.size() - 44 - 16), "0 KB", "", ""}));
  EXPECT_EQ(LogHead("DATA.FS", 2), "00000800|00000BB8|" + HexText(table) + "|" + longName +
                                       "\n00001800|00000064|" + HexText(table + 16) +
                                       "|grow.dat\n");
}

TEST_F(TailTableReaderTest, TransDatUnderscoresSeparateFoldersAndStartsCount256Bytes) {
  auto entries = MakeEntries(kTransCount);
  entries[1].name = "lvl_A.B_c";
  Bytes dat = BuildTransDat(entries);
  const std::size_t table = dat.size() - 301548;
  test::ByteWriter w;
  w.data() = std::move(dat);
  w.U32LE(table + 16 * 4, 0x01000000);  // a start word past 2^24 does not wrap
  Open("TRANS.DAT", w.data());
  ASSERT_EQ(e.dlg.Table().RowCount(), 6497);
  EXPECT_EQ(e.window.panes[1], "6497 Files");
  EXPECT_EQ(Row(1), (std::vector<std::string>{"02", "lvl\\A.B\\c", "00001800", "00000064",
                                              HexText(table + 16), "1 KB", "", "b\\c"}));
  EXPECT_EQ(Row(4)[2], "100000000");
  EXPECT_EQ(Row(5)[5], "0 KB");
  EXPECT_EQ(LogHead("TRANS.DAT", 2), "00000800|00000BB8|" + HexText(table) + "|first\\a.bin\n" +
                                         "00001800|00000064|" + HexText(table + 16) +
                                         "|lvl\\A.B\\c\n");
}

TEST_F(TailTableReaderTest, OnePackFileNumbersNamesAndLogsFolderAndFile) {
  auto entries = MakeEntries(kOnePackCount);
  entries[1].name = "x.y/noext";
  entries[999].data = test::Pattern(5, 9);
  const Bytes pack = BuildOnePackFile(entries);
  Open("1PACKFILE.DAT", pack);
  ASSERT_EQ(e.dlg.Table().RowCount(), 4439);
  EXPECT_EQ(e.window.panes[1], "4439 Files");
  EXPECT_EQ(Row(0), (std::vector<std::string>{"01", "001-a.bin", Row(0)[2], "00000BB8", "0000000C",
                                              "3 KB", "", "bin"}));
  // The type comes from the file name alone.
  EXPECT_EQ(Row(1)[1], "002-noext");
  EXPECT_EQ(Row(1)[7], "");
  EXPECT_EQ(Row(1)[4], "00000023");  // "first/" NUL and four words after offset 12
  EXPECT_EQ(Row(5)[1], "f00005");    // an empty entry keeps its bare name
  EXPECT_EQ(Row(5)[5], "0 KB");
  EXPECT_EQ(Row(999)[1], "1000-f00999");
  EXPECT_EQ(LogHead("1PACKFILE.DAT", 2), Row(0)[2] + "|00000BB8|0000000C|first\\a.bin\n" +
                                             Row(1)[2] + "|00000064|00000023|x.y\\noext\n");
}

TEST_F(TailTableReaderTest, ImageDatNamesAreBoundedByTheirLength) {
  auto entries = MakeEntries(kImageCount);
  entries[0].name = "0123456789";
  Bytes image = BuildImageDat(entries);
  test::ByteWriter w;
  w.data() = std::move(image);
  const std::size_t second = 8 + 12 + 10;
  w.U8(second + 12 + 2, 0);  // "gr" NUL "w.dat": the name ends at the NUL
  const std::size_t third = second + 20;
  w.U32LE(third + 4, 0x200000);  // a size in sectors past 2^21 does not wrap
  // An empty name: the next record's first byte is not taken in.
  const std::size_t fourth = third + 22;
  Bytes bytes = w.data();
  Bytes emptyNamed(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(fourth));
  emptyNamed.resize(emptyNamed.size() + 12, 0);
  emptyNamed.insert(emptyNamed.end(), bytes.begin() + static_cast<std::ptrdiff_t>(fourth),
                    bytes.end() - 12);
  Open("IMAGE.DAT", emptyNamed);
  ASSERT_EQ(e.dlg.Table().RowCount(), 8935);
  EXPECT_EQ(e.window.panes[1], "8935 Files");
  EXPECT_EQ(Row(0), (std::vector<std::string>{"01", "0123456789", Row(0)[2], "00001000", "00000008",
                                              "5 KB", "", ""}));
  EXPECT_EQ(Row(1)[1], "gr");
  EXPECT_EQ(Row(1)[4], "0000001E");
  EXPECT_EQ(Row(2)[3], "100000000");
  EXPECT_EQ(Row(2)[4], HexText(third));
  EXPECT_EQ(Row(3), (std::vector<std::string>{"04", "", "00000000", "00000000", HexText(fourth),
                                              "0 KB", "", ""}));
  EXPECT_EQ(Row(4)[1], "empty.dat");
  EXPECT_EQ(LogHead("IMAGE.DAT", 1), Row(0)[2] + "|00001000|00000008|0123456789\n");
}

}  // namespace
}  // namespace kavix
