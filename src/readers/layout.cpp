#include "readers/layout.h"

#include <unistd.h>

#include "core/hex.h"

namespace kavix {

bool RecordFile::Write(std::uint64_t at, const void* bytes, std::size_t n) {
  if (at > length_ || n > length_ - at) return false;
  return file_.WriteAt(at, bytes, n);
}

bool RecordFile::Read(std::uint64_t at, void* out, std::size_t n) {
  if (at > length_ || n > length_ - at) return false;
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    const ssize_t r = ::pread(file_.fd(), p, n, static_cast<off_t>(at));
    if (r <= 0) return false;
    p += r;
    at += static_cast<std::uint64_t>(r);
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool RecordFile::Le32(std::uint64_t at, std::uint32_t value) {
  const unsigned char b[4] = {
      static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
      static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  return Write(at, b, 4);
}

bool RecordFile::Be32(std::uint64_t at, std::uint32_t value) {
  return Le32(at, SwapBytes32(value));
}

bool RecordFile::Le16(std::uint64_t at, std::uint16_t value) {
  const unsigned char b[2] = {static_cast<unsigned char>(value),
                              static_cast<unsigned char>(value >> 8)};
  return Write(at, b, 2);
}

std::optional<std::uint32_t> RecordFile::ReadLe32(std::uint64_t at) {
  unsigned char b[4];
  if (!Read(at, b, 4)) return std::nullopt;
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

std::optional<std::uint16_t> RecordFile::ReadLe16(std::uint64_t at) {
  unsigned char b[2];
  if (!Read(at, b, 2)) return std::nullopt;
  return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

}  // namespace kavix
