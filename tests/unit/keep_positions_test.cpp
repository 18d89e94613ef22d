// Rebuild keeping positions on the layouts whose table lies at the end of the file, on entries
// that share their bytes, and where a layout cannot keep positions at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "core/hex.h"
#include "support/fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

constexpr std::size_t kSector = 2048;

std::size_t Aligned(std::size_t at) {
  return (at + kSector - 1) / kSector * kSector;
}

struct Entry {
  std::string name;
  Bytes data;
};

std::vector<Entry> MakeEntries(std::size_t count) {
  std::vector<Entry> entries = {{"a.bin", test::Pattern(3000, 1)},
                                {"grow.dat", test::Pattern(100, 2)},
                                {"shrink.dat", test::Pattern(5000, 3)},
                                {"last.bin", test::Pattern(2048, 5)}};
  char name[32];
  while (entries.size() < count) {
    std::snprintf(name, sizeof name, "f%05zu", entries.size());
    entries.push_back({name, {}});
  }
  return entries;
}

std::vector<std::size_t> PlaceData(test::ByteWriter& w, const std::vector<Entry>& entries) {
  std::vector<std::size_t> starts;
  std::size_t at = kSector;
  for (const auto& e : entries) {
    starts.push_back(at);
    w.Raw(at, e.data);
    at = Aligned(at + e.data.size());
  }
  if (w.data().size() < at) w.U8(at - 1, 0);
  return starts;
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
    const auto starts = PlaceData(w, entries);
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

// BF stores no sizes: keeping positions is refused before any output is made.
TEST(KeepPositionsRefusalTest, LayoutWithoutSizesIsRefused) {
  test::TempDir dir;
  // "BIG\0", the count at 8, the table's offset at 52, one start word there, the name at 89424.
  test::ByteWriter w(100100);
  w.Text(0, "BIG").U8(3, 0).U32LE(8, 1).U32LE(52, 64).U32LE(64, 100000).Text(89424, "a.bin");
  w.Raw(100000, test::Pattern(100, 1));
  test::WriteFile(dir / "X.BF", w.data());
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
