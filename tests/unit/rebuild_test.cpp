#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include "core/entry_path.h"
#include "core/hex.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"
#include "support/rebuild_round_trip.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

std::uint32_t Padded(std::size_t size) {
  return static_cast<std::uint32_t>(test::SectorAligned(size));
}

class AfsRebuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    entries = {{"e0.adx", test::Pattern(3000, 1)},
               {"se/e1.adx", test::Pattern(100, 2)},
               {"e2.adx", test::Pattern(5000, 3)},
               {"e3.adx", test::Pattern(2048, 4)},
               {"e4.adx", test::Pattern(700, 5)}};
    original = test::MakeAfs(entries);
    test::WriteFile(dir / "VOICE.AFS", original);
    e.Open((dir / "VOICE.AFS").string());
    e.Extract();
    ASSERT_TRUE(e.window.messages.empty());
  }
  fs::path Extracted(const std::string& name) const { return dir / "@VOICE.AFS" / name; }

  std::vector<test::AfsEntry> entries;
  Bytes original;
  test::TempDir dir;
  test::Explorer e;
};

// The window's verify compares the rows the rebuild took, in whatever order they are shown: an
// unchecked row's file may be gone (its entry holds the archive's own bytes), a checked row's
// may not.
TEST_F(AfsRebuildTest, WindowVerifyLooksForTheFilesOfCheckedRowsOnly) {
  e.dlg.OnListColumnClick(1);
  e.dlg.OnListColumnClick(1);  // File Name, descending
  const auto names = e.ColumnTexts(kColName);
  const int e3 = static_cast<int>(std::find(names.begin(), names.end(), "e3.adx") - names.begin());
  ASSERT_EQ(e3, 2);  // shown away from its place in the archive, the fourth
  e.dlg.Table().SetChecked(e3, false);
  fs::remove(Extracted("e3.adx"));
  e.Rebuild();
  e.dlg.OnVerifyRebuilt();
  e.window.WaitForWorkers();
  EXPECT_EQ(e.window.panes[2], "NEW-VOICE.AFS Verified");
  e.dlg.Table().SetChecked(e3, true);
  e.dlg.OnVerifyRebuilt();
  e.window.WaitForWorkers();
  EXPECT_EQ(e.window.panes[2], "NEW-VOICE.AFS Differs");
  EXPECT_EQ(e.window.messages.back().text,
            "4 e3.adx: is missing\nNEW-VOICE.AFS: 4 entries match, 0 differ, 1 missing from the "
            "extraction folder");
}

TEST_F(AfsRebuildTest, RoundTripPointsEveryRecordAtTheEditedFiles) {
  const Bytes grown = test::Pattern(2100, 20), shrunk = test::Pattern(10, 30);
  test::WriteFile(Extracted("se/e1.adx"), grown);
  test::WriteFile(Extracted("e2.adx"), shrunk);
  test::WriteFile(Extracted("e4.adx"), Bytes{});
  e.dlg.Table().SetChecked(3, false);  // e3 keeps its own bytes, whatever its file holds
  test::WriteFile(Extracted("e3.adx"), test::Pattern(10, 40));
  e.Rebuild();
  EXPECT_TRUE(e.window.messages.empty());
  EXPECT_EQ(e.window.panes[2], "VOICE.AFS Rebuilt");
  EXPECT_EQ(e.window.panes[0], "idle");
  EXPECT_EQ(e.ColumnTexts(kColStatus),
            (std::vector<std::string>{"File Added", "File Added", "File Added", "Extracted",
                                      "File Added"}));

  // Where each entry lands: after the head, each padded to a sector, the unchecked one's bytes
  // carried over from the archive in its place.
  const std::vector<std::pair<int, Bytes>> appended = {
      {0, entries[0].data}, {1, grown}, {2, shrunk}, {3, entries[3].data}, {4, {}}};
  std::uint32_t at = 2048;
  std::string reindex;
  std::vector<std::uint32_t> starts(5);
  for (const auto& [k, data] : appended) {
    starts[k] = at;
    AppendLogLine(reindex, at, static_cast<std::uint32_t>(data.size()), 8 + 8 * k,
                  k == 1 ? "se\\e1.adx" : "e" + std::to_string(k) + ".adx");
    at += Padded(data.size());
  }
  EXPECT_EQ(test::ReadText(dir / "Reindex-VOICE.AFS.txt"), reindex);

  const Bytes rebuilt = test::ReadFile(dir / "NEW-VOICE.AFS");
  // The name table follows the data, copied whole, and the header points at it.
  const std::uint32_t oldNames = original[48] | original[49] << 8 | original[50] << 16;
  ASSERT_EQ(rebuilt.size(), at + (original.size() - oldNames));
  EXPECT_TRUE(std::equal(original.begin() + oldNames, original.end(), rebuilt.begin() + at));
  // Padding is zeros.
  EXPECT_TRUE(std::all_of(rebuilt.begin() + starts[2] + 10, rebuilt.begin() + starts[3],
                          [](unsigned char c) { return c == 0; }));

  test::Explorer after;
  after.Open((dir / "NEW-VOICE.AFS").string());
  ASSERT_EQ(after.dlg.Table().RowCount(), 5);
  EXPECT_EQ(after.ColumnTexts(kColName),
            (std::vector<std::string>{"e0.adx", "se\\e1.adx", "e2.adx", "e3.adx", "DUMMY_FILE"}));
  for (const auto& [k, data] : appended) {
    EXPECT_EQ(after.dlg.Table().Text(k, kColStart), HexText(starts[k])) << k;
    EXPECT_EQ(after.dlg.Table().Text(k, kColSize),
              HexText(static_cast<std::uint32_t>(data.size())));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), rebuilt.begin() + starts[k])) << k;
  }
  EXPECT_TRUE(after.window.messages.empty());
}

// The list of moved entries an earlier rebuild keeping positions wrote no longer matches: it goes.
TEST_F(AfsRebuildTest, UnchangedFilesRebuildTheSameArchive) {
  test::WriteFile(dir / "Moved-VOICE.AFS.txt", std::string_view("earlier"));
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty());
  EXPECT_FALSE(fs::exists(dir / "Moved-VOICE.AFS.txt"));
  EXPECT_EQ(test::ReadFile(dir / "NEW-VOICE.AFS"), original);
  EXPECT_EQ(e.dlg.Session().rebuiltDataEnd,
            static_cast<std::uint32_t>(original[48] | original[49] << 8 | original[50] << 16));
}

// A rebuild that cannot complete creates nothing and leaves earlier outputs as they were.
TEST_F(AfsRebuildTest, RefusedRebuildsCreateNothing) {
  test::WriteFile(dir / "Reindex-VOICE.AFS.txt", std::string_view("earlier"));
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::string message;
  } cases[] = {
      {"missing file", [&] { fs::remove(Extracted("e2.adx")); },
       "Error Opening e2.adx in @VOICE.AFS folder,make sure file exists.Extract files again if "
       "error persists"},
      {"nothing checked", [&] { e.dlg.OnUnselectAll(); }, "No files checked"},
      {"a FIFO in the folder",
       [&] {
         fs::remove(Extracted("e2.adx"));
         ASSERT_EQ(::mkfifo(Extracted("e2.adx").c_str(), 0666), 0);
       },
       "Error Opening e2.adx: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e.dlg.OnSelectAll();
    fs::remove(Extracted("e2.adx"));
    test::WriteFile(Extracted("e2.adx"), entries[2].data);
    e.window.messages.clear();
    c.arrange();
    e.Rebuild();
    EXPECT_EQ(e.window.MessageTexts(), std::vector<std::string>{c.message});
    // The rebuild's text ends with it.
    EXPECT_EQ(e.window.panes[2], "");
    EXPECT_FALSE(fs::exists(dir / "NEW-VOICE.AFS"));
    EXPECT_EQ(test::ReadText(dir / "Reindex-VOICE.AFS.txt"), "earlier");
    EXPECT_EQ(test::ReadFile(dir / "VOICE.AFS"), original);
  }
}

// Every checked row of `e`'s archive has its extracted file's bytes in "NEW-<name>", which lists
// with no message and as many rows.
void ExpectRebuiltHoldsTheCheckedFiles(const test::Explorer& e) {
  const Archive& session = e.dlg.Session();
  const fs::path folder = session.folder;
  test::Explorer after;
  after.Open((folder / session.RebuiltName()).string());
  EXPECT_EQ(after.window.MessageTexts(), std::vector<std::string>{});
  ASSERT_EQ(after.dlg.Table().RowCount(), e.dlg.Table().RowCount());
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> rebuiltRows;
  for (int r = 0; r < after.dlg.Table().RowCount(); ++r)
    rebuiltRows[after.dlg.Table().Text(r, kColName)] = {
        ParseHexText(after.dlg.Table().Text(r, kColStart)),
        ParseHexText(after.dlg.Table().Text(r, kColSize))};
  const Bytes rebuilt = test::ReadFile(folder / session.RebuiltName());
  for (int r = 0; r < e.dlg.Table().RowCount(); ++r) {
    if (!e.dlg.Table().Checked(r)) continue;
    const std::string name = e.dlg.Table().Text(r, kColName);
    const Bytes file =
        test::ReadFile(EntryPath(folder / session.ExtractionFolderName(), e.dlg.Table().Row(r)));
    const auto [start, size] = rebuiltRows[name];
    ASSERT_EQ(size, file.size()) << name;
    ASSERT_LE(start + size, rebuilt.size()) << name;
    EXPECT_TRUE(std::equal(file.begin(), file.end(), rebuilt.begin() + start)) << name;
  }
}

// The head that a rebuild copies ends at the archive's first entry data, whatever row is shown
// on top: the header is never lost and no stale entry data rides along. The shown order still
// orders the appended files.
TEST(RebuildHeadTest, EndsAtTheFirstDataWhateverRowIsOnTop) {
  const std::vector<test::AfsEntry> entries = {{"e0.adx", test::Pattern(3000, 1)},
                                               {"e1.adx", test::Pattern(100, 2)},
                                               {"e2.adx", test::Pattern(5000, 3)},
                                               {"e3.adx", test::Pattern(700, 4)}};
  const struct {
    const char* what;
    std::function<void(Bytes&)> patch;
    std::vector<int> clicks;
    int unchecked;           // a row left out, or -1
    const char* firstStart;  // where the head ends and the first appended file goes
  } cases[] = {
      {"a later entry sorted on top", [](Bytes&) {}, {kColStart, kColStart}, -1, "00000800"},
      {"an empty entry at start 0 on top",
       [](Bytes& afs) {
         test::ByteWriter w;
         w.data() = afs;
         afs = w.U32LE(32, 0).U32LE(36, 0).data();
       },
       {kColStart},
       -1,
       "00000800"},
      {"a first record past the end of the file",
       [](Bytes& afs) {
         test::ByteWriter w;
         w.data() = afs;
         afs = w.U32LE(8, 0x7FFF0000).data();
       },
       {},
       0,
       "00001800"},
  };
  for (const bool keepPositions : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (keepPositions ? ", keeping positions" : ""));
      test::TempDir dir;
      Bytes original = test::MakeAfs(entries);
      c.patch(original);
      test::WriteFile(dir / "VOICE.AFS", original);
      test::Explorer e;
      e.Open((dir / "VOICE.AFS").string());
      for (int column : c.clicks) e.dlg.OnListColumnClick(column);
      if (c.unchecked >= 0) e.dlg.Table().SetChecked(c.unchecked, false);
      e.Extract();
      e.window.messages.clear();
      e.dlg.SetKeepPositions(keepPositions);
      e.Rebuild();
      EXPECT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
      ExpectRebuiltHoldsTheCheckedFiles(e);
      const Bytes rebuilt = test::ReadFile(dir / "NEW-VOICE.AFS");
      EXPECT_LE(rebuilt.size(), original.size());
      // The header and the records' count survive; the first data begins where it did.
      EXPECT_TRUE(std::equal(original.begin(), original.begin() + 8, rebuilt.begin()));
      const std::string reindex = test::ReadText(dir / "Reindex-VOICE.AFS.txt");
      if (!keepPositions) {
        // The first entry appended is the one shown first; an unchecked one is carried over in
        // its place, with no bytes where the archive holds none of its data.
        EXPECT_EQ(reindex.substr(0, 8), c.firstStart);
        EXPECT_EQ(reindex.substr(27, reindex.find('\n') - 27), e.dlg.Table().Text(0, kColName));
      }
    }
  }
}

// A disc image lists a late file on top by default; its rebuild still carries no stale data of
// the files before it.
TEST(RebuildHeadTest, DiscImageCarriesNoStaleData) {
  test::TempDir dir;
  std::map<std::string, Bytes> files;
  for (int k = 0; k < 6; ++k) {
    files["A" + std::to_string(k) + ".BIN"] = test::Pattern(40000, static_cast<unsigned>(k));
    files["SUB/B" + std::to_string(k) + ".BIN"] = test::Pattern(40000, 10u + k);
  }
  // The file listed first has its data last.
  test::WriteFile(dir / "sort.txt", (dir / "GAME.ISO.root" / "A0.BIN").string() + " -10\n");
  ASSERT_TRUE(test::MakeIsoImage(dir / "GAME.ISO", files,
                                 "-sort " + test::Quote((dir / "sort.txt").string())));
  test::Explorer e;
  e.Open((dir / "GAME.ISO").string());
  ASSERT_EQ(e.dlg.Table().Text(0, kColName), "\\A0.BIN");
  e.Extract();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  ExpectRebuiltHoldsTheCheckedFiles(e);
  EXPECT_LE(fs::file_size(dir / "NEW-GAME.ISO"), fs::file_size(dir / "GAME.ISO"));
}

// An ISO image rebuilt with edited files: isoinfo lists the new extents and sizes.
TEST(IsoRebuildTest, RoundTripRewritesTheDirectoryRecords) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeIsoImage(dir / "GAME.ISO", {{"A.BIN", test::Pattern(3000, 1)},
                                                    {"B.BIN", test::Pattern(100, 2)},
                                                    {"SUB/C.BIN", test::Pattern(5000, 3)},
                                                    {"SUB/D.BIN", test::Pattern(700, 4)}}));
  test::Explorer e;
  e.Open((dir / "GAME.ISO").string());
  e.Extract();
  const std::map<std::string, Bytes> edited = {
      {"B.BIN", test::Pattern(2100, 7)}, {"SUB/C.BIN", test::Pattern(10, 8)}, {"SUB/D.BIN", {}}};
  for (const auto& [name, data] : edited) test::WriteFile(dir / "@GAME.ISO" / name, data);
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(e.window.panes[2], "GAME.ISO Rebuilt");

  const auto newIso = test::Quote((dir / "NEW-GAME.ISO").string());
  std::string listing;
  ASSERT_EQ(test::RunCommand("isoinfo -l -i " + newIso, &listing), 0);
  for (const auto& [name, data] : edited) {
    std::string bytes;
    test::RunCommand("isoinfo -i " + newIso + " -x " + test::Quote("/" + name + ";1"), &bytes);
    EXPECT_EQ(bytes, std::string(data.begin(), data.end())) << name;
  }
  std::string a;
  test::RunCommand("isoinfo -i " + newIso + " -x '/A.BIN;1'", &a);
  EXPECT_EQ(a.size(), 3000u);

  // The rows of the rebuilt image carry the reindex log's starts and sizes; an emptied file's
  // record points at sector 0, at no data.
  test::Explorer after;
  after.Open((dir / "NEW-GAME.ISO").string());
  std::map<std::string, std::string> rows;
  for (int r = 0; r < after.dlg.Table().RowCount(); ++r)
    rows[after.dlg.Table().Text(r, kColName)] =
        after.dlg.Table().Text(r, kColStart) + "|" + after.dlg.Table().Text(r, kColSize);
  std::istringstream reindex(test::ReadText(dir / "Reindex-GAME.ISO.txt"));
  int lines = 0;
  for (std::string line; std::getline(reindex, line); ++lines) {
    std::string name = line.substr(27);
    const bool empty = line.substr(9, 8) == "00000000";
    EXPECT_EQ(rows[name], empty ? "00000000|00000000" : line.substr(0, 17)) << name;
  }
  EXPECT_EQ(lines, 4);
}

// A CVM's directory records sit behind its head; the rebuilt CVM lists the edited files.
TEST(CvmRebuildTest, RoundTripRewritesTheDirectoryRecords) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeIsoImage(dir / "GAME.ISO", {{"A.BIN", test::Pattern(3000, 1)},
                                                    {"SUB/C.BIN", test::Pattern(5000, 3)}}));
  test::WriteFile(dir / "GAME.CVM", test::MakeCvm(test::ReadFile(dir / "GAME.ISO")));
  test::Explorer e;
  e.Open((dir / "GAME.CVM").string());
  e.Extract();
  test::WriteFile(dir / "@GAME.CVM/A.BIN", test::Pattern(2100, 7));
  e.Rebuild();
  ASSERT_TRUE(e.window.messages.empty()) << e.window.messages[0].text;
  EXPECT_EQ(e.window.panes[2], "GAME.CVM Rebuilt");

  test::Explorer after;
  after.Open((dir / "NEW-GAME.CVM").string());
  after.Extract();
  EXPECT_TRUE(after.window.messages.empty());
  EXPECT_EQ(test::ReadFile(dir / "@NEW-GAME.CVM/A.BIN"), test::Pattern(2100, 7));
  EXPECT_EQ(test::ReadFile(dir / "@NEW-GAME.CVM/SUB/C.BIN"), test::Pattern(5000, 3));
}

// Rows left unchecked keep their own bytes in both rebuilds, on AFS archives, disc images (with
// every tree, and a UDF bridge) and ZIPs; the checked ones take their files.
TEST(UncheckedRowsTest, KeepTheirDataInEveryRebuild) {
  test::TempDir dir;
  test::WriteFile(dir / "VOICE.AFS", test::MakeAfs({{"e0.adx", test::Pattern(3000, 1)},
                                                    {"se/e1.adx", test::Pattern(100, 2)},
                                                    {"e2.adx", test::Pattern(5000, 3)},
                                                    {"e3.adx", {}},
                                                    {"e4.adx", test::Pattern(700, 5)}}));
  test::ExpectUncheckedRowsKeepTheirData(dir / "VOICE.AFS");
  const std::map<std::string, Bytes> files = {{"A.BIN", test::Pattern(3000, 1)},
                                              {"D/B.BIN", test::Pattern(100, 2)},
                                              {"D/C.BIN", test::Pattern(5000, 3)},
                                              {"E.TXT", test::Pattern(2048, 4)}};
  for (const char* options : {"-J -R", "-udf"}) {
    ASSERT_TRUE(test::MakeIsoImage(dir / "GAME.ISO", files, options));
    test::ExpectUncheckedRowsKeepTheirData(dir / "GAME.ISO");
  }
  test::WriteFile(dir / "GAME.CVM", test::MakeCvm(test::ReadFile(dir / "GAME.ISO")));
  test::ExpectUncheckedRowsKeepTheirData(dir / "GAME.CVM");
  // A ZIP's entries are its local records: an edited one is another record, here the same.
  fs::create_directories(dir / "zip" / "d");
  for (const auto& [name, data] : files)
    test::WriteFile(dir / "zip" / fs::path(name).filename(), data);
  ASSERT_EQ(test::RunCommand("cd " + test::Quote((dir / "zip").string()) +
                             " && zip -q -r ../PAK.IWD A.BIN B.BIN C.BIN E.TXT d"),
            0);
  test::ExpectUncheckedRowsKeepTheirData(dir / "PAK.IWD", {}, [](const Bytes& b) { return b; });
}

}  // namespace
}  // namespace kavix
