// An archive that another program cuts short while it is being listed: every layout ends the
// listing as damaged with its usual message, keeping the rows it read whole, and never takes the
// bytes it could not read for numbers or names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/binary_reader.h"
#include "readers/layout_registry.h"
#include "readers/list_archive.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"

namespace kavix {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Enough entries that each table spans several of the reader's windows.
constexpr std::uint32_t kEntries = 1500;

std::string NameOf(std::uint32_t k) {
  char name[16];
  std::snprintf(name, sizeof name, "f%04u.bin", k);
  return name;
}

// A table in the archive's head: the count, then records holding a start and a size word and, in
// some layouts, a name field. The data is not needed to list it.
struct HeadTable {
  std::size_t countAt, recordsAt, recordSize, startAt, sizeAt;
  std::size_t nameAt = 0, nameField = 0;  // no name when nameField is 0
};

Bytes MakeHeadTable(const HeadTable& t) {
  test::ByteWriter w(t.recordsAt);
  w.U32LE(t.countAt, kEntries);
  for (std::uint32_t k = 0; k < kEntries; ++k) {
    const std::size_t record = t.recordsAt + t.recordSize * k;
    w.U32LE(record + t.startAt, k + 1).U32LE(record + t.sizeAt, 100 + k);
    if (t.nameField > 0) w.Text(record + t.nameAt, NameOf(k));
  }
  w.data().resize(t.recordsAt + t.recordSize * kEntries + 4096);
  return w.data();
}

std::vector<test::AfsEntry> SmallEntries() {
  std::vector<test::AfsEntry> entries;
  for (std::uint32_t k = 0; k < kEntries; ++k) entries.push_back({NameOf(k), Bytes(1, 'x')});
  return entries;
}

struct Case {
  const char* layout;
  const char* file;
  std::function<void(const fs::path&)> make;
  // Where the file is cut, from its bytes and its whole listing: the first read that reaches
  // past it finds the file ending there.
  std::function<std::uint64_t(const Bytes&, const Listing&)> cutAt;
  const char* message;  // how the damage message begins, after the file's name
};

std::uint64_t MiddleRecord(const Bytes&, const Listing& whole) {
  return whole.entries.Pos(whole.entries.Count() / 2);
}

std::function<void(const fs::path&)> Writes(std::function<Bytes()> make) {
  return [make](const fs::path& path) { test::WriteFile(path, make()); };
}

std::function<void(const fs::path&)> HeadTableFile(HeadTable t) {
  return Writes([t] { return MakeHeadTable(t); });
}

const char* const kCountFaults = " is damaged: its entry count 1500 does not fit in the file.";

const Case kCases[] = {
    {"FAC", "BENCH.FAC", HeadTableFile({8, 16, 8, 0, 4}), MiddleRecord, kCountFaults},
    {"YAF", "VOICE.YAF", HeadTableFile({24, 44, 12, 4, 0}), MiddleRecord, kCountFaults},
    {"Data.wad", "Data.wad", HeadTableFile({4, 12, 16, 0, 4}), MiddleRecord, kCountFaults},
    {"data.bin", "data.bin", HeadTableFile({4, 2048, 80, 64, 68, 0, 64}), MiddleRecord,
     kCountFaults},
    {"DATA.PAK", "DATA.PAK", HeadTableFile({0, 2048, 48, 40, 44, 0, 40}), MiddleRecord,
     kCountFaults},
    {"museum.bin", "museum.bin", HeadTableFile({4, 64, 64, 0, 4, 8, 56}), MiddleRecord,
     kCountFaults},
    {"BIG", "DATA.BIG", Writes([] { return test::MakeBig(SmallEntries()); }), MiddleRecord,
     kCountFaults},
    // The names lie after the data: the file is cut in the middle of the name table.
    {"AFS", "VOICE.AFS", Writes([] { return test::MakeAfs(SmallEntries()); }),
     [](const Bytes& bytes, const Listing&) {
       const std::size_t word = 8 + 8 * kEntries;
       const std::uint64_t names = bytes[word] | bytes[word + 1] << 8 | bytes[word + 2] << 16 |
                                   std::uint64_t{bytes[word + 3]} << 24;
       return names + 48 * (kEntries / 2);
     },
     kCountFaults},
    {"ISO", "GAME.ISO",
     [](const fs::path& path) {
       std::map<std::string, Bytes> files;
       for (std::uint32_t k = 0; k < kEntries; ++k) files[NameOf(k)] = {};
       ASSERT_TRUE(test::MakeIsoImage(path, files));
     },
     MiddleRecord, " is damaged: a directory record runs past the end of the file."},
    {"IWD", "PAK.IWD",
     [](const fs::path& path) {
       const fs::path folder = path.parent_path() / "members";
       fs::create_directory(folder);
       for (std::uint32_t k = 0; k < kEntries; ++k) test::WriteFile(folder / NameOf(k), "x");
       ASSERT_EQ(test::RunCommand("cd " + test::Quote(folder.string()) + " && zip -q -X -0 " +
                                  test::Quote(path.string()) + " f*.bin"),
                 0);
     },
     MiddleRecord, " is damaged: its central directory ends after "},
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.layout;
}

class ShrinkingFile : public ::testing::TestWithParam<Case> {
 protected:
  ~ShrinkingFile() override { BinaryReader::beforeFileRead = nullptr; }

  Listing List(const fs::path& path) {
    const Case& c = GetParam();
    const Layout* layout = nullptr;
    for (const Layout* l : Layouts())
      if (std::string(l->name) == c.layout) layout = l;
    EXPECT_NE(layout, nullptr);
    ListingRequest request;
    request.archive.file = path;
    request.archiveName = c.file;
    return ListArchive(*layout, request);
  }

  test::TempDir dir;
};

TEST_P(ShrinkingFile, EndsTheListingAsDamagedKeepingTheRowsReadWhole) {
  const Case& c = GetParam();
  const fs::path path = dir / c.file;
  c.make(path);
  if (HasFatalFailure()) return;
  const Listing whole = List(path);
  ASSERT_FALSE(whole.damaged) << whole.message;
  ASSERT_EQ(whole.entries.Count(), kEntries);

  // Another program cuts the file short while it is listed: just before the first read that
  // reaches past `cut`.
  const std::uint64_t cut = c.cutAt(test::ReadFile(path), whole);
  const std::string file = path.string();
  BinaryReader::beforeFileRead = [&](std::uint64_t offset, std::uint64_t n) {
    if (offset < cut && offset + n > cut) {
      ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(cut)), 0);
      BinaryReader::beforeFileRead = nullptr;
    }
  };
  const Listing cutShort = List(path);
  ASSERT_EQ(fs::file_size(path), cut) << "the file was never cut";

  EXPECT_TRUE(cutShort.damaged);
  EXPECT_EQ(cutShort.message.rfind(c.file + std::string(c.message), 0), 0u) << cutShort.message;
  // The rows read before the cut stay, each as the whole listing has it; none comes from bytes
  // that were not read.
  const std::size_t kept = cutShort.entries.Count();
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, kEntries);
  for (std::size_t k = 0; k < kept; ++k) {
    const Entry a = cutShort.entries.Get(k), b = whole.entries.Get(k);
    ASSERT_EQ(std::tie(a.name, a.start, a.size, a.pos), std::tie(b.name, b.start, b.size, b.pos))
        << "row " << k + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryTableShape, ShrinkingFile, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           std::string name = param.param.layout;
                           std::erase(name, '.');
                           return name;
                         });

}  // namespace
}  // namespace kavix
