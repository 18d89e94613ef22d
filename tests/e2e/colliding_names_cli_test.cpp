// Entries whose names land on one path (equal names, names equal once mapped, a file where
// another entry needs a folder, a part too long for a file name) each get a file of their own:
// extraction keeps every one, and both rebuilds and verify find each again.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "kavix_run.h"
#include "support/fixtures.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

using Result = test::KavixResult;

using Named = test::AfsEntry;

class CollidingNamesTest : public ::testing::Test {
 protected:
  Result Kavix(const std::string& args) { return test::RunKavix(dir.path(), args); }
  nlohmann::json List(const std::string& archive) {
    const Result r = Kavix("list " + archive + " --json");
    EXPECT_EQ(r.status, 0) << r.err;
    return nlohmann::json::parse(r.out);
  }
  test::TempDir dir;
};

// Extract, edit one colliding entry so that it outgrows its room, rebuild, list the rebuilt
// archive and verify: every entry of the rebuilt archive holds exactly the bytes of its own file.
TEST_F(CollidingNamesTest, RoundTripKeepsEveryEntryInBothRebuilds) {
  const std::string longPart(300, 'x');
  const std::vector<Named> big = {
      {"a.bin", test::Pattern(100, 1)},
      {"a.bin", test::Pattern(200, 2)},
      {"d/e", test::Pattern(300, 3)},
      {"d\\e", test::Pattern(400, 4)},
      {"..", test::Pattern(500, 5)},
      {"__", test::Pattern(600, 6)},
      {"C:\\x", test::Pattern(700, 7)},
      {"C_/x", test::Pattern(800, 8)},
      {"", test::Pattern(900, 9)},
      {"_", test::Pattern(1000, 10)},
      {"f", test::Pattern(1100, 11)},
      {"f\\g", test::Pattern(1200, 12)},
      {"h\\i", test::Pattern(1300, 13)},
      {"h", test::Pattern(1400, 14)},
      {"L\\" + longPart + ".bin", test::Pattern(1500, 15)},
      {"L\\" + longPart + ".bin", test::Pattern(1600, 16)},
      {"A.BIN", test::Pattern(1700, 17)},
  };
  // A real DUMMY_FILE beside the empty entries AFS names so.
  const std::vector<test::AfsEntry> afs = {{"DUMMY_FILE", test::Pattern(3000, 21)},
                                           {"x.adx", {}},
                                           {"y.adx", {}},
                                           {"DUMMY_FILE", test::Pattern(50, 22)}};
  const struct {
    const char* archive;
    Bytes bytes;
    int edited;  // the row whose file grows past its room
  } cases[] = {{"ARC.BIG", test::MakeBig(big), 1}, {"VOICE.AFS", test::MakeAfs(afs), 3}};
  for (const auto& c : cases) {
    for (const char* mode : {"", " --keep-positions"}) {
      SCOPED_TRACE(std::string(c.archive) + mode);
      for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
      test::WriteFile(dir / c.archive, c.bytes);
      const nlohmann::json rows = List(c.archive);
      std::set<std::string> paths;
      for (const auto& row : rows) paths.insert(row["path"].get<std::string>());
      EXPECT_EQ(paths.size(), rows.size());

      const Result extract = Kavix(std::string("extract ") + c.archive);
      ASSERT_EQ(extract.status, 0) << extract.err;
      const fs::path folder = dir / ("@" + std::string(c.archive));
      for (const auto& row : rows) {
        const Bytes file = test::ReadFile(folder / row["path"].get<std::string>());
        const auto start = row["start"].get<std::size_t>();
        EXPECT_TRUE(file.size() == row["size"].get<std::size_t>() &&
                    std::equal(file.begin(), file.end(), c.bytes.begin() + start))
            << row["path"];
      }
      test::WriteFile(folder / rows[c.edited]["path"].get<std::string>(), test::Pattern(5000, 99));

      const Result rebuild = Kavix(std::string("rebuild ") + c.archive + mode);
      ASSERT_EQ(rebuild.status, 0) << rebuild.err;
      const Result verify = Kavix(std::string("verify ") + c.archive);
      EXPECT_EQ(verify.status, 0) << verify.out;

      const std::string rebuiltName = "NEW-" + std::string(c.archive);
      const nlohmann::json after = List(rebuiltName);
      const Bytes rebuilt = test::ReadFile(dir / rebuiltName);
      ASSERT_EQ(after.size(), rows.size());
      for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(after[k]["path"], rows[k]["path"]);
        const Bytes file = test::ReadFile(folder / rows[k]["path"].get<std::string>());
        const auto start = after[k]["start"].get<std::size_t>();
        EXPECT_TRUE(after[k]["size"].get<std::size_t>() == file.size() &&
                    start + file.size() <= rebuilt.size() &&
                    std::equal(file.begin(), file.end(), rebuilt.begin() + start))
            << rows[k]["path"];
      }
    }
  }
}

}  // namespace
}  // namespace kavix
