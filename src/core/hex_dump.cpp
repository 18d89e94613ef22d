/*
 * Renders bytes as lines of 16: an offset counted from `first`, hex pairs with an extra gap after
 * the eighth, then the bytes between bars, with "." for anything unprintable.
 */
#include "core/hex_dump.h"

#include <cstdio>

namespace kavix {

std::string HexDump(const unsigned char* data, std::size_t n, std::uint64_t first) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve((n + 15) / 16 * 78);
  for (std::size_t line = 0; line < n; line += 16) {
    char offset[24];
    std::snprintf(offset, sizeof offset, "%08llX  ", static_cast<unsigned long long>(first + line));
    out += offset;
    for (std::size_t i = 0; i < 16; ++i) {
      if (line + i < n) {
        out += kDigits[data[line + i] >> 4];
        out += kDigits[data[line + i] & 15];
        out += ' ';
      } else {
        // A short last line pads its missing hex columns, so its bar lines up with the full lines.
        out += "   ";
      }
      if (i == 7) out += ' ';
    }
    out += " |";
    for (std::size_t i = 0; i < 16 && line + i < n; ++i) {
      const unsigned char c = data[line + i];
      out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
    out += "|\n";
  }
  return out;
}

}  // namespace kavix
