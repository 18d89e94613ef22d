// Bytes shown as a hex dump: an offset, sixteen bytes in hexadecimal and the same bytes as
// printable ASCII, a line per sixteen bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kavix {

// "00000010  41 42 ...  |AB..............|" lines, each ending in "\n"; `first` is the offset the
// first byte is shown at. A byte outside printable ASCII shows as "." on the right.
std::string HexDump(const unsigned char* data, std::size_t n, std::uint64_t first = 0);

}  // namespace kavix
