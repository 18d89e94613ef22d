// --iso-names on the command line: disc images keep their ISO 9660 paths through list, extract,
// rebuild and verify; without it the paths take the image's Rock Ridge names. A plain listing,
// which makes no paths, shows the very rows that --json shows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/iso_fixtures.h"

namespace kavix {
namespace {

TEST(IsoNamesCliTest, IsoNamesKeepIsoPathsThroughEveryCommand) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeIsoImage(dir / "LONG.ISO",
                                 {{"Sub Folder/Long File Name With Spaces.txt", {'a'}}}, "-J -R"));
  const std::string kavix = std::string(KAVIX_BINARY) + " ";
  const std::string image = test::Quote((dir / "LONG.ISO").string());
  const auto pathListed = [&](const std::string& options) {
    std::string out;
    EXPECT_EQ(test::RunCommand(kavix + "list --json " + options + image, &out), 0);
    return nlohmann::json::parse(out).at(0).at("path").get<std::string>();
  };
  EXPECT_EQ(pathListed(""), "Sub Folder/Long File Name With Spaces.txt");
  EXPECT_EQ(pathListed("--iso-names "), "SUB_FOLD/LONG_FIL.TXT");

  ASSERT_EQ(test::RunCommand(kavix + "extract --iso-names " + image), 0);
  EXPECT_EQ(test::ReadFile(dir / "@LONG.ISO/SUB_FOLD/LONG_FIL.TXT"), (test::Bytes{'a'}));
  EXPECT_FALSE(std::filesystem::exists(dir / "@LONG.ISO/Sub Folder"));
  test::WriteFile(dir / "@LONG.ISO/SUB_FOLD/LONG_FIL.TXT", test::Pattern(3000, 1));
  ASSERT_EQ(test::RunCommand(kavix + "rebuild --iso-names " + image), 0);
  std::string out;
  EXPECT_EQ(test::RunCommand(kavix + "verify --iso-names " + image, &out), 0);
  EXPECT_NE(out.find("1 entries match, 0 differ, 0 missing"), std::string::npos) << out;
}

TEST(IsoNamesCliTest, PlainListingShowsTheRowsJsonShows) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeIsoImage(dir / "VIEWS.ISO",
                                 {{"Sub Folder/Long File Name.txt", {'a'}},
                                  {"Sub Folder/Deeper/b.BIN", {'b', 'c'}},
                                  {"top.dat", {}}},
                                 "-J -R"));
  const std::string command =
      std::string(KAVIX_BINARY) + " list " + test::Quote((dir / "VIEWS.ISO").string());
  std::string plain;
  std::string json;
  ASSERT_EQ(test::RunCommand(command, &plain), 0);
  ASSERT_EQ(test::RunCommand(command + " --json", &json), 0);
  std::vector<std::string> fromJson;
  for (const auto& row : nlohmann::json::parse(json)) {
    std::string line;
    const char* separator = "";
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
  EXPECT_EQ(lines.size(), 3u);
}

}  // namespace
}  // namespace kavix
