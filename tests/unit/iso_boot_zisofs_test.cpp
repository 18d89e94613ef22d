// Disc images as genisoimage and xorriso master them for booting and compression: a boot image's
// information table follows the boot image after a rebuild, and zisofs files extract uncompressed
// and come back so that every reader reads the same bytes. Each rebuilt image is read back by
// readers that share no code with ours or with each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include <zlib.h>

#include "core/entry_path.h"
#include "core/zisofs.h"
#include "support/fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// Writes `files` (paths with "/") into a folder beside `image` and runs `command`, in which
// "ROOT" stands for that folder and "IMAGE" for the image.
void MakeImage(const fs::path& image, const std::map<std::string, Bytes>& files,
               std::string command) {
  const fs::path root = image.parent_path() / "root";
  fs::remove_all(root);
  fs::create_directories(root);
  for (const auto& [path, data] : files) {
    fs::create_directories((root / path).parent_path());
    test::WriteFile(root / path, data);
  }
  for (const auto& [word, value] : {std::pair{"ROOT", root}, std::pair{"IMAGE", image}})
    for (std::size_t at; (at = command.find(word)) != std::string::npos;)
      command.replace(at, std::string_view(word).size(), test::Quote(value.string()));
  std::string out;
  ASSERT_EQ(test::RunCommand(command + " 2>&1", &out), 0) << command << "\n" << out;
  fs::remove_all(root);
}

std::string ModeName(bool keep) {
  return keep ? "KeepPositions" : "Append";
}

Bytes AsBytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// A file of the image as each reader reads it, by its Rock Ridge path ("/isolinux/isolinux.bin").
// isoinfo and 7-Zip read the stored bytes; bsdtar, osirrox and pycdlib decompress zisofs files.
Bytes IsoInfoRead(const fs::path& image, const std::string& path) {
  std::string out;
  test::RunCommand("isoinfo -R -i " + test::Quote(image.string()) + " -x " + test::Quote(path),
                   &out);
  return AsBytes(out);
}
Bytes BsdtarRead(const fs::path& image, const std::string& path) {
  std::string out;
  EXPECT_EQ(
      test::RunCommand(
          "bsdtar -xOf " + test::Quote(image.string()) + " " + test::Quote(path.substr(1)), &out),
      0)
      << path;
  return AsBytes(out);
}
Bytes OsirroxRead(const fs::path& image, const std::string& path) {
  const fs::path out = image.parent_path() / "osirrox.out";
  fs::remove(out);
  std::string log;
  EXPECT_EQ(test::RunCommand("osirrox -indev " + test::Quote(image.string()) + " -extract " +
                                 test::Quote(path) + " " + test::Quote(out.string()) + " 2>&1",
                             &log),
            0)
      << log;
  return fs::exists(out) ? test::ReadFile(out) : Bytes{};
}
// pycdlib's view of a file: "extent size" of its record, then its bytes (decompressed when the
// record says zisofs, as pycdlib does).
constexpr const char* kPycdlib = R"(
import io, sys, pycdlib
iso = pycdlib.PyCdlib()
iso.open(sys.argv[1])
rec = iso.get_record(rr_path=sys.argv[2])
out = io.BytesIO()
iso.get_file_from_iso_fp(out, rr_path=sys.argv[2])
sys.stdout.buffer.write(b'%d %d\n' % (rec.extent_location(), rec.get_data_length()))
sys.stdout.buffer.write(out.getvalue())
)";
struct PycdlibFile {
  std::uint32_t extent = 0;
  std::uint32_t size = 0;
  Bytes data;
};
PycdlibFile PycdlibRead(const fs::path& image, const std::string& path) {
  const fs::path script = image.parent_path() / "read.py";
  test::WriteFile(script, std::string_view(kPycdlib));
  std::string out;
  EXPECT_EQ(test::RunCommand("/usr/bin/python3 " + test::Quote(script.string()) + " " +
                                 test::Quote(image.string()) + " " + test::Quote(path) + " 2>&1",
                             &out),
            0)
      << out;
  PycdlibFile file;
  const std::size_t line = out.find('\n');
  std::istringstream(out.substr(0, line)) >> file.extent >> file.size;
  if (line != std::string::npos) file.data = AsBytes(out.substr(line + 1));
  return file;
}

std::uint32_t Le32(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 |
                                    static_cast<std::uint32_t>(bytes.at(at + 3)) << 24);
}
void PutLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes.at(at + k) = static_cast<std::uint8_t>(value >> (8 * k));
}

// The boot information table of a boot image of `data` at `extent`: the primary descriptor's
// sector, the image's own, its length and the sum of its words from byte 64 on.
Bytes WithBootInfoTable(Bytes data, std::uint32_t extent) {
  Bytes summed(data.begin() + 64, data.end());
  summed.resize((summed.size() + 3) / 4 * 4, 0);
  std::uint32_t sum = 0;
  for (std::size_t k = 0; k < summed.size(); k += 4) sum += Le32(summed, k);
  PutLe32(data, 8, 16);
  PutLe32(data, 12, extent);
  PutLe32(data, 16, static_cast<std::uint32_t>(data.size()));
  PutLe32(data, 20, sum);
  return data;
}

struct BootCase {
  const char* tool;  // how the image is mastered, in mkisofs's options
  bool keep;
  std::string Label() const {
    return std::string(std::string_view(tool).substr(0, 7) == "xorriso" ? "Xorriso"
                                                                        : "Genisoimage") +
           ModeName(keep);
  }
};

void PrintTo(const BootCase& c, std::ostream* os) {
  *os << c.Label();
}

class BootInfoTableTest : public ::testing::TestWithParam<BootCase> {};

// An isolinux-style boot image reads its own sector, its length and its checksum from the table
// the mastering tool wrote into it: after a rebuild that edits and moves it, the table describes
// it where it now lies, as isoinfo, bsdtar and pycdlib read it. Verify reports the boot image
// (and the catalog that points at it) as differing from the extracted files.
TEST_P(BootInfoTableTest, FollowsTheEditedAndMovedBootImage) {
  const BootCase c = GetParam();
  test::TempDir dir;
  const fs::path iso = dir / "BOOT.ISO";
  MakeImage(iso,
            {{"AAA.BIN", test::Pattern(3000, 1)},
             {"isolinux/isolinux.bin", test::Pattern(5000, 2)},
             {"ZZZ.TXT", test::Pattern(3, 3)}},
            std::string(c.tool) +
                " -R -J -b isolinux/isolinux.bin -c isolinux/boot.cat -no-emul-boot"
                " -boot-load-size 4 -boot-info-table -o IMAGE ROOT");
  // The tool wrote a sound table, which the extracted file carries.
  const PycdlibFile before = PycdlibRead(iso, "/isolinux/isolinux.bin");
  ASSERT_EQ(before.data, WithBootInfoTable(before.data, before.extent));

  test::Explorer e;
  e.Open(iso.string());
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  // Bytes past the table changed and the image grew past its room; the file in front of it grew.
  const fs::path bootFile = dir / "@BOOT.ISO/isolinux/isolinux.bin";
  Bytes edited = test::ReadFile(bootFile);
  ASSERT_EQ(edited, before.data);
  edited[100] ^= 0xFF;
  const Bytes more = test::Pattern(4000, 5);
  edited.insert(edited.end(), more.begin(), more.end());
  test::WriteFile(bootFile, edited);
  test::WriteFile(dir / "@BOOT.ISO/AAA.BIN", test::Pattern(9000, 4));
  e.dlg.SetKeepPositions(c.keep);
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;

  const fs::path rebuilt = dir / "NEW-BOOT.ISO";
  const PycdlibFile after = PycdlibRead(rebuilt, "/isolinux/isolinux.bin");
  ASSERT_NE(after.extent, before.extent);
  const Bytes expected = WithBootInfoTable(edited, after.extent);
  EXPECT_EQ(after.data, expected);
  EXPECT_EQ(IsoInfoRead(rebuilt, "/isolinux/isolinux.bin"), expected);
  EXPECT_EQ(BsdtarRead(rebuilt, "/isolinux/isolinux.bin"), expected);
  // The catalog points at the same sector.
  std::string info;
  test::RunCommand("isoinfo -d -i " + test::Quote(rebuilt.string()), &info);
  std::ostringstream bootoff;
  bootoff << "Bootoff " << std::hex << std::uppercase << after.extent << ' ' << std::dec
          << after.extent;
  EXPECT_NE(info.find(bootoff.str()), std::string::npos) << info;

  const VerifyReport verified = CExplorerDlg::VerifyRebuilt(e.dlg.Session());
  int bootImageLines = 0;
  for (std::string line : verified.lines) {
    std::transform(line.begin(), line.end(), line.begin(), ::tolower);
    bootImageLines += line.find("isolinux.bin") != std::string::npos;
    EXPECT_TRUE(line.find("isolinux.bin: differs at byte 12") != std::string::npos ||
                line.find("boot.cat: differs") != std::string::npos)
        << line;
  }
  EXPECT_EQ(bootImageLines, 1);
}

INSTANTIATE_TEST_SUITE_P(Tools, BootInfoTableTest,
                         ::testing::Values(BootCase{"genisoimage -quiet", false},
                                           BootCase{"genisoimage -quiet", true},
                                           BootCase{"xorriso -as mkisofs -quiet", false},
                                           BootCase{"xorriso -as mkisofs -quiet", true}),
                         [](const ::testing::TestParamInfo<BootCase>& param) {
                           return param.param.Label();
                         });

// A boot image without a table keeps every byte: words that merely look like part of one are the
// image's own.
TEST(BootInfoTableTest, ImageWithoutATableKeepsItsBytes) {
  test::TempDir dir;
  const fs::path iso = dir / "BOOT.ISO";
  Bytes boot = test::Pattern(5000, 2);
  PutLe32(boot, 8, 16);  // the descriptor's sector, but no sound table after it
  MakeImage(iso, {{"AAA.BIN", test::Pattern(3000, 1)}, {"boot.img", boot}},
            "genisoimage -quiet -R -b boot.img -c boot.cat -no-emul-boot -o IMAGE ROOT");
  test::Explorer e;
  e.Open(iso.string());
  e.Extract();
  test::WriteFile(dir / "@BOOT.ISO/AAA.BIN", test::Pattern(9000, 4));
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(IsoInfoRead(dir / "NEW-BOOT.ISO", "/boot.img"), boot);
  EXPECT_EQ(BsdtarRead(dir / "NEW-BOOT.ISO", "/boot.img"), boot);
}

// Text that zisofs shrinks, different for each seed.
Bytes Compressible(std::size_t size, unsigned seed) {
  std::string line = "line of text " + std::to_string(seed) + " for the compressed file\n";
  Bytes data;
  while (data.size() < size) data.insert(data.end(), line.begin(), line.end());
  data.resize(size);
  return data;
}

const Bytes kZisofsMagic = {0x37, 0xE4, 0x53, 0x96, 0xC9, 0xDB, 0xD6, 0x07};
bool StartsWithMagic(const Bytes& data) {
  return data.size() >= kZisofsMagic.size() &&
         std::equal(kZisofsMagic.begin(), kZisofsMagic.end(), data.begin());
}

// xorriso compresses every file of the image that it can shrink (Rock Ridge ZF entries).
const std::map<std::string, Bytes> kCompressed = {
    {"Data/Grown.txt", Compressible(40000, 1)},
    {"Data/Kept.txt", Compressible(20000, 2)},
    {"Data/Shrunk.txt", Compressible(70000, 3)},
    {"Plain.bin", test::Pattern(5000, 4)},
};
constexpr const char* kZisofsCommand =
    "xorriso -outdev IMAGE -joliet on -map ROOT / -zisofs level=9 -set_filter_r --zisofs / -- "
    "-commit";

class ZisofsTest : public ::testing::TestWithParam<bool> {};

// Rows describe the disc (the stored, compressed length); extraction writes what a mounted disc
// shows; a rebuild writes an edited file plain without its ZF entry and keeps an unedited one
// compressed, so that readers that decompress (bsdtar, osirrox) and readers that do not (isoinfo)
// all read the edited bytes.
TEST_P(ZisofsTest, EditedFilesGoBackPlainAndUneditedOnesCompressed) {
  const bool keep = GetParam();
  test::TempDir dir;
  const fs::path iso = dir / "Z.ISO";
  MakeImage(iso, kCompressed, kZisofsCommand);
  ASSERT_TRUE(StartsWithMagic(IsoInfoRead(iso, "/Data/Kept.txt")));

  test::Explorer e;
  e.Open(iso.string());
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  const EntryTable& table = e.dlg.Table();
  ASSERT_EQ(table.RowCount(), 4);
  for (int r = 0; r < table.RowCount(); ++r) {
    const Entry row = table.Row(r);
    const std::string path = "/" + EntryPath({}, row).generic_string();
    EXPECT_EQ(row.size, IsoInfoRead(iso, path).size()) << path;  // as the disc stores it
  }
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  for (const auto& [path, data] : kCompressed)
    EXPECT_EQ(test::ReadFile(dir / "@Z.ISO" / path), data) << path;
  // Files equal to their entries are no question when extracting again.
  e.Extract();
  EXPECT_TRUE(e.window.overwriteQuestions.empty());
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;

  std::map<std::string, Bytes> expected = kCompressed;
  Bytes& grown = expected["Data/Grown.txt"];
  const Bytes more = test::Pattern(10240, 5);
  grown.insert(grown.end(), more.begin(), more.end());
  expected["Data/Shrunk.txt"] = Compressible(100, 6);
  for (const char* path : {"Data/Grown.txt", "Data/Shrunk.txt"})
    test::WriteFile(dir / "@Z.ISO" / path, expected[path]);
  e.dlg.SetKeepPositions(keep);
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;

  const fs::path rebuilt = dir / "NEW-Z.ISO";
  for (const auto& [name, data] : expected) {
    const std::string path = "/" + name;
    SCOPED_TRACE(path);
    EXPECT_EQ(BsdtarRead(rebuilt, path), data);
    EXPECT_EQ(OsirroxRead(rebuilt, path), data);
    const Bytes stored = IsoInfoRead(rebuilt, path);
    if (name == "Data/Kept.txt")
      EXPECT_EQ(stored, IsoInfoRead(iso, path));  // still compressed, as it was
    else
      EXPECT_EQ(stored, data);
  }
  EXPECT_TRUE(CExplorerDlg::VerifyRebuilt(e.dlg.Session()).Passed());
}

INSTANTIATE_TEST_SUITE_P(Modes, ZisofsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return ModeName(param.param);
                         });

// A file that only the Joliet tree holds is stored as it is, whatever file the walk listed
// before it: it extracts whole, beside the compressed files of its folder.
TEST(ZisofsHiddenFileTest, FileOnlyJolietHoldsExtractsAsStored) {
  test::TempDir dir;
  const fs::path iso = dir / "Z.ISO";
  const std::map<std::string, Bytes> files = {
      {"A/Hidden.txt", test::Pattern(900, 7)},
      {"A/Zipped.bin", Compressible(48000, 8)},
  };
  MakeImage(iso, files,
            "xorriso -outdev IMAGE -joliet on -map ROOT / -zisofs level=9 -set_filter_r "
            "--zisofs / -- -hide iso_rr /A/Hidden.txt -- -commit");
  ASSERT_TRUE(StartsWithMagic(IsoInfoRead(iso, "/A/Zipped.bin")));
  test::Explorer e;
  e.Open(iso.string());
  ASSERT_EQ(e.dlg.Table().RowCount(), 2);
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  for (const auto& [path, data] : files)
    EXPECT_EQ(test::ReadFile(dir / "@Z.ISO" / path), data) << path;
}

// A compressed file whose stored bytes are damaged is not extracted as half a file: the folder
// keeps what it held and a warning names the count.
TEST(ZisofsDamageTest, DamagedCompressedFileIsNotExtracted) {
  test::TempDir dir;
  const fs::path iso = dir / "Z.ISO";
  MakeImage(iso, {{"Kept.txt", Compressible(70000, 2)}}, kZisofsCommand);
  test::Explorer e;
  e.Open(iso.string());
  ASSERT_EQ(e.dlg.Table().RowCount(), 1);
  const Entry row = e.dlg.Table().Row(0);
  Bytes image = test::ReadFile(iso);
  // The first block's zlib stream, past the header and the three block pointers.
  for (std::size_t k = 40; k < 60; ++k) image.at(row.start + k) ^= 0x55;
  test::WriteFile(iso, image);
  e.Open(iso.string());
  e.Extract();
  ASSERT_EQ(e.window.messages.size(), 1u);
  EXPECT_NE(e.window.messages[0].text.find("1 compressed (zisofs) entries of Z.ISO hold damaged"),
            std::string::npos)
      << e.window.messages[0].text;
  EXPECT_FALSE(fs::exists(dir / "@Z.ISO/Kept.txt"));
}

// A zisofs file of `data` made as xorriso makes one: header, block pointers, one zlib stream per
// block of 2^`shift` bytes (none for a block of zeros).
Bytes ZisofsFile(const Bytes& data, unsigned shift = 15) {
  const std::size_t block = std::size_t{1} << shift;
  const std::size_t blocks = (data.size() + block - 1) / block;
  Bytes file = kZisofsMagic;
  file.resize(16 + 4 * (blocks + 1), 0);
  PutLe32(file, 8, static_cast<std::uint32_t>(data.size()));
  file[12] = 4;
  file[13] = static_cast<std::uint8_t>(shift);
  PutLe32(file, 16, static_cast<std::uint32_t>(file.size()));
  for (std::size_t k = 0; k < blocks; ++k) {
    const std::size_t n = std::min(block, data.size() - k * block);
    const auto first = data.begin() + static_cast<std::ptrdiff_t>(k * block);
    if (std::any_of(first, first + static_cast<std::ptrdiff_t>(n), [](auto b) { return b != 0; })) {
      uLongf length = compressBound(static_cast<uLong>(n));
      Bytes stream(length);
      EXPECT_EQ(compress2(stream.data(), &length, &*first, static_cast<uLong>(n), 9), Z_OK);
      file.insert(file.end(), stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
    }
    PutLe32(file, 16 + 4 * (k + 1), static_cast<std::uint32_t>(file.size()));
  }
  return file;
}

// What Unzisofs gives the sink for `file`, and how it ended.
std::pair<ZisofsResult, Bytes> Unpacked(const Bytes& file) {
  Bytes out;
  const ZisofsResult result = Unzisofs(
      [&](std::uint64_t at, unsigned char* to, std::size_t n) {
        if (at > file.size() || n > file.size() - at) return false;
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), n, to);
        return true;
      },
      file.size(),
      [&](const unsigned char* data, std::size_t n) {
        out.insert(out.end(), data, data + n);
        return out.size() <= (std::size_t{1} << 20);  // a runaway stops here
      });
  return {result, out};
}

// Sound files come out whole, blocks of zeros included; a hostile header or pointer table is
// damage found before the sink is given more than the header's size or a block's worth.
TEST(UnzisofsTest, SoundFilesDecompressAndHostileOnesStopBounded) {
  Bytes data = Compressible(100000, 1);
  std::fill(data.begin() + 40000, data.begin() + 70000, 0);  // a whole block of zeros
  data.insert(data.end(), 40000, 0);                         // and zeros at the end
  for (unsigned shift : {15u, 16u, 17u}) {
    SCOPED_TRACE(shift);
    const auto [result, out] = Unpacked(ZisofsFile(data, shift));
    EXPECT_EQ(result, ZisofsResult::kDone);
    EXPECT_EQ(out, data);
  }
  EXPECT_EQ(Unpacked(ZisofsFile({})).second, Bytes{});

  const Bytes sound = ZisofsFile(Compressible(70000, 2));
  struct Hostile {
    const char* label;
    std::function<void(Bytes&)> spoil;
  };
  const std::vector<Hostile> cases = {
      {"no magic", [](Bytes& f) { f[0] ^= 1; }},
      {"4 GiB with three pointers", [](Bytes& f) { PutLe32(f, 8, 0xFFFFFFFF); }},
      {"block size 2^31", [](Bytes& f) { f[13] = 31; }},
      {"header size 0", [](Bytes& f) { f[12] = 0; }},
      {"pointer past the end", [](Bytes& f) { PutLe32(f, 20, 0x7FFFFFFF); }},
      {"pointers backwards", [](Bytes& f) { PutLe32(f, 20, 8); }},
      {"stream damaged", [](Bytes& f) { f[40] ^= 0x55; }},
      {"block longer than its size", [](Bytes& f) { PutLe32(f, 8, 65536 + 100); }},
      {"cut short", [](Bytes& f) { f.resize(f.size() - 10); }},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes file = sound;
    c.spoil(file);
    const auto [result, out] = Unpacked(file);
    EXPECT_EQ(result, ZisofsResult::kDamaged);
    EXPECT_LE(out.size(), 70000u);
  }
}

}  // namespace
}  // namespace kavix
