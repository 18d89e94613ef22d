/*
 * Checks what opening an AFS archive shows in the explorer: the table rows, the status panes, the
 * index log written beside the archive, and how damaged or name-less archives are listed,
 * extracted and rebuilt. Each test builds archive bytes with the fixtures, writes them into a
 * temporary folder through Open, then reads the explorer's table, panes and messages.
 */
#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;

class AfsReaderTest : public ::testing::Test {
 protected:
  // Writes the bytes under name in the temporary folder and opens that path, so a later call in
  // the same test replaces the earlier file, and the log lands beside it as name.log.
  void Open(const Bytes& afs, const std::string& name = "VOICE.AFS") {
    test::WriteFile(dir / name, afs);
    e.Open((dir / name).string());
  }
  std::vector<std::string> Row(int r) const {
    const auto texts = e.dlg.Table().Texts(r);
    return {texts.begin(), texts.end()};
  }
  test::TempDir dir;
  test::Explorer e;
};

TEST_F(AfsReaderTest, ListsEveryEntryAndWritesTheIndexLog) {
  Open(test::MakeAfs({{"VOICE01.ADX", test::Pattern(3000, 1)},
                      {"se/bgm/title.adx", test::Pattern(1024, 2)},
                      {"unused.bin", {}},
                      {"README", test::Pattern(1, 3)}}));
  ASSERT_EQ(e.dlg.Table().RowCount(), 4);
  // Data starts at 0x800 and each entry starts on the next 2048-byte boundary: 2048 + 3000 rounds
  // up to 0x1800, and 0x1800 + 1024 to 0x2000. The fifth column counts up by 8 per row, and the
  // expected KB texts equal bytes / 1024 + 1, so 1024 shows 2 KB and 0 shows 1 KB.
  EXPECT_EQ(Row(0), (std::vector<std::string>{"01", "VOICE01.ADX", "00000800", "00000BB8",
                                              "00000008", "3 KB", "", "adx"}));
  EXPECT_EQ(Row(1), (std::vector<std::string>{"02", "se\\bgm\\title.adx", "00001800", "00000400",
                                              "00000010", "2 KB", "", "adx"}));
  // A zero-size entry takes no room, so README starts at the same 0x2000, and it is listed as
  // DUMMY_FILE with no extension.
  EXPECT_EQ(Row(2), (std::vector<std::string>{"03", "DUMMY_FILE", "00002000", "00000000",
                                              "00000018", "1 KB", "", ""}));
  EXPECT_EQ(Row(3), (std::vector<std::string>{"04", "README", "00002000", "00000001", "00000020",
                                              "1 KB", "", ""}));
  EXPECT_EQ(e.dlg.Table().CheckedCount(), 4);
  EXPECT_EQ(e.window.panes[1], "4 Files");
  EXPECT_EQ(e.window.panes[3],
            std::to_string(std::filesystem::file_size(dir / "VOICE.AFS")) + " Bytes");
  EXPECT_TRUE(e.window.messages.empty());
  // One log line per row in table order: start, size and the fifth column as eight hex digits,
  // then the shown name, joined by bars.
  EXPECT_EQ(test::ReadText(dir / "VOICE.AFS.log"),
            "00000800|00000BB8|00000008|VOICE01.ADX\n"
            "00001800|00000400|00000010|se\\bgm\\title.adx\n"
            "00002000|00000000|00000018|DUMMY_FILE\n"
            "00002000|00000001|00000020|README\n");
}

TEST_F(AfsReaderTest, EmptyArchive) {
  Open(test::MakeAfs({}));
  EXPECT_EQ(e.dlg.Table().RowCount(), 0);
  EXPECT_EQ(e.window.panes[1], "0 Files");
  EXPECT_EQ(test::ReadText(dir / "VOICE.AFS.log"), "");
  EXPECT_TRUE(e.window.messages.empty());
}

TEST_F(AfsReaderTest, NameFillingItsRecordEndsAtTheRecordsEnd) {
  Bytes afs = test::MakeAfs({{"a", test::Pattern(5, 1)}, {"b.adx", test::Pattern(5, 2)}});
  // With two entries the pairs fill bytes 8 to 23, so the name-table offset is the word at 8 + 16;
  // the test reads only its two low bytes.
  const std::uint32_t names = afs[8 + 16] | afs[8 + 17] << 8;
  std::fill(afs.begin() + names, afs.begin() + names + 48, 'N');
  Open(afs);
  // A name with no zero byte stops at its 48-byte record's end instead of running on, and the next
  // record still reads b.adx.
  EXPECT_EQ(e.dlg.Table().Text(0, kColName), std::string(48, 'N'));
  EXPECT_EQ(e.dlg.Table().Text(1, kColName), "b.adx");
}

// Without a name table (offset 0, or one past the end) rows are named after the archive and
// their running number, extract to files of their own, and a rebuild adds no name table.
TEST_F(AfsReaderTest, ArchiveWithoutNamesGetsMadeUpNamesAndRebuildsWithoutATable) {
  for (const std::uint32_t nameTable : {0u, 0x100000u}) {
    SCOPED_TRACE(nameTable);
    test::ByteWriter w;
    // Count 3, then the pairs (2048, 5), (4096, 0) and (6144, 7); the word pair at 32 holds the
    // name-table offset and size.
    w.Text(0, "AFS").U32LE(4, 3).U32LE(8, 2048).U32LE(12, 5).U32LE(16, 4096).U32LE(20, 0);
    w.U32LE(24, 6144).U32LE(28, 7).U32LE(32, nameTable).U32LE(36, nameTable ? 48 * 3 : 0);
    w.Raw(2048, test::Pattern(5, 1)).Raw(6144, test::Pattern(7, 3));
    w.data().resize(8192);
    e.window.messages.clear();
    Open(w.data());
    EXPECT_EQ(e.ColumnTexts(kColName),
              (std::vector<std::string>{"VOICE_00001", "DUMMY_FILE", "VOICE_00003"}));
    EXPECT_EQ(test::ReadText(dir / "VOICE.AFS.log"),
              "00000800|00000005|00000008|VOICE_00001\n00001000|00000000|00000010|DUMMY_FILE\n"
              "00001800|00000007|00000018|VOICE_00003\n");
    e.Extract();
    EXPECT_EQ(test::ReadFile(dir / "@VOICE.AFS" / "VOICE_00003"), test::Pattern(7, 3));
    // 2100 bytes is more than one 2048-byte sector, so the rebuild must give this entry two.
    test::WriteFile(dir / "@VOICE.AFS" / "VOICE_00001", test::Pattern(2100, 9));
    e.Rebuild();
    ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
    const Bytes rebuilt = test::ReadFile(dir / "NEW-VOICE.AFS");
    // Head, 2100 bytes padded to two sectors, the empty entry, 7 bytes padded: no name table.
    EXPECT_EQ(rebuilt.size(), 2048u + 4096 + 2048);
    EXPECT_EQ(Bytes(rebuilt.begin() + 32, rebuilt.begin() + 40), Bytes(8, 0));
  }
}

TEST_F(AfsReaderTest, DamagedArchivesKeepTheRowsInsideAndSaySo) {
  const Bytes good = test::MakeAfs({{"one.adx", test::Pattern(100, 1)},
                                    {"two.adx", test::Pattern(100, 2)},
                                    {"three.adx", test::Pattern(100, 3)}});
  test::ByteWriter hugeCount(64);
  hugeCount.Text(0, "AFS").U32LE(4, 0xFFFFFFFF);
  // Twenty bytes cannot hold the header and three pairs, so no row is read; cutting the last 60
  // bytes still leaves one row listed along with the message.
  const struct {
    const char* what;
    Bytes bytes;
    int rows;
    const char* message;
  } cases[] = {
      {"cut inside the pair table", Bytes(good.begin(), good.begin() + 20), 0,
       "VOICE.AFS is damaged: its entry count 3 does not fit in the file."},
      {"cut inside the name table", Bytes(good.begin(), good.end() - 60), 1,
       "VOICE.AFS is damaged: its name table runs past the end of the file."},
      {"count 0xFFFFFFFF", hugeCount.data(), 0,
       "VOICE.AFS is damaged: its entry count 4294967295 does not fit in the file."},
      {"shorter than a header", Bytes{'A', 'F', 'S'}, 0,
       "VOICE.AFS is damaged: it is too short to hold an AFS header."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e.window.messages.clear();
    e.dlg.OnCloseArchive();  // a failed open would keep the rows shown
    Open(c.bytes);
    EXPECT_EQ(e.dlg.Table().RowCount(), c.rows);
    EXPECT_EQ(e.window.MessageTexts(), std::vector<std::string>{c.message});
  }
}

}  // namespace
}  // namespace kavix
