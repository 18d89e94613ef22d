#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>

#include "core/hex.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"
#include "support/test_window.h"
#include "unit/table_file_fixtures.h"

namespace kavix {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// Makes a file unwritable even for root, where the file system allows it.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const fs::path& path) : path_(path) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (::geteuid() == 0)
      immutable_ =
          test::RunCommand("chattr +i " + test::Quote(path.string()) + " 2>/dev/null") == 0;
  }
  ~ReadOnlyFile() {
    if (immutable_) test::RunCommand("chattr -i " + test::Quote(path_.string()));
  }
  bool Works() const { return ::geteuid() != 0 || immutable_; }

 private:
  fs::path path_;
  bool immutable_ = false;
};

class RelinkTest : public ::testing::Test {
 protected:
  void OpenAfs() {
    test::ByteWriter w;
    w.data() = test::MakeAfs({{"a.adx", test::Pattern(100, 1)},
                              {"b.adx", test::Pattern(200, 2)},
                              {"c.adx", test::Pattern(300, 3)},
                              {"master.adx", test::Pattern(0x800, 4)}});
    w.Raw(0x10000, test::Pattern(0x800, 9));  // the data the master record will name
    original = w.data();
    test::WriteFile(dir / "VOICE.AFS", original);
    e.Open((dir / "VOICE.AFS").string());
  }
  void Select(std::initializer_list<int> rows) {
    for (int r = 0; r < e.dlg.Table().RowCount(); ++r) e.dlg.Table().SetSelected(r, false);
    for (int r : rows) e.dlg.Table().SetSelected(r, true);
  }
  // The file as it was, with `bytes` written at each of `positions`.
  Bytes Patched(std::initializer_list<std::uint32_t> positions, const Bytes& bytes) const {
    Bytes b = original;
    for (auto p : positions) std::copy(bytes.begin(), bytes.end(), b.begin() + p);
    return b;
  }

  Bytes original;
  test::TempDir dir;
  test::Explorer e;
};

TEST_F(RelinkTest, AfsRecordsTakeTheMastersStartAndSize) {
  OpenAfs();
  e.dlg.Table().SetPlace(3, 0x10000, e.dlg.Table().Row(3).size);  // the master as a row shows it
  Select({3});
  e.dlg.OnSelectMaster();
  EXPECT_TRUE(e.window.Enabled(cmd::kRelinkButton));
  EXPECT_EQ(e.window.fields.masterName, "master.adx");
  EXPECT_EQ(e.window.fields.masterStart, "00010000");
  EXPECT_EQ(e.window.fields.masterSize, "00000800");
  EXPECT_EQ(e.window.fields.masterSizeText, "3 KB");
  EXPECT_EQ(e.window.fields.masterType, "adx");

  Select({0, 2});
  e.dlg.OnRelink();
  EXPECT_TRUE(e.window.messages.empty());
  EXPECT_EQ(test::ReadFile(dir / "VOICE.AFS"),
            Patched({8, 24}, {0x00, 0x00, 0x01, 0x00, 0x00, 0x08, 0x00, 0x00}));
  EXPECT_EQ(e.window.panes[2], "File(s) relinked");
  for (int r : {0, 2}) {
    EXPECT_EQ(e.dlg.Table().Text(r, kColStart), "00010000");
    EXPECT_EQ(e.dlg.Table().Text(r, kColSize), "00000800");
    EXPECT_EQ(e.dlg.Table().Text(r, kColSizeText), "3 KB");
  }
  EXPECT_EQ(e.dlg.Table().Text(1, kColStart), "00001000");

  // Listed again and extracted, the relinked entries carry the master's data.
  e.Open((dir / "VOICE.AFS").string());
  EXPECT_EQ(e.dlg.Table().Text(2, kColStart), "00010000");
  e.Extract();
  EXPECT_EQ(test::ReadFile(dir / "@VOICE.AFS/c.adx"), test::Pattern(0x800, 9));
}

TEST_F(RelinkTest, RefusedWithoutAMasterOrAWritableArchive) {
  OpenAfs();
  Select({0});
  e.dlg.OnRelink();
  EXPECT_EQ(e.window.MessageTexts(),
            std::vector<std::string>{"No master file selected. Select a master file first."});
  EXPECT_FALSE(e.window.Enabled(cmd::kRelinkButton));

  e.dlg.OnSelectMaster();
  Select({1});
  {
    ReadOnlyFile readOnly(dir / "VOICE.AFS");
    if (!readOnly.Works()) GTEST_SKIP() << "no way to make a file read-only for root here";
    e.window.messages.clear();
    e.dlg.OnRelink();
    // The system's reason follows: permission denied, or not permitted for an immutable file.
    ASSERT_EQ(e.window.messages.size(), 1u);
    EXPECT_EQ(e.window.messages[0].text.rfind("Error Opening VOICE.AFS: ", 0), 0u);
  }
  EXPECT_EQ(test::ReadFile(dir / "VOICE.AFS"), original);
  EXPECT_EQ(e.dlg.Table().Text(1, kColStart), "00001000");
}

TEST_F(RelinkTest, SelectingAMasterWithoutAHighlightedRowChangesNothing) {
  OpenAfs();
  e.dlg.OnSelectMaster();
  EXPECT_FALSE(e.window.Enabled(cmd::kRelinkButton));
  EXPECT_EQ(e.window.fields.masterName, "");
}

// Writes past `limit` bytes into any file fail with "File too large" while it lives: a file
// system that stops taking bytes halfway through a relink.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    savedSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, savedSignal_);
  }

 private:
  rlimit saved_{};
  void (*savedSignal_)(int) = SIG_DFL;
};

// A failed write stops the relink, and the message names every row: written, partly written
// (the limit cut the third record in half) and not written. Rows keep their texts unless their
// record was written whole.
TEST_F(RelinkTest, AFailedWriteSaysWhichRecordsWereWritten) {
  OpenAfs();
  Select({3});
  e.dlg.OnSelectMaster();
  Select({0, 1, 2});
  {
    FileSizeLimit limit(28);  // the records lie at 8, 16 and 24
    e.dlg.OnRelink();
  }
  EXPECT_EQ(e.window.MessageTexts(),
            std::vector<std::string>{
                "Error writing VOICE.AFS: File too large. Relinked: rows 1 (a.adx), 2 (b.adx). "
                "Partly written, their records now broken: row 3 (c.adx). Not written: none."});
  const Bytes master = {0x00, 0x20, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00};
  Bytes expected = Patched({8, 16}, master);
  std::copy_n(master.begin(), 4, expected.begin() + 24);
  EXPECT_EQ(test::ReadFile(dir / "VOICE.AFS"), expected);
  EXPECT_EQ(e.dlg.Table().Text(1, kColStart), "00002000");
  EXPECT_EQ(e.dlg.Table().Text(2, kColStart), "00001800");

  // Past the limit nothing more is tried: the rows after the first failure are not written.
  e.window.messages.clear();
  Select({0, 2, 3});
  {
    FileSizeLimit limit(24);
    e.dlg.OnRelink();
  }
  EXPECT_EQ(e.window.MessageTexts(),
            std::vector<std::string>{
                "Error writing VOICE.AFS: File too large. Relinked: row 1 (a.adx). Not written: "
                "rows 3 (c.adx), 4 (master.adx)."});
}

// The listing remembers relink's own writes: a second relink of the same listing goes on, though
// the first moved the file's modification time.
TEST_F(RelinkTest, ASecondRelinkOfTheSameListingGoesOn) {
  OpenAfs();
  // Listed with a time of long ago, so that the first relink surely changes it.
  fs::last_write_time(dir / "VOICE.AFS",
                      fs::last_write_time(dir / "VOICE.AFS") - std::chrono::hours(24));
  e.Open((dir / "VOICE.AFS").string());
  Select({3});
  e.dlg.OnSelectMaster();
  for (int row : {0, 1}) {
    Select({row});
    e.dlg.OnRelink();
  }
  EXPECT_TRUE(e.window.messages.empty()) << e.window.messages.at(0).text;
  EXPECT_EQ(test::ReadFile(dir / "VOICE.AFS"),
            Patched({8, 16}, {0x00, 0x20, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00}));
}

// Relink writes only into the file that was listed, reached without a link, as it was when
// listed, only after a listing that read the whole table, and only records that point at data
// inside the archive; otherwise it says why and writes nothing at all.
TEST(RelinkRefusalTest, NothingIsWrittenOutsideTheListedFile) {
  const test::TableLayout& L = test::kDvdPos;
  const auto entries = test::FiveEntries();
  const Bytes archive = test::MakeAfs({{"a.adx", test::Pattern(100, 1)},
                                       {"b.adx", test::Pattern(200, 2)},
                                       {"c.adx", test::Pattern(300, 3)}});
  struct Case {
    const char* what;
    const char* archive;
    // Sets the test's folder up before the listing; the archive is listed from `dir`.
    std::function<void(const fs::path& dir, const fs::path& decoy)> before;
    // Disturbs it between the listing and the relink.
    std::function<void(const fs::path& dir, const fs::path& decoy)> after;
    std::string message;
  };
  const auto plain = [&](const fs::path& dir, const fs::path&) {
    test::WriteFile(dir / "VOICE.AFS", archive);
  };
  const auto tableFile = [&](const fs::path& dir, const fs::path&) {
    test::WriteFile(dir / L.archive, test::MakeTableArchive(entries));
    test::WriteFile(dir / L.table, L.MakeTable(entries));
  };
  const auto nothing = [](const fs::path&, const fs::path&) {};
  // Another file takes the name: the same bytes under another inode.
  const auto replace = [](const fs::path& path) {
    const Bytes bytes = test::ReadFile(path);
    test::WriteFile(path.string() + ".new", bytes);
    fs::rename(path.string() + ".new", path);
  };
  // New contents written into the same file: a byte more, or as many bytes with one changed
  // and another modification time.
  const auto rewrite = [](const fs::path& path, bool sameSize) {
    Bytes bytes = test::ReadFile(path);
    const auto time = fs::last_write_time(path);
    if (sameSize)
      bytes.back() ^= 0xFF;
    else
      bytes.push_back(0);
    test::WriteFile(path, bytes);
    if (sameSize) fs::last_write_time(path, time + std::chrono::seconds(1));
  };
  // The AFS with its second entry's record (Start at 16, Size at 20) patched.
  const auto afsWith = [&](std::uint32_t start, std::uint32_t size) {
    return [&archive, start, size](const fs::path& dir, const fs::path&) {
      test::ByteWriter w;
      w.data() = archive;
      w.U32LE(16, start).U32LE(20, size);
      test::WriteFile(dir / "VOICE.AFS", w.data());
    };
  };
  const auto changed = [](const std::string& name) {
    return name +
           " has changed since it was listed (its size or modification time differs). Open it "
           "again before relinking.";
  };
  const auto outside = [](const std::string& master, const std::string& start,
                          const std::string& size, const std::string& file) {
    return "The master " + master + " (Start " + start + ", Size " + size +
           ") does not lie wholly inside " + file +
           ". Nothing was relinked; select a master inside the file.";
  };
  const Case cases[] = {
      {"a linked archive", "VOICE.AFS",
       [&](const fs::path& dir, const fs::path& decoy) {
         test::WriteFile(decoy, archive);
         fs::create_symlink(decoy, dir / "VOICE.AFS");
       },
       nothing, "Error Opening VOICE.AFS: it is a symbolic link, which is not followed"},
      {"a linked table file", L.archive,
       [&](const fs::path& dir, const fs::path& decoy) {
         test::WriteFile(dir / L.archive, test::MakeTableArchive(entries));
         test::WriteFile(decoy, L.MakeTable(entries));
         fs::create_symlink(decoy, dir / L.table);
       },
       nothing, "Error Opening DVDIMAGE.POS: it is a symbolic link, which is not followed"},
      {"an archive replaced after listing", "VOICE.AFS", plain,
       [&](const fs::path& dir, const fs::path&) { replace(dir / "VOICE.AFS"); },
       "VOICE.AFS is no longer the file that was listed. Open it again before relinking."},
      {"a table file replaced after listing", L.archive, tableFile,
       [&](const fs::path& dir, const fs::path&) { replace(dir / L.table); },
       "DVDIMAGE.POS is no longer the file that was listed. Open it again before relinking."},
      {"an archive linked after listing", "VOICE.AFS", plain,
       [&](const fs::path& dir, const fs::path& decoy) {
         fs::rename(dir / "VOICE.AFS", decoy);
         fs::create_symlink(decoy, dir / "VOICE.AFS");
       },
       "Error Opening VOICE.AFS: it is a symbolic link, which is not followed"},
      {"a damaged listing", "VOICE.AFS",
       [&](const fs::path& dir, const fs::path&) {
         Bytes damaged = archive;
         damaged.pop_back();  // the last name record is cut short: two rows of three list
         test::WriteFile(dir / "VOICE.AFS", damaged);
       },
       nothing,
       "Relink is not possible: the listing of VOICE.AFS ended damaged, and records are written "
       "only into a table that was read whole."},
      {"an archive written in place after listing", "VOICE.AFS", plain,
       [&](const fs::path& dir, const fs::path&) { rewrite(dir / "VOICE.AFS", false); },
       changed("VOICE.AFS")},
      {"an archive written in place to the same size", "VOICE.AFS", plain,
       [&](const fs::path& dir, const fs::path&) { rewrite(dir / "VOICE.AFS", true); },
       changed("VOICE.AFS")},
      {"a table file written in place", L.archive, tableFile,
       [&](const fs::path& dir, const fs::path&) { rewrite(dir / L.table, true); },
       changed("DVDIMAGE.POS")},
      {"the archive of a table file written in place", L.archive, tableFile,
       [&](const fs::path& dir, const fs::path&) { rewrite(dir / L.archive, false); },
       changed("DVDIMAGE.DAT")},
      {"a master past the end of the archive", "VOICE.AFS", afsWith(0x7FFF0000, 200), nothing,
       outside("b.adx", "7FFF0000", "000000C8", "VOICE.AFS")},
      {"a master that runs past the end of the archive", "VOICE.AFS", afsWith(0x1000, 0x100000),
       nothing, outside("b.adx", "00001000", "00100000", "VOICE.AFS")},
      {"a master past the end of the archive of a table file", L.archive,
       [&](const fs::path& dir, const fs::path&) {
         auto far = entries;
         far[1].start = 0x7FFF0000;
         test::WriteFile(dir / L.archive, test::MakeTableArchive(entries));
         test::WriteFile(dir / L.table, L.MakeTable(far));
       },
       nothing, outside("File-002.dat", "7FFF0000", "00000064", "DVDIMAGE.DAT")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path decoy = dir / "decoy";
    c.before(dir.path(), decoy);
    test::Explorer x;
    x.window.tableAnswer = (dir / L.table).string();
    x.Open((dir / c.archive).string());
    ASSERT_GE(x.dlg.Table().RowCount(), 2);
    x.window.messages.clear();
    c.after(dir.path(), decoy);
    std::map<fs::path, Bytes> files;
    for (const auto& f : fs::directory_iterator(dir.path()))
      if (f.is_regular_file()) files[f.path()] = test::ReadFile(f.path());

    x.dlg.Table().SetSelected(1, true);
    x.dlg.OnSelectMaster();
    x.dlg.Table().SetSelected(1, false);
    x.dlg.Table().SetSelected(0, true);
    x.dlg.OnRelink();
    EXPECT_EQ(x.window.MessageTexts(), std::vector<std::string>{c.message});
    for (const auto& [path, bytes] : files) EXPECT_EQ(test::ReadFile(path), bytes) << path;
    EXPECT_NE(x.dlg.Table().Text(0, kColStart), x.dlg.Table().Text(1, kColStart));
  }
}

TEST(IsoRelinkTest, DirectoryRecordGetsBothByteOrders) {
  test::TempDir dir;
  ASSERT_TRUE(test::MakeIsoImage(
      dir / "GAME.ISO", {{"A.BIN", test::Pattern(10, 1)}, {"B.BIN", test::Pattern(20, 2)}}));
  const Bytes original = test::ReadFile(dir / "GAME.ISO");
  test::Explorer e;
  e.Open((dir / "GAME.ISO").string());
  e.dlg.Table().SetPlace(0, 0x8800, 0x1388);
  e.dlg.Table().SetSelected(0, true);
  e.dlg.OnSelectMaster();
  e.dlg.Table().SetSelected(0, false);
  e.dlg.Table().SetSelected(1, true);
  e.dlg.OnRelink();
  ASSERT_TRUE(e.window.messages.empty());
  const auto pos = ParseHexText(e.dlg.Table().Text(1, kColPos));
  Bytes expected = original;
  const Bytes record = {0x11, 0, 0, 0, 0, 0, 0, 0x11, 0x88, 0x13, 0, 0, 0, 0, 0x13, 0x88};
  std::copy(record.begin(), record.end(), expected.begin() + pos + 2);
  EXPECT_EQ(test::ReadFile(dir / "GAME.ISO"), expected);
}

}  // namespace
}  // namespace kavix
