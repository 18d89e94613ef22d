// Descriptions made to hurt: what would let a listing or a rebuild run without bound is refused
// when the description is read, and the largest values it accepts list a small file in the time
// and room the file itself needs.
#include <gtest/gtest.h>

#include "readers/described_layout.h"
#include "readers/layout_description.h"
#include "support/fixtures.h"
#include "support/test_window.h"

namespace kavix {
namespace {

using test::Bytes;

// Records of a start and a size, named by their number; each case changes one line.
constexpr const char* kPlain = R"(name = "Plain"
[detect]
extensions = ["PLN"]
[header]
count = { at = 0, width = 4 }
[table]
start = 8
count = "count"
[record]
size = 8
start = { at = 0, width = 4 }
length = { at = 4, width = 4 }
name = { pattern = "File-###.bin" }
[rebuild]
align = 1
)";

std::string Changed(std::string_view from, std::string_view to, std::string text = kPlain) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(HostileLayout, ValuesWithoutBoundAreRefused) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {Changed("size = 8", "size = 9223372036854775807"), "`record.size` must be at most 65536"},
      {Changed("start = 8", "start = 9223372036854775807"),
       "`table.start` must be at most 281474976710656"},
      {Changed("count = \"count\"", "count = 1099511627776"),
       "`table.count` must be at most 4294967295"},
      {Changed("width = 4 }\nlength", "width = 4, unit = 9223372036854775807 }\nlength"),
       "`record.start.unit` must be at most 281474976710656"},
      // Every row's and IndexLog line's name would carry the whole pattern.
      {Changed("File-###.bin", std::string(100000, 'x') + "#"),
       "`record.name.pattern` must be at most 255 bytes"},
      {Changed("File-###.bin", std::string(1000000, '#')),
       "`record.name.pattern` must be at most 255 bytes"},
      {Changed("File-###.bin", "File-###########.bin"),
       "`record.name.pattern` must hold one run of up to 10 '#'"},
      // Each entry a rebuild writes would be followed by up to this many zeros.
      {Changed("align = 1", "align = 1099511627776"), "`rebuild.align` must be at most 65536"},
      {Changed("start = { at = 0, width = 4 }", "start = { follows = true, align = 16777216 }"),
       "`record.start.align` must be at most 65536"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const DescriptionResult r = ParseLayoutDescription(c.text, "x.toml");
    EXPECT_FALSE(r.description);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
  }
}

// A 64-byte file whose words are all 0xFF after the count: any start or size read from it is the
// largest its word holds.
TEST(HostileLayout, TheLargestValuesListASmallFileAsDamaged) {
  const struct {
    const char* what;
    std::string text;
    std::uint32_t count;  // written at 0
    std::size_t rows;
    std::string damage;  // empty: the rows lie past the file's end, which extraction reports
  } cases[] = {
      {"a count no file holds", kPlain, 0xFFFFFFFF, 7,
       "its entry count 4294967295 does not fit in the file"},
      {"a count of 64 bits",
       Changed("count = { at = 0, width = 4 }", "count = { at = 8, width = 8 }"), 0, 7,
       "does not fit in the file"},
      {"a table past the file", Changed("start = 8", "start = 281474976710656"), 3, 0,
       "its entry count 3 does not fit in the file"},
      {"a header past the file", Changed("{ at = 0, width = 4 }", "{ at = 281474976710656 }"), 3, 0,
       "it is too short to hold a Plain header"},
      {"start * unit past 2^64",
       Changed("start = { at = 0, width = 4 }",
               "start = { at = 0, width = 4, unit = 281474976710656 }"),
       2, 2, ""},
      {"sizes that follow past 2^64",
       Changed("align = 1", "align = 65536",
               Changed("start = { at = 0, width = 4 }", "start = { follows = true, align = 65536 }",
                       Changed("length = { at = 4, width = 4 }",
                               "length = { at = 4, width = 4, unit = 281474976710656 }"))) +
           "keep_positions = false\nrelink = false\n",
       5, 5, ""},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DescriptionResult parsed = ParseLayoutDescription(c.text, "x.toml");
    ASSERT_TRUE(parsed.description) << parsed.error;
    const DescribedLayout layout(std::move(*parsed.description));
    test::ByteWriter w(64);
    for (std::size_t at = 8; at < 64; ++at) w.U8(at, 0xFF);
    w.U32LE(0, c.count);
    test::WriteFile(dir / "HOSTILE.BIN", w.data());
    test::Explorer e;
    e.dlg.OpenArchivePath((dir / "HOSTILE.BIN").string(), &layout.Get());
    EXPECT_EQ(e.dlg.Table().RowCount(), static_cast<int>(c.rows));
    if (c.damage.empty()) {
      EXPECT_TRUE(e.window.MessageTexts().empty());
      continue;
    }
    ASSERT_EQ(e.window.MessageTexts().size(), 1u);
    EXPECT_NE(e.window.MessageTexts()[0].find(c.damage), std::string::npos)
        << e.window.MessageTexts()[0];
  }
}

}  // namespace
}  // namespace kavix
