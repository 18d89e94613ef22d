// Rebuild keeping positions on the layouts whose table lies at the end of the file, on entries
// that share their bytes, and where a layout cannot keep positions at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "core/hex.h"
#include "support/fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

constexpr std::size_t kSector = 2048;

using Entry = test::NamedData;

std::vector<Entry> MakeEntries(std::size_t count) {
  return test::WithEmptyFillers({{"a.bin", test::Pattern(3000, 1)},
                                 {"grow.dat", test::Pattern(100, 2)},
                                 {"shrink.dat", test::Pattern(5000, 3)},
                                 {"last.bin", test::Pattern(2048, 5)}},
                                count, "f");
}

// A table at a fixed distance from the end: `tail` bytes, records of 16 bytes from `tableFromEnd`
// before the end, names from `namesFromEnd`, starts in `unit` bytes.
struct TailLayout {
  const char* file;
  std::size_t count;
  std::size_t tail;
  std::size_t tableFromEnd;
  std::size_t namesFromEnd;
  std::size_t unit;

  Bytes Build(const std::vector<Entry>& entries) const {
    test::ByteWriter w(kSector);
    w.Text(0, "head");
    const auto starts = test::PlaceSectorData(w, kSector, entries);
    const std::size_t length = w.data().size() + tail;
    w.U8(length - 1, 0xEE);
    std::size_t nameAt = length - namesFromEnd;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      w.Text(nameAt, entries[k].name).U8(nameAt + entries[k].name.size(), 0);
      nameAt += entries[k].name.size() + 1;
      const std::size_t pos = length - tableFromEnd + 16 * k;
      w.U32LE(pos, static_cast<std::uint32_t>(starts[k] / unit))
          .U32LE(pos + 4, static_cast<std::uint32_t>(entries[k].data.size()));
    }
    return w.data();
  }
};

const TailLayout kTailLayouts[] = {{"DATA.FS", 3929, 178912, 62908, 178904, kSector},
                                   {"TRANS.DAT", 6497, 301548, 301548, 147651, 256}};

// A failing case is reported by its archive, not by its bytes.
void PrintTo(const TailLayout& layout, std::ostream* os) {
  *os << layout.file;
}

class KeepPositionsTailTest : public ::testing::TestWithParam<TailLayout> {};

// The grown file goes before the trailing table, which follows it; the others keep their starts.
TEST_P(KeepPositionsTailTest, GrownFileGoesBeforeTheCarriedTable) {
  const TailLayout& L = GetParam();
  test::TempDir dir;
  test::WriteFile(dir / L.file, L.Build(MakeEntries(L.count)));
  const std::uint64_t length = fs::file_size(dir / L.file);
  test::Explorer e;
  e.Open((dir / L.file).string());
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  const std::vector<std::string> before = e.ColumnTexts(kColStart);
  e.Extract();
  test::WriteFile(dir / ("@" + std::string(L.file)) / "grow.dat", test::Pattern(2100, 7));
  test::WriteFile(dir / ("@" + std::string(L.file)) / "shrink.dat", test::Pattern(10, 8));
  e.dlg.SetKeepPositions(true);
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(fs::file_size(dir / ("NEW-" + std::string(L.file))), length + 4096);

  const std::uint64_t dataEnd = length - L.tail;
  EXPECT_EQ(test::ReadText(dir / ("Moved-" + std::string(L.file) + ".txt")),
            before[1] + "|" + HexText(dataEnd) + "|00000064|00000834|grow.dat\n");
  EXPECT_TRUE(CExplorerDlg::VerifyRebuilt(e.dlg.Session()).Passed());

  // The rebuilt archive under the archive's own name lists with its entries where they lie.
  fs::create_directory(dir / "game");
  fs::copy_file(dir / ("NEW-" + std::string(L.file)), dir / "game" / L.file);
  test::Explorer after;
  after.Open((dir / "game" / L.file).string());
  ASSERT_TRUE(after.window.messages.empty()) << after.window.messages[0].text;
  std::vector<std::string> starts = after.ColumnTexts(kColStart);
  EXPECT_EQ(starts[1], HexText(dataEnd));
  starts[1] = before[1];
  EXPECT_EQ(starts, before);
  EXPECT_EQ(after.dlg.Table().Text(2, kColSize), "0000000A");
}

INSTANTIATE_TEST_SUITE_P(Layouts, KeepPositionsTailTest, ::testing::ValuesIn(kTailLayouts),
                         [](const auto& p) {
                           return std::string(p.param.file).substr(0, 4) == "DATA" ? "Fs"
                                                                                   : "TransDat";
                         });

// AFS: the header, its pairs (start, size), the name-table words, data, no names.
Bytes MakeAfsWithPairs(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
                       std::size_t length) {
  test::ByteWriter w(length);
  w.Text(0, "AFS").U8(3, 0).U32LE(4, static_cast<std::uint32_t>(pairs.size()));
  for (std::size_t k = 0; k < pairs.size(); ++k)
    w.U32LE(8 + 8 * k, pairs[k].first).U32LE(12 + 8 * k, pairs[k].second);
  for (std::size_t at = kSector; at < length; ++at) w.U8(at, static_cast<std::uint8_t>(at * 7));
  return w.data();
}

// Two rows on the same bytes, and a row whose data another row's reaches into: writing them in
// place would change another entry, so they move, and the bytes they shared stay.
TEST(KeepPositionsRoomTest, SharedBytesAreNeverWrittenInPlace) {
  test::TempDir dir;
  // Rows 1 and 2 share a start; row 3 reaches into row 4; row 5 stands alone.
  const Bytes original =
      MakeAfsWithPairs({{2048, 100}, {2048, 100}, {4096, 3000}, {6144, 100}, {8192, 100}}, 10240);
  test::WriteFile(dir / "X.AFS", original);
  test::Explorer e;
  e.Open((dir / "X.AFS").string());
  ASSERT_EQ(e.dlg.Table().RowCount(), 5);
  e.Extract();
  const auto names = e.ColumnTexts(kColName);
  for (int k : {0, 2, 4})
    test::WriteFile(dir / "@X.AFS" / names[static_cast<std::size_t>(k)],
                    test::Pattern(50, static_cast<unsigned>(k)));
  e.dlg.SetKeepPositions(true);
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;

  test::Explorer after;
  after.Open((dir / "NEW-X.AFS").string());
  // Rows 1, 2 and 4 moved to the end, in row order; row 3's new file fits before row 4's bytes,
  // and row 5 is written where it was.
  EXPECT_EQ(after.ColumnTexts(kColStart),
            (std::vector<std::string>{"00002800", "00003000", "00001000", "00003800", "00002000"}));
  const Bytes rebuilt = test::ReadFile(dir / "NEW-X.AFS");
  for (std::size_t at : {2048u, 6144u})
    EXPECT_TRUE(
        std::equal(original.begin() + at, original.begin() + at + 100, rebuilt.begin() + at))
        << at;
  EXPECT_TRUE(CExplorerDlg::VerifyRebuilt(e.dlg.Session()).Passed());
  EXPECT_EQ(e.dlg.MovedEntries().size(), 3u);
}

// A hostile entry placed over the archive's own table is moved, never written over the table.
TEST(KeepPositionsRoomTest, EntryOverTheTableIsMoved) {
  test::TempDir dir;
  test::WriteFile(dir / "X.AFS", MakeAfsWithPairs({{0, 16}, {2048, 100}}, 4096));
  test::Explorer e;
  e.Open((dir / "X.AFS").string());
  ASSERT_EQ(e.dlg.Table().RowCount(), 2);
  e.Extract();
  test::WriteFile(dir / "@X.AFS" / e.dlg.Table().Text(0, kColName), Bytes(16, 0x55));
  e.dlg.SetKeepPositions(true);
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  ASSERT_EQ(e.dlg.MovedEntries().size(), 1u);
  EXPECT_EQ(e.dlg.MovedEntries()[0].newStart, 4096u);
  EXPECT_TRUE(CExplorerDlg::VerifyRebuilt(e.dlg.Session()).Passed());
}

// Opens `archive` in `dir`, checks only `rows`, extracts them and writes `edits` over their files
// (by row), then rebuilds keeping positions.
void RebuildKeepingPositions(test::Explorer& e, const fs::path& archive,
                             const std::vector<int>& rows, const std::map<int, Bytes>& edits) {
  e.Open(archive.string());
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  e.dlg.OnUnselectAll();
  for (int r : rows) e.dlg.Table().SetChecked(r, true);
  e.Extract();
  const fs::path folder = archive.parent_path() / ("@" + archive.filename().string());
  for (const auto& [r, data] : edits)
    test::WriteFile(folder / e.dlg.Table().Text(r, kColName), data);
  e.dlg.SetKeepPositions(true);
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
}

// The names and starts of every row of `path`'s listing, under the name `as` (some layouts are
// known by their whole name).
std::vector<std::string> NamesAndStarts(const fs::path& path, const std::string& as) {
  const fs::path copy = path.parent_path() / "relisted" / as;
  fs::create_directories(copy.parent_path());
  fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
  test::Explorer listed;
  listed.Open(copy.string());
  EXPECT_TRUE(listed.window.messages.empty()) << listed.window.messages[0].text;
  std::vector<std::string> rows;
  for (int r = 0; r < listed.dlg.Table().RowCount(); ++r)
    rows.push_back(listed.dlg.Table().Text(r, kColName) + "@" +
                   listed.dlg.Table().Text(r, kColStart));
  return rows;
}

// An entry's room ends before any byte the listing read as table: a BIG entry whose data begins
// inside the last record's name, and a 1PACKFILE.DAT data header in the padding after an entry,
// survive the entry written in place.
TEST(KeepPositionsRoomTest, TableBytesAreNeverInARoom) {
  test::TempDir dir;
  // BIG: two records from 16 ("a.bin" at 2048, "b.bin" beginning in its own name at 40).
  test::ByteWriter big(4096);
  big.Text(0, "BIGF").U32BE(8, 2);
  big.U32BE(16, 2048).U32BE(20, 100).Text(24, "a.bin").U8(29, 0);
  big.U32BE(30, 40).U32BE(34, 8).Text(38, "b.bin").U8(43, 0);
  big.Raw(2048, test::Pattern(100, 1));
  test::WriteFile(dir / "X.BIG", big.data());

  // 1PACKFILE.DAT: 4439 records from 12 ("d/", then four words); the first two point at data
  // headers holding the start and file name, the second in the first entry's last sector, the
  // rest at one header of an empty entry.
  constexpr std::uint32_t kHeaders = 0x16000, kEmpty = 0x15800;
  test::ByteWriter pack(0x17000);
  for (std::uint32_t k = 0; k < 4439; ++k) {
    const std::size_t record = 12 + 19 * k;
    pack.Text(record, "d/").U8(record + 2, 0);
    pack.U32LE(record + 7, k < 2 ? 100 : 0).U32LE(record + 15, k < 2 ? kHeaders + 120 * k : kEmpty);
  }
  pack.U32LE(kEmpty, 0).Text(kEmpty + 4, "z").U8(kEmpty + 5, 0);
  for (std::uint32_t k = 0; k < 2; ++k) {
    const std::uint32_t header = kHeaders + 120 * k;
    pack.U32LE(header, header + 16).Text(header + 4, k == 0 ? "a.bin" : "b.bin").U8(header + 9, 0);
    pack.Raw(header + 16, test::Pattern(100, k));
  }
  test::WriteFile(dir / "1PACKFILE.DAT", pack.data());

  const struct {
    const char* file;
    std::vector<int> rows;
    std::map<int, Bytes> edits;
  } cases[] = {{"X.BIG", {0, 1}, {{0, test::Pattern(100, 7)}, {1, test::Pattern(8, 8)}}},
               {"1PACKFILE.DAT", {0, 1}, {{0, test::Pattern(100, 7)}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto before = NamesAndStarts(dir / c.file, c.file);
    test::Explorer e;
    RebuildKeepingPositions(e, dir / c.file, c.rows, c.edits);
    const auto after = NamesAndStarts(dir / ("NEW-" + std::string(c.file)), c.file);
    // Only an entry that began inside the table moved; every name stayed.
    for (std::size_t r = 0; r < before.size() && r < after.size(); ++r)
      EXPECT_EQ(after[r].substr(0, after[r].find('@')), before[r].substr(0, before[r].find('@')));
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0], before[0]);
    // Only the rebuilt rows are compared: the others were never extracted.
    EXPECT_TRUE(CExplorerDlg::VerifyRebuilt(e.dlg.Session(), e.dlg.Table().Entries()).Passed());
  }
}

// Grown entries go after the data that lies in the file: a record naming bytes far past the end
// of a small archive does not stretch the rebuilt one.
TEST(KeepPositionsAppendTest, RecordsPastTheEndDoNotStretchTheArchive) {
  test::TempDir dir;
  // DATA.PAK: a count at 0, 48-byte records from 2048 (name, start sector, size).
  test::ByteWriter pak(8192);
  pak.U32LE(0, 2);
  pak.Text(2048, "a.bin").U32LE(2048 + 40, 2).U32LE(2048 + 44, 100);
  pak.Text(2096, "far.bin").U32LE(2096 + 40, 0x8000).U32LE(2096 + 44, 100);  // at 64 MiB
  pak.Raw(4096, test::Pattern(100, 1));
  test::WriteFile(dir / "DATA.PAK", pak.data());
  test::Explorer e;
  RebuildKeepingPositions(e, dir / "DATA.PAK", {0}, {{0, test::Pattern(3000, 2)}});
  EXPECT_EQ(fs::file_size(dir / "NEW-DATA.PAK"), 8192u + 4096u);
  EXPECT_EQ(NamesAndStarts(dir / "NEW-DATA.PAK", "DATA.PAK"),
            (std::vector<std::string>{"a.bin@00002000", "far.bin@04000000"}));
}

// BF stores no sizes: keeping positions is refused before any output is made.
TEST(KeepPositionsRefusalTest, LayoutWithoutSizesIsRefused) {
  test::TempDir dir;
  test::WriteFile(dir / "X.BF", test::MakeOneEntryBf());
  test::Explorer e;
  e.Open((dir / "X.BF").string());
  ASSERT_EQ(e.dlg.Table().RowCount(), 1);
  e.Extract();
  e.dlg.SetKeepPositions(true);
  e.Rebuild();
  ASSERT_EQ(e.window.messages.size(), 1u);
  EXPECT_EQ(e.window.messages[0].text.rfind("Positions cannot be kept in BF archives: ", 0), 0u)
      << e.window.messages[0].text;
  EXPECT_FALSE(fs::exists(dir / "NEW-X.BF"));
  EXPECT_FALSE(fs::exists(dir / "Moved-X.BF.txt"));
}

}  // namespace
}  // namespace kavix
