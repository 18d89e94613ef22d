// Hexadecimal and text helpers shared by every layout: the eight-digit columns of the entry
// table, the index and reindex log lines, the size text and the Type column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavix {

// The value with its four bytes reversed: converts between little- and big-endian words.
constexpr std::uint32_t SwapBytes32(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

// Little-endian words from bytes already read.
constexpr std::uint16_t LoadLe16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
constexpr std::uint32_t LoadLe32(const unsigned char* p) {
  return std::uint32_t{LoadLe16(p)} | std::uint32_t{LoadLe16(p + 2)} << 16;
}
constexpr std::uint64_t LoadLe64(const unsigned char* p) {
  return std::uint64_t{LoadLe32(p)} | std::uint64_t{LoadLe32(p + 4)} << 32;
}

// The low `bytes` bytes of the value, little-endian, at `p`.
constexpr void StoreLe(unsigned char* p, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

// A Start, Size or Pos column: "%08X", with more digits only for a value past 32 bits (a disc
// image past 4 GiB).
std::string HexText(std::uint64_t value);
// The same text written to `out` (room for 16 characters); returns its length.
std::size_t PutHexText(char* out, std::uint64_t value);

// A Start, Size or Pos column read back: every leading hexadecimal digit, up to 16.
std::uint64_t ParseHexText(std::string_view text);

// "%02i" of a running number.
std::string RunningNumber(std::uint32_t number);
// The same text written to `out` (room for 10 characters); returns its length.
std::size_t PutRunningNumber(char* out, std::uint32_t number);

// The Size[Bytes] text: "%d KB" of size / 1024 + 1, or "0 KB" for an empty entry when the
// layout shows it so.
std::string SizeText(std::uint64_t size, bool zeroShowsZero);
// The same text written to `out` (room for 24 characters); returns its length.
std::size_t PutSizeText(char* out, std::uint64_t size, bool zeroShowsZero);

// The lower-cased characters after the last "." of the name; empty without a ".".
std::string TypeOf(std::string_view name);

// Only the letters A to Z change, as the archive's code page keeps every other byte.
std::string LowerAscii(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);

// A text as messages and listings show it: each control character becomes "?", so a name can
// neither break a line nor reach a terminal as a control sequence.
std::string Printable(std::string_view text);
// The same text appended to `out`.
void AppendPrintable(std::string& out, std::string_view text);
// The same in place: each control character of the `n` bytes at `text` becomes "?".
void MakePrintable(char* text, std::size_t n);

// Appends one line of an index or reindex log to `out`: "%08X|%08X|%08X|%s\n" (values past 32
// bits take the digits they need).
void AppendLogLine(std::string& out, std::uint64_t start, std::uint64_t size, std::uint64_t pos,
                   std::string_view name);

}  // namespace kavix
