// Layout descriptions: the shipped ones parse, and each kind of mistake is refused with the line
// and column it stands at and what is wrong.
#include "readers/layout_description.h"

#include <gtest/gtest.h>

#include "readers/layout_registry.h"
#include "readers/layout_sources.h"

namespace kavix {
namespace {

// A description that parses; each case below changes one line of it.
constexpr const char* kGood = R"(name = "Good"
[detect]
extensions = ["GOOD"]
magic = "GOOD"
[header]
count = { at = 4, width = 4 }
table_at = { at = 8, width = 4 }
[table]
start = "table_at"
count = "count"
after_data = true
[record]
size = 16
start = { at = 0, width = 4 }
length = { at = 4, width = 4 }
name = { at = 8, width = 8 }
[rebuild]
table_offset = "table_at"
)";

std::string Changed(std::string_view from, std::string_view to) {
  std::string text = kGood;
  const auto at = text.find(from);
  // If `from` is not in kGood, the calling test fails here. The text then comes back unchanged,
  // and since kGood parses, that case's refusal check fails as well.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Checks the sample and every shipped description. A failure prints the parser's error, or the
// shipped file's name with it.
TEST(LayoutDescription, GoodAndShippedDescriptionsParse) {
  const DescriptionResult good = ParseLayoutDescription(kGood, "good.toml");
  ASSERT_TRUE(good.description) << good.error;
  // 12 equals table_at's `at = 8` plus its `width = 4`. That is where the later of the two header
  // fields ends; count ends at 4 + 4 = 8.
  EXPECT_EQ(good.description->HeaderEnd(), 12u);
  // `table.start` is kept as the name of the header field it refers to, as written in kGood.
  EXPECT_EQ(good.description->tableStart.field, "table_at");
  // Requiring at least three keeps the loop below from passing with nothing to check.
  ASSERT_GE(kShippedLayoutCount, 3u);
  for (std::size_t i = 0; i < kShippedLayoutCount; ++i) {
    const DescriptionResult r = ParseLayoutDescription(kShippedLayoutTexts[i].text, "shipped");
    EXPECT_TRUE(r.description) << kShippedLayoutTexts[i].file << ": " << r.error;
  }
  // One layout for each shipped text: no description is dropped, and none yields two.
  EXPECT_EQ(ShippedLayouts().size(), kShippedLayoutCount);
}

// A shipped description that replaces a built-in reader is tried at that reader's place, and
// listed once, as shipped.
TEST(LayoutDescription, ShippedLayoutsTakeTheBuiltInPlaceTheyReplace) {
  // Layouts() gives the order in which readers are tried. Shipped descriptions such as BIG, FAC
  // and YAF sit among the built-in names, where the readers they replace would stand.
  std::vector<std::string> order;
  for (const Layout* layout : Layouts()) order.emplace_back(layout->name);
  EXPECT_EQ(order, (std::vector<std::string>{"AFS", "BIG", "FS", "FAC", "ISO", "CVM", "DATA.PAK",
                                             "museum.bin", "CDDATA.PCK", "PART1.PAK", "Data.wad",
                                             "1PACKFILE.DAT", "TRANS.DAT", "DVDIMAGE.DAT", "YAF",
                                             "IMAGE.DAT", "IWD", "data.bin", "BF"}));
  // AllLayouts() pairs each layout with its origin. Only entries whose origin is "shipped" go into
  // `shipped`.
  std::vector<std::string> all, shipped;
  for (const KnownLayout& known : AllLayouts()) {
    all.emplace_back(known.layout->name);
    if (known.origin == "shipped") shipped.emplace_back(known.layout->name);
  }
  // GRP, PAK and WAD appear in AllLayouts() but not in Layouts(), after everything Layouts()
  // holds. So the full list is the tried order plus these three.
  order.insert(order.end(), {"GRP", "PAK", "WAD"});
  EXPECT_EQ(all, order);
  // BIG, FAC and the others that replace a built-in reader each appear once, with the origin
  // "shipped". No separate built-in entry is listed beside them.
  EXPECT_EQ(shipped, (std::vector<std::string>{"BIG", "FAC", "DATA.PAK", "museum.bin", "Data.wad",
                                               "YAF", "IMAGE.DAT", "GRP", "PAK", "WAD"}));
}

TEST(LayoutDescription, EachMistakeIsRefusedWithItsPlace) {
  // Pairs a changed description with the start of the error it must produce.
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {Changed("size = 16", "size = 0"), "x.toml:13:8: `record.size` must be a positive number"},
      {Changed("size = 16", "size = \"16\""),
       "x.toml:13:8: `record.size` must be a positive number"},
      {Changed("magic = \"GOOD\"", "magik = \"GOOD\""), "x.toml:4:1: unknown key `detect.magik`"},
      {Changed("start = \"table_at\"\n", ""), "x.toml:8:1: `table.start` is missing"},
      {Changed("count = { at = 4, width = 4 }", "count = { at = 4, width = 3 }"),
       "x.toml:6:27: `header.count.width` must be 1, 2, 4 or 8"},
      {Changed("count = { at = 4, width = 4 }", "count = { at = 4, endian = \"middle\" }"),
       "x.toml:6:28: `header.count.endian` must be \"le\" or \"be\""},
      {Changed("count = \"count\"", "count = \"number\""),
       "x.toml:10:9: `table.count` names no header field `number`"},
      {Changed("count = \"count\"", "count = 3\ncount_from_length = \"count\""),
       "x.toml:8:1: `table` needs one of `count`, `count_from_length`, `end` and `end_zero`"},
      {Changed("count = \"count\"", "count = 3\nend_zero = true"),
       "x.toml:8:1: `table` needs one of `count`, `count_from_length`, `end` and `end_zero`"},
      {Changed("count = \"count\"", "end_zero = false"),
       "x.toml:10:12: `table.end_zero` can only be true"},
      {Changed("count = \"count\"", "count = \"until_first_data\""),
       "x.toml:10:9: `table.count` cannot go with `table.after_data`"},
      {Changed("count = \"count\"", "end = { field = \"name\", value = 0 }"),
       "x.toml:10:17: `table.end.field` must be \"start\" or \"length\""},
      {Changed("count = \"count\"", "end = { field = \"start\" }"),
       "x.toml:10:7: `table.end.value` is missing"},
      {Changed("name = { at = 8, width = 8 }", "name = { at = 8, width = 9 }"),
       "x.toml:16:8: `record.name` lies outside the record's 16 bytes"},
      {Changed("name = { at = 8, width = 8 }", "name = { pattern = \"File-#-#\" }"),
       "x.toml:16:20: `record.name.pattern` must hold one run of up to 10 '#' for the number"},
      {Changed("name = { at = 8, width = 8 }", "name = { width = 8 }"),
       "x.toml:16:8: `record.name` needs one of `at`, `pattern` and `offset`"},
      {Changed("name = { at = 8, width = 8 }",
               "name = { at = 8, width = 8, offset = { at = 12 } }"),
       "x.toml:16:8: `record.name` needs one of `at`, `pattern` and `offset`"},
      {Changed("name = { at = 8, width = 8 }", "name = { offset = { at = 14 } }"),
       "x.toml:16:19: `record.name.offset` lies outside the record's 16 bytes"},
      {Changed("name = { at = 8, width = 8 }", "name = { offset = { at = 12 }, base = \"names\" }"),
       "x.toml:16:39: `record.name.base` names no header field `names`"},
      {Changed("name = { at = 8, width = 8 }", "name = { at = 8, width = 8, base = 4 }"),
       "x.toml:16:36: `record.name.base` needs `offset`"},
      {Changed("extensions = [\"GOOD\"]", "extensions = []"),
       "x.toml:2:1: `detect` needs one of `extensions` and `names`"},
      {Changed("magic = \"GOOD\"", "magic = \"GOODGOODGOODGOOD1\""),
       "x.toml:4:9: `detect.magic` must be 1 to 16 bytes"},
      {Changed("name = \"Good\"", "name = 7"), "x.toml:1:8: `name` must be a text in quotes"},
      {Changed("after_data = true", "after_data = \"yes\""),
       "x.toml:11:14: `table.after_data` must be true or false"},
      {Changed("table_offset = \"table_at\"", "align = 4"),
       "x.toml:17:1: `table.after_data` needs `rebuild.table_offset`"},
      {Changed("after_data = true", "after_data = false"),
       "x.toml:18:16: `rebuild.table_offset` needs `table.after_data = true`"},
      {Changed("start = { at = 0, width = 4 }", "start = { follows = true }") +
           "keep_positions = true\n",
       "x.toml:19:18: `rebuild.keep_positions` cannot be true when `record.start.follows` is"},
      {Changed("length = { at = 4, width = 4 }", "length = { at = 4, width = 4, also_at = 14 }"),
       "x.toml:15:10: `record.length` lies outside the record's 16 bytes"},
      {Changed("length = { at = 4, width = 4 }", "length = { at = 4, width = 4, also_at = -8 }"),
       "x.toml:15:41: `record.length.also_at` must be a number of 0 or more"},
      {Changed("size = 16", "size = 16\npos_at = 16"),
       "x.toml:14:10: `record.pos_at` must be at most 15"},
      {Changed("name = { at = 8, width = 8 }", "name = { follows = true, at = 8 }"),
       "x.toml:16:31: `record.name.follows` cannot go with `record.name.at`"},
      {Changed("name = { at = 8, width = 8 }", "name = { follows = true }"),
       "x.toml:16:20: `record.name.follows` cannot go with `table.after_data`"},
      {Changed("name = { at = 8, width = 8 }", "name = { at = 8, width = 8, length = { at = 0 } }"),
       "x.toml:16:38: `record.name.length` needs `follows = true`"},
      {Changed("name = { at = 8, width = 8 }", "name = { pattern = \"F#\", numbered = \"#-\" }"),
       "x.toml:16:37: `record.name.numbered` needs `at` or `offset`"},
      {Changed("name = { at = 8, width = 8 }", "name = { at = 8, width = 8, numbered = \"-\" }"),
       "x.toml:16:40: `record.name.numbered` must hold one run of up to 10 '#' for the number"},
      {std::string(kGood) + "[rows]\nencoding = \"ebcdic\"\n",
       "x.toml:20:12: `rows.encoding` must be one of utf-8, shift-jis"},
      {std::string(kGood) + "[rows]\nencoding = \"auto\"\n",
       "x.toml:20:12: `rows.encoding` must be one of utf-8, shift-jis"},
      {Changed("[record]", "[record"), "x.toml:12:8: "},
      // A header that names no table: the TOML reader's own checks must not end the program.
      {Changed("[record]", "[ }"),
       "x.toml:12:3: Error while parsing key: expected bare key starting character or string "
       "delimiter, saw '}'"},
  };
  // Every case is parsed under the name "x.toml". The trace labels a failure with the expected
  // error, since the texts themselves differ only slightly.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const DescriptionResult r = ParseLayoutDescription(c.text, "x.toml");
    // A refused description yields no description at all, not a partial one.
    EXPECT_FALSE(r.description);
    // Only the expected prefix is compared, so the "[record" case passes with whatever the TOML
    // reader writes after "x.toml:12:8: ". A shorter actual error keeps its full length and so
    // fails the comparison.
    EXPECT_EQ(r.error.substr(0, c.error.size()), c.error);
  }
}

}  // namespace
}  // namespace kavix
