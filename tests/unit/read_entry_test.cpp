// An entry's first bytes as a preview reads them, and the properties of one row.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/entry_properties.h"
#include "core/binary_reader.h"
#include "core/hex_dump.h"
#include "extract/read_entry.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// Counts the bytes read from the file while it lives.
class ReadCounter {
 public:
  ReadCounter() {
    BinaryReader::beforeFileRead = [this](std::uint64_t, std::uint64_t n) { bytes += n; };
  }
  ~ReadCounter() { BinaryReader::beforeFileRead = nullptr; }
  std::uint64_t bytes = 0;
};

Bytes Head(const Bytes& data, std::size_t n) {
  return {data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(n, data.size()))};
}

// Text that compresses, but not so well that a few kilobytes of compressed data hold it all.
Bytes Compressible(std::size_t size) {
  Bytes data;
  for (std::uint64_t n = 0; data.size() < size; ++n) {
    const std::string line = "line " + std::to_string(n * 2654435761u % 1000003) + " of notes\n";
    data.insert(data.end(), line.begin(), line.end());
  }
  data.resize(size);
  return data;
}

// Stored entries: the head of a large entry reads about the head, never the entry; a limit past
// the entry gives it whole; an entry that runs past the archive's end gives what the file holds.
TEST(ReadEntryHeadTest, StoredEntriesReadOnlyTheirHead) {
  test::TempDir dir;
  const Bytes big = test::Pattern(8 * 1024 * 1024, 1);
  const Bytes small = test::Pattern(3000, 2);
  test::WriteFile(dir / "V.AFS", test::MakeAfs({{"big.bin", big}, {"small.txt", small}}));
  test::Explorer e;
  e.Open((dir / "V.AFS").string());
  ASSERT_TRUE(e.window.messages.empty());
  const Archive& archive = e.dlg.Session();

  {
    ReadCounter counter;
    const EntryHead head = ReadEntryHead(archive, e.dlg.Table().Row(0), 64 * 1024);
    EXPECT_EQ(head.bytes, Head(big, 64 * 1024));
    EXPECT_FALSE(head.whole);
    EXPECT_TRUE(head.refusal.empty());
    EXPECT_LE(counter.bytes, 2u * 64 * 1024);  // the head and at most one window more
  }
  const EntryHead all = ReadEntryHead(archive, e.dlg.Table().Row(1), 1 << 20);
  EXPECT_EQ(all.bytes, small);
  EXPECT_TRUE(all.whole);

  Entry past = e.dlg.Table().Row(1);
  past.size = 1u << 30;
  const EntryHead cut = ReadEntryHead(archive, past, 1 << 20);
  EXPECT_TRUE(cut.refusal.empty());
  EXPECT_EQ(cut.bytes.size(), fs::file_size(dir / "V.AFS") - past.start);
}

// A deflated ZIP member gives its contents, inflated only as far as the head needs; a member
// whose stored bytes are damaged is refused with the reason, and no bytes.
TEST(ReadEntryHeadTest, ZipMembersGiveTheirContents) {
  test::TempDir dir;
  const Bytes text = Compressible(4 * 1024 * 1024);
  fs::create_directories(dir / "in");
  test::WriteFile(dir / "in" / "notes.txt", text);
  ASSERT_EQ(test::RunCommand("cd " + test::Quote((dir / "in").string()) + " && zip -q -9 " +
                             test::Quote((dir / "P.IWD").string()) + " notes.txt"),
            0);
  test::Explorer e;
  e.Open((dir / "P.IWD").string());
  ASSERT_TRUE(e.window.messages.empty());
  ASSERT_EQ(e.dlg.Table().RowCount(), 1);
  const Entry member = e.dlg.Table().Row(0);
  {
    ReadCounter counter;
    const EntryHead head = ReadEntryHead(e.dlg.Session(), member, 1000);
    EXPECT_EQ(head.bytes, Head(text, 1000));
    EXPECT_FALSE(head.whole);
    EXPECT_LT(counter.bytes, member.size);
  }
  EXPECT_EQ(ReadEntryHead(e.dlg.Session(), member, text.size() + 1).bytes, text);

  // Damage the deflated stream in its middle.
  Bytes zip = test::ReadFile(dir / "P.IWD");
  for (std::size_t i = 0; i < 64; ++i) zip[member.start + member.size / 2 + i] ^= 0x5A;
  test::WriteFile(dir / "Q.IWD", zip);
  test::Explorer damaged;
  damaged.Open((dir / "Q.IWD").string());
  const EntryHead refused =
      ReadEntryHead(damaged.dlg.Session(), damaged.dlg.Table().Row(0), text.size() + 1);
  EXPECT_FALSE(refused.refusal.empty());
  EXPECT_TRUE(refused.bytes.empty());
}

// A zisofs file gives its uncompressed bytes, as a mounted disc shows them.
TEST(ReadEntryHeadTest, ZisofsFilesGiveTheirUncompressedBytes) {
  test::TempDir dir;
  const Bytes text = Compressible(300000);
  fs::create_directories(dir / "root" / "Data");
  test::WriteFile(dir / "root" / "Data" / "Big.txt", text);
  ASSERT_EQ(test::RunCommand("xorriso -outdev " + test::Quote((dir / "Z.ISO").string()) +
                             " -joliet on -map " + test::Quote((dir / "root").string()) +
                             " / -zisofs level=9 -set_filter_r --zisofs / -- -commit >/dev/null "
                             "2>&1"),
            0);
  test::Explorer e;
  e.Open((dir / "Z.ISO").string());
  ASSERT_TRUE(e.window.messages.empty());
  ASSERT_EQ(e.dlg.Table().RowCount(), 1);
  const Entry file = e.dlg.Table().Row(0);
  ASSERT_TRUE(file.zisofs);
  EXPECT_EQ(ReadEntryHead(e.dlg.Session(), file, 5000).bytes, Head(text, 5000));
  const EntryHead whole = ReadEntryHead(e.dlg.Session(), file, text.size() + 1);
  EXPECT_EQ(whole.bytes, text);
  EXPECT_TRUE(whole.whole);
}

// Properties: the columns, where the entry extracts to, and the bytes of its record where the
// layout's writer would write them (AFS: the (start, size) pair at Pos); nothing is written.
TEST(EntryPropertiesTest, ShowsTheRowAndItsRecordBytes) {
  test::TempDir dir;
  test::WriteFile(dir / "V.AFS", test::MakeAfs({{"se\\a.adx", test::Pattern(5000, 1)},
                                                {"b.adx", test::Pattern(10, 2)}}));
  const Bytes before = test::ReadFile(dir / "V.AFS");
  test::Explorer e;
  e.Open((dir / "V.AFS").string());
  const Entry row = e.dlg.Table().Row(0);
  const EntryProperties p = PropertiesOf(e.dlg.Session(), e.dlg.Table(), 0);
  EXPECT_EQ(p.name, "se\\a.adx");
  EXPECT_EQ(p.path, "@V.AFS/se/a.adx");
  EXPECT_EQ(p.sizeBytes, 5000u);
  EXPECT_EQ(p.size, "00001388");
  EXPECT_EQ(p.pos, "00000008");
  EXPECT_EQ(p.recordFile, "V.AFS");
  EXPECT_EQ(p.recordAt, row.pos);
  EXPECT_EQ(p.record, HexDump(before.data() + row.pos, 8, row.pos));
  EXPECT_EQ(test::ReadFile(dir / "V.AFS"), before);
  EXPECT_TRUE(PropertiesOf(e.dlg.Session(), e.dlg.Table(), 2).name.empty());
}

TEST(HexDumpTest, LinesOfSixteenWithOffsetsAndText) {
  const Bytes bytes = test::Text("ABCDEFGHIJKLMNOP\x01Z");
  EXPECT_EQ(HexDump(bytes.data(), bytes.size(), 0x10),
            "00000010  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  |ABCDEFGHIJKLMNOP|\n"
            "00000020  01 5A                                             |.Z|\n");
  EXPECT_EQ(HexDump(bytes.data(), 0), "");
}

}  // namespace
}  // namespace kavix
