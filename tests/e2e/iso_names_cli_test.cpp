// --iso-names on the command line: disc images keep their ISO 9660 paths through list, extract,
// rebuild and verify; without it the paths take the image's Rock Ridge names. A plain listing,
// which makes no paths, shows the very rows that --json shows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "kavix_run.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"

namespace kavix {
namespace {

// The image is made with Joliet and Rock Ridge ("-J -R"), so each entry carries both a long name
// and an ISO 9660 short name; each command is checked for which one becomes the path.
TEST(IsoNamesCliTest, IsoNamesKeepIsoPathsThroughEveryCommand) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeIsoImage(dir / "LONG.ISO",
                                 {{"Sub Folder/Long File Name With Spaces.txt", {'a'}}}, "-J -R"));
  const std::string image = test::Quote((dir / "LONG.ISO").string());
  // Lists the image as JSON and returns the first row's path; callers end their options with a
  // space so they stay apart from the quoted image.
  const auto pathListed = [&](const std::string& options) {
    const test::KavixResult listed = test::RunKavix(dir.path(), "list --json " + options + image);
    EXPECT_EQ(listed.status, 0);
    return nlohmann::json::parse(listed.out).at(0).at("path").get<std::string>();
  };
  EXPECT_EQ(pathListed(""), "Sub Folder/Long File Name With Spaces.txt");
  // With --iso-names each path part takes its 8.3 short form, so "Sub Folder" becomes SUB_FOLD.
  EXPECT_EQ(pathListed("--iso-names "), "SUB_FOLD/LONG_FIL.TXT");

  ASSERT_EQ(test::RunKavix(dir.path(), "extract --iso-names " + image).status, 0);
  EXPECT_EQ(test::ReadFile(dir / "@LONG.ISO/SUB_FOLD/LONG_FIL.TXT"), (test::Bytes{'a'}));
  // The long folder name must not appear, which shows extraction wrote only the short paths.
  EXPECT_FALSE(std::filesystem::exists(dir / "@LONG.ISO/Sub Folder"));
  // The file grows from 1 byte to 3000, more than one 2048-byte sector, and verify with
  // --iso-names must still find it under the short path.
  test::WriteFile(dir / "@LONG.ISO/SUB_FOLD/LONG_FIL.TXT", test::Pattern(3000, 1));
  ASSERT_EQ(test::RunKavix(dir.path(), "rebuild --iso-names " + image).status, 0);
  const test::KavixResult verified = test::RunKavix(dir.path(), "verify --iso-names " + image);
  EXPECT_EQ(verified.status, 0);
  const std::string& out = verified.out;
  // A single matching entry means the rebuilt image holds the edited bytes at that same path.
  EXPECT_NE(out.find("1 entries match, 0 differ, 0 missing"), std::string::npos) << out;
}

TEST(IsoNamesCliTest, PlainListingShowsTheRowsJsonShows) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeIsoImage(dir / "VIEWS.ISO",
                                 {{"Sub Folder/Long File Name.txt", {'a'}},
                                  {"Sub Folder/Deeper/b.BIN", {'b', 'c'}},
                                  {"top.dat", {}}},
                                 "-J -R"));
  const std::string command = "list " + test::Quote((dir / "VIEWS.ISO").string());
  const test::KavixResult listed = test::RunKavix(dir.path(), command);
  const test::KavixResult listedJson = test::RunKavix(dir.path(), command + " --json");
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(listedJson.status, 0);
  const std::string& plain = listed.out;
  const std::string& json = listedJson.out;
  std::vector<std::string> fromJson;
  for (const auto& row : nlohmann::json::parse(json)) {
    std::string line;
    const char* separator = "";
    // Each JSON row is joined with tabs in this key order, so these keys fix the plain listing's
    // columns and their order.
    for (const char* key : {"number", "file_name", "start_hex", "size_hex", "pos_hex", "size_text",
                            "status", "type"}) {
      line += separator + row.at(key).get<std::string>();
      separator = "\t";
    }
    fromJson.push_back(line);
  }
  std::vector<std::string> lines;
  std::istringstream in(plain);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines, fromJson);
  // Three files give three rows: neither folder gets a row of its own.
  EXPECT_EQ(lines.size(), 3u);
}

}  // namespace
}  // namespace kavix
