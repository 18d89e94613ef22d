/*
 * Checks the text helpers behind listing rows and log lines: hex parsing, byte swapping,
 * zero-padded numbers, rounded KB sizes, types taken from names, and the fixed layout of a log
 * line.
 */
#include "core/hex.h"

#include <gtest/gtest.h>

namespace kavix {
namespace {

TEST(ParseHexText, ReadsTheLeadingDigitsOfAnyCase) {
  EXPECT_EQ(ParseHexText("0001A2c0"), 0x0001A2C0u);
  EXPECT_EQ(ParseHexText("FFFFFFFF"), 0xFFFFFFFFu);
  EXPECT_EQ(ParseHexText("00000800|00001234|00000008|voice.adx"), 0x800u);
  EXPECT_EQ(ParseHexText("abcdef01"), 0xABCDEF01u);
}

TEST(SwapBytes32, ReversesTheFourBytes) {
  EXPECT_EQ(SwapBytes32(0x12345678u), 0x78563412u);
  // The parsed value is 0x00080000, whose bytes 00 08 00 00 reverse to 0x800.
  EXPECT_EQ(SwapBytes32(static_cast<std::uint32_t>(ParseHexText("00080000"))), 0x00000800u);
}

TEST(RowTexts, RunningNumberHexAndSizeText) {
  EXPECT_EQ(RunningNumber(1), "01");
  EXPECT_EQ(RunningNumber(9), "09");
  EXPECT_EQ(RunningNumber(10), "10");
  EXPECT_EQ(RunningNumber(100), "100");
  EXPECT_EQ(RunningNumber(1000), "1000");
  EXPECT_EQ(HexText(0x1A2B), "00001A2B");
  EXPECT_EQ(HexText(0), "00000000");

  const struct {
    std::uint32_t size;
    const char* text;
    const char* zeroText;
  } cases[] = {
      {0, "1 KB", "0 KB"},    {1, "1 KB", "1 KB"},    {1023, "1 KB", "1 KB"},
      {1024, "2 KB", "2 KB"}, {1025, "2 KB", "2 KB"}, {0xFFFFFFFF, "4194304 KB", "4194304 KB"},
  };
  // Each size gives size/1024 plus one KB, so 1023 gives 1 and 1024 gives 2, and 0xFFFFFFFF gives
  // 4194303+1; passing true only turns zero into "0 KB".
  for (const auto& c : cases) {
    EXPECT_EQ(SizeText(c.size, false), c.text) << c.size;
    EXPECT_EQ(SizeText(c.size, true), c.zeroText) << c.size;
  }
}

TEST(TypeOf, TakesTheLowerCasedTextAfterTheLastDot) {
  const struct {
    const char* name;
    const char* type;
  } cases[] = {
      {"INTRO.SFD", "sfd"},      {"README", ""}, {"A.B.C", "c"},
      {"DATA\\FILE.Bin", "bin"}, {"NAME.", ""},  {"MOVIE.DIR\\INTRO", "dir\\intro"},
      {"X.\xC4Z", "\xC4z"},  // only A to Z change
  };
  // A backslash after the last dot stays in the type, and a name with no text after its last dot
  // gets an empty type.
  for (const auto& c : cases) EXPECT_EQ(TypeOf(c.name), c.type) << c.name;
}

TEST(LogLine, HasTheFixedFieldPositions) {
  std::string line;
  AppendLogLine(line, 0x800, 0x1234, 8, "voice.adx");
  EXPECT_EQ(line, "00000800|00001234|00000008|voice.adx\n");
  // Three 8-digit fields, each followed by '|', take 27 bytes, so the name begins at byte 27.
  EXPECT_EQ(line.substr(27), "voice.adx\n");
}

}  // namespace
}  // namespace kavix
