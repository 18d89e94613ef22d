// Long operations stopped by their report: what they finished stays, nothing half-made takes a
// name, and each says what it left.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/operation_report.h"
#include "extract/extract_entries.h"
#include "readers/open_archive.h"
#include "rebuild/rebuild_archive.h"
#include "rebuild/rebuild_in_place.h"
#include "rebuild/replace_entries.h"
#include "rebuild/verify_rebuilt.h"
#include "support/fixtures.h"

namespace kavix {
namespace {

namespace fs = std::filesystem;

// Asks the operation to stop once `after` rows are done, or, with `insideRow`, as soon as the
// copy of a row's bytes reports how far it is.
struct CancellingReport : OperationReport {
  explicit CancellingReport(std::size_t rows, bool inside = false)
      : after(rows), insideRow(inside) {}
  void Message(const std::string& text, MessageIcon) override { messages.push_back(text); }
  void Notice(const std::string& text) override { notices.push_back(text); }
  void RowDone(int, EntryStatus, const std::string&, std::uint64_t) override { ++done; }
  void Working(std::uint64_t) override { working = true; }
  bool Cancelled() override { return insideRow ? working : done >= after; }

  std::size_t after;
  bool insideRow;
  std::size_t done = 0;
  bool working = false;
  std::vector<std::string> messages, notices;
};

// Every name in `folder`, sub-folders and hidden temporary files included.
std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    names.insert(item.path().lexically_relative(folder).generic_string());
  return names;
}

class CancelTest : public ::testing::Test {
 protected:
  // Five entries; `bigSecond` makes the second one large enough that its copy is asked between
  // steps.
  void Open(bool bigSecond = false) {
    data = {test::Pattern(3000, 1), test::Pattern(bigSecond ? 20u << 20 : 500, 2),
            test::Pattern(700, 3), test::Pattern(100, 4), test::Pattern(2100, 5)};
    std::vector<test::AfsEntry> entries;
    for (std::size_t i = 0; i < data.size(); ++i)
      entries.push_back({"e" + std::to_string(i) + ".bin", data[i]});
    test::WriteFile(archive(), test::MakeAfs(entries));
    Archive opening;
    SetArchiveFile(opening, archive());
    OpenedArchive opened = OpenArchive(opening, nullptr, {.indexLog = false});
    ASSERT_TRUE(opened.listed);
    session = std::move(opened.session);
    rows = opened.listing.entries.All();
  }
  fs::path archive() const { return dir / "VOICE.AFS"; }
  fs::path folder() const { return dir / "@VOICE.AFS"; }
  // Extracts every entry, then makes the fourth one longer, so that a rebuild moves it.
  void ExtractAndEdit() {
    CancellingReport none(SIZE_MAX);
    ASSERT_TRUE(ExtractEntries(session, rows, none).completed);
    test::WriteFile(folder() / "e3.bin", test::Pattern(5000, 9));
  }

  test::TempDir dir;
  Archive session;
  std::vector<Entry> rows;
  std::vector<test::Bytes> data;
};

TEST_F(CancelTest, ExtractionKeepsTheFinishedFilesAndNoPartialOne) {
  struct Case {
    const char* name;
    bool bigSecond;
    std::size_t after;
    bool insideRow;
    std::set<std::string> kept;
    const char* notice;
  };
  const Case cases[] = {
      {"between entries", false, 2, false, {"e0.bin", "e1.bin"}, "after 2 of 5 entries"},
      {"inside a large entry", true, 0, true, {"e0.bin"}, "after 1 of 5 entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder());
    Open(c.bigSecond);
    CancellingReport report(c.after, c.insideRow);
    const ExtractResult result = ExtractEntries(session, rows, report);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.completed);
    // A cancel is no failure: no message, one note that says how far it came.
    EXPECT_TRUE(report.messages.empty());
    ASSERT_EQ(report.notices.size(), 1u);
    EXPECT_NE(report.notices[0].find("Extraction cancelled " + std::string(c.notice)),
              std::string::npos)
        << report.notices[0];
    // The finished files whole; the one being written gone, its temporary file too.
    EXPECT_EQ(NamesIn(folder()), c.kept);
    for (const std::string& name : c.kept)
      EXPECT_EQ(test::ReadFile(folder() / name), data[static_cast<std::size_t>(name[1] - '0')]);
  }
}

TEST_F(CancelTest, RebuildInEitherModeLeavesNoOutputAndTheArchiveAsItWas) {
  struct Case {
    const char* name;
    bool keepPositions;
    bool bigSecond;
    std::size_t after;
    bool insideRow;
  };
  const Case cases[] = {
      {"plain, between entries", false, false, 2, false},
      {"plain, inside a large entry", false, true, 0, true},
      {"keeping positions, between entries", true, false, 1, false},
      {"keeping positions, inside a large entry", true, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    Open(c.bigSecond);
    ExtractAndEdit();
    const auto rebuild = [&](OperationReport& report) {
      return c.keepPositions ? RebuildInPlace(session, rows, report)
                             : RebuildArchive(session, rows, report);
    };
    // An earlier rebuild's outputs go with the cancelled one: they would not match the folder.
    CancellingReport first(SIZE_MAX);
    ASSERT_TRUE(rebuild(first).completed);
    ASSERT_TRUE(fs::exists(dir / "NEW-VOICE.AFS"));
    const test::Bytes before = test::ReadFile(archive());
    const std::set<std::string> extracted = NamesIn(folder());

    CancellingReport report(c.after, c.insideRow);
    const RebuildResult result = rebuild(report);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.completed);
    EXPECT_TRUE(report.messages.empty());
    EXPECT_EQ(report.notices,
              std::vector<std::string>{
                  "Rebuild cancelled: VOICE.AFS is unchanged and no NEW-VOICE.AFS is left."});
    EXPECT_EQ(test::ReadFile(archive()), before);
    EXPECT_EQ(NamesIn(folder()), extracted);
    std::set<std::string> beside;
    for (const auto& item : fs::directory_iterator(dir.path()))
      beside.insert(item.path().filename().string());
    EXPECT_EQ(beside, (std::set<std::string>{"VOICE.AFS", "@VOICE.AFS"}));
  }
}

TEST_F(CancelTest, ReplaceLeavesNoOutputAndTheArchiveAsItWas) {
  Open();
  const test::Bytes before = test::ReadFile(archive());
  test::WriteFile(dir / "longer.bin", test::Pattern(9000, 7));
  CancellingReport report(0);
  const ReplaceResult result =
      ReplaceEntries(session, rows, {{"e1.bin", dir / "longer.bin"}}, false, report);
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.completed);
  EXPECT_TRUE(report.messages.empty());
  EXPECT_EQ(report.notices, std::vector<std::string>{"Replace cancelled: VOICE.AFS is unchanged "
                                                     "and no NEW-VOICE.AFS is left."});
  EXPECT_EQ(test::ReadFile(archive()), before);
  EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"VOICE.AFS", "longer.bin"}));
}

TEST_F(CancelTest, VerifyStopsAndSaysHowFarItCame) {
  Open();
  ExtractAndEdit();
  CancellingReport none(SIZE_MAX);
  ASSERT_TRUE(RebuildArchive(session, rows, none).completed);

  CancellingReport report(2);
  const VerifyReport verified = VerifyRebuilt(session, rows, &report);
  EXPECT_TRUE(verified.cancelled);
  EXPECT_FALSE(verified.Passed());
  EXPECT_EQ(verified.compared, 2);
  EXPECT_EQ(verified.matching, 2);
  EXPECT_EQ(verified.Summary("NEW-VOICE.AFS").rfind("Verify cancelled after 2 of 5 entries. ", 0),
            0u)
      << verified.Summary("NEW-VOICE.AFS");
  // Not stopped, it compares every entry.
  CancellingReport through(SIZE_MAX);
  const VerifyReport whole = VerifyRebuilt(session, rows, &through);
  EXPECT_TRUE(whole.Passed());
  EXPECT_EQ(through.done, 5u);
}

}  // namespace
}  // namespace kavix
