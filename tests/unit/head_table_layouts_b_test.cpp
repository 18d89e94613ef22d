// Data.wad, YAF, data.bin and BF: listing, damaged copies, the rebuild round trip and relink.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/entry_path.h"
#include "core/hex.h"
#include "support/fixtures.h"
#include "support/rebuild_round_trip.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// Every fixture in this file places each entry's data on a multiple of this sector size, and the
// tests compute expected starts with it.
constexpr std::uint32_t kSector = 2048;

// Rounds up to the next whole sector. For example, 3000 gives 4096, 2048 stays 2048 and 0 stays 0.
// An empty entry therefore takes no room, and the next entry starts where it does.
std::uint32_t Align(std::uint64_t v) {
  return static_cast<std::uint32_t>((v + kSector - 1) / kSector * kSector);
}

// The Data.wad and YAF fixtures ignore `name`, so their rows get counter-made names such as
// File-001.dat. The data.bin and BF fixtures write it into a fixed-width field.
struct Entry {
  std::string name;  // not stored by Data.wad and YAF
  Bytes data;
};

// Data.wad: count at 4, 16-byte records from 12 (start, size, size, a word of its own), the data
// from the next sector on, each entry on a sector boundary.
Bytes MakeDataWad(const std::vector<Entry>& entries) {
  const auto n = static_cast<std::uint32_t>(entries.size());
  test::ByteWriter w;
  // The words at 0 and 8 are fixed header values. The count sits between them at 4, and records
  // begin at 12.
  w.U32LE(0, 0x44415441).U32LE(4, n).U32LE(8, 0x01020304);
  // Data begins at the first sector after the record table. With three entries the table ends at
  // 12 + 48 = 60, so entry 0 starts at 0x800, as the listing test expects.
  std::uint32_t at = Align(12 + 16 * n);
  for (std::uint32_t k = 0; k < n; ++k) {
    const auto size = static_cast<std::uint32_t>(entries[k].data.size());
    w.U32LE(12 + 16 * k, at).U32LE(16 + 16 * k, size).U32LE(20 + 16 * k, size);
    // The fourth word differs per record (0xC0DE0000 + k), so a relink test can check that
    // rewriting a record leaves it alone.
    w.U32LE(24 + 16 * k, 0xC0DE0000 + k).Raw(at, entries[k].data);
    // An empty entry leaves `at` unchanged, so it shares its start with the next entry. In the
    // listing test, rows 1 and 2 both start at 0x1800.
    at = Align(at + size);
  }
  return w.data();
}

// YAF: count at 24, 12-byte records from 44 (size, then start, then a word of its own).
Bytes MakeYaf(const std::vector<Entry>& entries) {
  const auto n = static_cast<std::uint32_t>(entries.size());
  test::ByteWriter w;
  // Besides the count at 24, the header holds text at 0 and a word at 28. Records start at 44.
  w.Text(0, "YAF head").U32LE(24, n).U32LE(28, 0x5A5A5A5A);
  // With two entries the table ends at 44 + 24 = 68, so data begins at 0x800. The 5000-byte first
  // entry then pushes the second to Align(2048 + 5000) = 0x2000.
  std::uint32_t at = Align(44 + 12 * n);
  for (std::uint32_t k = 0; k < n; ++k) {
    const auto size = static_cast<std::uint32_t>(entries[k].data.size());
    // Each record stores the size first, then the start, then its own word (0xA0A00000 + k).
    w.U32LE(44 + 12 * k, size).U32LE(48 + 12 * k, at).U32LE(52 + 12 * k, 0xA0A00000 + k);
    w.Raw(at, entries[k].data);
    at = Align(at + size);
  }
  return w.data();
}

// data.bin: count at 4 (its low bytes 4A 02 are part of the magic), 80-byte records from 2048
// (a 64-byte name, start and size in sectors, eight bytes of its own).
constexpr std::uint32_t kDataBinCount = 586;
Bytes MakeDataBin(const std::vector<Entry>& entries) {
  const auto n = static_cast<std::uint32_t>(entries.size());
  // Records start at 2048, so the header sector carries only the count at 4.
  test::ByteWriter w(2048);
  // kDataBinCount is 586 = 0x24A, so writing it puts 4A 02 at offsets 4 and 5, which the reader
  // takes as the magic.
  w.U32LE(4, n);
  // For 586 records the table ends at 2048 + 46880 = 48928, so the first entry starts at sector
  // 24, 0xC000.
  std::uint32_t at = Align(2048 + 80 * n);
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::size_t record = 2048 + 80 * k;
    const auto size = static_cast<std::uint32_t>(entries[k].data.size());
    // `at` is always sector-aligned here, so dividing by kSector is exact and the start is stored
    // as a sector number.
    w.Text(record, entries[k].name).U32LE(record + 64, at / kSector);
    // The size is stored as whole sectors rounded up. For example, 3000 bytes become 2 sectors and
    // read back as 0x1000, and 100 bytes read back as 0x800. The two 0xEEEEEEEE words fill the
    // record's last eight bytes.
    w.U32LE(record + 68, Align(size) / kSector).U32LE(record + 72, 0xEEEEEEEE);
    w.U32LE(record + 76, 0xEEEEEEEE).Raw(at, entries[k].data);
    at = Align(at + size);
  }
  // Sizes count whole sectors, so the last entry's sector is whole too.
  if (w.data().size() < at) w.U8(at - 1, 0);
  return w.data();
}

// A data.bin holds 586 entries (its magic fixes the count's low bytes): `first`, then small ones.
std::vector<Entry> DataBinEntries(std::vector<Entry> first) {
  // Appends entries until there are 586. Each pad entry holds 1 to 50 bytes (1 + k % 50) and has a
  // distinct pad/ name, so the tests' own entries stay first.
  for (auto k = static_cast<unsigned>(first.size()); k < kDataBinCount; ++k)
    first.push_back({"pad/f" + std::to_string(k) + ".bin", test::Pattern(1 + k % 50, k)});
  return first;
}

// BF: "BIG\0", count at 8, the record table's offset at 52 (here 2048), 8-byte records (start,
// a word of its own), names in 84-byte fields from 89424, the data after them, the last entry
// ending the file.
constexpr std::uint32_t kBfTable = 2048;
constexpr std::uint32_t kBfNames = 89424;
Bytes MakeBf(const std::vector<Entry>& entries) {
  const auto n = static_cast<std::uint32_t>(entries.size());
  test::ByteWriter w(56);
  // The header holds the "BIG\0" magic, a fixed word at 4, the count at 8 and the record table's
  // offset at 52. The table starts at kBfTable, well past the 56-byte header.
  w.Text(0, std::string("BIG\0", 4)).U32LE(4, 0x22).U32LE(8, n).U32LE(52, kBfTable);
  // Data starts at the first sector after the name fields. For 4 entries that is Align(89424 +
  // 336) = 90112.
  std::uint32_t at = Align(kBfNames + 84 * n);
  for (std::uint32_t k = 0; k < n; ++k) {
    w.U32LE(kBfTable + 8 * k, at).U32LE(kBfTable + 8 * k + 4, 0xBEEF0000 + k);
    w.Text(kBfNames + 84 * k, entries[k].name).Raw(at, entries[k].data);
    // Every entry except the last is padded to a sector, and the last one ends the file. Sizes
    // read as "next start minus this start" therefore come out sector-rounded, for example 100
    // bytes as 0x800, while the last entry's size is the rest of the file.
    at = k + 1 == n ? at + static_cast<std::uint32_t>(entries[k].data.size())
                    : Align(at + entries[k].data.size());
  }
  // Makes the file reach the end of the last entry even when that entry's data is empty.
  if (w.data().size() < at) w.U8(at - 1, 0);
  return w.data();
}

using Row = std::vector<std::string>;

// Each test writes its bytes into the temporary directory and opens them through the one explorer
// `e`. Later opens in a test replace the earlier listing.
class LayoutsTest : public ::testing::Test {
 protected:
  // Messages are cleared before each open, so the checks that follow see only what this open
  // reported.
  void Open(const std::string& name, const Bytes& bytes) {
    test::WriteFile(dir / name, bytes);
    e.window.messages.clear();
    e.Open((dir / name).string());
  }
  // Copies a row's texts into a Row so whole rows can be compared with a brace list. The overload
  // below reads from `e`.
  Row RowAt(const test::Explorer& x, int r) const {
    const auto texts = x.dlg.Table().Texts(r);
    return {texts.begin(), texts.end()};
  }
  Row RowAt(int r) const { return RowAt(e, r); }
  // Clears every row's selection first, so master selection and relink act on exactly the rows
  // given.
  void Select(std::initializer_list<int> rows) {
    for (int r = 0; r < e.dlg.Table().RowCount(); ++r) e.dlg.Table().SetSelected(r, false);
    for (int r : rows) e.dlg.Table().SetSelected(r, true);
  }
  test::TempDir dir;
  test::Explorer e;
};

TEST_F(LayoutsTest, DataWadRowsAreNamedFromOneAndLoggedFromZero) {
  Open("Data.wad", MakeDataWad({{"", test::Pattern(3000, 1)}, {"", {}}, {"", {7}}}));
  ASSERT_EQ(e.dlg.Table().RowCount(), 3);
  // The position column is the record's offset: 0x0C for the first record, with 16 added per
  // record. A 3000-byte entry shows 3 KB, and the empty one shows 1 KB.
  EXPECT_EQ(RowAt(0),
            (Row{"01", "File-001.dat", "00000800", "00000BB8", "0000000C", "3 KB", "", "dat"}));
  EXPECT_EQ(RowAt(1),
            (Row{"02", "File-002.dat", "00001800", "00000000", "0000001C", "1 KB", "", "dat"}));
  EXPECT_EQ(RowAt(2),
            (Row{"03", "File-003.dat", "00001800", "00000001", "0000002C", "1 KB", "", "dat"}));
  EXPECT_EQ(e.dlg.Table().CheckedCount(), 3);
  EXPECT_EQ(e.window.panes[1], "3 Files");
  EXPECT_TRUE(e.window.messages.empty());
  EXPECT_EQ(test::ReadText(dir / "Data.wad.log"),
            "00000800|00000BB8|0000000C|File-000.dat\n"
            "00001800|00000000|0000001C|File-001.dat\n"
            "00001800|00000001|0000002C|File-002.dat\n");
}

TEST_F(LayoutsTest, YafRecordsGiveTheSizeBeforeTheStart) {
  Open("MUSIC.YAF", MakeYaf({{"", test::Pattern(5000, 1)}, {"", {}}}));
  ASSERT_EQ(e.dlg.Table().RowCount(), 2);
  // The names take four digits and the .adx extension. Positions are the record offsets 44 (0x2C)
  // and 56 (0x38).
  EXPECT_EQ(RowAt(0),
            (Row{"01", "File-0001.adx", "00000800", "00001388", "0000002C", "5 KB", "", "adx"}));
  EXPECT_EQ(RowAt(1),
            (Row{"02", "File-0002.adx", "00002000", "00000000", "00000038", "1 KB", "", "adx"}));
  EXPECT_TRUE(e.window.messages.empty());
  EXPECT_EQ(test::ReadText(dir / "MUSIC.YAF.log"),
            "00000800|00001388|0000002C|File-0000.adx\n"
            "00002000|00000000|00000038|File-0001.adx\n");
}

TEST_F(LayoutsTest, CounterMadeNamesWidenPastTheirDigits) {
  const struct {
    const char* archive;
    Bytes (*make)(const std::vector<Entry>&);
    std::size_t count;
    const char* lastRow;
    const char* rowBefore;
    const char* lastLogName;
  } cases[] = {
      {"Data.wad", MakeDataWad, 1000, "File-1000.dat", "File-999.dat", "File-999.dat"},
      {"X.yaf", MakeYaf, 10000, "File-10000.adx", "File-9999.adx", "File-9999.adx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    // A vector of `count` default entries gives that many empty files, which is enough to exercise
    // the name widths.
    Open(c.archive, c.make(std::vector<Entry>(c.count)));
    ASSERT_EQ(e.dlg.Table().RowCount(), static_cast<int>(c.count));
    const int last = static_cast<int>(c.count) - 1;
    EXPECT_EQ(e.dlg.Table().Text(last, kColName), c.lastRow);
    EXPECT_EQ(e.dlg.Table().Text(last - 1, kColName), c.rowBefore);
    // The number column has no leading zeros once the count passes two digits.
    EXPECT_EQ(e.dlg.Table().Text(last, kColNumber), std::to_string(c.count));
    const std::string log = test::ReadText(dir / (std::string(c.archive) + ".log"));
    // The log's last name follows its final '|'. The log counts from zero, so it ends at 999 or
    // 9999 where the rows end at 1000 or 10000.
    EXPECT_EQ(log.substr(log.rfind('|') + 1), std::string(c.lastLogName) + "\n");
  }
}

TEST_F(LayoutsTest, EmptyArchivesListNoRows) {
  test::ByteWriter bf(56);
  // A BF with count 0 whose table offset, 56, is the file's end, so nothing is read past the
  // header.
  bf.Text(0, std::string("BIG\0", 4)).U32LE(52, 56);
  const struct {
    const char* archive;
    Bytes bytes;
  } cases[] = {{"Data.wad", MakeDataWad({})}, {"X.YAF", MakeYaf({})}, {"X.bf", bf.data()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    Open(c.archive, c.bytes);
    EXPECT_EQ(e.dlg.Table().RowCount(), 0);
    EXPECT_EQ(e.window.panes[1], "0 Files");
    EXPECT_EQ(test::ReadText(dir / (std::string(c.archive) + ".log")), "");
    EXPECT_TRUE(e.window.messages.empty());
  }
}

TEST_F(LayoutsTest, DataBinNamesEndAtTheirFieldAndStartsCountSectors) {
  const std::string full(60, 'N');  // with ".bin", exactly the 64-byte field
  Bytes bin = MakeDataBin(DataBinEntries({{"movie/op.sfd", test::Pattern(3000, 1)},
                                          {full + ".bin", test::Pattern(100, 2)},
                                          {"gone.bin", {}},
                                          {"far.bin", test::Pattern(10, 3)}}));
  // A start sector of 2^21 lies at 4 GiB: it is shown there, not wrapped to 0.
  test::ByteWriter w;
  w.data() = bin;
  // Record 3's start word is set to sector 0x200000. Times 2048 this is 2^32, which must show as
  // 100000000 rather than wrap to 0.
  w.U32LE(2048 + 80 * 3 + 64, 0x200000);
  Open("data.bin", w.data());
  EXPECT_TRUE(e.dlg.Session().dataBinMark);
  ASSERT_EQ(e.dlg.Table().RowCount(), static_cast<int>(kDataBinCount));
  // Align(2048 + 80 * 586) = Align(48928) = 0xC000.
  const std::uint32_t first = Align(2048 + 80 * kDataBinCount);
  // Size 0x1000 is the 3000 bytes padded to two sectors. Position 0x840 = 2048 + 64 is the
  // record's start word, not the record itself.
  EXPECT_EQ(RowAt(0), (Row{"01", "movie\\op.sfd", HexText(first), "00001000", "00000840", "5 KB",
                           "", "sfd"}));
  EXPECT_EQ(RowAt(1), (Row{"02", full + ".bin", HexText(first + 4096), "00000800", "00000890",
                           "3 KB", "", "bin"}));
  // The empty entry is listed as DUMMY_FILE with no extension. It keeps the start that follows the
  // two sectors before it.
  EXPECT_EQ(RowAt(2), (Row{"03", "DUMMY_FILE", HexText(first + 6144), "00000000", "000008E0",
                           "1 KB", "", ""}));
  EXPECT_EQ(RowAt(3),
            (Row{"04", "far.bin", "100000000", "00000800", "00000930", "3 KB", "", "bin"}));
  EXPECT_TRUE(e.window.messages.empty());
  const std::string log = test::ReadText(dir / "data.bin.log");
  // far.bin's moved start does not move the data laid out after it, so the first pad row still
  // starts at first + 8192. Its position is 0x980 = 2048 + 4 * 80 + 64.
  EXPECT_EQ(log.substr(0, log.find("pad")),
            HexText(first) + "|00001000|00000840|movie\\op.sfd\n" + HexText(first + 4096) +
                "|00000800|00000890|" + full + ".bin\n" + HexText(first + 6144) +
                "|00000000|000008E0|DUMMY_FILE\n100000000|00000800|00000930|far.bin\n" +
                HexText(first + 8192) + "|00000800|00000980|");
}

TEST_F(LayoutsTest, BfSizesFollowTheNextStartAndRowsCountFromZero) {
  const std::string full(80, 'L');  // with ".txt", exactly the 84-byte field
  const Bytes bf = MakeBf({{"a.txt", test::Pattern(100, 1)},
                           {"dir/b.bin", {}},
                           {full + ".txt", test::Pattern(5000, 2)},
                           {"z", test::Pattern(10, 3)}});
  Open("GAME.BF", bf);
  EXPECT_TRUE(e.dlg.Session().bfMark);
  ASSERT_EQ(e.dlg.Table().RowCount(), 4);
  // With 4 names, Align(89424 + 336) = 90112 is where the data starts.
  const std::uint32_t first = Align(kBfNames + 84 * 4);
  // Rows are numbered from 00, and position 0x800 is the record at the table's offset. Size 0x800
  // is the distance to the next start, so the 100 bytes show padded. The KB column reads 3 here
  // and 7 for 0x1800.
  EXPECT_EQ(RowAt(0),
            (Row{"00", "a.txt", HexText(first), "00000800", "00000800", "3 KB", "", "txt"}));
  // An empty entry shares its start with the next one.
  EXPECT_EQ(RowAt(1), (Row{"01", "dir\\b.bin", HexText(first + 2048), "00000000", "00000808",
                           "1 KB", "", "bin"}));
  // 5000 bytes padded to three sectors give 0x1800. Row 1, being empty, starts at this same place.
  EXPECT_EQ(RowAt(2), (Row{"02", full + ".txt", HexText(first + 2048), "00001800", "00000810",
                           "7 KB", "", "txt"}));
  // The last entry runs to the end of the file.
  EXPECT_EQ(RowAt(3),
            (Row{"03", "z", HexText(first + 8192), "0000000A", "00000818", "1 KB", "", ""}));
  EXPECT_EQ(e.window.panes[1], "4 Files");
  EXPECT_TRUE(e.window.messages.empty());
  EXPECT_EQ(test::ReadText(dir / "GAME.BF.log"),
            HexText(first) + "|00000800|00000800|a.txt\n" + HexText(first + 2048) +
                "|00000000|00000808|dir\\b.bin\n" + HexText(first + 2048) + "|00001800|00000810|" +
                full + ".txt\n" + HexText(first + 8192) + "|0000000A|00000818|z\n");

  // One entry: its size is the rest of the file.
  Open("ONE.BF", MakeBf({{"only.dat", test::Pattern(3333, 4)}}));
  ASSERT_EQ(e.dlg.Table().RowCount(), 1);
  // The only entry is unpadded and ends the file, so its size is exactly 3333 = 0xD05.
  EXPECT_EQ(RowAt(0), (Row{"00", "only.dat", HexText(Align(kBfNames + 84)), "00000D05", "00000800",
                           "4 KB", "", "dat"}));

  // A successor that starts lower leaves a wrapped distance, shown in eight digits.
  test::ByteWriter lower;
  lower.data() = bf;
  // Record 0 now starts 0x100 above row 1's start. Row 0's size, row 1's start minus its own,
  // becomes -0x100, which wraps in 32 bits to FFFFFF00.
  lower.U32LE(kBfTable, first + 2048 + 0x100);
  Open("GAME.BF", lower.data());
  EXPECT_EQ(e.dlg.Table().Text(0, kColSize), "FFFFFF00");
  EXPECT_TRUE(e.window.messages.empty());
}

TEST_F(LayoutsTest, DamagedArchivesKeepTheRowsInsideAndSaySo) {
  const std::vector<Entry> three = {{"one.bin", test::Pattern(100, 1)},
                                    {"two-long-name.bin", test::Pattern(100, 2)},
                                    {"three.bin", test::Pattern(100, 3)}};
  const Bytes wad = MakeDataWad(three), yaf = MakeYaf(three), bf = MakeBf(three);
  const Bytes bin = MakeDataBin(DataBinEntries(three));
  // Keeps only the first `n` bytes, so the file ends inside a chosen record or name.
  const auto cut = [](const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + n); };
  // A zero-filled file of `size` bytes carrying only a magic and a count. The expected rows are
  // the whole records that fit in it.
  const auto header = [](std::size_t size, std::size_t at, std::uint32_t count, Bytes magic) {
    test::ByteWriter w(size);
    w.Raw(0, magic).U32LE(at, count);
    return w.data();
  };
  // data.bin has no magic before offset 4. The count's low bytes 4A 02 serve as the magic, so the
  // huge count below keeps them (0xFFFF024A).
  const Bytes binMagic = {0, 0, 0, 0, 0x4A, 0x02};
  const Bytes bfMagic = {'B', 'I', 'G', 0};
  // Expected rows by case. For Data.wad, (64 - 12) / 16 gives 3 rows; for YAF, (100 - 44) / 12
  // gives 4; for data.bin, a 2048 + 160 byte file gives 2. Each cut keeps only the records it
  // holds whole: 1 for Data.wad and data.bin, 2 for YAF.
  const struct {
    const char* archive;
    Bytes bytes;
    int rows;
    std::string message;
  } cases[] = {
      {"Data.wad", cut(wad, 12 + 16 + 10), 1, "its entry count 3 does not fit in the file"},
      {"Data.wad", header(64, 4, 0xFFFFFFFF, {}), 3,
       "its entry count 4294967295 does not fit in the file"},
      {"Data.wad", Bytes{1, 2, 3}, 0, "it is too short to hold a Data.wad header"},
      {"X.yaf", cut(yaf, 44 + 12 * 2 + 4), 2, "its entry count 3 does not fit in the file"},
      {"X.yaf", header(100, 24, 0xFFFFFFFF, {}), 4,
       "its entry count 4294967295 does not fit in the file"},
      {"X.yaf", Bytes(20), 0, "it is too short to hold a YAF header"},
      {"X.bin", cut(bin, 2048 + 80 + 70), 1, "its entry count 586 does not fit in the file"},
      {"X.bin", header(2048 + 80 * 2, 4, 0xFFFF024A, binMagic), 2,
       "its entry count 4294902346 does not fit in the file"},
      {"X.bin", Bytes{0, 0, 0, 0, 0x4A, 0x02, 0}, 0, "it is too short to hold a data.bin header"},
      // The second name has no NUL before the file ends.
      {"X.bf", cut(bf, kBfNames + 84 + 5), 1, "its name fields run past the end of the file"},
      {"X.bf", cut(bf, kBfTable + 8 + 2), 0, "its entry count 3 does not fit in the file"},
      {"X.bf", header(12, 8, 1, bfMagic), 0, "it is too short to hold a BF header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + ": " + c.message);
    e.dlg.OnCloseArchive();  // a failed open would keep the rows shown
    Open(c.archive, c.bytes);
    EXPECT_EQ(e.dlg.Table().RowCount(), c.rows);
    EXPECT_EQ(e.window.MessageTexts(),
              std::vector<std::string>{std::string(c.archive) + " is damaged: " + c.message + "."});
  }
}

// What the round trip and relink need to know of a layout.
struct LayoutCase {
  // `archive` names the file written and opened, and `make` builds its bytes from `entries`.
  const char* archive;
  std::vector<Entry> entries;
  Bytes (*make)(const std::vector<Entry>&);
  // data.bin stores sizes in sectors and BF none: both read back a size padded to the sector.
  bool sizeReadBackPadded;
  // BF derives sizes from the next start. Its relink is checked to be refused and to leave the
  // file untouched.
  bool storesSize;  // without sizes, relink is refused
};

std::vector<LayoutCase> Cases() {
  // The sizes cover under a sector, exactly one sector, several sectors and exactly two sectors.
  // data.bin gets these five followed by its 581 pad entries.
  const std::vector<Entry> five = {{"a.bin", test::Pattern(3000, 1)},
                                   {"dir/b.bin", test::Pattern(2048, 2)},
                                   {"c.bin", test::Pattern(5000, 3)},
                                   {"d.bin", test::Pattern(4096, 4)},
                                   {"e.bin", test::Pattern(700, 5)}};
  return {{"Data.wad", five, MakeDataWad, false, true},
          {"MUSIC.YAF", five, MakeYaf, false, true},
          {"data.bin", DataBinEntries(five), MakeDataBin, true, true},
          {"GAME.BF", five, MakeBf, true, false}};
}

// Rows left unchecked keep their own bytes in both rebuilds (BF, whose sizes follow from the next
// start, in the plain one only); the checked ones take their files.
TEST_F(LayoutsTest, UncheckedRowsKeepTheirData) {
  // Each layout gets its own temporary directory, so its extracted folder and NEW- copy do not mix
  // with another layout's.
  for (const LayoutCase& c : Cases()) {
    test::TempDir own;
    test::WriteFile(own / c.archive, c.make(c.entries));
    test::ExpectUncheckedRowsKeepTheirData(own / c.archive);
  }
}

TEST_F(LayoutsTest, RebuildRoundTripPointsEveryRecordAtTheEditedFiles) {
  for (const LayoutCase& c : Cases()) {
    SCOPED_TRACE(c.archive);
    test::TempDir own;
    test::Explorer x;
    const fs::path archive = own / c.archive;
    test::WriteFile(archive, c.make(c.entries));
    x.Open(archive.string());
    ASSERT_EQ(x.dlg.Table().RowCount(), static_cast<int>(c.entries.size()));
    x.Extract();
    ASSERT_TRUE(x.window.messages.empty()) << x.window.MessageTexts()[0];

    // Grow the first file past a sector boundary, shrink the second, empty the third.
    const fs::path folder = own / ("@" + std::string(c.archive));
    // Maps a row to its extracted file under "@archive", through the row's name as EntryPath turns
    // it into a path.
    const auto extracted = [&](int r) {
      return EntryPath(folder, x.dlg.Table().Text(r, kColName));
    };
    // 4200 bytes need three sectors where 3000 needed two, so every later entry has to move.
    test::WriteFile(extracted(0), test::Pattern(4200, 20));
    test::WriteFile(extracted(1), test::Pattern(10, 30));
    test::WriteFile(extracted(2), Bytes{});
    x.Rebuild();
    ASSERT_TRUE(x.window.messages.empty()) << x.window.MessageTexts()[0];
    EXPECT_EQ(x.window.panes[2], std::string(c.archive) + " Rebuilt");
    // Verify finds every file again; a size counted in sectors takes in the zeros after the file.
    const VerifyReport verify = CExplorerDlg::VerifyRebuilt(x.dlg.Session());
    EXPECT_TRUE(verify.Passed()) << (verify.lines.empty() ? verify.error : verify.lines[0]);

    const fs::path rebuiltPath = own / ("NEW-" + std::string(c.archive));
    const Bytes rebuilt = test::ReadFile(rebuiltPath);
    test::Explorer after;
    after.Open(rebuiltPath.string());
    ASSERT_EQ(after.dlg.Table().RowCount(), x.dlg.Table().RowCount());
    EXPECT_TRUE(after.window.messages.empty());
    // The rebuilt archive keeps the original first start. Each following start is the previous one
    // plus its data rounded to a sector.
    std::uint64_t running = ParseHexText(x.dlg.Table().Text(0, kColStart));
    for (int r = 0; r < x.dlg.Table().RowCount(); ++r) {
      SCOPED_TRACE(r);
      const Bytes data = test::ReadFile(extracted(r));
      // A size read back in sectors or from the next start is the padded length. For example, 4200
      // reads back as 6144.
      const std::uint64_t size = c.sizeReadBackPadded ? Align(data.size()) : data.size();
      EXPECT_EQ(after.dlg.Table().Text(r, kColStart), HexText(running));
      EXPECT_EQ(after.dlg.Table().Text(r, kColSize), HexText(size));
      // An emptied entry may be listed under another name (data.bin lists empties as DUMMY_FILE),
      // so names are compared only for rows with data.
      if (!data.empty()) {
        EXPECT_EQ(after.dlg.Table().Text(r, kColName), x.dlg.Table().Text(r, kColName));
      }
      ASSERT_LE(running + data.size(), rebuilt.size());
      EXPECT_TRUE(std::equal(data.begin(), data.end(), rebuilt.begin() + running));
      running += Align(data.size());
    }
    if (c.sizeReadBackPadded) {
      // Only zeros may follow the file in its last sector.
      Bytes poked = rebuilt;
      // Byte 4210 lies past row 0's 4200 bytes but inside its 6144-byte padded size, so Verify
      // must flag it. Rows are reported from 1, with the offset inside the entry.
      poked[ParseHexText(after.dlg.Table().Text(0, kColStart)) + 4210] = 1;
      test::WriteFile(rebuiltPath, poked);
      const VerifyReport report = CExplorerDlg::VerifyRebuilt(x.dlg.Session());
      EXPECT_EQ(report.mismatchedRows, std::vector<int>{1});
      EXPECT_EQ(report.lines.at(0),
                "1 " + x.dlg.Table().Text(0, kColName) + ": differs at byte 4210");
    }
  }
}

TEST_F(LayoutsTest, RelinkedRecordsReadBackTheMastersData) {
  for (const LayoutCase& c : Cases()) {
    SCOPED_TRACE(c.archive);
    test::TempDir own;
    test::Explorer x;
    const fs::path archive = own / c.archive;
    const Bytes original = c.make(c.entries);
    test::WriteFile(archive, original);
    x.Open(archive.string());
    // Row 3 becomes the master, then only rows 0 and 1 stay selected for the relink to point at
    // it.
    x.dlg.Table().SetSelected(3, true);
    x.dlg.OnSelectMaster();
    x.dlg.Table().SetSelected(3, false);
    x.dlg.Table().SetSelected(0, true);
    x.dlg.Table().SetSelected(1, true);
    x.dlg.OnRelink();
    if (!c.storesSize) {
      // A BF entry's size follows from the next start: a relinked start would change the entry
      // before it, so relink is refused and nothing is written.
      ASSERT_EQ(x.window.messages.size(), 1u);
      EXPECT_EQ(x.window.messages[0].text.rfind("Relink is not possible in BF archives: ", 0), 0u)
          << x.window.messages[0].text;
      EXPECT_EQ(test::ReadFile(archive), original);
      EXPECT_NE(x.dlg.Table().Text(0, kColStart), x.dlg.Table().Text(3, kColStart));
      continue;
    }
    ASSERT_TRUE(x.window.messages.empty()) << x.window.MessageTexts()[0];
    EXPECT_EQ(x.window.panes[2], "File(s) relinked");

    test::Explorer again;
    again.Open(archive.string());
    // Relink rewrites record words only, so the file keeps its length.
    EXPECT_EQ(test::ReadFile(archive).size(), original.size());
    for (int r : {0, 1}) {
      EXPECT_EQ(again.dlg.Table().Text(r, kColStart), x.dlg.Table().Text(3, kColStart));
      EXPECT_EQ(again.dlg.Table().Text(r, kColSize), x.dlg.Table().Text(3, kColSize));
    }
    // Rows from 2 on must read back exactly as before the relink.
    for (int r = 2; r < again.dlg.Table().RowCount(); ++r)
      EXPECT_EQ(RowAt(again, r), RowAt(x, r)) << r;
  }
}

TEST_F(LayoutsTest, DataWadRecordCarriesTheSizeTwiceAndKeepsItsFourthWord) {
  // Relinking row 0 to row 1 must write row 1's start, 0x1000 = Align(2048 + 100), and its size
  // 300 into both size words, while record 0's fourth word stays 0xC0DE0000.
  Open("Data.wad", MakeDataWad({{"", test::Pattern(100, 1)}, {"", test::Pattern(300, 2)}}));
  Select({1});
  e.dlg.OnSelectMaster();
  Select({0});
  e.dlg.OnRelink();
  test::ByteWriter expected;
  expected.U32LE(0, 0x1000).U32LE(4, 300).U32LE(8, 300).U32LE(12, 0xC0DE0000);
  const Bytes after = test::ReadFile(dir / "Data.wad");
  // Record 0 occupies bytes 12 to 28.
  EXPECT_EQ(Bytes(after.begin() + 12, after.begin() + 28), expected.data());
}

}  // namespace
}  // namespace kavix
