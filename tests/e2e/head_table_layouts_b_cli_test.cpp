// `kavix` on Data.wad and BF archives: extract, edit, rebuild, and list the rebuilt archive, which
// detection takes by the same name rule ("NEW-Data.wad") or extension and magic ("NEW-GAME.BF").
#include <gtest/gtest.h>

#include <sstream>

#include "core/hex.h"
#include "kavix_run.h"
#include "support/fixtures.h"

namespace kavix {
namespace {

using test::Bytes;

std::uint32_t Align(std::uint64_t v) {
  return static_cast<std::uint32_t>(test::SectorAligned(static_cast<std::size_t>(v)));
}

// Data.wad: count at 4, 16-byte records from 12 (start, size, size, a word of its own).
Bytes MakeDataWad(const std::vector<Bytes>& datas) {
  const auto n = static_cast<std::uint32_t>(datas.size());
  test::ByteWriter w;
  w.U32LE(4, n);
  std::uint32_t at = Align(12 + 16 * n);
  for (std::uint32_t k = 0; k < n; ++k) {
    const auto size = static_cast<std::uint32_t>(datas[k].size());
    w.U32LE(12 + 16 * k, at).U32LE(16 + 16 * k, size).U32LE(20 + 16 * k, size);
    w.U32LE(24 + 16 * k, 0).Raw(at, datas[k]);
    at = Align(at + size);
  }
  return w.data();
}

// BF: "BIG\0", count at 8, table offset at 52, 8-byte start records, names in 84-byte fields
// from 89424, the data after them, the last entry ending the file.
Bytes MakeBf(const std::vector<Bytes>& datas) {
  const auto n = static_cast<std::uint32_t>(datas.size());
  test::ByteWriter w;
  w.Text(0, std::string("BIG\0", 4)).U32LE(8, n).U32LE(52, 56);
  std::uint32_t at = Align(89424 + 84 * n);
  for (std::uint32_t k = 0; k < n; ++k) {
    w.U32LE(56 + 8 * k, at)
        .Text(89424 + 84 * k, "f" + std::to_string(k) + ".dat")
        .Raw(at, datas[k]);
    at =
        k + 1 == n ? at + static_cast<std::uint32_t>(datas[k].size()) : Align(at + datas[k].size());
  }
  return w.data();
}

class LayoutsCliTest : public ::testing::Test {
 protected:
  int Kavix(const std::string& args, std::string* out = nullptr) {
    test::KavixResult r = test::RunKavix(dir.path(), args);
    if (out) *out = std::move(r.out);
    return r.status;
  }
  std::string Path(const std::string& name) { return test::Quote((dir / name).string()); }
  test::TempDir dir;
};

TEST_F(LayoutsCliTest, RebuiltArchivesListWithTheirNewStartsAndSizes) {
  const std::vector<Bytes> datas = {test::Pattern(3000, 1), test::Pattern(2048, 2),
                                    test::Pattern(700, 3), test::Pattern(10, 4)};
  const struct {
    const char* archive;
    Bytes bytes;
    const char* extracted;  // the first row's file
    bool paddedSizes;       // BF sizes are the distances between starts
  } cases[] = {{"Data.wad", MakeDataWad(datas), "File-001.dat", false},
               {"GAME.BF", MakeBf(datas), "f0.dat", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    const std::string name = c.archive;
    test::WriteFile(dir / name, c.bytes);
    std::string before;
    ASSERT_EQ(Kavix("list " + Path(name), &before), 0) << test::ReadText(dir / "stderr.txt");
    ASSERT_EQ(Kavix("extract " + Path(name)), 0) << test::ReadText(dir / "stderr.txt");
    // The first file grows past a sector boundary; the rest move by a sector.
    const Bytes grown = test::Pattern(4200, 9);
    test::WriteFile(dir / ("@" + name) / c.extracted, grown);
    ASSERT_EQ(Kavix("rebuild " + Path(name)), 0) << test::ReadText(dir / "stderr.txt");

    std::string listed;
    ASSERT_EQ(Kavix("list " + Path("NEW-" + name), &listed), 0)
        << test::ReadText(dir / "stderr.txt");
    std::istringstream oldRows(before), newRows(listed);
    const Bytes rebuilt = test::ReadFile(dir / ("NEW-" + name));
    std::string oldRow, newRow;
    int r = 0;
    for (; std::getline(oldRows, oldRow) && std::getline(newRows, newRow); ++r) {
      SCOPED_TRACE(newRow);
      const auto column = [](const std::string& row, int n) {
        std::size_t at = 0;
        for (int i = 0; i < n; ++i) at = row.find('\t', at) + 1;
        return row.substr(at, row.find('\t', at) - at);
      };
      const std::uint64_t oldStart = ParseHexText(column(oldRow, 2));
      const std::uint64_t start = ParseHexText(column(newRow, 2));
      const Bytes data = r == 0 ? grown : test::ReadFile(dir / ("@" + name) / column(oldRow, 1));
      EXPECT_EQ(start, r == 0 ? oldStart : oldStart + 2048);
      EXPECT_EQ(ParseHexText(column(newRow, 3)), c.paddedSizes ? Align(data.size()) : data.size());
      EXPECT_EQ(column(newRow, 4), column(oldRow, 4));
      ASSERT_LE(start + data.size(), rebuilt.size());
      EXPECT_TRUE(std::equal(data.begin(), data.end(), rebuilt.begin() + start));
    }
    EXPECT_EQ(r, 4);
    EXPECT_FALSE(std::getline(newRows, newRow));
  }
}

}  // namespace
}  // namespace kavix
