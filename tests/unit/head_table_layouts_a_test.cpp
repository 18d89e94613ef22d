// Layouts whose table lies in the archive's head: BIG, FAC, DATA.PAK and museum.bin (with
// PACKFILE.DAT). Each is listed from a small fixture; then one table of cases takes every layout
// through damage, a rebuild round trip and a relink read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "core/entry_path.h"
#include "core/hex.h"
#include "support/fixtures.h"
#include "support/rebuild_round_trip.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

using Entry = test::AfsEntry;

// Lays the entries' data out from the first sector boundary after `tableEnd`, each padded to a
// sector, as the layouts' archives hold it. Returns each entry's start.
std::vector<std::uint32_t> LayOutData(test::ByteWriter& w, std::size_t tableEnd,
                                      const std::vector<Entry>& entries) {
  std::size_t at = test::SectorAligned(tableEnd);
  std::vector<std::uint32_t> starts;
  for (const auto& e : entries) {
    starts.push_back(static_cast<std::uint32_t>(at));
    w.Raw(at, e.data);
    at += test::SectorAligned(e.data.size());
  }
  if (w.data().size() < at) w.data().resize(at);
  return starts;
}

std::uint32_t SizeOf(const Entry& e) {
  return static_cast<std::uint32_t>(e.data.size());
}

// FAC: count at 8, (start, size) pairs from 16; names are not stored.
Bytes MakeFac(const std::vector<Entry>& entries) {
  test::ByteWriter w(16);
  const auto starts = LayOutData(w, 16 + 8 * entries.size(), entries);
  w.Text(0, "FACE").U32LE(8, static_cast<std::uint32_t>(entries.size()));
  for (std::size_t k = 0; k < entries.size(); ++k)
    w.U32LE(16 + 8 * k, starts[k]).U32LE(20 + 8 * k, SizeOf(entries[k]));
  return w.data();
}

// museum.bin: count at 4, 64-byte records from 64: start, size, a 56-byte name.
Bytes MakeMuseumBin(const std::vector<Entry>& entries) {
  test::ByteWriter w(64);
  const auto starts = LayOutData(w, 64 + 64 * entries.size(), entries);
  w.U32LE(4, static_cast<std::uint32_t>(entries.size()));
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const std::size_t record = 64 + 64 * k;
    w.U32LE(record, starts[k]).U32LE(record + 4, SizeOf(entries[k]));
    w.Text(record + 8, entries[k].name.substr(0, 56));
  }
  return w.data();
}

using Row = std::vector<std::string>;

class HeadTableListing : public ::testing::Test {
 protected:
  void Open(const std::string& name, const Bytes& bytes) {
    test::WriteFile(dir / name, bytes);
    e.window.messages.clear();
    e.Open((dir / name).string());
  }
  Row RowTexts(int r) const {
    const auto texts = e.dlg.Table().Texts(r);
    return {texts.begin(), texts.end()};
  }
  std::string Log(const std::string& name) const { return test::ReadText(dir / (name + ".log")); }
  void ExpectEmptyListing(const std::string& name, const Bytes& bytes) {
    SCOPED_TRACE(name);
    Open(name, bytes);
    EXPECT_EQ(e.dlg.Table().RowCount(), 0);
    EXPECT_EQ(e.window.panes[1], "0 Files");
    EXPECT_EQ(Log(name), "");
    EXPECT_TRUE(e.window.messages.empty());
  }

  test::TempDir dir;
  test::Explorer e;
};

TEST_F(HeadTableListing, BigReadsBigEndianRecordsOneAfterTheOther) {
  Open("ARC.BIG", test::MakeBig({{"DATA/Title.TGA", test::Pattern(3000, 1)},
                                 {"empty.txt", {}},
                                 {"README", test::Pattern(1, 2)}}));
  ASSERT_EQ(e.dlg.Table().RowCount(), 3);
  // Records at 16, 16 + 8 + 14 + 1 and 39 + 8 + 9 + 1; an empty entry keeps its name.
  EXPECT_EQ(RowTexts(0),
            (Row{"01", "DATA\\Title.TGA", "00000800", "00000BB8", "00000010", "3 KB", "", "tga"}));
  EXPECT_EQ(RowTexts(1),
            (Row{"02", "empty.txt", "00001800", "00000000", "00000027", "0 KB", "", "txt"}));
  EXPECT_EQ(RowTexts(2), (Row{"03", "README", "00001800", "00000001", "00000039", "1 KB", "", ""}));
  EXPECT_EQ(e.dlg.Table().CheckedCount(), 3);
  EXPECT_EQ(e.window.panes[1], "3 Files");
  EXPECT_TRUE(e.window.messages.empty());
  EXPECT_EQ(Log("ARC.BIG"),
            "00000800|00000BB8|00000010|DATA\\Title.TGA\n"
            "00001800|00000000|00000027|empty.txt\n"
            "00001800|00000001|00000039|README\n");
}

TEST_F(HeadTableListing, BigCountIsBigEndianAndLongNamesAreCutInPlace) {
  std::vector<Entry> many(256, Entry{"f.bin", {}});
  const Bytes big = test::MakeBig(many);
  ASSERT_EQ(Bytes(big.begin() + 8, big.begin() + 12), (Bytes{0, 0, 1, 0}));
  Open("MANY.BIG", big);
  EXPECT_EQ(e.dlg.Table().RowCount(), 256);
  EXPECT_EQ(e.dlg.Table().Text(255, kColPos), HexText(16 + 255 * 14));

  // A name past 499 characters is cut, and the next record is still found after its NUL.
  const std::string longName = std::string(600, 'x') + ".bin";
  Open("LONG.BIG",
       test::MakeBig({{longName, test::Pattern(10, 1)}, {"next.bin", test::Pattern(5, 2)}}));
  ASSERT_EQ(e.dlg.Table().RowCount(), 2);
  EXPECT_EQ(e.dlg.Table().Text(0, kColName), std::string(499, 'x'));
  EXPECT_EQ(e.dlg.Table().Text(1, kColName), "next.bin");
  EXPECT_EQ(e.dlg.Table().Text(1, kColPos), HexText(16 + 8 + 605));
  EXPECT_EQ(e.dlg.Table().Text(1, kColSize), "00000005");

  // The end of the file also ends the last name.
  test::ByteWriter cut;
  cut.U32BE(8, 1).U32BE(16, 0).U32BE(20, 0).Text(24, "tail.bin");
  Open("CUT.BIG", cut.data());
  EXPECT_EQ(e.ColumnTexts(kColName), std::vector<std::string>{"tail.bin"});
  EXPECT_TRUE(e.window.messages.empty());

  ExpectEmptyListing("NONE.BIG", test::MakeBig({}));
}

TEST_F(HeadTableListing, FacNamesRowsByNumberAndLogsFromZero) {
  Open("X.FAC", MakeFac({{"", test::Pattern(100, 1)}, {"", {}}, {"", test::Pattern(5000, 2)}}));
  ASSERT_EQ(e.dlg.Table().RowCount(), 3);
  EXPECT_EQ(RowTexts(0),
            (Row{"01", "File-001.dat", "00000800", "00000064", "00000010", "1 KB", "", "dat"}));
  // An empty entry is named like the others and shows 1 KB.
  EXPECT_EQ(RowTexts(1),
            (Row{"02", "File-002.dat", "00001000", "00000000", "00000018", "1 KB", "", "dat"}));
  EXPECT_EQ(RowTexts(2),
            (Row{"03", "File-003.dat", "00001000", "00001388", "00000020", "5 KB", "", "dat"}));
  EXPECT_EQ(Log("X.FAC"),
            "00000800|00000064|00000010|File-000.dat\n"
            "00001000|00000000|00000018|File-001.dat\n"
            "00001000|00001388|00000020|File-002.dat\n");
  EXPECT_TRUE(e.window.messages.empty());

  Open("MANY.FAC", MakeFac(std::vector<Entry>(1000)));
  ASSERT_EQ(e.dlg.Table().RowCount(), 1000);
  EXPECT_EQ(e.dlg.Table().Text(99, kColName), "File-100.dat");
  EXPECT_EQ(e.dlg.Table().Text(999, kColName), "File-1000.dat");
  EXPECT_NE(Log("MANY.FAC").find("|File-999.dat\n"), std::string::npos);

  ExpectEmptyListing("NONE.FAC", MakeFac({}));
}

TEST_F(HeadTableListing, DataPakStartsInSectorsAndNamesEndAtTheirField) {
  const std::string fullName(40, 'N');
  const Bytes pak = test::MakeDataPak({{"se/voice.adx", test::Pattern(100, 1)},
                                       {"empty.bin", {}},
                                       {fullName, test::Pattern(5, 2)}});
  Open("DATA.PAK", pak);
  ASSERT_EQ(e.dlg.Table().RowCount(), 3);
  EXPECT_EQ(RowTexts(0),
            (Row{"01", "se\\voice.adx", "00001000", "00000064", "00000828", "1 KB", "", "adx"}));
  // Start sector 3; an empty entry keeps its name and shows 1 KB.
  EXPECT_EQ(RowTexts(1),
            (Row{"02", "empty.bin", "00001800", "00000000", "00000858", "1 KB", "", "bin"}));
  // A name filling its 40 bytes does not take in the start word that follows it.
  EXPECT_EQ(RowTexts(2), (Row{"03", fullName, "00001800", "00000005", "00000888", "1 KB", "", ""}));
  EXPECT_EQ(Log("DATA.PAK"),
            "00001000|00000064|00000828|se\\voice.adx\n"
            "00001800|00000000|00000858|empty.bin\n"
            "00001800|00000005|00000888|" +
                fullName + "\n");

  // A rebuilt copy and any letter case read the same way.
  for (const char* name : {"NEW-DATA.PAK", "data.pak"}) {
    Open(name, pak);
    EXPECT_EQ(e.ColumnTexts(kColStart),
              (std::vector<std::string>{"00001000", "00001800", "00001800"}))
        << name;
  }

  // A start sector whose byte offset passes 32 bits is shown whole, not wrapped.
  test::ByteWriter far;
  far.data() = pak;
  far.U32LE(2048 + 40, 0x00200001);
  Open("DATA.PAK", far.data());
  EXPECT_EQ(e.dlg.Table().Text(0, kColStart), "100000800");
  EXPECT_EQ(Log("DATA.PAK").substr(0, 28), "100000800|00000064|00000828|");

  ExpectEmptyListing("DATA.PAK", test::MakeDataPak({}));
}

TEST_F(HeadTableListing, MuseumBinNumbersItsNamesAndEmptiesAreDummies) {
  const std::string fullName(56, 'M');
  Open("museum.bin", MakeMuseumBin({{"movie/intro.sfd", test::Pattern(100, 1)},
                                    {"empty.dat", {}},
                                    {"movie/intro.sfd", test::Pattern(3000, 2)},
                                    {fullName, test::Pattern(1, 3)}}));
  ASSERT_EQ(e.dlg.Table().RowCount(), 4);
  EXPECT_EQ(RowTexts(0), (Row{"01", "001-movie\\intro.sfd", "00000800", "00000064", "00000040",
                              "1 KB", "", "sfd"}));
  EXPECT_EQ(RowTexts(1),
            (Row{"02", "DUMMY_FILE", "00001000", "00000000", "00000080", "0 KB", "", ""}));
  EXPECT_EQ(RowTexts(2), (Row{"03", "003-movie\\intro.sfd", "00001000", "00000BB8", "000000C0",
                              "3 KB", "", "sfd"}));
  // A name filling its 56 bytes ends there instead of running into the next record.
  EXPECT_EQ(RowTexts(3),
            (Row{"04", "004-" + fullName, "00002000", "00000001", "00000100", "1 KB", "", ""}));
  EXPECT_EQ(Log("museum.bin"),
            "00000800|00000064|00000040|001-movie\\intro.sfd\n"
            "00001000|00000000|00000080|DUMMY_FILE\n"
            "00001000|00000BB8|000000C0|003-movie\\intro.sfd\n"
            "00002000|00000001|00000100|004-" +
                fullName + "\n");
  EXPECT_TRUE(e.window.messages.empty());

  // The thousandth name takes four digits; PACKFILE.DAT and the rebuilt names read the same.
  test::ByteWriter w(64 + 64 * 1000);
  w.U32LE(4, 1000);
  for (std::size_t k = 0; k < 1000; ++k) w.U32LE(64 + 64 * k + 4, 1).Text(64 + 64 * k + 8, "x.bin");
  for (const char* name : {"PACKFILE.DAT", "NEW-museum.bin", "NEW-PACKFILE.DAT"}) {
    Open(name, w.data());
    ASSERT_EQ(e.dlg.Table().RowCount(), 1000) << name;
    EXPECT_EQ(e.dlg.Table().Text(0, kColName), "001-x.bin");
    EXPECT_EQ(e.dlg.Table().Text(999, kColName), "1000-x.bin");
  }

  ExpectEmptyListing("PACKFILE.DAT", MakeMuseumBin({}));
}

// What every layout shares: damage, the rebuild round trip, the relink read back.
struct HeadLayout {
  const char* archive;
  Bytes (*make)(const std::vector<Entry>&);
  std::size_t countAt;
  // Inside the second record's words, for the fixture of HeadTableLayout: a file cut there holds
  // one whole record.
  std::size_t insideSecondRecord;
  const char* tooShort;  // the damage of a file too short for its count
  bool lengthAt4;        // the header carries the archive's length
};

const HeadLayout kHeadLayouts[] = {
    {"ARC.BIG", test::MakeBig, 8, 16 + 15 + 4, "it is too short to hold a BIG header", true},
    {"X.FAC", MakeFac, 8, 24 + 4, "it is too short to hold a FAC header", false},
    {"DATA.PAK", test::MakeDataPak, 0, 2096 + 44, "it is too short to hold a DATA.PAK header",
     false},
    {"museum.bin", MakeMuseumBin, 4, 128 + 30, "it is too short to hold its header", false},
};

// A failing case is reported by its archive, not by its bytes.
void PrintTo(const HeadLayout& layout, std::ostream* os) {
  *os << layout.archive;
}

std::string CaseName(const ::testing::TestParamInfo<HeadLayout>& info) {
  std::string name;
  for (const char* c = info.param.archive; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}

class HeadTableLayout : public ::testing::TestWithParam<HeadLayout> {
 protected:
  void SetUp() override {
    entries = {{"e0.bin", test::Pattern(3000, 1)},
               {"se/e1.bin", test::Pattern(100, 2)},
               {"e2.bin", test::Pattern(5000, 3)},
               {"e3.bin", test::Pattern(2048, 4)},
               {"e4.bin", test::Pattern(700, 5)}};
  }
  std::string Archive() const { return GetParam().archive; }
  void Open(test::Explorer& x, const std::string& name) {
    x.Open((dir / name).string());
    ASSERT_TRUE(x.window.messages.empty()) << x.window.messages[0].text;
  }
  fs::path Extracted(const test::Explorer& x, const std::string& folder, int row) const {
    return EntryPath(dir / folder, x.dlg.Table().Text(row, kColName));
  }

  std::vector<Entry> entries;
  test::TempDir dir;
  test::Explorer e;
};

TEST_P(HeadTableLayout, DamagedCopiesKeepTheRowsInsideAndSaySo) {
  const HeadLayout& layout = GetParam();
  const Bytes good = layout.make(entries);
  test::ByteWriter huge(layout.countAt + 4);
  huge.U32LE(layout.countAt, 0xFFFFFFFF);
  const struct {
    const char* what;
    Bytes bytes;
    int rows;
    std::string damage;
  } cases[] = {
      {"cut inside the second record",
       Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(layout.insideSecondRecord)),
       1, "its entry count 5 does not fit in the file"},
      {"count 0xFFFFFFFF", huge.data(), 0, "its entry count 4294967295 does not fit in the file"},
      {"shorter than its count",
       Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(layout.countAt + 3)), 0,
       layout.tooShort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFile(dir / Archive(), c.bytes);
    e.window.messages.clear();
    e.dlg.OnCloseArchive();  // a failed open would keep the rows shown
    e.Open((dir / Archive()).string());
    EXPECT_EQ(e.dlg.Table().RowCount(), c.rows);
    EXPECT_EQ(e.window.MessageTexts(),
              std::vector<std::string>{Archive() + " is damaged: " + c.damage + "."});
  }
}

TEST_P(HeadTableLayout, UnchangedFilesRebuildTheSameArchive) {
  const Bytes original = GetParam().make(entries);
  test::WriteFile(dir / Archive(), original);
  Open(e, Archive());
  e.Extract();
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(test::ReadFile(dir / ("NEW-" + Archive())), original);
}

TEST_P(HeadTableLayout, RebuildPointsEveryRecordAtTheEditedFiles) {
  test::WriteFile(dir / Archive(), GetParam().make(entries));
  Open(e, Archive());
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty());
  // Grown past a sector boundary, shrunk, emptied.
  std::vector<Bytes> now;
  for (const auto& entry : entries) now.push_back(entry.data);
  now[1] = test::Pattern(2100, 20);
  now[2] = test::Pattern(10, 30);
  now[4] = {};
  for (int k : {1, 2, 4}) test::WriteFile(Extracted(e, "@" + Archive(), k), now[k]);
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(e.window.panes[2], Archive() + " Rebuilt");

  const std::string rebuiltName = "NEW-" + Archive();
  const Bytes rebuilt = test::ReadFile(dir / rebuiltName);
  test::Explorer after;
  Open(after, rebuiltName);
  ASSERT_EQ(after.dlg.Table().RowCount(), 5);
  std::uint64_t at = ParseHexText(e.dlg.Table().Text(0, kColStart));
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(after.dlg.Table().Text(k, kColStart), HexText(at));
    EXPECT_EQ(after.dlg.Table().Text(k, kColSize), HexText(now[k].size()));
    EXPECT_EQ(after.dlg.Table().Text(k, kColPos), e.dlg.Table().Text(k, kColPos));
    ASSERT_LE(at + now[k].size(), rebuilt.size());
    EXPECT_TRUE(std::equal(now[k].begin(), now[k].end(), rebuilt.begin() + at));
    if (k != 4) {
      EXPECT_EQ(after.dlg.Table().Text(k, kColName), e.dlg.Table().Text(k, kColName));
    }
    at += test::SectorAligned(now[k].size());
  }
  EXPECT_EQ(rebuilt.size(), at);
  if (GetParam().lengthAt4) {
    EXPECT_EQ(std::size_t{rebuilt[4]} | std::size_t{rebuilt[5]} << 8 |
                  std::size_t{rebuilt[6]} << 16 | std::size_t{rebuilt[7]} << 24,
              rebuilt.size());
  }

  // Extracted again, the rebuilt archive gives back the edited files under its rows' names.
  after.Extract();
  ASSERT_TRUE(after.window.messages.empty());
  for (int k = 0; k < 5; ++k)
    EXPECT_EQ(test::ReadFile(Extracted(after, "@" + rebuiltName, k)), now[k]) << k;
}

TEST_P(HeadTableLayout, RelinkedRecordsReadBackAsTheMaster) {
  // A name that fills any fixed field: rewriting the record's words must not rename it.
  entries[0].name = std::string(64, 'L');
  test::WriteFile(dir / Archive(), GetParam().make(entries));
  Open(e, Archive());
  const Row before = e.ColumnTexts(kColName);
  const std::string masterStart = e.dlg.Table().Text(3, kColStart);
  e.dlg.Table().SetSelected(3, true);
  e.dlg.OnSelectMaster();
  e.dlg.Table().SetSelected(3, false);
  e.dlg.Table().SetSelected(0, true);
  e.dlg.Table().SetSelected(2, true);
  e.dlg.OnRelink();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;

  test::Explorer again;
  Open(again, Archive());
  EXPECT_EQ(again.ColumnTexts(kColName), before);
  for (int k : {0, 2}) {
    EXPECT_EQ(again.dlg.Table().Text(k, kColStart), masterStart) << k;
    EXPECT_EQ(again.dlg.Table().Text(k, kColSize), "00000800") << k;
  }
  EXPECT_EQ(again.dlg.Table().Text(1, kColSize), "00000064");
  again.Extract();
  EXPECT_EQ(test::ReadFile(Extracted(again, "@" + Archive(), 0)), entries[3].data);
}

INSTANTIATE_TEST_SUITE_P(Layouts, HeadTableLayout, ::testing::ValuesIn(kHeadLayouts), CaseName);

// Rows left unchecked keep their own bytes in both rebuilds; the checked ones take their files.
TEST_P(HeadTableLayout, UncheckedRowsKeepTheirData) {
  test::WriteFile(dir / Archive(), GetParam().make(entries));
  test::ExpectUncheckedRowsKeepTheirData(dir / Archive());
}

}  // namespace
}  // namespace kavix
