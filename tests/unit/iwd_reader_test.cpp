// IWD archives. The game's own: ZIP files whose 1054 central directory headers list local records
// that lie in the reverse order, the first entry's record right before the central directory, the
// word the reader starts from in the end record's comment. Every other ZIP: made here by the zip
// tool and compared with python's zipfile.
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

// A stored local record: header, name and data.
Bytes LocalRecord(const std::string& name, const Bytes& data) {
  test::ByteWriter w;
  const auto size = static_cast<std::uint32_t>(data.size());
  w.U32LE(0, 0x04034B50).U16LE(4, 10).U16LE(6, 0).U16LE(8, 0);
  w.U16LE(10, 0).U16LE(12, 0x21).U32LE(14, Crc32(data));
  w.U32LE(18, size).U32LE(22, size);
  w.U16LE(26, static_cast<std::uint16_t>(name.size())).U16LE(28, 0);
  w.Text(30, name).Raw(30 + name.size(), data);
  return w.data();
}

// Stored entries: local records from the last entry to the first, the central directory in entry
// order, and an end record whose 33-byte comment begins with the word the reader starts from.
Bytes MakeIwd(const std::vector<ZipEntry>& entries) {
  test::ByteWriter w;
  std::vector<std::size_t> offsets(entries.size());
  std::size_t at = 0;
  for (std::size_t k = entries.size(); k-- > 0;) {
    offsets[k] = at;
    const Bytes record = LocalRecord(entries[k].name, entries[k].data);
    w.Raw(at, record);
    at += record.size();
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

bool PythonAccepts(const fs::path& zip) {
  return test::RunCommand(
             "python3 -c 'import sys, zipfile; "
             "sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " +
             test::Quote(zip.string()) + " 2>&1") == 0;
}

// Python's view of a ZIP as rows "name|Start|Size|Pos": an entry runs from its local header to
// the next one in the file (the last to the central directory), a folder member holds nothing.
std::vector<std::string> PythonRows(const fs::path& zip) {
  const char* script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "starts = sorted({i.header_offset for i in z.infolist()})\n"
      "pos = z.start_dir\n"
      "for i in z.infolist():\n"
      "    later = [s for s in starts if s > i.header_offset] + [z.start_dir]\n"
      "    folder = i.filename.endswith('/') and i.compress_size == 0\n"
      "    size = 0 if folder else later[0] - i.header_offset\n"
      "    print('%s|%08X|%08X|%08X' % (i.filename.replace('/', '\\\\'), i.header_offset, "
      "size, pos))\n"
      "    pos += 46 + len(i.filename.encode()) + len(i.extra) + len(i.comment)\n";
  std::string out;
  test::RunCommand("python3 -c " + test::Quote(script) + " " + test::Quote(zip.string()), &out);
  std::vector<std::string> rows;
  for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    rows.push_back(out.substr(at, end - at));
  return rows;
}

// Kavix's rows in the same form.
std::vector<std::string> KavixRows(const test::Explorer& e) {
  std::vector<std::string> rows;
  for (int r = 0; r < e.dlg.Table().RowCount(); ++r)
    rows.push_back(e.dlg.Table().Text(r, kColName) + "|" + e.dlg.Table().Text(r, kColStart) + "|" +
                   e.dlg.Table().Text(r, kColSize) + "|" + e.dlg.Table().Text(r, kColPos));
  return rows;
}

// These tests read every member as its local record, as --records does.
class IwdReaderTest : public ::testing::Test {
 protected:
  IwdReaderTest() { e.dlg.SetZipMembersAsRecords(true); }
  void Open(const Bytes& bytes, const std::string& name = "PAK.IWD") {
    test::WriteFile(dir / name, bytes);
    e.Open((dir / name).string());
  }
  std::vector<std::string> Row(int r) const {
    const auto texts = e.dlg.Table().Texts(r);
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

// A ZIP made by the zip tool whose 1054 headers happen to fit the game's reading, the word 33
// bytes before the end naming its last entry's local header: its records ascend, so the game's
// sizes would wrap past the end of the file. It is read as an ordinary ZIP instead.
TEST_F(IwdReaderTest, ZipToolArchiveThatFitsTheGamesWordIsReadAsAZip) {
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
  EXPECT_EQ(KavixRows(e), PythonRows(dir / "PAK.IWD"));
  // Each local record: 30 bytes, a 9-byte name and 4 bytes of data.
  EXPECT_EQ(Row(1)[3], "0000002B");
}

// Ordinary ZIPs of every kind the zip tool makes list as python's zipfile sees them, and
// round-trip: extracted, rebuilt unchanged, accepted by unzip and python, listed back with the
// same rows, verified.
TEST_F(IwdReaderTest, OrdinaryZipsListAsPythonSeesThemAndRoundTrip) {
  const fs::path src = dir / "src";
  fs::create_directories(src / "d");
  fs::create_directories(src / "empty");
  test::WriteFile(src / "d" / "a.txt", "hello\n");
  test::WriteFile(src / "b.bin", test::Pattern(5000, 7));
  std::string text;
  for (int i = 0; i < 300; ++i) text += "a line that deflates well " + std::to_string(i % 7) + "\n";
  test::WriteFile(src / "c.txt", text);
  test::WriteFile(src / "e.txt", Bytes{});
  const std::string files = " d empty b.bin c.txt e.txt";
  // Moves every header's local header offset into a zip64 field, as writers do past 4 GiB.
  test::WriteFile(dir / "zip64_offsets.py",
                  "import struct, sys\n"
                  "d = bytearray(open(sys.argv[1], 'rb').read())\n"
                  "e = d.rfind(b'PK\\x05\\x06')\n"
                  "count, size, offset = struct.unpack('<HII', d[e + 10:e + 20])\n"
                  "out, i = bytearray(), offset\n"
                  "for _ in range(count):\n"
                  "    n, m, k = struct.unpack('<HHH', d[i + 28:i + 34])\n"
                  "    h = bytearray(d[i:i + 46 + n + m + k])\n"
                  "    local = struct.unpack('<I', h[42:46])[0]\n"
                  "    h[42:46] = b'\\xff' * 4\n"
                  "    h[30:32] = struct.pack('<H', m + 12)\n"
                  "    out += h[:46 + n] + struct.pack('<HHQ', 1, 8, local) + h[46 + n:]\n"
                  "    i += 46 + n + m + k\n"
                  "d[e + 12:e + 16] = struct.pack('<I', len(out))\n"
                  "open(sys.argv[1], 'wb').write(d[:offset] + out + d[e:])\n");
  const struct {
    const char* what;
    std::string command;
  } cases[] = {
      {"stored", "zip -q -r -X -0 ../Z.IWD" + files},
      {"deflated, extra fields", "zip -q -r ../Z.IWD" + files},
      {"comment",
       "zip -q -r -X ../Z.IWD" + files + " && echo 'an archive comment' | zip -q -z ../Z.IWD"},
      {"zip64", "zip -q -r -fz ../Z.IWD" + files},
      {"zip64 offsets",
       "zip -q -r -X ../Z.IWD" + files + " && python3 ../zip64_offsets.py ../Z.IWD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "@Z.IWD");
    fs::remove(dir / "Z.IWD");
    ASSERT_EQ(test::RunCommand("cd " + test::Quote(src.string()) + " && " + c.command), 0);
    test::Explorer z;
    z.dlg.SetZipMembersAsRecords(true);
    z.Open((dir / "Z.IWD").string());
    ASSERT_TRUE(z.window.messages.empty()) << z.window.messages[0].text;
    const auto rows = KavixRows(z);
    EXPECT_EQ(rows, PythonRows(dir / "Z.IWD"));
    EXPECT_EQ(z.window.panes[1], std::to_string(rows.size()) + " Files");
    ASSERT_EQ(rows.size(), 6u);
    z.Extract();
    ASSERT_TRUE(z.window.messages.empty()) << z.window.messages[0].text;
    // Folder members make no file: "empty" stays absent, "d" is the folder of d/a.txt.
    EXPECT_FALSE(fs::exists(dir / "@Z.IWD" / "empty"));
    EXPECT_TRUE(fs::is_directory(dir / "@Z.IWD" / "d"));
    z.Rebuild();
    ASSERT_TRUE(z.window.messages.empty()) << z.window.messages[0].text;
    std::string out;
    EXPECT_TRUE(UnzipAccepts(dir / "NEW-Z.IWD", &out)) << out;
    EXPECT_TRUE(PythonAccepts(dir / "NEW-Z.IWD"));
    test::Explorer after;
    after.Open((dir / "NEW-Z.IWD").string());
    ASSERT_TRUE(after.window.messages.empty()) << after.window.messages[0].text;
    EXPECT_EQ(after.ColumnTexts(kColName), z.ColumnTexts(kColName));
    EXPECT_EQ(after.ColumnTexts(kColSize), z.ColumnTexts(kColSize));
    const auto report = CExplorerDlg::VerifyRebuilt(z.dlg.Session());
    EXPECT_TRUE(report.Passed()) << report.Summary("NEW-Z.IWD");
    EXPECT_EQ(test::ReadText(dir / "NEW-Z.IWD").find("an archive comment") != std::string::npos,
              std::string(c.what) == "comment");
    // Relink points e.txt's header at b.bin's record; every other row lists as before.
    z.dlg.Table().SetSelected(3, true);
    z.dlg.OnSelectMaster();
    z.dlg.Table().SetSelected(3, false);
    z.dlg.Table().SetSelected(5, true);
    z.dlg.OnRelink();
    ASSERT_TRUE(z.window.messages.empty()) << z.window.messages[0].text;
    test::Explorer relinked;
    relinked.Open((dir / "Z.IWD").string());
    auto expected = rows;
    expected[5] = "e.txt|" + z.dlg.Table().Text(3, kColStart) + "|" +
                  z.dlg.Table().Text(3, kColSize) + rows[5].substr(rows[5].rfind('|'));
    EXPECT_EQ(KavixRows(relinked), expected);
  }
}

// Edited members of an ordinary ZIP (each extracted file is a local record, replaced by the record
// of new content): grown past its room, shrunk, emptied. The rebuilt directory describes the new
// records, so ZIP tools read the new content.
TEST_F(IwdReaderTest, EditedRecordsOfAZipAreDescribedByTheNewDirectory) {
  const std::vector<ZipEntry> entries = {{"grow.txt", test::Pattern(100, 1)},
                                         {"shrink.txt", test::Pattern(5000, 2)},
                                         {"empty.txt", test::Pattern(700, 3)},
                                         {"keep.txt", test::Pattern(300, 4)}};
  const fs::path src = dir / "src";
  fs::create_directories(src);
  for (const auto& entry : entries) test::WriteFile(src / entry.name, entry.data);
  ASSERT_EQ(test::RunCommand("cd " + test::Quote(src.string()) +
                             " && zip -q -X -0 ../PAK.IWD grow.txt shrink.txt empty.txt keep.txt"),
            0);
  e.Open((dir / "PAK.IWD").string());
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  e.Extract();
  const std::vector<Bytes> edited = {test::Pattern(3000, 11), test::Pattern(10, 12), Bytes{}};
  for (int r = 0; r < 3; ++r)
    test::WriteFile(Extracted(r), LocalRecord(entries[static_cast<std::size_t>(r)].name,
                                              edited[static_cast<std::size_t>(r)]));
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  std::string out;
  EXPECT_TRUE(UnzipAccepts(dir / "NEW-PAK.IWD", &out)) << out;
  EXPECT_TRUE(PythonAccepts(dir / "NEW-PAK.IWD"));
  for (int r = 0; r < 4; ++r) {
    std::string content;
    test::RunCommand("unzip -p " + test::Quote((dir / "NEW-PAK.IWD").string()) + " " +
                         entries[static_cast<std::size_t>(r)].name,
                     &content);
    const Bytes& want = r < 3 ? edited[static_cast<std::size_t>(r)] : entries[3].data;
    EXPECT_EQ(Bytes(content.begin(), content.end()), want) << r;
  }
  test::Explorer after;
  after.Open((dir / "NEW-PAK.IWD").string());
  ASSERT_TRUE(after.window.messages.empty()) << after.window.messages[0].text;
  EXPECT_EQ(after.ColumnTexts(kColName), e.ColumnTexts(kColName));
  EXPECT_TRUE(CExplorerDlg::VerifyRebuilt(e.dlg.Session()).Passed());

  // A file that is no local record at all would leave a directory no tool reads: refused.
  fs::remove(dir / "NEW-PAK.IWD");
  test::WriteFile(Extracted(2), Bytes{});
  e.Rebuild();
  EXPECT_EQ(e.window.MessageTexts(),
            std::vector<std::string>{
                "NEW-PAK.IWD was not written: empty.txt does not begin with a ZIP local header"});
  EXPECT_FALSE(fs::exists(dir / "NEW-PAK.IWD"));
}

// The forms in which writers lay out a stored local record.
enum class RecordForm { kSizesInHeader, kDescriptor, kDescriptorWithoutSignature, kZip64Sizes };

// A stored local record of `data` in `form`: sizes in the header; in a data descriptor after the
// data (flag bit 3, the header's CRC and sizes zero); or in the header's zip64 field.
Bytes RecordIn(RecordForm form, const std::string& name, const Bytes& data) {
  if (form == RecordForm::kSizesInHeader) return LocalRecord(name, data);
  const auto size = static_cast<std::uint32_t>(data.size());
  const bool descriptor = form != RecordForm::kZip64Sizes;
  const std::size_t extra = descriptor ? 0 : 20;
  test::ByteWriter w;
  w.U32LE(0, 0x04034B50).U16LE(4, 45).U16LE(6, descriptor ? 8 : 0).U16LE(8, 0);
  w.U16LE(10, 0).U16LE(12, 0x21).U32LE(14, descriptor ? 0 : Crc32(data));
  w.U32LE(18, descriptor ? 0 : 0xFFFFFFFF).U32LE(22, descriptor ? 0 : 0xFFFFFFFF);
  w.U16LE(26, static_cast<std::uint16_t>(name.size())).U16LE(28, static_cast<std::uint16_t>(extra));
  std::size_t at = 30;
  w.Text(at, name);
  at += name.size();
  if (!descriptor) {
    w.U16LE(at, 1).U16LE(at + 2, 16).U32LE(at + 4, size).U32LE(at + 8, 0);
    w.U32LE(at + 12, size).U32LE(at + 16, 0);
    at += extra;
  }
  w.Raw(at, data);
  at += data.size();
  if (form == RecordForm::kDescriptor) {
    w.U32LE(at, 0x08074B50);
    at += 4;
  }
  if (descriptor) w.U32LE(at, Crc32(data)).U32LE(at + 4, size).U32LE(at + 8, size);
  return w.data();
}

// An edited member is taken only as exactly one whole local record, in any of the forms writers
// use: the new directory then describes it. A record cut short, or with bytes after it, is refused
// with the reason, and nothing is written.
TEST_F(IwdReaderTest, EditedMemberMustBeOneWholeLocalRecord) {
  const fs::path src = dir / "src";
  fs::create_directories(src);
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    test::WriteFile(src / name, std::string(name) + std::string(300, 'x'));
  ASSERT_EQ(test::RunCommand("cd " + test::Quote(src.string()) +
                             " && zip -q -X -0 ../PAK.IWD a.txt b.txt c.txt"),
            0);
  e.Open((dir / "PAK.IWD").string());
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  const Bytes edited = test::Pattern(2500, 9);
  for (const RecordForm form : {RecordForm::kSizesInHeader, RecordForm::kDescriptor,
                                RecordForm::kDescriptorWithoutSignature, RecordForm::kZip64Sizes}) {
    SCOPED_TRACE(static_cast<int>(form));
    fs::remove(dir / "NEW-PAK.IWD");
    test::WriteFile(Extracted(1), RecordIn(form, "b.txt", edited));
    e.Rebuild();
    ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
    std::string out;
    EXPECT_TRUE(UnzipAccepts(dir / "NEW-PAK.IWD", &out)) << out;
    EXPECT_TRUE(PythonAccepts(dir / "NEW-PAK.IWD"));
    test::RunCommand("unzip -p " + test::Quote((dir / "NEW-PAK.IWD").string()) + " b.txt", &out);
    EXPECT_EQ(Bytes(out.begin(), out.end()), edited);
  }

  const Bytes whole = LocalRecord("b.txt", test::Pattern(5000, 3));
  Bytes descriptorMissing = RecordIn(RecordForm::kDescriptor, "b.txt", edited);
  descriptorMissing.resize(descriptorMissing.size() - 16);
  Bytes followed = whole;
  followed.insert(followed.end(), {'m', 'o', 'r', 'e'});
  const std::string refused =
      "NEW-PAK.IWD was not written: b.txt is not one whole ZIP local record: ";
  const struct {
    const char* what;
    Bytes file;
    std::string message;
  } cases[] = {
      {"cut short", Bytes(whole.begin(), whole.begin() + 35 + 100),
       refused + "its header gives 5000 bytes of compressed data and 100 follow"},
      {"bare header", Bytes(whole.begin(), whole.begin() + 30),
       refused + "its name and extra field run past its end"},
      {"header cut short", Bytes(whole.begin(), whole.begin() + 20),
       refused + "its 20 bytes cut its 30-byte header short"},
      {"bytes after the record", followed,
       refused + "4 bytes follow the compressed data its header gives"},
      {"no data descriptor", descriptorMissing,
       refused + "no data descriptor follows its compressed data"},
      {"no local header", test::Text("plain text"),
       "NEW-PAK.IWD was not written: b.txt does not begin with a ZIP local header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "NEW-PAK.IWD");
    e.window.messages.clear();
    test::WriteFile(Extracted(1), c.file);
    e.Rebuild();
    EXPECT_EQ(e.window.MessageTexts(), std::vector<std::string>{c.message});
    EXPECT_FALSE(fs::exists(dir / "NEW-PAK.IWD"));
  }
}

// An archive comment that holds an end record's signature and zeros (a record of no comment,
// which stops short of the file's end) does not hide the real end record, as 7z finds it too.
TEST_F(IwdReaderTest, EndRecordIsTheOneWhoseCommentEndsTheFile) {
  const fs::path src = dir / "src";
  fs::create_directories(src);
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) test::WriteFile(src / name, name);
  ASSERT_EQ(test::RunCommand("cd " + test::Quote(src.string()) +
                             " && zip -q -X -0 ../PAK.IWD a.txt b.txt c.txt"),
            0);
  Bytes zip = test::ReadFile(dir / "PAK.IWD");
  const Bytes comment = {'n', 'o', 't', 'e', ' ', 'P', 'K', 5, 6, 0, 0, 0,   0,   0,   0,  0,
                         0,   0,   0,   0,   0,   0,   0,   0, 0, 0, 0, ' ', 'e', 'n', 'd'};
  zip[zip.size() - 2] = static_cast<unsigned char>(comment.size());
  zip.insert(zip.end(), comment.begin(), comment.end());
  Open(zip);
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt"};
  EXPECT_EQ(e.ColumnTexts(kColName), names);
  // With bytes after the real record no record ends the file: the one whose comment reaches
  // furthest is taken.
  zip.insert(zip.end(), {'x', 'y'});
  e.dlg.OnCloseArchive();
  Open(zip);
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(e.ColumnTexts(kColName), names);
}

// An unchecked member keeps its local record, carried over from the archive, and its header.
TEST_F(IwdReaderTest, UncheckedMemberKeepsItsRecord) {
  const fs::path src = dir / "src";
  fs::create_directories(src);
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    test::WriteFile(src / name, std::string(name) + std::string(3000, 'x'));
  ASSERT_EQ(test::RunCommand("cd " + test::Quote(src.string()) +
                             " && zip -q -X ../PAK.IWD a.txt b.txt c.txt"),
            0);
  e.Open((dir / "PAK.IWD").string());
  e.Extract();
  e.dlg.Table().SetChecked(1, false);
  test::WriteFile(Extracted(1), Bytes{});  // not taken: the member is unchecked
  e.Rebuild();
  EXPECT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  std::string out;
  EXPECT_TRUE(UnzipAccepts(dir / "NEW-PAK.IWD", &out)) << out;
  EXPECT_TRUE(PythonAccepts(dir / "NEW-PAK.IWD"));
  test::Explorer after;
  after.Open((dir / "NEW-PAK.IWD").string());
  ASSERT_TRUE(after.window.messages.empty()) << after.window.messages[0].text;
  EXPECT_EQ(after.ColumnTexts(kColName), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_TRUE(CExplorerDlg::VerifyRebuilt(e.dlg.Session(), e.dlg.Table().Entries()).Passed());
}

// Unchanged files of the game's shape rebuilt in the table's order: the rebuilt archive is an
// ordinary ZIP that unzip and python accept and that lists every entry at its new start. The
// 1053rd entry ran to the end of the file over the old directory; it lists as its own record.
TEST_F(IwdReaderTest, RebuildOfTheGamesShapeIsAnOrdinaryZip) {
  const auto entries = MakeZipEntries(kHeaders);
  Open(MakeIwd(entries));
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  std::string out;
  EXPECT_TRUE(UnzipAccepts(dir / "NEW-PAK.IWD", &out)) << out.substr(0, 2000);
  EXPECT_TRUE(PythonAccepts(dir / "NEW-PAK.IWD"));

  std::uint64_t at = FirstData();
  std::vector<std::string> starts;
  for (int r = 0; r < e.dlg.Table().RowCount(); ++r) {
    starts.push_back(HexText(at));
    at += fs::file_size(Extracted(r));
  }
  test::Explorer after;
  after.Open((dir / "NEW-PAK.IWD").string());
  ASSERT_TRUE(after.window.messages.empty()) << after.window.messages[0].text;
  EXPECT_EQ(after.ColumnTexts(kColStart), starts);
  EXPECT_EQ(after.ColumnTexts(kColName), e.ColumnTexts(kColName));
  EXPECT_EQ(ParseHexText(after.dlg.Table().Text(1052, kColSize)), LocalRecordSize(entries[1052]));
  const auto report = CExplorerDlg::VerifyRebuilt(e.dlg.Session());
  EXPECT_EQ(report.mismatchedRows, std::vector<int>{1053}) << report.Summary("NEW-PAK.IWD");
  EXPECT_EQ(report.matching, 1053);
}

// Edited entries of the game's shape: grown, shrunk, emptied, each a local record of
// new content. The rebuilt archive lists every entry at its new start with the edited bytes there.
TEST_F(IwdReaderTest, RoundTripOfTheGamesShapePutsEditedRecordsAtTheirNewStarts) {
  const auto entries = MakeZipEntries(kHeaders);
  Open(MakeIwd(entries));
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  test::WriteFile(Extracted(1), LocalRecord(entries[1].name, test::Pattern(2100, 20)));
  test::WriteFile(Extracted(2), LocalRecord(entries[2].name, test::Pattern(10, 30)));
  test::WriteFile(Extracted(3), LocalRecord(entries[3].name, Bytes{}));
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  std::string out;
  EXPECT_TRUE(UnzipAccepts(dir / "NEW-PAK.IWD", &out)) << out.substr(0, 2000);
  EXPECT_TRUE(PythonAccepts(dir / "NEW-PAK.IWD"));

  const Bytes rebuilt = test::ReadFile(dir / "NEW-PAK.IWD");
  std::uint64_t at = FirstData();
  test::Explorer after;
  after.Open((dir / "NEW-PAK.IWD").string());
  ASSERT_TRUE(after.window.messages.empty()) << after.window.messages[0].text;
  ASSERT_EQ(after.dlg.Table().RowCount(), 1054);
  int wrong = 0;
  for (int r = 0; r < e.dlg.Table().RowCount(); ++r) {
    const Bytes file = test::ReadFile(Extracted(r));
    const bool ok =
        after.dlg.Table().Text(r, kColStart) == HexText(at) && at + file.size() <= rebuilt.size() &&
        std::equal(file.begin(), file.end(), rebuilt.begin() + static_cast<std::ptrdiff_t>(at));
    if (!ok && ++wrong < 5) ADD_FAILURE() << "row " << r + 1;
    at += file.size();
  }
  EXPECT_EQ(wrong, 0);
  // A ZIP's records follow one another, unpadded.
  EXPECT_EQ(
      ParseHexText(after.dlg.Table().Text(2, kColStart)),
      ParseHexText(after.dlg.Table().Text(1, kColStart)) + LocalRecordSize(entries[1]) + 2000);
}

TEST_F(IwdReaderTest, DamagedArchivesKeepTheRowsInsideAndSaySo) {
  const auto five = MakeZipEntries(5);
  const Bytes zip = MakeIwd(five);
  const std::size_t end = zip.size() - 22 - 33;
  const auto patched = [&](std::size_t at, std::uint32_t value) {
    test::ByteWriter w;
    w.data() = zip;
    return w.U32LE(at, value).data();
  };
  // The game's shape with one local header above the one before it: its size would wrap.
  test::ByteWriter wrapped;
  wrapped.data() = MakeIwd(MakeZipEntries(kHeaders));
  Open(wrapped.data());
  const std::uint64_t pos3 = ParseHexText(Row(2)[4]);
  wrapped.U32LE(pos3 + 42, static_cast<std::uint32_t>(ParseHexText(Row(1)[2]) + 16));
  Open(zip);
  const std::size_t directory = ParseHexText(Row(0)[4]);
  const struct {
    const char* what;
    Bytes bytes;
    int rows;
    const char* message;
  } cases[] = {
      {"no end record", Bytes{'P', 'K', 3, 4, 0, 0}, 0,
       "PAK.IWD is damaged: it holds no ZIP end of central directory record."},
      {"directory outside", patched(end + 16, 0xFFFFFF00), 0,
       "PAK.IWD is damaged: its central directory lies outside the file."},
      {"count too large", patched(end + 8, 0x03E803E8), 0,
       "PAK.IWD is damaged: its central directory cannot hold 1000 headers."},
      {"header not at its place", patched(directory + 46 + 11 + 46 + 8, 0), 2,
       "PAK.IWD is damaged: its central directory ends after 2 of its 5 headers."},
      {"wrapped size", wrapped.data(), 2,
       "PAK.IWD is damaged: its header 3 names no local record."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e.window.messages.clear();
    e.dlg.OnCloseArchive();  // a failed open would keep the rows shown
    Open(c.bytes);
    EXPECT_EQ(e.dlg.Table().RowCount(), c.rows);
    EXPECT_EQ(e.window.MessageTexts(), std::vector<std::string>{c.message});
  }
  // A zip64 locator that names no zip64 end record.
  const fs::path src = dir / "src";
  fs::create_directories(src);
  test::WriteFile(src / "a.txt", "a");
  ASSERT_EQ(
      test::RunCommand("cd " + test::Quote(src.string()) + " && zip -q -X -fz ../Z64.IWD a.txt"),
      0);
  Bytes z64 = test::ReadFile(dir / "Z64.IWD");
  z64[z64.size() - 22 - 20 + 8] ^= 1;
  e.window.messages.clear();
  Open(z64);
  EXPECT_EQ(e.window.MessageTexts(),
            std::vector<std::string>{
                "PAK.IWD is damaged: its zip64 end record is not where its locator points."});
}

// Relink points a header at the master's local record; every other row lists as before. In the
// game's shape sizes follow from the neighbouring headers, so nothing is written there.
TEST_F(IwdReaderTest, RelinkPointsHeadersAtTheMastersRecordInOrdinaryZipsOnly) {
  const auto relink = [&](int master, std::vector<int> rows) {
    e.dlg.Table().SetSelected(master, true);
    e.dlg.OnSelectMaster();
    e.dlg.Table().SetSelected(master, false);
    for (int r : rows) e.dlg.Table().SetSelected(r, true);
    e.dlg.OnRelink();
  };
  const Bytes game = MakeIwd(MakeZipEntries(kHeaders));
  Open(game);
  relink(1, {0, 4});
  EXPECT_EQ(test::ReadFile(dir / "PAK.IWD"), game);
  ASSERT_EQ(e.window.messages.size(), 1u);
  EXPECT_EQ(
      e.window.messages[0].text.rfind("Relink is not possible in IWD archives: in this shape", 0),
      0u)
      << e.window.messages[0].text;
  e.window.messages.clear();

  const fs::path src = dir / "src";
  fs::create_directories(src);
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    test::WriteFile(src / name, std::string(name) + std::string(100, 'x'));
  ASSERT_EQ(test::RunCommand("cd " + test::Quote(src.string()) +
                             " && zip -q -X -0 ../ZIP.IWD a.txt b.txt c.txt"),
            0);
  e.window.messages.clear();
  e.Open((dir / "ZIP.IWD").string());
  const auto before = KavixRows(e);
  relink(0, {2});
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  test::Explorer after;
  after.Open((dir / "ZIP.IWD").string());
  ASSERT_TRUE(after.window.messages.empty()) << after.window.messages[0].text;
  auto expected = before;
  expected[2] = "c.txt|" + e.dlg.Table().Text(0, kColStart) + "|" +
                e.dlg.Table().Text(0, kColSize) + "|" + before[2].substr(before[2].rfind('|') + 1);
  EXPECT_EQ(KavixRows(after), expected);
}

}  // namespace
}  // namespace kavix
