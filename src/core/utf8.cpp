/*
 * Converts UTF-16 big-endian names to UTF-8: Utf8FromUtf16Be joins each unit or surrogate pair
 * into a code point, and AppendUtf8 writes it as one to four bytes.
 */
#include "core/utf8.h"

namespace kavix {

void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Utf8FromUtf16Be(const unsigned char* p, std::size_t n) {
  std::string out;
  for (std::size_t k = 0; k + 1 < n; k += 2) {
    std::uint32_t c = static_cast<std::uint32_t>(p[k] << 8 | p[k + 1]);
    // A high surrogate joins the next unit only when a whole unit follows and is low; e.g. D83D
    // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and k skips both.
    if (c >= 0xD800 && c < 0xDC00 && k + 3 < n) {
      const std::uint32_t low = static_cast<std::uint32_t>(p[k + 2] << 8 | p[k + 3]);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        k += 2;
      }
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace kavix
