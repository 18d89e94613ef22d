// `kavix` end to end on layouts whose table lies in the head: a file edited in the extraction
// folder, a rebuild, and the rebuilt archive listed and extracted by the same reader.
#include <gtest/gtest.h>

#include <sstream>

#include "kavix_run.h"
#include "support/fixtures.h"

namespace kavix {
namespace {

using test::Bytes;

struct Case {
  const char* archive;
  Bytes bytes;
  std::vector<std::string> rebuiltRows;  // `kavix list NEW-<archive>` after a.bin grew
};

const char* const kNames[] = {"a.bin", "b.bin", "c.bin"};

// a.bin (100 bytes), b.bin (3000) and c.bin (50), each from a sector boundary.
void PutData(test::ByteWriter& w, std::size_t a, std::size_t b, std::size_t c) {
  w.Raw(a, test::Pattern(100, 1)).Raw(b, test::Pattern(3000, 2)).Raw(c, test::Pattern(50, 3));
  w.data().resize(c + 2048);
}

// Records of a big-endian start and size and a NUL-ended name from 16; the length at 4.
Bytes Big() {
  test::ByteWriter w;
  PutData(w, 0x800, 0x1000, 0x2000);
  w.Text(0, "BIGF").U32LE(4, 0x2800).U32BE(8, 3);
  const std::uint32_t starts[] = {0x800, 0x1000, 0x2000}, sizes[] = {100, 3000, 50};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t pos = 16 + 14 * k;
    w.U32BE(pos, starts[k]).U32BE(pos + 4, sizes[k]).Text(pos + 8, kNames[k]);
    w.U8(pos + 13, 0);
  }
  return w.data();
}

// 48-byte records from 2048: a 40-byte name, the start in sectors, the size.
Bytes DataPak() {
  test::ByteWriter w;
  PutData(w, 0x1000, 0x1800, 0x2800);
  w.U32LE(0, 3);
  const std::uint32_t sectors[] = {2, 3, 5}, sizes[] = {100, 3000, 50};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t record = 2048 + 48 * k;
    w.Text(record, kNames[k]);
    w.U32LE(record + 40, sectors[k]).U32LE(record + 44, sizes[k]);
  }
  return w.data();
}

class HeadTableCliTest : public ::testing::Test {
 protected:
  int Kavix(const std::string& args, std::string* out = nullptr) {
    test::KavixResult r = test::RunKavix(dir.path(), args);
    if (out) *out = std::move(r.out);
    return r.status;
  }
  std::string Path(const std::string& name) { return test::Quote((dir / name).string()); }
  test::TempDir dir;
};

TEST_F(HeadTableCliTest, RebuiltArchiveListsTheMovedEntries) {
  const Case cases[] = {
      {"ARC.BIG",
       Big(),
       {"01\ta.bin\t00000800\t00000834\t00000010\t3 KB\t\tbin",
        "02\tb.bin\t00001800\t00000BB8\t0000001E\t3 KB\t\tbin",
        "03\tc.bin\t00002800\t00000032\t0000002C\t1 KB\t\tbin"}},
      {"DATA.PAK",
       DataPak(),
       {"01\ta.bin\t00001000\t00000834\t00000828\t3 KB\t\tbin",
        "02\tb.bin\t00002000\t00000BB8\t00000858\t3 KB\t\tbin",
        "03\tc.bin\t00003000\t00000032\t00000888\t1 KB\t\tbin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    const std::string name = c.archive;
    test::WriteFile(dir / name, c.bytes);
    ASSERT_EQ(Kavix("extract " + Path(name)), 0);
    test::WriteFile(dir / ("@" + name) / "a.bin", test::Pattern(2100, 4));
    ASSERT_EQ(Kavix("rebuild " + Path(name)), 0);

    std::string out;
    ASSERT_EQ(Kavix("list " + Path("NEW-" + name), &out), 0);
    std::vector<std::string> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    EXPECT_EQ(rows, c.rebuiltRows);

    ASSERT_EQ(Kavix("extract " + Path("NEW-" + name)), 0);
    const auto folder = dir / ("@NEW-" + name);
    EXPECT_EQ(test::ReadFile(folder / "a.bin"), test::Pattern(2100, 4));
    EXPECT_EQ(test::ReadFile(folder / "b.bin"), test::Pattern(3000, 2));
    EXPECT_EQ(test::ReadFile(folder / "c.bin"), test::Pattern(50, 3));
  }
  // The BIG header holds the rebuilt archive's length.
  const Bytes big = test::ReadFile(dir / "NEW-ARC.BIG");
  EXPECT_EQ(Bytes(big.begin() + 4, big.begin() + 8), (Bytes{0x00, 0x30, 0x00, 0x00}));
  EXPECT_EQ(big.size(), 0x3000u);
}

}  // namespace
}  // namespace kavix
