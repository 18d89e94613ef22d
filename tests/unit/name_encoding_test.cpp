// Names as bytes in a code page, made text: each encoding's characters, bytes that do not decode,
// auto's choice and the option's names.
#include "core/name_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/entry_path.h"

namespace kavix {
namespace {

struct DecodeCase {
  const char* label;
  NameEncoding encoding;
  std::string bytes;
  std::string text;
  bool decodes;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.label;
}

class NameDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(NameDecodeTest, GivesTheTextAndEscapesBytesThatDoNotDecode) {
  const DecodeCase& c = GetParam();
  NameDecoder decoder(c.encoding);
  std::string text = "kept ";
  EXPECT_EQ(decoder.AppendText(text, c.bytes), c.decodes);
  EXPECT_EQ(text, "kept " + c.text);
  EXPECT_EQ(decoder.Decodes(c.bytes), c.decodes);
  EXPECT_EQ(DecodeName(c.bytes, c.encoding), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, NameDecodeTest,
    ::testing::Values(
        // 表 and ソ end in 0x5C, ポ in 0x7C: bytes of the character, no separator or bar.
        DecodeCase{"ShiftJisSecondByte5C", NameEncoding::kShiftJis,
                   "\x95\x5C\x82\xBE\x82\xE6\x5C\x88\xEA\x97\x97\x95\x5C.txt", "表だよ\\一覧表.txt",
                   true},
        DecodeCase{"ShiftJisSecondByte7C", NameEncoding::kShiftJis, "\x83\x7C|\x83\x5C.bin",
                   "ポ|ソ.bin", true},
        DecodeCase{"ShiftJisVoice", NameEncoding::kShiftJis,
                   "\x89\xB9\x90\xBA"
                   "01.adx",
                   "音声01.adx", true},
        DecodeCase{"ShiftJisHalfWidthKatakana", NameEncoding::kShiftJis, "\xB1.bin", "ｱ.bin", true},
        // A lead byte before a byte no character continues with, at the end, or unassigned.
        DecodeCase{"ShiftJisBrokenPairs", NameEncoding::kShiftJis, "\x81 a\x85\x40\xA0\x95",
                   "%81 a%85%40%A0%95", false},
        // Code page 932 keeps the control codes IBM's table exchanges.
        DecodeCase{"ShiftJisControls", NameEncoding::kShiftJis, "\x1A\x1C\x7F\x95\x5C",
                   "\x1A\x1C\x7F表", true},
        DecodeCase{"Cp1252", NameEncoding::kCp1252, "caf\xE9\x80", "café€", true},
        DecodeCase{"Cp1252Undefined", NameEncoding::kCp1252, "a\x81\x8D\x8F\x90\x9D",
                   "a%81%8D%8F%90%9D", false},
        DecodeCase{"Cp437", NameEncoding::kCp437, "M\x81ller", "Müller", true},
        DecodeCase{"EucJp", NameEncoding::kEucJp, "\xC6\xFC\xCB\xDC", "日本", true},
        DecodeCase{"EucKr", NameEncoding::kEucKr, "\xC7\xD1\xB1\xDB.txt", "한글.txt", true},
        DecodeCase{"EucKrLoneHighBytes", NameEncoding::kEucKr, "\x80\xC7", "%80%C7", false},
        DecodeCase{"Gbk", NameEncoding::kGb18030, "\xD6\xD0\xCE\xC4", "中文", true},
        DecodeCase{"Big5", NameEncoding::kBig5, "\xA4\xA4\xA4\xE5", "中文", true},
        DecodeCase{"Cp866", NameEncoding::kCp866, "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет", true},
        DecodeCase{"Koi8R", NameEncoding::kKoi8R, "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет", true},
        // Latin-1 defines every byte, 0x80-0x9F as control codes.
        DecodeCase{"Latin1", NameEncoding::kLatin1, "caf\xE9\x81", "café\xC2\x81", true},
        DecodeCase{"Utf8", NameEncoding::kUtf8, "\xE9\x9F\xB3\xE5\xA3\xB0", "音声", true},
        // A surrogate, a truncated sequence and an overlong form.
        DecodeCase{"Utf8Broken", NameEncoding::kUtf8, "a\xED\xA0\x80-\xE3\x81-\xC0\xAF",
                   "a%ED%A0%80-%E3%81-%C0%AF", false},
        DecodeCase{"Ascii", NameEncoding::kKoi8R, "DATA\\SE.BIN", "DATA\\SE.BIN", true}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(NameEncodingTest, EveryEncodingReadsBytesBelow0x80AsAscii) {
  // What names of plain ASCII, taken without a conversion, rely on; the byte 0x80 makes the
  // conversion run.
  std::string ascii;
  for (int b = 1; b < 0x80; ++b) ascii += static_cast<char>(b);
  for (int e = static_cast<int>(NameEncoding::kUtf8); e <= static_cast<int>(NameEncoding::kLatin1);
       ++e) {
    const auto encoding = static_cast<NameEncoding>(e);
    EXPECT_EQ(DecodeName(ascii + "\x80", encoding).substr(0, ascii.size()), ascii)
        << NameEncodingName(encoding);
  }
}

TEST(NameEncodingTest, DecodedNamesSplitIntoFoldersOnlyAtSeparatorCharacters) {
  // 0x5C as the second byte of 表 stays in the name; the 0x5C between the parts is "\".
  const std::string name = "\x95\x5C\x82\xBE\x82\xE6\x5C\x88\xEA\x97\x97\x95\x5C.txt";
  EXPECT_EQ(EntryRelativePath(DecodeName(name, NameEncoding::kShiftJis)), "表だよ/一覧表.txt");
  EXPECT_EQ(EntryRelativePath(DecodeName("\x83\x5C/\x83\x7C", NameEncoding::kShiftJis)), "ソ/ポ");
  // A lead byte that nothing continues leaves the separator after it a separator.
  EXPECT_EQ(EntryRelativePath(DecodeName("\x82/\x95\x5C", NameEncoding::kShiftJis)), "%82/表");
}

struct GuessCase {
  const char* label;
  std::vector<std::string> names;
  NameEncoding fallback;
  NameEncoding chosen;
};

void PrintTo(const GuessCase& c, std::ostream* os) {
  *os << c.label;
}

class NameEncodingGuessTest : public ::testing::TestWithParam<GuessCase> {};

TEST_P(NameEncodingGuessTest, ChoosesAsAutoSays) {
  const GuessCase& c = GetParam();
  NameEncodingGuess guess(c.fallback);
  for (const std::string& name : c.names) guess.Add(name);
  EXPECT_EQ(guess.Result(), c.chosen);
}

constexpr NameEncoding kWindows = NameEncodingGuess::kFallback;
constexpr NameEncoding kZip = NameEncodingGuess::kZipFallback;

INSTANTIATE_TEST_SUITE_P(
    Auto, NameEncodingGuessTest,
    ::testing::Values(
        GuessCase{"NoNames", {}, kWindows, NameEncoding::kUtf8},
        GuessCase{"Ascii", {"A.ADX", "b\\c.bin"}, kZip, NameEncoding::kUtf8},
        GuessCase{"Utf8", {"A.ADX", "\xE9\x9F\xB3\xE5\xA3\xB0.adx"}, kWindows, NameEncoding::kUtf8},
        GuessCase{"ShiftJis",
                  {"A.ADX",
                   "\x89\xB9\x90\xBA"
                   "01.adx",
                   "\xB1.bin"},
                  kWindows,
                  NameEncoding::kShiftJis},
        // Valid code page 932, but single bytes only: no sign of Shift-JIS.
        GuessCase{"HalfWidthKatakanaOnly", {"\xB1\xB2.bin"}, kWindows, NameEncoding::kCp1252},
        // é of 1252 ends in a lead byte of 932.
        GuessCase{"Cp1252",
                  {"\x89\xB9\x90\xBA"
                   "01.adx",
                   "caf\xE9"},
                  kWindows,
                  NameEncoding::kCp1252},
        GuessCase{"ZipCp437", {"caf\x82", "A.TXT"}, kZip, NameEncoding::kCp437},
        GuessCase{"ZipShiftJis",
                  {"\x95\x5C\x82\xBE\x82\xE6\\\x88\xEA\x97\x97\x95\x5C.txt"},
                  kZip,
                  NameEncoding::kShiftJis}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(NameEncodingTest, OptionNames) {
  for (int e = 0; e <= static_cast<int>(NameEncoding::kLatin1); ++e) {
    const auto encoding = static_cast<NameEncoding>(e);
    EXPECT_EQ(ParseNameEncoding(NameEncodingName(encoding)), encoding);
  }
  EXPECT_EQ(ParseNameEncoding("AUTO"), NameEncoding::kAuto);
  EXPECT_EQ(ParseNameEncoding("Shift-JIS"), NameEncoding::kShiftJis);
  EXPECT_EQ(ParseNameEncoding("cp932"), NameEncoding::kShiftJis);
  EXPECT_EQ(ParseNameEncoding("GBK"), NameEncoding::kGb18030);
  EXPECT_EQ(ParseNameEncoding("utf8"), NameEncoding::kUtf8);
  EXPECT_EQ(ParseNameEncoding("Windows-1252"), NameEncoding::kCp1252);
  EXPECT_EQ(ParseNameEncoding("ebcdic"), std::nullopt);
  EXPECT_EQ(ParseNameEncoding(""), std::nullopt);
  EXPECT_EQ(ParseNameEncoding("shift"), std::nullopt);
  EXPECT_EQ(NameEncodingList(),
            "auto, utf-8, shift-jis (cp932), cp1252, cp437, euc-jp, euc-kr, gb18030 (gbk), big5, "
            "cp866, koi8-r, latin-1");
}

}  // namespace
}  // namespace kavix
