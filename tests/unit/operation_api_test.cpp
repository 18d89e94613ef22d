// The operations run with no window at all: a report that records what they say stands for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/binary_reader.h"
#include "core/operation_report.h"
#include "extract/extract_entries.h"
#include "readers/layout_registry.h"
#include "readers/list_archive.h"
#include "readers/open_archive.h"
#include "rebuild/rebuild_archive.h"
#include "rebuild/rebuild_in_place.h"
#include "rebuild/verify_rebuilt.h"
#include "support/fixtures.h"

namespace kavix {
namespace {

namespace fs = std::filesystem;

// Stands in for the window: keeps every Message text in order, the last text given to each pane,
// the verb and entry count from Begin, each row's index and status from RowDone, and how End was
// reported.
struct RecordingReport : OperationReport {
  void Message(const std::string& text, MessageIcon) override { messages.push_back(text); }
  // Indexes panes by the pane number as given, so it holds only panes 0 to 3.
  void Pane(int pane, const std::string& text) override { panes[pane] = text; }
  void Begin(const char* verb, std::uint64_t entries, std::uint64_t) override {
    begun = verb;
    total = entries;
  }
  void RowDone(int row, EntryStatus status, const std::string&, std::uint64_t) override {
    done.emplace_back(row, status);
  }
  // Stays empty when End is never called, so a test can tell an unended operation from a stopped
  // one.
  void End(bool completed) override { ended = completed ? "completed" : "stopped"; }

  std::vector<std::string> messages;
  std::string panes[4];
  std::string begun, ended;
  std::uint64_t total = 0;
  std::vector<std::pair<int, EntryStatus>> done;
};

class OperationApiTest : public ::testing::Test {
 protected:
  // The session and rows a front end has once it listed VOICE.AFS.
  void Open(const std::vector<test::AfsEntry>& entries) {
    test::WriteFile(dir / "VOICE.AFS", test::MakeAfs(entries));
    Archive opening;
    SetArchiveFile(opening, dir / "VOICE.AFS");
    OpenedArchive opened = OpenArchive(opening, nullptr, {.indexLog = false});
    // ASSERT failures here return only from Open, not from the test, so tests should not run on
    // with an empty session.
    ASSERT_TRUE(opened.listed);
    ASSERT_EQ(opened.message, "");
    // The session is moved out of the opened result; rows is a separate copy of the listing, which
    // each operation takes alongside it.
    session = std::move(opened.session);
    ASSERT_NE(session.layout, nullptr);
    rows = opened.listing.entries.All();
  }
  test::TempDir dir;
  Archive session;
  std::vector<Entry> rows;
};

TEST_F(OperationApiTest, ExtractsAndRebuildsWithoutAWindow) {
  Open({{"a.bin", test::Pattern(3000, 1)}, {"b.bin", test::Pattern(100, 2)}});
  ASSERT_EQ(rows.size(), 2u);

  RecordingReport extract;
  const ExtractResult extracted = ExtractEntries(session, rows, extract);
  EXPECT_TRUE(extracted.completed);
  EXPECT_EQ(extracted.filesWritten, 2u);
  EXPECT_TRUE(extract.messages.empty());
  // The verb given to Begin also becomes the pane 2 status text, checked below as "Kavix
  // Extracted".
  EXPECT_EQ(extract.begun, "Extracted");
  EXPECT_EQ(extract.ended, "completed");
  EXPECT_EQ(extract.done, (std::vector<std::pair<int, EntryStatus>>{{0, EntryStatus::kExtracted},
                                                                    {1, EntryStatus::kExtracted}}));
  EXPECT_EQ(extract.panes[2], "Kavix Extracted");
  // Extracted files go under a folder named "@" plus the archive name, next to the archive.
  EXPECT_EQ(test::ReadFile(dir / "@VOICE.AFS" / "b.bin"), test::Pattern(100, 2));

  // The second entry outgrows its room: a plain rebuild appends both, one keeping positions
  // moves only that one.
  test::WriteFile(dir / "@VOICE.AFS" / "b.bin", test::Pattern(5000, 3));
  RecordingReport rebuild;
  const RebuildResult rebuilt = RebuildArchive(session, rows, rebuild);
  EXPECT_TRUE(rebuilt.completed);
  // Only a completed rebuild sets dataEnd; the refused one below leaves it empty.
  EXPECT_TRUE(rebuilt.dataEnd.has_value());
  EXPECT_TRUE(rebuild.messages.empty());
  EXPECT_EQ(rebuild.done, (std::vector<std::pair<int, EntryStatus>>{{0, EntryStatus::kFileAdded},
                                                                    {1, EntryStatus::kFileAdded}}));
  EXPECT_TRUE(VerifyRebuilt(session).Passed());

  RecordingReport inPlace;
  // Works from the same rows after the plain rebuild: a.bin still fits its original room and is
  // written there, while b.bin, now 5000 bytes against 100, must move.
  const RebuildResult kept = RebuildInPlace(session, rows, inPlace);
  EXPECT_TRUE(kept.completed);
  EXPECT_TRUE(inPlace.messages.empty());
  ASSERT_EQ(kept.moved.size(), 1u);
  EXPECT_EQ(kept.moved[0].name, "b.bin");
  EXPECT_EQ(inPlace.done, (std::vector<std::pair<int, EntryStatus>>{{0, EntryStatus::kFileWritten},
                                                                    {1, EntryStatus::kFileMoved}}));
  EXPECT_TRUE(VerifyRebuilt(session).Passed());
}

// An archive is opened once: every operation reads the file that was detected and listed, even
// after another file has taken its name.
TEST_F(OperationApiTest, OperationsReadTheFileThatWasOpened) {
  Open({{"a.bin", test::Pattern(3000, 1)}, {"b.bin", test::Pattern(100, 2)}});
  // The session still refers to the file it listed, now called listed.bin; the new VOICE.AFS holds
  // different a.bin bytes (pattern 7) and an empty b.bin.
  fs::rename(dir / "VOICE.AFS", dir / "listed.bin");
  test::WriteFile(dir / "VOICE.AFS",
                  test::MakeAfs({{"a.bin", test::Pattern(3000, 7)}, {"b.bin", {}}}));

  RecordingReport extract;
  ASSERT_TRUE(ExtractEntries(session, rows, extract).completed);
  EXPECT_EQ(test::ReadFile(dir / "@VOICE.AFS" / "a.bin"), test::Pattern(3000, 1));
  EXPECT_EQ(test::ReadFile(dir / "@VOICE.AFS" / "b.bin"), test::Pattern(100, 2));

  // The unchecked row's data is carried over from the listed file too.
  test::WriteFile(dir / "@VOICE.AFS" / "b.bin", test::Pattern(200, 3));
  // Row 0 unchecked: its 3000 bytes must come from the archive, not from its extracted file.
  rows[0].checked = false;
  RecordingReport rebuild;
  ASSERT_TRUE(RebuildArchive(session, rows, rebuild).completed);
  const test::Bytes rebuilt = test::ReadFile(dir / "NEW-VOICE.AFS");
  const auto holds = [&rebuilt](const test::Bytes& data) {
    return std::search(rebuilt.begin(), rebuilt.end(), data.begin(), data.end()) != rebuilt.end();
  };
  // Pattern 1 present and pattern 7 absent shows the data was read from listed.bin, not from the
  // new VOICE.AFS.
  EXPECT_TRUE(holds(test::Pattern(3000, 1)));
  EXPECT_FALSE(holds(test::Pattern(3000, 7)));
  // Passing rows makes the check skip the unchecked row's extracted file.
  EXPECT_TRUE(VerifyRebuilt(session, rows).Passed());
}

TEST_F(OperationApiTest, ARefusedOperationSaysWhyAndEndsIncomplete) {
  Open({{"a.bin", test::Pattern(10, 1)}});
  // With no row checked, both operations refuse before writing anything.
  for (Entry& row : rows) row.checked = false;
  RecordingReport extract, rebuild;
  EXPECT_FALSE(ExtractEntries(session, rows, extract).completed);
  EXPECT_EQ(extract.messages, std::vector<std::string>{"No files checked"});
  const RebuildResult rebuilt = RebuildArchive(session, rows, rebuild);
  EXPECT_FALSE(rebuilt.completed);
  EXPECT_FALSE(rebuilt.dataEnd.has_value());
  EXPECT_EQ(rebuild.messages, std::vector<std::string>{"No files checked"});
  // A refused rebuild creates no output file.
  EXPECT_FALSE(fs::exists(dir / "NEW-VOICE.AFS"));
}

}  // namespace
}  // namespace kavix
