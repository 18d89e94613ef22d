/*
 * Formats and parses the fixed-form column and log texts. Each Put function writes into the
 * caller's buffer and returns its length; the string versions wrap it around a stack buffer. Case
 * handling touches only ASCII letters.
 */
#include "core/hex.h"

#include <cstring>

namespace kavix {

std::size_t PutHexText(char* out, std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // At least eight digits, plus one for each nibble of the high 32 bits: 0x1A gives "0000001A",
  // and 0x100000000 has a high word of 1, so n = 9 and the text is "100000000". At most 16 digits.
  std::size_t n = 8;
  for (std::uint64_t v = value >> 32; v != 0; v >>= 4) ++n;
  for (std::size_t i = n; i-- > 0; value >>= 4) out[i] = kDigits[value & 0xF];
  return n;
}

std::string HexText(std::uint64_t value) {
  char text[16];
  return std::string(text, PutHexText(text, value));
}

std::uint64_t ParseHexText(std::string_view text) {
  std::uint64_t value = 0;
  // Stops at the first character that is no hex digit and reads at most 16, so the value cannot
  // overflow: "1Fz" gives 0x1F, and "" or "z1" gives 0.
  for (std::size_t i = 0; i < text.size() && i < 16; ++i) {
    const char c = text[i];
    std::uint64_t digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<std::uint64_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<std::uint64_t>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<std::uint64_t>(c - 'a' + 10);
    else
      break;
    value = (value << 4) | digit;
  }
  return value;
}

namespace {
std::size_t PutDecimal(char* out, std::uint64_t value) {
  char digits[20];
  std::size_t n = 0;
  // The do-while makes 0 come out as "0"; digits are gathered lowest first and then copied in
  // reverse.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}
}  // namespace

std::size_t PutRunningNumber(char* out, std::uint32_t number) {
  std::size_t n = 0;
  // Only a single digit is padded: 7 gives "07", while 12 and 123 stay as they are.
  if (number < 10) out[n++] = '0';
  return n + PutDecimal(out + n, number);
}

std::string RunningNumber(std::uint32_t number) {
  char text[10];
  return std::string(text, PutRunningNumber(text, number));
}

std::size_t PutSizeText(char* out, std::uint64_t size, bool zeroShowsZero) {
  // The size is divided down and then one is added, so 0 bytes gives "1 KB" (or "0 KB" with
  // zeroShowsZero), 1023 gives "1 KB" and 1024 gives "2 KB".
  const std::size_t n = PutDecimal(out, size == 0 && zeroShowsZero ? 0 : size / 1024 + 1);
  std::memcpy(out + n, " KB", 3);
  return n + 3;
}

std::string SizeText(std::uint64_t size, bool zeroShowsZero) {
  char text[24];
  return std::string(text, PutSizeText(text, size, zeroShowsZero));
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string TypeOf(std::string_view name) {
  // The last dot anywhere in the name counts; a name ending in "." gives "".
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  return LowerAscii(name.substr(dot + 1));
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && LowerAscii(a) == LowerAscii(b);
}

namespace {
bool IsControl(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}
}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  AppendPrintable(out, text);
  return out;
}

void AppendPrintable(std::string& out, std::string_view text) {
  // The offset is kept rather than a pointer, because appending may move the string's buffer.
  const std::size_t at = out.size();
  out += text;
  MakePrintable(out.data() + at, text.size());
}

void MakePrintable(char* text, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (IsControl(text[i])) text[i] = '?';
}

void AppendLogLine(std::string& out, std::uint64_t start, std::uint64_t size, std::uint64_t pos,
                   std::string_view name) {
  // Room for three fields of up to 16 digits, each followed by '|'.
  char fields[3 * 17];
  std::size_t n = 0;
  for (const std::uint64_t value : {start, size, pos}) {
    n += PutHexText(fields + n, value);
    fields[n++] = '|';
  }
  out.append(fields, n);
  // One entry is always one line: a control character inside a name is written as "?".
  AppendPrintable(out, name);
  out.push_back('\n');
}

}  // namespace kavix
