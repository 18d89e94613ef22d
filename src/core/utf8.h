// Names stored as 16-bit code units (Joliet, UDF) become UTF-8 paths.
#pragma once

#include <cstdint>
#include <string>

namespace kavix {

// Appends the code point `c` to `out` in UTF-8.
void AppendUtf8(std::string& out, std::uint32_t c);

}  // namespace kavix
