// Disc images written in two sessions: the newest session is listed, and a rebuild in either mode
// leaves an image that readers sharing no code with ours (and xorriso, appending to it) read with
// the edited files.
#include <gtest/gtest.h>

#include <map>

#include "core/entry_path.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

using test::Text;

// The first session holds README.TXT and DATA.BIN; the second changes README.TXT and adds
// NEW.BIN. Both carry Rock Ridge and Joliet trees.
const Bytes kFirstReadme = Text("first session's readme\n");
const Bytes kReadme = Text("the second session changed this readme\n");
const Bytes kData = test::Pattern(5000, 1);
const Bytes kNew = test::Pattern(3000, 2);

// xorriso appends to an image file as to a medium that can be overwritten: sector 16 becomes a
// copy of the newest session's descriptors. mkisofs's -C and -M make a session that lies after
// the first, whose descriptors stay at sector 16, as on a disc of several sessions dumped whole.
enum class Tool { kXorriso, kMkisofs };

void RunTool(const std::string& command) {
  std::string out;
  ASSERT_EQ(test::RunCommand(command + " 2>&1", &out), 0) << command << "\n" << out;
}

void MakeTwoSessions(const fs::path& image, Tool tool) {
  const fs::path first = image.parent_path() / "first", second = image.parent_path() / "second";
  fs::create_directories(first);
  fs::create_directories(second);
  test::WriteFile(first / "README.TXT", kFirstReadme);
  test::WriteFile(first / "DATA.BIN", kData);
  test::WriteFile(second / "README.TXT", kReadme);
  test::WriteFile(second / "NEW.BIN", kNew);
  const std::string iso = test::Quote(image.string());
  const std::string one = test::Quote(first.string()), two = test::Quote(second.string());
  if (tool == Tool::kXorriso) {
    RunTool("xorriso -outdev " + iso + " -blank as_needed -joliet on -map " + one + " / -commit");
    RunTool("xorriso -dev " + iso + " -joliet on -map " + two + "/README.TXT /README.TXT -map " +
            two + "/NEW.BIN /NEW.BIN -commit");
  } else {
    RunTool("genisoimage -quiet -R -J -o " + iso + " " + one);
    const std::uintmax_t next = (fs::file_size(image) / 2048 + 15) / 16 * 16;
    const fs::path session = image.parent_path() / "session.bin";
    // The second session's tree takes in the first's files by -M.
    RunTool("genisoimage -quiet -R -J -C 0," + std::to_string(next) + " -M " + iso + " -o " +
            test::Quote(session.string()) + " " + two);
    RunTool("dd if=" + test::Quote(session.string()) + " of=" + iso +
            " bs=2048 conv=notrunc status=none seek=" + std::to_string(next));
  }
  fs::remove_all(first);
  fs::remove_all(second);
}

struct SessionCase {
  Tool tool;
  bool keep;
};

void PrintTo(const SessionCase& c, std::ostream* os) {
  *os << (c.tool == Tool::kXorriso ? "xorriso" : "mkisofs")
      << (c.keep ? ", keeping positions" : "");
}

std::string CaseName(const ::testing::TestParamInfo<SessionCase>& param) {
  return std::string(param.param.tool == Tool::kXorriso ? "Xorriso" : "Mkisofs") +
         (param.param.keep ? "KeepPositions" : "Append");
}

class IsoSessionsTest : public ::testing::TestWithParam<SessionCase> {};

// The rows are the newest session's files; after README.TXT grew and NEW.BIN changed, isoinfo
// (Rock Ridge), 7-Zip, bsdtar, osirrox and pycdlib (Joliet) all read the edited bytes, verify
// passes, and xorriso finds an unbroken chain of sessions: a session it appends to the rebuilt
// image lands after the rebuilt data, which stays readable.
TEST_P(IsoSessionsTest, RebuiltImageReadsAsTheEditedNewestSession) {
  const SessionCase c = GetParam();
  test::TempDir dir;
  const fs::path iso = dir / "MS.ISO";
  MakeTwoSessions(iso, c.tool);

  test::Explorer e;
  e.Open(iso.string());
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  std::map<std::string, std::uint64_t> sizes;
  for (int r = 0; r < e.dlg.Table().RowCount(); ++r) {
    const Entry row = e.dlg.Table().Row(r);
    sizes[EntryPath({}, row).generic_string()] = row.size;
  }
  EXPECT_EQ(sizes, (std::map<std::string, std::uint64_t>{{"DATA.BIN", kData.size()},
                                                         {"NEW.BIN", kNew.size()},
                                                         {"README.TXT", kReadme.size()}}));
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  ASSERT_EQ(test::ReadFile(dir / "@MS.ISO/README.TXT"), kReadme);

  std::map<std::string, Bytes> expected = {
      {"README.TXT", kReadme}, {"NEW.BIN", test::Pattern(7000, 3)}, {"DATA.BIN", kData}};
  const Bytes more = test::Pattern(10240, 4);
  expected["README.TXT"].insert(expected["README.TXT"].end(), more.begin(), more.end());
  for (const char* name : {"README.TXT", "NEW.BIN"})
    test::WriteFile(dir / "@MS.ISO" / name, expected[name]);
  e.dlg.SetKeepPositions(c.keep);
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_TRUE(CExplorerDlg::VerifyRebuilt(e.dlg.Session()).Passed());

  const fs::path rebuilt = dir / "NEW-MS.ISO";
  for (const char* reader : {"isoinfo -R", "7z", "bsdtar", "osirrox", "pycdlib -J"})
    for (const auto& [name, data] : expected)
      EXPECT_EQ(test::ReadWith(reader, rebuilt, "/" + name), data) << reader << " /" << name;

  std::string toc;
  test::RunCommand("xorriso -indev " + test::Quote(rebuilt.string()) + " -toc 2>&1", &toc);
  EXPECT_EQ(toc.find("broken"), std::string::npos) << toc;
  const fs::path later = dir / "LATER.TXT";
  test::WriteFile(later, Text("a third session\n"));
  RunTool("xorriso -dev " + test::Quote(rebuilt.string()) + " -map " + test::Quote(later.string()) +
          " /LATER.TXT -commit");
  EXPECT_EQ(test::ReadWith("7z", rebuilt, "/LATER.TXT"), Text("a third session\n"));
  for (const auto& [name, data] : expected)
    EXPECT_EQ(test::ReadWith("7z", rebuilt, "/" + name), data) << "after a third session /" << name;
}

INSTANTIATE_TEST_SUITE_P(Sessions, IsoSessionsTest,
                         ::testing::Values(SessionCase{Tool::kXorriso, false},
                                           SessionCase{Tool::kXorriso, true},
                                           SessionCase{Tool::kMkisofs, false},
                                           SessionCase{Tool::kMkisofs, true}),
                         CaseName);

// A session that only removes a file writes its directories after every file's data: a rebuild
// that moves the files is refused before writing and names what works instead, which then does.
TEST(IsoSessionsTest, SessionOfDirectoriesOnlyNeedsKeepingPositions) {
  test::TempDir dir;
  const fs::path iso = dir / "MS.ISO";
  MakeTwoSessions(iso, Tool::kXorriso);
  RunTool("xorriso -dev " + test::Quote(iso.string()) + " -rm /DATA.BIN -- -commit");
  test::Explorer e;
  e.Open(iso.string());
  e.Extract();
  ASSERT_EQ(e.dlg.Table().RowCount(), 2);
  const Bytes edited = Text("edited\n");
  test::WriteFile(dir / "@MS.ISO/README.TXT", edited);
  e.Rebuild();
  ASSERT_EQ(e.window.messages.size(), 1u);
  EXPECT_NE(e.window.messages[0].text.find("rebuild keeping positions; nothing was written"),
            std::string::npos)
      << e.window.messages[0].text;
  EXPECT_FALSE(fs::exists(dir / "NEW-MS.ISO"));
  e.window.messages.clear();
  e.dlg.SetKeepPositions(true);
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  for (const char* reader : {"isoinfo -R", "bsdtar"})
    EXPECT_EQ(test::ReadWith(reader, dir / "NEW-MS.ISO", "/README.TXT"), edited) << reader;
}

}  // namespace
}  // namespace kavix
