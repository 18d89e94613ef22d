// Layouts that store no names make them up from one description: every row's name is the one
// the listing's compact store makes from the row's running number, so no name is stored, and the
// rows and the IndexLog cannot name an entry two ways.
#include <gtest/gtest.h>

#include <string>

#include "core/made_up_name.h"
#include "readers/layout_registry.h"
#include "readers/list_archive.h"
#include "support/fixtures.h"
#include "table_file_fixtures.h"

namespace kavix {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

constexpr std::uint32_t kCount = 3;

// `count` records of `size` bytes from `first`, each (start 2048, size 1) at the words given.
Bytes Table(std::size_t countAt, std::size_t first, std::size_t size, std::size_t startWord,
            std::size_t sizeWord) {
  test::ByteWriter w(first + size * kCount + 8);
  w.U32LE(countAt, kCount);
  for (std::uint32_t k = 0; k < kCount; ++k)
    w.U32LE(first + size * k + startWord, 2048).U32LE(first + size * k + sizeWord, 1);
  return w.data();
}

TEST(MadeUpNames, EveryLayoutThatMakesUpNamesStoresNone) {
  const struct {
    const char* layout;
    const char* archive;
    Bytes bytes;
    const test::TableLayout* table = nullptr;
    const char* firstName;
  } cases[] = {
      {"FAC", "X.FAC", Table(8, 16, 8, 0, 4), nullptr, "File-001.dat"},
      {"YAF", "X.YAF", Table(24, 44, 12, 4, 0), nullptr, "File-0001.adx"},
      {"Data.wad", "Data.wad", Table(4, 12, 16, 0, 4), nullptr, "File-001.dat"},
      // Without a name table (its offset word, after the pairs, is 0).
      {"AFS", "VOICE.AFS", Table(4, 8, 8, 0, 4), nullptr, "VOICE_00001"},
      {"CDDATA.PCK", "CDDATA.PCK", Bytes(4096), &test::kSlps, "File-001.dat"},
      {"DVDIMAGE.DAT", "DVDIMAGE.DAT", Bytes(4096), &test::kDvdPos, "File-001.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    test::TempDir dir;
    test::WriteFile(dir / c.archive, c.bytes);
    ListingRequest request;
    request.archive.file = dir / c.archive;
    request.archiveName = c.archive;
    if (c.table) {
      request.tableFile = dir / c.table->table;
      test::WriteFile(request.tableFile,
                      c.table->MakeTable({{"", 2048, {1}}, {"", 2048, {1}}, {"", 2048, {1}}}));
    }
    const Layout* layout = nullptr;
    for (const Layout* l : Layouts())
      if (std::string(l->name) == c.layout) layout = l;
    ASSERT_NE(layout, nullptr);
    const Listing listing = ListArchive(*layout, request);
    ASSERT_GE(listing.entries.Count(), kCount) << listing.message;
    EXPECT_EQ(listing.entries.Get(0).name, c.firstName);
    EXPECT_TRUE(listing.entries.AllNamesNumbered());
  }
}

}  // namespace
}  // namespace kavix
