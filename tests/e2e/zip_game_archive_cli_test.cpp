// A real game's ZIP (a .pk3 of the openarena-data package, renamed .iwd): its rows are the
// members unzip lists, in its order, and an unedited rebuild is an ordinary ZIP of about the same
// size that every ZIP reader, streaming ones too, reads clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "kavix_run.h"
#include "support/fixtures.h"

namespace kavix {
namespace {

namespace fs = std::filesystem;

const fs::path kPk3 = "/usr/share/games/openarena/missionpack/mp-pak0.pk3";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The File Name column of `kavix list`, with "/" for the folder separator again.
std::vector<std::string> ListedNames(const std::string& listing) {
  std::vector<std::string> names;
  for (const std::string& line : Lines(listing)) {
    const std::size_t from = line.find('\t') + 1;
    std::string name = line.substr(from, line.find('\t', from) - from);
    std::replace(name.begin(), name.end(), '\\', '/');
    names.push_back(name);
  }
  return names;
}

TEST(ZipGameArchiveCliTest, Pk3ListsAsUnzipDoesAndRebuildsIntoAZipEveryReaderAccepts) {
  if (!fs::exists(kPk3)) GTEST_SKIP() << kPk3 << " is not installed (package openarena-data)";
  test::TempDir dir;
  fs::copy_file(kPk3, dir / "mp.iwd");
  const std::string in = test::Quote((dir / "mp.iwd").string());
  const std::string out = test::Quote((dir / "NEW-mp.iwd").string());

  std::string unzipNames;
  ASSERT_EQ(test::RunCommand("unzip -Z1 " + in, &unzipNames), 0);
  const auto list = test::RunKavix(dir.path(), "list mp.iwd");
  ASSERT_EQ(list.status, 0) << list.err;
  const auto names = ListedNames(list.out);
  EXPECT_EQ(names, Lines(unzipNames));

  const auto extract = test::RunKavix(dir.path(), "extract mp.iwd");
  ASSERT_EQ(extract.status, 0) << extract.err;
  const auto rebuild = test::RunKavix(dir.path(), "rebuild mp.iwd");
  ASSERT_EQ(rebuild.status, 0) << rebuild.err;
  EXPECT_LE(fs::file_size(dir / "NEW-mp.iwd"), fs::file_size(dir / "mp.iwd") * 102 / 100);

  std::string said;
  EXPECT_EQ(test::RunCommand("unzip -tq " + out + " 2>&1", &said), 0) << said;
  EXPECT_EQ(test::RunCommand("7z t " + out + " 2>&1", &said), 0) << said;
  EXPECT_EQ(test::RunCommand("python3 -c 'import sys, zipfile; "
                             "sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " +
                                 out + " 2>&1",
                             &said),
            0)
      << said;
  // bsdtar from the file (its central directory) and as a stream (the local records in order,
  // which would be the old ones were a copy of the old archive to come first).
  for (const std::string& command : {"bsdtar -tf " + out, "cat " + out + " | bsdtar -tf -"}) {
    SCOPED_TRACE(command);
    std::string members;
    EXPECT_EQ(test::RunCommand(command, &members), 0);
    auto sorted = Lines(members), expected = Lines(unzipNames);
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
  }
  const auto after = test::RunKavix(dir.path(), "list NEW-mp.iwd");
  ASSERT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(ListedNames(after.out), names);
}

}  // namespace
}  // namespace kavix
