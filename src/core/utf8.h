// Names stored as 16-bit code units (Joliet, UDF) become UTF-8 paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kavix {

// Appends the code point `c` to `out` in UTF-8.
void AppendUtf8(std::string& out, std::uint32_t c);

// The `n` bytes at `p` as UTF-16 big-endian code units (an odd last byte is left out), in UTF-8:
// a high surrogate followed by a low one makes one code point; any other unit stands for itself.
std::string Utf8FromUtf16Be(const unsigned char* p, std::size_t n);

}  // namespace kavix
