// IWD archives: ZIP files whose 1054 central directory headers list local records that lie in
// the reverse order, the first entry's record right before the central directory. The word the
// reader starts from sits in the end record's comment.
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

constexpr std::size_t kHeaders = 1054;
constexpr std::size_t kSector = 2048;

struct ZipEntry {
  std::string name;
  Bytes data;
};

std::uint32_t Crc32(const Bytes& data) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (unsigned char b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

std::vector<ZipEntry> MakeZipEntries(std::size_t count) {
  std::vector<ZipEntry> entries = {{"first/a.bin", test::Pattern(3000, 1)},
                                   {"grow.dat", test::Pattern(100, 2)},
                                   {"shrink.dat", test::Pattern(5000, 3)},
                                   {"empty.dat", test::Pattern(700, 4)},
                                   {"last.bin", test::Pattern(2048, 5)}};
  char name[32];
  while (entries.size() < count) {
    std::snprintf(name, sizeof name, "z/f%05zu", entries.size());
    entries.push_back({name, test::Pattern(entries.size() % 7, 6)});
  }
  return entries;
}

// Stored entries: local records from the last entry to the first, the central directory in entry
// order, and an end record whose 33-byte comment begins with the word the reader starts from.
Bytes MakeIwd(const std::vector<ZipEntry>& entries) {
  test::ByteWriter w;
  std::vector<std::size_t> offsets(entries.size());
  std::size_t at = 0;
  for (std::size_t k = entries.size(); k-- > 0;) {
    const ZipEntry& e = entries[k];
    const auto size = static_cast<std::uint32_t>(e.data.size());
    offsets[k] = at;
    w.U32LE(at, 0x04034B50).U16LE(at + 4, 10).U16LE(at + 6, 0).U16LE(at + 8, 0);
    w.U16LE(at + 10, 0).U16LE(at + 12, 0x21).U32LE(at + 14, Crc32(e.data));
    w.U32LE(at + 18, size).U32LE(at + 22, size);
    w.U16LE(at + 26, static_cast<std::uint16_t>(e.name.size())).U16LE(at + 28, 0);
    w.Text(at + 30, e.name).Raw(at + 30 + e.name.size(), e.data);
    at += 30 + e.name.size() + e.data.size();
  }
  const std::size_t directory = at;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const ZipEntry& e = entries[k];
    const auto size = static_cast<std::uint32_t>(e.data.size());
    w.U32LE(at, 0x02014B50).U16LE(at + 4, 20).U16LE(at + 6, 10).U16LE(at + 8, 0);
    w.U16LE(at + 10, 0).U16LE(at + 12, 0).U16LE(at + 14, 0x21).U32LE(at + 16, Crc32(e.data));
    w.U32LE(at + 20, size).U32LE(at + 24, size);
    w.U16LE(at + 28, static_cast<std::uint16_t>(e.name.size())).U16LE(at + 30, 0);
    w.U16LE(at + 32, 0).U16LE(at + 34, 0).U16LE(at + 36, 0).U32LE(at + 38, 0);
    w.U32LE(at + 42, static_cast<std::uint32_t>(offsets[k])).Text(at + 46, e.name);
    at += 46 + e.name.size();
  }
  const auto count = static_cast<std::uint16_t>(entries.size());
  w.U32LE(at, 0x06054B50).U16LE(at + 4, 0).U16LE(at + 6, 0).U16LE(at + 8, count);
  w.U16LE(at + 10, count).U32LE(at + 12, static_cast<std::uint32_t>(at - directory));
  w.U32LE(at + 16, static_cast<std::uint32_t>(directory)).U16LE(at + 20, 33);
  w.U32LE(at + 22, static_cast<std::uint32_t>(directory - 37)).Text(at + 26, "IWD end comment");
  w.U8(at + 22 + 32, '.');
  return w.data();
}

std::size_t LocalRecordSize(const ZipEntry& e) {
  return 30 + e.name.size() + e.data.size();
}

bool UnzipAccepts(const fs::path& zip, std::string* out = nullptr) {
  return test::RunCommand("unzip -t " + test::Quote(zip.string()) + " 2>&1", out) == 0;
}

class IwdReaderTest : public ::testing::Test {
 protected:
  void Open(const Bytes& bytes, const std::string& name = "PAK.IWD") {
    test::WriteFile(dir / name, bytes);
    e.Open((dir / name).string());
  }
  std::vector<std::string> Row(int r) const {
    const auto& texts = e.dlg.Table().Row(r).texts;
    return {texts.begin(), texts.end()};
  }
  // Where a rebuild appends the first file: the lowest start, as the head ends at the first data.
  std::uint64_t FirstData() const {
    std::uint64_t lowest = UINT64_MAX;
    for (int r = 0; r < e.dlg.Table().RowCount(); ++r)
      lowest = std::min(lowest, ParseHexText(Row(r)[2]));
    return lowest;
  }
  fs::path Extracted(int row) const {
    std::string name = e.dlg.Table().Text(row, kColName);
    std::replace(name.begin(), name.end(), '\\', '/');
    return dir / "@PAK.IWD" / name;
  }
  test::TempDir dir;
  test::Explorer e;
};

TEST_F(IwdReaderTest, ListsTheCentralDirectoryWithSizesFromNeighbouringRecords) {
  const auto entries = MakeZipEntries(kHeaders);
  const Bytes zip = MakeIwd(entries);
  Open(zip);
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_TRUE(UnzipAccepts(dir / "PAK.IWD"));
  ASSERT_EQ(e.dlg.Table().RowCount(), 1054);
  EXPECT_EQ(e.window.panes[1], "1054 Files");

  std::size_t directory = 0;
  for (const auto& entry : entries) directory += LocalRecordSize(entry);
  const std::size_t start1 = directory - LocalRecordSize(entries[0]);
  const std::size_t start2 = start1 - LocalRecordSize(entries[1]);
  // The first entry ends where the central directory begins.
  EXPECT_EQ(Row(0), (std::vector<std::string>{"01", "first\\a.bin", HexText(start1), "00000BE1",
                                              HexText(directory), "3 KB", "", "bin"}));
  EXPECT_EQ(Row(1), (std::vector<std::string>{"02", "grow.dat", HexText(start2), "0000008A",
                                              HexText(directory + 46 + 11), "1 KB", "", "dat"}));
  // Entry 1053 runs to the end of the file; entry 1054 ends where 1053 begins.
  const std::size_t start1053 = LocalRecordSize(entries[1053]);
  EXPECT_EQ(Row(1052)[2], HexText(start1053));
  EXPECT_EQ(Row(1052)[3], HexText(zip.size() - start1053));
  EXPECT_EQ(Row(1053)[2], "00000000");
  EXPECT_EQ(Row(1053)[3], HexText(start1053));
  // Each extracted entry is its local record as stored.
  for (int r : {0, 1, 1053})
    EXPECT_EQ(ParseHexText(Row(r)[3]), LocalRecordSize(entries[static_cast<std::size_t>(r)]));
  const std::string log = test::ReadText(dir / "PAK.IWD.log");
  EXPECT_EQ(log.substr(0, log.find('\n') + 1),
            HexText(start1) + "|00000BE1|" + HexText(directory) + "|first\\a.bin\n");
}

// An archive made by the zip tool in plain order, its last entry an empty file with a
// seven-character name right before the central directory: the word 33 bytes before the end is
// that entry's local header offset. Records above their predecessors get wrapped sizes.
TEST_F(IwdReaderTest, ListsAnArchiveMadeByTheZipTool) {
  const fs::path src = dir / "src";
  fs::create_directory(src);
  for (int i = 1; i <= 1053; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.txt", i);
    test::WriteFile(src / name, std::string(name).substr(1, 4));
  }
  test::WriteFile(src / "zzz.end", Bytes{});
  ASSERT_EQ(test::RunCommand("cd " + test::Quote(src.string()) +
                             " && zip -q -X -0 ../PAK.IWD f*.txt zzz.end"),
            0);
  e.Open((dir / "PAK.IWD").string());
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  ASSERT_EQ(e.dlg.Table().RowCount(), 1054);
  const std::uint64_t directory = ParseHexText(Row(0)[4]);
  // Each local record: 30 bytes, a 9-byte name and 4 bytes of data.
  EXPECT_EQ(Row(0), (std::vector<std::string>{"01", "f0001.txt", "00000000", HexText(directory),
                                              HexText(directory), "45 KB", "", "txt"}));
  EXPECT_EQ(Row(1)[2], "0000002B");
  EXPECT_EQ(Row(1)[3], "FFFFFFD5");
  EXPECT_EQ(Row(1052)[3], HexText(fs::file_size(dir / "PAK.IWD") - 1052 * 43));
  EXPECT_EQ(Row(1053),
            (std::vector<std::string>{"1054", "zzz.end", HexText(directory - 37), "FFFFFFD5",
                                      Row(1053)[4], "4194304 KB", "", "end"}));
}

TEST_F(IwdReaderTest, RecordAboveThePreviousOneWrapsItsSize) {
  test::ByteWriter w;
  w.data() = MakeIwd(MakeZipEntries(kHeaders));
  Open(w.data());
  const std::uint64_t pos3 = ParseHexText(Row(2)[4]);
  const std::uint64_t start2 = ParseHexText(Row(1)[2]);
  w.U32LE(pos3 + 42, static_cast<std::uint32_t>(start2 + 16));
  e.window.messages.clear();
  Open(w.data());
  EXPECT_EQ(Row(2)[3], "FFFFFFF0");
  EXPECT_TRUE(e.window.messages.empty());
}

TEST_F(IwdReaderTest, DamagedArchivesKeepTheRowsInsideAndSaySo) {
  test::ByteWriter outside;
  outside.data() = MakeIwd(MakeZipEntries(kHeaders));
  outside.U32LE(outside.data().size() - 33, 0xFFFFFF00);
  const struct {
    const char* what;
    Bytes bytes;
    int rows;
    const char* message;
  } cases[] = {
      {"1000 headers", MakeIwd(MakeZipEntries(1000)), 1000,
       "PAK.IWD is damaged: its central directory holds fewer than 1054 headers."},
      {"start word outside", outside.data(), 0,
       "PAK.IWD is damaged: its central directory offset points outside the file."},
      {"shorter than the start word", Bytes{'P', 'K', 3, 4, 0, 0}, 0,
       "PAK.IWD is damaged: its central directory offset points outside the file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e.window.messages.clear();
    Open(c.bytes);
    EXPECT_EQ(e.dlg.Table().RowCount(), c.rows);
    EXPECT_EQ(e.window.MessageTexts(), std::vector<std::string>{c.message});
  }
}

// Unchanged files rebuilt in the table's order: unzip accepts the result, and the reader finds
// every entry at its new start.
TEST_F(IwdReaderTest, RebuildOfUnchangedFilesStaysAZipFile) {
  Open(MakeIwd(MakeZipEntries(kHeaders)));
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  std::string out;
  EXPECT_TRUE(UnzipAccepts(dir / "NEW-PAK.IWD", &out)) << out.substr(0, 2000);

  std::uint64_t at = FirstData();
  std::vector<std::string> starts;
  for (int r = 0; r < e.dlg.Table().RowCount(); ++r) {
    starts.push_back(HexText(at));
    at += (fs::file_size(Extracted(r)) + kSector - 1) / kSector * kSector;
  }
  test::Explorer after;
  after.Open((dir / "NEW-PAK.IWD").string());
  ASSERT_TRUE(after.window.messages.empty()) << after.window.messages[0].text;
  EXPECT_EQ(after.ColumnTexts(kColStart), starts);
  EXPECT_EQ(after.ColumnTexts(kColName), e.ColumnTexts(kColName));
}

// Edited files: grown past a sector, shrunk, emptied. The rebuilt archive lists every entry at
// its new start with the edited bytes there.
TEST_F(IwdReaderTest, RoundTripPutsEditedFilesAtTheirNewStarts) {
  Open(MakeIwd(MakeZipEntries(kHeaders)));
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  test::WriteFile(Extracted(1), test::Pattern(2100, 20));
  test::WriteFile(Extracted(2), test::Pattern(10, 30));
  test::WriteFile(Extracted(3), Bytes{});
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;

  const Bytes rebuilt = test::ReadFile(dir / "NEW-PAK.IWD");
  std::uint64_t at = FirstData();
  std::vector<std::uint64_t> starts;
  test::Explorer after;
  after.Open((dir / "NEW-PAK.IWD").string());
  ASSERT_TRUE(after.window.messages.empty()) << after.window.messages[0].text;
  ASSERT_EQ(after.dlg.Table().RowCount(), 1054);
  // Entry 1053 carries the central directory, which now names the new starts: its bytes before
  // the directory are as extracted.
  const std::uint64_t directory = ParseHexText(Row(0)[4]);
  const std::uint64_t carrierStart = ParseHexText(Row(1052)[2]);
  int wrong = 0;
  for (int r = 0; r < e.dlg.Table().RowCount(); ++r) {
    const Bytes file = test::ReadFile(Extracted(r));
    const auto compared =
        static_cast<std::ptrdiff_t>(r == 1052 ? directory - carrierStart : file.size());
    const bool ok = after.dlg.Table().Text(r, kColStart) == HexText(at) &&
                    at + file.size() <= rebuilt.size() &&
                    std::equal(file.begin(), file.begin() + compared, rebuilt.begin() + at);
    if (!ok && ++wrong < 5) ADD_FAILURE() << "row " << r + 1;
    at += (file.size() + kSector - 1) / kSector * kSector;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(ParseHexText(after.dlg.Table().Text(2, kColStart)),
            ParseHexText(after.dlg.Table().Text(1, kColStart)) + 2 * kSector);
}

// When the entry that carries the central directory was edited, the directory cannot be found
// in the rebuilt archive: the rebuild says so and leaves no rebuilt archive, not even an earlier
// one that would pass for this rebuild's.
TEST_F(IwdReaderTest, EditedDirectoryCarrierIsNotPatched) {
  Open(MakeIwd(MakeZipEntries(kHeaders)));
  e.Extract();
  Bytes carrier = test::ReadFile(Extracted(1052));
  carrier.push_back('!');
  test::WriteFile(Extracted(1052), carrier);
  test::WriteFile(dir / "NEW-PAK.IWD", std::string_view("earlier"));
  e.Rebuild();
  ASSERT_EQ(e.window.messages.size(), 1u);
  EXPECT_NE(e.window.messages[0].text.find("NEW-PAK.IWD and were not written"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "NEW-PAK.IWD"));
  EXPECT_FALSE(fs::exists(dir / "Reindex-PAK.IWD.txt"));
}

TEST_F(IwdReaderTest, RelinkedHeadersNameTheMastersLocalRecord) {
  Open(MakeIwd(MakeZipEntries(kHeaders)));
  const auto starts = e.ColumnTexts(kColStart);
  e.dlg.Table().SetSelected(1, true);
  e.dlg.OnSelectMaster();
  e.dlg.Table().SetSelected(1, false);
  e.dlg.Table().SetSelected(0, true);
  e.dlg.Table().SetSelected(4, true);
  e.dlg.OnRelink();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;

  test::Explorer after;
  after.Open((dir / "PAK.IWD").string());
  auto expected = starts;
  expected[0] = expected[4] = starts[1];
  EXPECT_EQ(after.ColumnTexts(kColStart), expected);
}

}  // namespace
}  // namespace kavix
