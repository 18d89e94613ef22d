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

std::string RunningNumber(std::uint32_t number) {
  return number < 10 ? "0" + std::to_string(number) : std::to_string(number);
}

std::string SizeText(std::uint32_t size, bool zeroShowsZero) {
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

void AppendLogLine(std::string& out, std::uint32_t start, std::uint32_t size, std::uint32_t pos,
                   std::string_view name) {
  char fields[27];
  PutHex8(fields, start);
  PutHex8(fields + 9, size);
  PutHex8(fields + 18, pos);
  fields[8] = fields[17] = fields[26] = '|';
  out.append(fields, sizeof fields);
  out.append(name);
  out.push_back('\n');
}

std::string LogLine(std::uint32_t start, std::uint32_t size, std::uint32_t pos,
                    std::string_view name) {
  std::string line;
  AppendLogLine(line, start, size, pos, name);
  return line;
}

}  // namespace kavix
