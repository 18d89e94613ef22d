// Disc images made by genisoimage, checked against isoinfo's own listing of them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "core/hex.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// One file of isoinfo's listing, turned into the row name the table would show for it, so that
// both can be compared as "<row> <extent> <size>" strings.
struct IsoFile {
  std::string row;   // "<directory identifier>\<file name>"
  std::string path;  // full path in the image, as isoinfo names it
  std::uint32_t extent;
  std::uint32_t size;
};

// The files of an image as `isoinfo -l` lists them.
std::vector<IsoFile> IsoInfoFiles(const fs::path& iso) {
  std::string out;
  EXPECT_EQ(test::RunCommand("isoinfo -l -i " + test::Quote(iso.string()), &out), 0);
  std::vector<IsoFile> files;
  for (const test::IsoInfoListed& f : test::ParseIsoInfoListing(out)) {
    // The directory ends in '/', so dropping that char and keeping what follows the last '/'
    // leaves the innermost directory: "/DATA/SE/" gives "SE" and the row "SE\SAME.BIN", while "/"
    // gives "" and the row "\EMPTY.DAT".
    std::string parent = f.dir.substr(0, f.dir.size() - 1);
    parent = parent.substr(parent.rfind('/') + 1);
    files.push_back({parent + "\\" + f.BareName(), f.dir + f.name, f.extent, f.size});
  }
  return files;
}

class IsoReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::map<std::string, Bytes> files = {
        {"SYSTEM.CNF", test::Pattern(40, 1)},
        {"EMPTY.DAT", {}},
        {"ONE.BIN", test::Pattern(1, 2)},
        {"MOVIE/A2047.SFD", test::Pattern(2047, 3)},
        {"MOVIE/A2048.SFD", test::Pattern(2048, 4)},
        {"MOVIE/A2049.SFD", test::Pattern(2049, 5)},
        {"DATA/SE/SAME.BIN", test::Pattern(5000, 6)},
        {"DATA/SUB/X.BIN", test::Pattern(7, 7)},
        {"SE/SAME.BIN", test::Pattern(3, 8)},
    };
    // No options are passed, so the image has only the ISO 9660 tree.
    ASSERT_TRUE(test::MakeIsoImage(dir / "GAME.ISO", files));
  }

  // Rows of the table as isoinfo would show them: "<row name> <extent> <size>".
  std::multiset<std::string> RowsSeen() const {
    // A multiset, so that the comparison ignores row order and still counts two rows that read
    // alike twice.
    std::multiset<std::string> seen;
    const auto& t = e.dlg.Table();
    for (int r = 0; r < t.RowCount(); ++r)
      seen.insert(t.Text(r, kColName) + " " +
                  std::to_string(ParseHexText(t.Text(r, kColStart)) / 2048) + " " +
                  std::to_string(ParseHexText(t.Text(r, kColSize))));
    return seen;
  }

  test::TempDir dir;
  test::Explorer e;
};

TEST_F(IsoReaderTest, ListsEveryFileAsIsoinfoDoes) {
  e.Open((dir / "GAME.ISO").string());
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  const auto reference = IsoInfoFiles(dir / "GAME.ISO");
  // Nine files went in, so isoinfo must list nine before the rows are checked against its listing.
  ASSERT_EQ(reference.size(), 9u);
  std::multiset<std::string> expected;
  for (const auto& f : reference)
    expected.insert(f.row + " " + std::to_string(f.extent) + " " + std::to_string(f.size));
  EXPECT_EQ(RowsSeen(), expected);
  EXPECT_EQ(e.window.panes[1], "9 Files");
  EXPECT_EQ(e.dlg.Table().CheckedCount(), 9);

  // Each row's Pos is its directory record: the extent lies at Pos + 2, the size at Pos + 10.
  const Bytes image = test::ReadFile(dir / "GAME.ISO");
  const auto& t = e.dlg.Table();
  for (int r = 0; r < t.RowCount(); ++r) {
    const auto pos = ParseHexText(t.Text(r, kColPos));
    // Only the two low bytes of the little-endian extent are read, which holds while the image is
    // under 65536 sectors; for the same reason the size is masked to 16 bits.
    EXPECT_EQ(image[pos + 2] | image[pos + 3] << 8, ParseHexText(t.Text(r, kColStart)) / 2048);
    EXPECT_EQ(image[pos + 10] | image[pos + 11] << 8, ParseHexText(t.Text(r, kColSize)) & 0xFFFF);
  }
  // An empty file shows 0 KB; the type comes from the file name.
  const auto names = e.ColumnTexts(kColName);
  // The position in the Name column is used as the row number, so ColumnTexts must give the rows
  // in table order.
  const auto empty = std::find(names.begin(), names.end(), "\\EMPTY.DAT") - names.begin();
  EXPECT_EQ(t.Text(static_cast<int>(empty), kColSizeText), "0 KB");
  EXPECT_EQ(t.Text(static_cast<int>(empty), kColType), "dat");
  // Both SAME.BIN files sit in a directory named SE, so two rows carry the same name.
  EXPECT_EQ(std::count(names.begin(), names.end(), "SE\\SAME.BIN"), 2);
}

TEST_F(IsoReaderTest, RowOrderAndNumberingFollowTheDirectoryWalk) {
  // The root with A and B, then D1 with C, then D2 with D: rows A, D, C, B numbered 01, 01, 01, 02.
  std::map<std::string, Bytes> files;
  for (const char* name : {"A.BIN", "B.BIN", "D1/C.BIN", "D2/D.BIN"})
    files[name] = test::Pattern(10, 1);
  ASSERT_TRUE(test::MakeIsoImage(dir / "ORDER.ISO", files));
  e.Open((dir / "ORDER.ISO").string());
  EXPECT_EQ(e.ColumnTexts(kColName),
            (std::vector<std::string>{"\\A.BIN", "D2\\D.BIN", "D1\\C.BIN", "\\B.BIN"}));
  // Numbers count within a directory: A and B are the root's first and second, while C and D are
  // each the first of their own.
  EXPECT_EQ(e.ColumnTexts(kColNumber), (std::vector<std::string>{"01", "01", "01", "02"}));
  // The index log keeps the walk's order and the extent's sector number.
  const std::string log = test::ReadText(dir / "ORDER.ISO.log");
  // Each log line starts with the extent's sector number as 8 hex digits, and each ends with "|"
  // and the row name.
  EXPECT_EQ(log.substr(0, 8), HexText(ParseHexText(e.dlg.Table().Text(0, kColStart)) / 2048));
  EXPECT_NE(log.find("|\\A.BIN\n"), std::string::npos);
  // The log is in the walk's order (the whole root, then D1, then D2), which is not the order of
  // the table's rows.
  EXPECT_LT(log.find("\\B.BIN"), log.find("D1\\C.BIN"));
  EXPECT_LT(log.find("D1\\C.BIN"), log.find("D2\\D.BIN"));
}

// Every file lands at its full path on the disc, so DATA/SE/SAME.BIN and SE/SAME.BIN, which
// share the row name SE\SAME.BIN, both keep their own bytes.
TEST_F(IsoReaderTest, ExtractionWritesEveryFilesBytesAsIsoinfoReadsThem) {
  e.Open((dir / "GAME.ISO").string());
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  for (const auto& f : IsoInfoFiles(dir / "GAME.ISO")) {
    std::string bytes;
    test::RunCommand(
        "isoinfo -i " + test::Quote((dir / "GAME.ISO").string()) + " -x " + test::Quote(f.path),
        &bytes);
    // From isoinfo's path, the leading '/' and the ";1" version are dropped, so
    // "/DATA/SE/SAME.BIN;1" is looked for at @GAME.ISO/DATA/SE/SAME.BIN.
    const std::string out = f.path.substr(1, f.path.rfind(';') - 1);
    EXPECT_EQ(test::ReadText(dir / "@GAME.ISO" / out), bytes) << f.path;
  }
}

// The CVM wraps the same image behind a head of three sectors, so every row keeps its name and
// size while its extent grows by 3, for example from 25 to 28.
TEST_F(IsoReaderTest, CvmFindsTheSameFilesBehindItsHead) {
  e.Open((dir / "GAME.ISO").string());
  // The rows are taken before the CVM is opened, because opening it replaces the table.
  const auto isoRows = RowsSeen();
  test::WriteFile(dir / "GAME.CVM", test::MakeCvm(test::ReadFile(dir / "GAME.ISO")));
  e.Open((dir / "GAME.CVM").string());
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  std::multiset<std::string> shifted;
  for (const auto& row : isoRows) {
    std::istringstream in(row);
    std::string name;
    std::uint32_t extent, size;
    in >> name >> extent >> size;
    shifted.insert(name + " " + std::to_string(extent + 3) + " " + std::to_string(size));
  }
  EXPECT_EQ(RowsSeen(), shifted);
  e.Extract();
  EXPECT_EQ(test::ReadFile(dir / "@GAME.CVM/MOVIE/A2049.SFD"), test::Pattern(2049, 5));
  EXPECT_EQ(test::ReadFile(dir / "@GAME.CVM/DATA/SUB/X.BIN"), test::Pattern(7, 7));
}

TEST_F(IsoReaderTest, DamagedImagesEndWithAMessage) {
  const Bytes image = test::ReadFile(dir / "GAME.ISO");
  // Returns a copy of the image with a 32-bit little-endian word written at `at`.
  const auto withWord = [&](std::size_t at, std::uint32_t v) {
    test::ByteWriter w;
    w.data() = image;
    return w.U32LE(at, v).data();
  };
  // The primary descriptor sits at 0x8000, and bytes 140 to 141 are the low half of its
  // little-endian path table sector; the path table's first record is the root's, with its extent
  // at +2.
  const std::uint32_t tableSector = image[0x8000 + 140] | image[0x8000 + 141] << 8;
  const std::uint32_t rootExtent = image[tableSector * 2048 + 2] | image[tableSector * 2048 + 3]
                                                                       << 8;
  // The root's third record, the first that makes a row.
  const std::size_t root = rootExtent * 2048;
  // The "." and ".." records come first, so adding their lengths gives the third record's offset,
  // 34 + 34 = 68 in a typical image.
  const std::size_t third = root + image[root] + image[root + image[root]];
  const auto withByte = [&](std::size_t at, unsigned char v) {
    Bytes bytes = image;
    bytes[at] = v;
    return bytes;
  };
  const auto withPng = [](Bytes bytes) {
    const std::string_view signature = "\x89PNG\r\n\x1a\n";
    std::copy(signature.begin(), signature.end(), bytes.begin());
    return bytes;
  };
  const char* misfit =
      "GAME.ISO is damaged: a directory record is shorter than its fields or runs past its "
      "directory.";
  const struct {
    const char* what;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"a record shorter than 34 bytes", withByte(third, 20), misfit},
      {"a record running past its directory",
       withWord(root + 10, static_cast<std::uint32_t>(third - root + 10)), misfit},
      {"empty file", {}, "GAME.ISO is empty: it holds no image to list."},
      {"shorter than its volume descriptor's offset", test::Pattern(100, 9),
       "Unable to seek to offset 0x8000. ERROR 2\nGAME.ISO has no volume descriptor at offset "
       "32768: it is not a disc image, or not a whole one."},
      {"random bytes", test::Pattern(40000, 9),
       "Unable to read MyIsoPVD. ERROR 3\nGAME.ISO has no volume descriptor at offset 32768: it "
       "is not a disc image, or not a whole one."},
      // Another kind of file under a disc image's name is told by its first bytes.
      {"a PNG image", withPng(test::Pattern(40000, 9)),
       "Unable to read MyIsoPVD. ERROR 3\nGAME.ISO is a PNG image, not a disc image."},
      {"a short text file", Bytes(100, 'a'),
       "Unable to seek to offset 0x8000. ERROR 2\nGAME.ISO is a text file, not a disc image."},
      {"cut inside the descriptor", Bytes(image.begin(), image.begin() + 0x8100),
       "Unable to read MyIsoPVD. ERROR 3"},
      {"cut inside the directories", Bytes(image.begin(), image.begin() + rootExtent * 2048 + 100),
       "GAME.ISO is damaged: a directory extent runs past the end of the file."},
      {"path table of size 0", withWord(0x8000 + 132, 0),
       "GAME.ISO is damaged: its path table is empty."},
      {"path table beyond the end", withWord(0x8000 + 140, 0x00FFFFFF),
       "GAME.ISO is damaged: its path table runs past the end of the file."},
      {"huge directory extent", withWord(tableSector * 2048 + 2, 0xFFFFFFF0), nullptr},
      {"a directory naming the root's extent", withWord(tableSector * 2048 + 10 + 2, rootExtent),
       "GAME.ISO is damaged: two directories share one extent."},
      {"directory size of 4 GiB", withWord(rootExtent * 2048 + 10, 0xFFFFFFFF),
       "GAME.ISO is damaged: a directory extent runs past the end of the file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFile(dir / "GAME.ISO", c.bytes);
    // The same Explorer opens every case, so messages are cleared and each case must add exactly
    // one; a null message checks only that count.
    e.window.messages.clear();
    e.Open((dir / "GAME.ISO").string());
    ASSERT_EQ(e.window.messages.size(), 1u);
    if (c.message) {
      EXPECT_EQ(e.window.messages[0].text, c.message);
    }
  }
}

TEST_F(IsoReaderTest, ZeroRecordLengthsSkipToTheNextSector) {
  // MANY's records fill two sectors, the first ending in unused zeros; its extent is then made
  // one sector longer, and that sector zeroed, so a zero length also stands at a sector's start.
  std::map<std::string, Bytes> files;
  for (int i = 0; i < 80; ++i)
    files["MANY/FILE" + std::to_string(i) + ".BIN"] = test::Pattern(3, static_cast<unsigned>(i));
  ASSERT_TRUE(test::MakeIsoImage(dir / "MANY.ISO", files));
  test::ByteWriter w;
  w.data() = test::ReadFile(dir / "MANY.ISO");
  const auto u32 = [&](std::size_t at) {
    const Bytes& b = w.data();
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
  };
  // The path table's root record is 10 bytes, so this is the record of MANY, the only directory
  // under the root.
  const std::size_t manyRecord = u32(0x8000 + 140) * 2048u + 10;  // after the root's record
  const std::size_t many = u32(manyRecord + 2) * 2048u;
  const std::uint32_t length = u32(many + 10);
  ASSERT_EQ(length, 4096u);
  // A directory's size is stored twice, little-endian at +10 and big-endian at +14, so both copies
  // are widened by one sector.
  w.U32LE(many + 10, length + 2048).U32BE(many + 14, length + 2048);
  // Zeroing the added sector makes it start with a record length of 0, which the walk must treat
  // as the end of that sector.
  std::fill_n(w.data().begin() + static_cast<std::ptrdiff_t>(many + length), 2048, 0);
  test::WriteFile(dir / "MANY.ISO", w.data());

  e.Open((dir / "MANY.ISO").string());
  EXPECT_EQ(e.dlg.Table().RowCount(), 80);
  EXPECT_TRUE(e.window.messages.empty());
}

}  // namespace
}  // namespace kavix
