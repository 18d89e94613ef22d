// Small builders for test archives: a writer of words at offsets, a temporary folder, and the
// AFS layout with its data laid out the way real archives have it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kavix::test {

using Bytes = std::vector<unsigned char>;

class ByteWriter {
 public:
  explicit ByteWriter(std::size_t size = 0) : data_(size) {}
  ByteWriter& U8(std::size_t at, std::uint8_t v);
  ByteWriter& U16LE(std::size_t at, std::uint16_t v);
  ByteWriter& U32LE(std::size_t at, std::uint32_t v);
  ByteWriter& U32BE(std::size_t at, std::uint32_t v);
  ByteWriter& Text(std::size_t at, std::string_view text);
  ByteWriter& Raw(std::size_t at, const Bytes& bytes);
  const Bytes& data() const { return data_; }
  Bytes& data() { return data_; }

 private:
  void Grow(std::size_t end);
  Bytes data_;
};

// A fresh folder below the system's temporary folder, removed with its content at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const Bytes& bytes);
void WriteFile(const std::filesystem::path& path, std::string_view text);
Bytes ReadFile(const std::filesystem::path& path);
std::string ReadText(const std::filesystem::path& path);
// Every path below `root` (files and folders), relative to it.
std::set<std::string> Tree(const std::filesystem::path& root);

// `n` rounded up to the next 2048-byte sector boundary, where archives start their entries.
constexpr std::size_t SectorAligned(std::size_t n) {
  return (n + 2047) / 2048 * 2048;
}

// Bytes whose values depend on `seed` and the position, so that a shifted copy shows.
Bytes Pattern(std::size_t size, unsigned seed);
// The bytes of a text.
inline Bytes Text(const std::string& text) {
  return {text.begin(), text.end()};
}

struct AfsEntry {
  std::string name;
  Bytes data;
};

// An AFS archive: header, pairs, name-table offset, entries each starting on a 2048-byte
// boundary, then the 48-byte name records.
Bytes MakeAfs(const std::vector<AfsEntry>& entries);
// A BIG archive of the same name and data pairs: the length at 4, a big-endian count at 8, then
// from 16 each entry's big-endian start and size and its NUL-ended name; the data from the next
// sector on, each entry padded to a sector.
Bytes MakeBig(const std::vector<AfsEntry>& entries);

// A DATA.PAK archive: the count at 0, 48-byte records from 2048 (a name cut to its 40-byte field,
// the start in sectors, the size), the data from the next sector on, each entry padded to a
// sector.
Bytes MakeDataPak(const std::vector<AfsEntry>& entries);
// An archive of the layout docs/example-layout.toml describes: "EXMP", a big-endian 2-byte count
// at 4, then from 8 one 8-byte record per file (its start in 512-byte sectors, 2 bytes, and its
// size, 4 bytes, both big-endian); the data from 512 on, each file at a sector boundary.
Bytes MakeExampleDat(const std::vector<Bytes>& files);

// A BF archive of one entry, "a.bin", of 100 bytes at 100000 (Pattern(100, 1)): "BIG\0", the
// count at 8, the table's offset at 52, the one start word there, the name at 89424. BF keeps no
// sizes: each entry runs to the next one's start.
Bytes MakeOneEntryBf();

// Runs a shell command; returns its exit status. Its standard output is kept in `out`.
int RunCommand(const std::string& command, std::string* out = nullptr);

// Quotes a text for the shell.
std::string Quote(const std::string& text);

// A file of an archive a test builds: its name as stored and its bytes.
struct NamedData {
  std::string name;
  Bytes data;
};
// `first`, then empty files named `fillerPrefix` and their index in five digits ("f00004") up to
// `count` files, for layouts whose table holds a fixed number of entries.
std::vector<NamedData> WithEmptyFillers(std::vector<NamedData> first, std::size_t count,
                                        const std::string& fillerPrefix);
// The files' data written from `from` on, each on a 2048-byte boundary; returns their starts.
std::vector<std::size_t> PlaceSectorData(ByteWriter& w, std::size_t from,
                                         const std::vector<NamedData>& files);

}  // namespace kavix::test
