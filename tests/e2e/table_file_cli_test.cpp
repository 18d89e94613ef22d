// `kavix` on the layouts that keep their table in a separate table file: `--table` answers the
// table-file dialog, resolved against the current directory like ARCHIVE.
#include <gtest/gtest.h>

#include <sstream>

#include "core/hex.h"
#include "kavix_run.h"
#include "support/fixtures.h"
#include "unit/table_file_fixtures.h"

namespace kavix {
namespace {

using test::Bytes;
using test::TableLayout;
namespace fs = std::filesystem;

using Result = test::KavixResult;

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

class TableFileCliTest : public ::testing::TestWithParam<const TableLayout*> {
 protected:
  void SetUp() override {
    fs::create_directory(dir / "disc");
    fs::create_directory(dir / "exe");
  }
  // Runs kavix in the test's folder, so that relative paths resolve there.
  Result Kavix(const std::string& args) { return test::RunKavix(dir.path(), args); }
  test::TempDir dir;
};

// List, extract, edit three files (one grows past a sector, one shrinks, one empties), rebuild;
// the rebuilt archive lists with the rebuilt table file, each entry at its new data.
TEST_P(TableFileCliTest, RoundTrip) {
  const TableLayout& L = *GetParam();
  const std::string archive = std::string("disc/") + L.archive;
  const std::string table = std::string("exe/") + L.table;
  const auto entries = test::FiveEntries();
  test::WriteFile(dir / table, L.MakeTable(entries));
  test::WriteFile(dir / archive, test::MakeTableArchive(entries));

  const Result list = Kavix("list " + archive + " --table " + table);
  ASSERT_EQ(list.status, 0) << list.err;
  std::istringstream rows(list.out);
  std::vector<std::string> names;
  for (std::string line; names.size() < 5 && std::getline(rows, line);)
    names.push_back(Fields(line).at(1));
  const Result extract = Kavix("extract " + archive + " --table " + table + " --rows 1-5");
  ASSERT_EQ(extract.status, 0) << extract.err;

  const std::vector<Bytes> edited = {
      entries[0].data, test::Pattern(2100, 20), test::Pattern(10, 30), {}, entries[4].data};
  const fs::path folder = dir / "disc" / ("@" + std::string(L.archive));
  for (int k = 1; k <= 3; ++k) {
    std::string relative = names[k];
    std::replace(relative.begin(), relative.end(), '\\', '/');
    ASSERT_TRUE(fs::exists(folder / relative)) << relative;
    test::WriteFile(folder / relative, edited[k]);
  }
  const Result rebuild = Kavix("rebuild " + archive + " --table " + table + " --rows 1-5");
  ASSERT_EQ(rebuild.status, 0) << rebuild.err;

  const std::string newArchive = std::string("disc/NEW-") + L.archive;
  const Result after = Kavix("list " + newArchive + " --table exe/NEW-" + L.table);
  ASSERT_EQ(after.status, 0) << after.err;
  const Bytes rebuilt = test::ReadFile(dir / newArchive);
  std::istringstream lines(after.out);
  std::uint32_t at = 2048;
  for (std::size_t k = 0; k < 5; ++k) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const auto f = Fields(line);
    EXPECT_EQ(f.at(1), names[k]);
    EXPECT_EQ(f.at(2), HexText(at)) << k;
    EXPECT_EQ(f.at(3), HexText(static_cast<std::uint32_t>(edited[k].size()))) << k;
    ASSERT_LE(at + edited[k].size(), rebuilt.size());
    EXPECT_TRUE(std::equal(edited[k].begin(), edited[k].end(), rebuilt.begin() + at)) << k;
    at += static_cast<std::uint32_t>((edited[k].size() + 2047) / 2048 * 2048);
  }
  EXPECT_EQ(rebuilt.size(), at);
  // Outputs named after the table file lie beside it; those named after the archive beside it.
  EXPECT_TRUE(fs::exists(dir / ("exe/NEW-" + std::string(L.table) + ".log")));
  EXPECT_TRUE(fs::exists(dir / ("disc/Reindex-" + std::string(L.archive) + ".txt")));
  EXPECT_FALSE(fs::exists(dir / ("NEW-" + std::string(L.table))));
}

// Without --table the command names the table file the layout needs, and does nothing else.
TEST_P(TableFileCliTest, WithoutTableSaysWhichTableFileItNeeds) {
  const TableLayout& L = *GetParam();
  const std::string archive = std::string("disc/") + L.archive;
  test::WriteFile(dir / archive, Bytes(4096));
  const std::string needs = L.count == 1669 ? "*.toc" : L.table;
  for (const char* command : {"list ", "rebuild "}) {
    const Result r = Kavix(command + archive);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(L.archive) + " keeps its table in a table file (" + needs +
                         "): name it with --table FILE\n");
  }
  EXPECT_FALSE(fs::exists(dir / ("disc/NEW-" + std::string(L.archive))));
}

std::string LayoutName(const ::testing::TestParamInfo<const TableLayout*>& p) {
  return p.param->count == 1073    ? "CddataPck"
         : p.param->count == 10017 ? "DvdImageDat"
                                   : "Part1Pak";
}

INSTANTIATE_TEST_SUITE_P(Layouts, TableFileCliTest,
                         ::testing::Values(&test::kSlps, &test::kDvdPos, &test::kToc), LayoutName);

}  // namespace
}  // namespace kavix
