// The command line under arguments and tables far larger than the archive needs, and on a folder
// where nothing can be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "kavix_run.h"
#include "support/fixtures.h"

namespace kavix {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// The address sanitizer reserves more address space than any limit here leaves.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

using Result = test::KavixResult;

class BoundedInputCliTest : public ::testing::Test {
 protected:
  // Runs kavix in the test's folder; `limitKiB` caps its address space as `ulimit -v` does.
  Result Kavix(const std::string& args, long limitKiB = 0) {
    return test::RunKavix(
        dir.path(), args,
        limitKiB > 0 && !kSanitized ? "ulimit -v " + std::to_string(limitKiB) + "; " : "");
  }
  static std::size_t LineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  test::TempDir dir;
};

// A list of ranges costs what its text costs: ranges far past the table are refused as rows the
// table does not have, without first spelling out every row they name.
TEST_F(BoundedInputCliTest, RowRangesAreCheckedWithoutExpandingThem) {
  test::WriteFile(dir / "A.AFS", test::MakeAfs({{"a.bin", test::Pattern(10, 1)},
                                                {"b.bin", test::Pattern(20, 2)},
                                                {"c.bin", test::Pattern(30, 3)}}));
  std::string huge;
  for (int k = 0; k < 50; ++k) huge += (k ? "," : "") + std::string("1-10000000");
  for (const std::string& rows : {huge, std::string("1-999999999"), std::string("2,3-4")}) {
    SCOPED_TRACE(rows.substr(0, 30));
    const Result r = Kavix("extract A.AFS --rows " + rows, 300 * 1024);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kavix: --rows names a row the table does not have\n");
    EXPECT_FALSE(fs::exists(dir / "@A.AFS"));
  }
  // Overlapping and repeated ranges mark each row once; rows outside them stay unchecked.
  const Result r = Kavix("extract A.AFS --rows 3,1-1,3-3,1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "@A.AFS" / "a.bin"));
  EXPECT_FALSE(fs::exists(dir / "@A.AFS" / "b.bin"));
  EXPECT_TRUE(fs::exists(dir / "@A.AFS" / "c.bin"));
  EXPECT_EQ(Kavix("extract A.AFS --rows 2-3,1-2 --stdout").status, 2);
  const Bytes b = test::Pattern(20, 2);
  EXPECT_EQ(Kavix("extract A.AFS --rows 2-2 --stdout").out, std::string(b.begin(), b.end()));
}

// A table that claims more rows than the memory at hand can hold ends the command with a message
// and exit status 1, never an abort.
TEST_F(BoundedInputCliTest, RunningOutOfMemoryIsAMessageNotAnAbort) {
  if (kSanitized) GTEST_SKIP() << "no address-space limit under the address sanitizer";
  // FAC: the count at 8 says 0xFFFFFFFF; 8-byte (start, size) records of full 32-bit words fill
  // 128 MiB from 16: about 16 million rows, more than the 150 MB allowed can hold.
  test::ByteWriter fac;
  fac.data().assign(std::size_t{128} << 20, 0xFF);
  fac.U32LE(0, 0).U32LE(4, 0).U32LE(12, 0);
  test::WriteFile(dir / "BIG.FAC", fac.data());
  const Result r = Kavix("list BIG.FAC", 150 * 1024);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Out of memory: BIG.FAC lists more entries than fit in memory.\n");
  EXPECT_EQ(r.out, "");
}

// Makes the IndexLog at `logName` impossible to write, as a read-only folder does: the folder is
// made read-only; where that does not stop writes (as root), a folder stands at the log's name.
// Undone when it goes.
class UnwritableLog {
 public:
  UnwritableLog(const fs::path& folder, const std::string& logName) : folder_(folder) {
    ::chmod(folder.c_str(), 0555);
    const fs::path probe = folder / "probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      ::close(fd);
      fs::remove(probe);
      ::chmod(folder.c_str(), 0755);
      fs::create_directory(folder / logName);
    }
  }
  ~UnwritableLog() { ::chmod(folder_.c_str(), 0755); }

 private:
  fs::path folder_;
};

// On a read-only disc or share the listing stands: every command that only reads prints the
// right rows and bytes, warns once on stderr that the IndexLog was not written, and exits 0.
// Verify lists the rebuilt archive without writing a log beside it at all.
TEST_F(BoundedInputCliTest, ReadOnlyFoldersListExtractToStdoutAndVerify) {
  const fs::path disc = dir / "disc";
  fs::create_directory(disc);
  const Bytes first = test::Pattern(100, 1);
  test::WriteFile(disc / "A.AFS",
                  test::MakeAfs({{"a.bin", first}, {"b.bin", test::Pattern(3000, 2)}}));
  const std::string archive = test::Quote((disc / "A.AFS").string());
  ASSERT_EQ(Kavix("extract " + archive).status, 0);
  ASSERT_EQ(Kavix("rebuild " + archive).status, 0);
  fs::remove(disc / "A.AFS.log");
  fs::remove(disc / "NEW-A.AFS.log");
  const UnwritableLog readOnly(disc, "A.AFS.log");

  const struct {
    std::string args;
    std::string out;  // a part of the output that shows the command did its work
  } cases[] = {
      {"list " + archive, "02\tb.bin\t"},
      {"list --json " + archive, "\"file_name\": \"b.bin\""},
      {"extract " + archive + " --rows 1 --stdout", std::string(first.begin(), first.end())},
      {"verify " + archive, "NEW-A.AFS: 2 entries match, 0 differ, 0 missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = Kavix(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_EQ(LineCount(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("Warning: A.AFS.log was not written: ", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(disc / "NEW-A.AFS.log"));
  }
}

}  // namespace
}  // namespace kavix
