#include "core/hex.h"

namespace kavix {

std::uint32_t ParseHex32(std::string_view text) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const char c = i < text.size() ? text[i] : '0';
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    value = (value << 4) | digit;
  }
  return value;
}

namespace {
void PutHex8(char* out, std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int i = 7; i >= 0; --i, value >>= 4) out[i] = kDigits[value & 0xF];
}
}  // namespace

std::string Hex8(std::uint32_t value) {
  std::string text(8, '0');
  PutHex8(text.data(), value);
  return text;
}

std::string HexText(std::uint64_t value) {
  if (value <= 0xFFFFFFFFu) return Hex8(static_cast<std::uint32_t>(value));
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (; value != 0; value >>= 4) text.insert(text.begin(), kDigits[value & 0xF]);
  return text;
}

std::uint64_t ParseHexText(std::string_view text) {
  std::uint64_t value = 0;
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

std::string RunningNumber(std::uint32_t number) {
  return number < 10 ? "0" + std::to_string(number) : std::to_string(number);
}

std::string SizeText(std::uint64_t size, bool zeroShowsZero) {
  if (size == 0 && zeroShowsZero) return "0 KB";
  return std::to_string(size / 1024 + 1) + " KB";
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string TypeOf(std::string_view name) {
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
  const std::size_t at = out.size();
  out += text;
  for (std::size_t i = at; i < out.size(); ++i)
    if (IsControl(out[i])) out[i] = '?';
}

void AppendLogLine(std::string& out, std::uint64_t start, std::uint64_t size, std::uint64_t pos,
                   std::string_view name) {
  if ((start | size | pos) <= 0xFFFFFFFFu) {
    char fields[27];
    PutHex8(fields, static_cast<std::uint32_t>(start));
    PutHex8(fields + 9, static_cast<std::uint32_t>(size));
    PutHex8(fields + 18, static_cast<std::uint32_t>(pos));
    fields[8] = fields[17] = fields[26] = '|';
    out.append(fields, sizeof fields);
  } else {
    out += HexText(start) + '|' + HexText(size) + '|' + HexText(pos) + '|';
  }
  // One entry is always one line: a control character inside a name is written as "?".
  for (const char c : name) out.push_back(IsControl(c) ? '?' : c);
  out.push_back('\n');
}

std::string LogLine(std::uint64_t start, std::uint64_t size, std::uint64_t pos,
                    std::string_view name) {
  std::string line;
  AppendLogLine(line, start, size, pos, name);
  return line;
}

}  // namespace kavix
