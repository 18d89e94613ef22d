// Names a layout makes up for entries its archive names not (a running number between a fixed
// prefix and suffix, "File-007.dat"): one description and one function, which the rows shown and
// the IndexLog lines both take their names from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kavix {

struct MadeUpNames {
  std::string prefix;
  int digits;  // the number has at least these, zeros in front
  std::string suffix;
  std::uint32_t first;  // the number the first entry's name carries

  bool operator==(const MadeUpNames&) const = default;
};

// Room for the digits of any number a name carries.
inline constexpr std::size_t kMadeUpDigitsRoom = 10;

// Writes the name of the entry numbered `number` to `out`, which has room for the prefix, the
// suffix and kMadeUpDigitsRoom digits; returns its length.
std::size_t PutMadeUpName(const MadeUpNames& names, std::uint32_t number, char* out);
// The name of the k-th entry, counting from 0: it carries the number names.first + k.
std::string MadeUpName(const MadeUpNames& names, std::uint32_t k);

}  // namespace kavix
