/*
 * Writes a made-up name as the prefix, the decimal number padded with leading zeros, and the
 * suffix. MadeUpName sizes a string for the longest possible name and trims it to the length
 * written.
 */
#include "core/made_up_name.h"

#include <cstring>

namespace kavix {

std::size_t PutMadeUpName(const MadeUpNames& names, std::uint32_t number, char* out) {
  char digits[kMadeUpDigitsRoom];
  std::size_t n = 0;
  // Digits come out lowest first and are copied out in reverse order below; the n == 0 test gives
  // the number 0 a single digit.
  for (std::uint32_t v = number; n == 0 || v != 0; v /= 10)
    digits[n++] = static_cast<char>('0' + v % 10);
  const auto wanted = static_cast<std::size_t>(names.digits < 0 ? 0 : names.digits);
  while (n < wanted && n < kMadeUpDigitsRoom) digits[n++] = '0';
  std::size_t k = names.prefix.size();
  std::memcpy(out, names.prefix.data(), k);
  while (n > 0) out[k++] = digits[--n];
  std::memcpy(out + k, names.suffix.data(), names.suffix.size());
  return k + names.suffix.size();
}

std::string MadeUpName(const MadeUpNames& names, std::uint32_t k) {
  std::string name(names.prefix.size() + kMadeUpDigitsRoom + names.suffix.size(), '\0');
  name.resize(PutMadeUpName(names, names.first + k, name.data()));
  return name;
}

}  // namespace kavix
