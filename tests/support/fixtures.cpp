/*
 * Builds test inputs. A ByteWriter places little- and big-endian words, text and raw bytes at
 * absolute offsets in a buffer that grows with zero bytes, and the Make* functions use it to lay
 * out whole archives: header, table and sector-aligned data. TempDir gives each test a fresh
 * folder and deletes it when destroyed, and the file helpers read and write whole files in binary.
 * RunCommand and Quote let tests run outside programs through the shell. WithEmptyFillers and
 * PlaceSectorData help tests that assemble their own fixed-table layouts.
 */
#include "support/fixtures.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kavix::test {

// Only ever enlarges the buffer, and resize fills new bytes with zero, so a gap skipped by a write
// at a far offset reads as zero.
void ByteWriter::Grow(std::size_t end) {
  if (data_.size() < end) data_.resize(end);
}

// Every writer goes through here or Grow, so a write past the end never fails: U8(10, 7) on an
// empty writer gives ten zeros, then 7.
ByteWriter& ByteWriter::U8(std::size_t at, std::uint8_t v) {
  Grow(at + 1);
  data_[at] = v;
  return *this;
}

ByteWriter& ByteWriter::U16LE(std::size_t at, std::uint16_t v) {
  U8(at, static_cast<std::uint8_t>(v));
  return U8(at + 1, static_cast<std::uint8_t>(v >> 8));
}

ByteWriter& ByteWriter::U32LE(std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) U8(at + i, static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}

// Most significant byte first, with shifts of 24, 16, 8 and 0: 0x01020304 gives 01 02 03 04.
ByteWriter& ByteWriter::U32BE(std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) U8(at + i, static_cast<std::uint8_t>(v >> (24 - 8 * i)));
  return *this;
}

// Writes only the text's bytes, with no terminating NUL, so the rest of a longer field keeps what
// was there, which is zero in a fresh buffer.
ByteWriter& ByteWriter::Text(std::size_t at, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) U8(at + i, static_cast<std::uint8_t>(text[i]));
  return *this;
}

// An empty `bytes` changes nothing, even at an offset past the end.
ByteWriter& ByteWriter::Raw(std::size_t at, const Bytes& bytes) {
  Grow(at + bytes.size());
  std::copy(bytes.begin(), bytes.end(), data_.begin() + static_cast<std::ptrdiff_t>(at));
  return *this;
}

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's writable buffer, which
  // then holds the created folder's name.
  std::string pattern = (std::filesystem::temp_directory_path() / "kavix-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void WriteFile(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::filesystem::path& path) {
  const Bytes b = ReadFile(path);
  return std::string(b.begin(), b.end());
}

// The set keeps the relative paths sorted and free of duplicates, so two trees compare with ==.
std::set<std::string> Tree(const std::filesystem::path& root) {
  std::set<std::string> paths;
  for (const auto& p : std::filesystem::recursive_directory_iterator(root))
    paths.insert(std::filesystem::relative(p.path(), root).string());
  return paths;
}

// One multiplication mixes the seed, then each byte is bits 16 to 23 of a linear congruential
// step. Equal seeds give equal bytes, and a copy shifted by one byte no longer matches.
Bytes Pattern(std::size_t size, unsigned seed) {
  Bytes b(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<unsigned char>(x >> 16);
  }
  return b;
}

// Pairs of offset and size start at 8, with one more pair at 8 + 8n for the name table. For
// entries of 100 and 3000 bytes the table ends at 32, entry 0 starts at 2048, entry 1 at 4096 and
// the name table at 8192.
Bytes MakeAfs(const std::vector<AfsEntry>& entries) {
  const auto n = static_cast<std::uint32_t>(entries.size());
  ByteWriter w;
  w.Text(0, std::string_view("AFS\0", 4)).U32LE(4, n);
  std::size_t at = SectorAligned(8 + 8 * n + 8);
  for (std::uint32_t k = 0; k < n; ++k) {
    w.U32LE(8 + 8 * k, static_cast<std::uint32_t>(at))
        .U32LE(12 + 8 * k, static_cast<std::uint32_t>(entries[k].data.size()));
    w.Raw(at, entries[k].data);
    at = SectorAligned(at + entries[k].data.size());
  }
  w.U32LE(8 + 8 * n, static_cast<std::uint32_t>(at)).U32LE(12 + 8 * n, 48 * n);
  for (std::uint32_t k = 0; k < n; ++k) {
    // Longer names are cut to the 32-byte field, and shorter ones leave the rest of it zero.
    w.Text(at + 48 * k, entries[k].name.substr(0, 32));
    w.U16LE(at + 48 * k + 32, 2007);  // the record's date, as archivers store it
    w.U32LE(at + 48 * k + 44, static_cast<std::uint32_t>(entries[k].data.size()));
  }
  // Ends the archive after the last name record. With no entries only 16 bytes were written, and
  // this pads the file to 2048.
  w.data().resize(at + 48 * n);
  return w.data();
}

Bytes MakeOneEntryBf() {
  ByteWriter w(100100);
  w.Text(0, "BIG").U8(3, 0).U32LE(8, 1).U32LE(52, 64).U32LE(64, 100000).Text(89424, "a.bin");
  w.Raw(100000, Pattern(100, 1));
  return w.data();
}

Bytes MakeBig(const std::vector<AfsEntry>& entries) {
  ByteWriter w;
  // The count is big-endian, while the length at 4 is written little-endian once the final size is
  // known.
  w.Text(0, "BIGF").U32BE(8, static_cast<std::uint32_t>(entries.size()));
  std::size_t at = 16;
  // The first pass sums each record (8 bytes of words, the name and its NUL) to find where the
  // data starts: one entry "a.bin" gives 16 + 14 = 30, so the data starts at 2048.
  for (const AfsEntry& e : entries) at += 8 + e.name.size() + 1;
  at = SectorAligned(at);
  std::size_t pos = 16;
  for (const AfsEntry& e : entries) {
    w.U32BE(pos, static_cast<std::uint32_t>(at))
        .U32BE(pos + 4, static_cast<std::uint32_t>(e.data.size()))
        .Text(pos + 8, e.name)
        .U8(pos + 8 + e.name.size(), 0)
        .Raw(at, e.data);
    pos += 8 + e.name.size() + 1;
    at = SectorAligned(at + e.data.size());
  }
  w.data().resize(at);
  w.U32LE(4, static_cast<std::uint32_t>(at));
  return w.data();
}

// Starts are stored in 512-byte sectors over two bytes, high byte first: a file at 1024 is sector
// 2, stored as 00 02. A 600-byte file moves the next start by 1024, and an empty file shares its
// start with the next one.
Bytes MakeExampleDat(const std::vector<Bytes>& files) {
  ByteWriter w;
  w.Text(0, "EXMP").U8(4, 0).U8(5, static_cast<std::uint8_t>(files.size()));
  std::size_t at = 512;
  for (std::size_t k = 0; k < files.size(); ++k) {
    w.U8(8 + 8 * k, static_cast<std::uint8_t>(at / 512 >> 8))
        .U8(9 + 8 * k, static_cast<std::uint8_t>(at / 512));
    w.U32BE(12 + 8 * k, static_cast<std::uint32_t>(files[k].size())).Raw(at, files[k]);
    at += (files[k].size() + 511) / 512 * 512;
  }
  w.data().resize(at);
  return w.data();
}

Bytes MakeDataPak(const std::vector<AfsEntry>& entries) {
  ByteWriter w;
  w.U32LE(0, static_cast<std::uint32_t>(entries.size()));
  // Each start is stored as a sector number, at / 2048; an empty entry adds nothing and shares the
  // next start.
  std::size_t at = SectorAligned(2048 + 48 * entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const std::size_t record = 2048 + 48 * k;
    w.Text(record, entries[k].name.substr(0, 40))
        .U32LE(record + 40, static_cast<std::uint32_t>(at / 2048))
        .U32LE(record + 44, static_cast<std::uint32_t>(entries[k].data.size()))
        .Raw(at, entries[k].data);
    at += SectorAligned(entries[k].data.size());
  }
  w.data().resize(at);
  return w.data();
}

// Only standard output is read. Returns -1 when the pipe cannot be opened or the command did not
// exit normally, for example when a signal ended it.
int RunCommand(const std::string& command, std::string* out) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::array<char, 4096> buf;
  std::string text;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) text.append(buf.data(), n);
  const int status = ::pclose(pipe);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Inside single quotes the shell expands nothing. Each inner quote becomes '\'' (close, escaped
// quote, reopen), so it's turns into 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

// Fillers are numbered by their position in the list, so numbering continues after the given
// files. A list already holding `count` or more comes back unchanged.
std::vector<NamedData> WithEmptyFillers(std::vector<NamedData> first, std::size_t count,
                                        const std::string& fillerPrefix) {
  char digits[32];
  while (first.size() < count) {
    std::snprintf(digits, sizeof digits, "%05zu", first.size());
    first.push_back({fillerPrefix + digits, {}});
  }
  return first;
}

std::vector<std::size_t> PlaceSectorData(ByteWriter& w, std::size_t from,
                                         const std::vector<NamedData>& files) {
  constexpr std::size_t kSector = 2048;
  const auto aligned = [](std::size_t at) { return (at + kSector - 1) / kSector * kSector; };
  std::vector<std::size_t> starts;
  std::size_t at = aligned(from);
  for (const auto& f : files) {
    starts.push_back(at);
    w.Raw(at, f.data);
    at = aligned(at + f.data.size());
  }
  // Writing a zero at the last byte extends the buffer to the end of the last sector, and only
  // when the buffer is shorter, so existing bytes are kept.
  if (w.data().size() < at) w.U8(at - 1, 0);
  return starts;
}

}  // namespace kavix::test
