// Writes a large AFS archive for the benchmarks: make_fixture PATH COUNT ENTRY_BYTES [NAMES]
// NAMES "sjis" names the entries as a Japanese game does, two double-byte characters in
// Shift-JIS and a number ("音声000001.adx"; one pair in four, 表示, holds the byte 0x5C);
// "ascii" gives names of the same lengths in ASCII; by default they are "dir0/entry0.bin".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Two double-byte characters in code page 932 each: 音声, 表示, 効果, 背景.
constexpr const char* kShiftJisPairs[] = {"\x89\xB9\x90\xBA", "\x95\x5C\x8E\xA6",
                                          "\x8C\xF8\x89\xCA", "\x94\x77\x8C\x69"};

std::string EntryName(const char* style, std::uint32_t k) {
  char number[16];
  std::snprintf(number, sizeof number, "%06u", k + 1);
  if (std::strcmp(style, "sjis") == 0) return kShiftJisPairs[k % 4] + std::string(number) + ".adx";
  if (std::strcmp(style, "ascii") == 0) return "abcd" + std::string(number) + ".adx";
  return "dir" + std::to_string(k % 8) + "/entry" + std::to_string(k) + ".bin";
}

void PutU32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s PATH COUNT ENTRY_BYTES [sjis|ascii]\n", argv[0]);
    return 2;
  }
  const auto count = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const auto size = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const std::uint32_t padded = (size + 2047) / 2048 * 2048;
  const std::uint32_t first = (8 + 8 * count + 8 + 2047) / 2048 * 2048;
  const std::uint32_t names = first + padded * count;
  std::vector<unsigned char> head(first);
  PutU32(head, 4, count);
  for (std::uint32_t k = 0; k < count; ++k) {
    PutU32(head, 8 + 8 * k, first + padded * k);
    PutU32(head, 12 + 8 * k, size);
  }
  PutU32(head, 8 + 8 * count, names);
  PutU32(head, 12 + 8 * count, 48 * count);
  FILE* out = std::fopen(argv[1], "wb");
  if (!out) return 1;
  std::fwrite(head.data(), 1, head.size(), out);
  std::vector<unsigned char> data(padded);
  std::uint32_t x = 12345;
  for (auto& c : data) c = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 16);
  for (std::uint32_t k = 0; k < count && !data.empty(); ++k) {
    data[0] = static_cast<unsigned char>(k);
    std::fwrite(data.data(), 1, data.size(), out);
  }
  std::vector<unsigned char> record(48);
  for (std::uint32_t k = 0; k < count; ++k) {
    std::fill(record.begin(), record.end(), 0);
    const std::string name = EntryName(argc == 5 ? argv[4] : "", k);
    std::copy(name.begin(), name.end(), record.begin());
    std::fwrite(record.data(), 1, record.size(), out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
