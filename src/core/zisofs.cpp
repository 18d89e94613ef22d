/*
 * Decompresses a zisofs file that is read through a callback. ReadHeader checks the 16-byte header
 * and that the pointer table lies inside the stored bytes. Unzisofs then walks pairs of
 * neighbouring pointers: it inflates each block with zlib, or fills it with zeros when the span is
 * empty, and hands it to the sink. ZisofsFirstDifference runs Unzisofs with a sink that compares
 * each block against another reader and stops at the first mismatch.
 */
#include "core/zisofs.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/hex.h"

namespace kavix {

namespace {

constexpr std::array<unsigned char, 8> kMagic = {0x37, 0xE4, 0x53, 0x96, 0xC9, 0xDB, 0xD6, 0x07};
constexpr std::size_t kHeaderSize = 16;
constexpr unsigned kSmallestBlock = 15;  // log2 of the block sizes the format allows
constexpr unsigned kLargestBlock = 17;
// A block's zlib stream is never much longer than its data; a longer one is damage.
constexpr std::size_t kStreamSlack = 1024;

struct Header {
  std::uint64_t size;        // uncompressed
  std::uint64_t pointersAt;  // where the block pointers begin
  std::uint64_t blocks;
  std::size_t blockSize;
};

std::optional<Header> ReadHeader(const ZisofsRead& read, std::uint64_t length) {
  unsigned char h[kHeaderSize];
  if (length < kHeaderSize || !read(0, h, sizeof h) || !std::equal(kMagic.begin(), kMagic.end(), h))
    return std::nullopt;
  // h[13] is the log2 of the block size. h[12] is the header length in 4-byte words, so it must be
  // at least 4 to cover the 16 header bytes.
  const unsigned shift = h[13];
  if (shift < kSmallestBlock || shift > kLargestBlock || h[12] < kHeaderSize / 4)
    return std::nullopt;
  Header header;
  header.size = LoadLe32(h + 8);
  header.pointersAt = std::uint64_t{h[12]} * 4;
  header.blockSize = std::size_t{1} << shift;
  // Rounds up. A size of 100000 with 32768-byte blocks gives 4 blocks, and the last one holds 1696
  // bytes.
  header.blocks = (header.size + header.blockSize - 1) / header.blockSize;
  // One pointer more than blocks, every one inside the stored bytes.
  if (header.pointersAt > length || (header.blocks + 1) > (length - header.pointersAt) / 4)
    return std::nullopt;
  return header;
}

}  // namespace

ZisofsResult Unzisofs(const ZisofsRead& read, std::uint64_t length, const ZisofsSink& sink) {
  const auto header = ReadHeader(read, length);
  if (!header) return ZisofsResult::kDamaged;
  std::vector<unsigned char> stream, block(header->blockSize);
  unsigned char word[4];
  if (!read(header->pointersAt, word, 4)) return ZisofsResult::kDamaged;
  std::uint64_t begin = LoadLe32(word);
  std::uint64_t left = header->size;
  for (std::uint64_t k = 0; k < header->blocks; ++k) {
    if (!read(header->pointersAt + 4 * (k + 1), word, 4)) return ZisofsResult::kDamaged;
    const std::uint64_t end = LoadLe32(word);
    // Every block but the last must yield a full block. In the example above, the last must yield
    // exactly 1696 bytes.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    // A pointer must not go backwards or past the stored bytes. The slack also caps how large the
    // stream buffer can grow.
    if (end < begin || end > length || end - begin > block.size() + kStreamSlack)
      return ZisofsResult::kDamaged;
    if (end == begin) {
      std::fill_n(block.begin(), want, 0);
    } else {
      stream.resize(static_cast<std::size_t>(end - begin));
      if (!read(begin, stream.data(), stream.size())) return ZisofsResult::kDamaged;
      // The block must come out whole, and not a byte longer.
      uLongf produced = static_cast<uLongf>(block.size());
      const int result =
          ::uncompress(block.data(), &produced, stream.data(), static_cast<uLong>(stream.size()));
      if (result != Z_OK || produced != want) return ZisofsResult::kDamaged;
    }
    if (!sink(block.data(), want)) return ZisofsResult::kStopped;
    left -= want;
    begin = end;
  }
  return ZisofsResult::kDone;
}

std::optional<std::uint64_t> ZisofsFirstDifference(const ZisofsRead& read, std::uint64_t length,
                                                   const ZisofsRead& other,
                                                   std::uint64_t otherSize) {
  std::uint64_t done = 0;
  std::optional<std::uint64_t> differs;
  std::vector<unsigned char> theirs;
  const ZisofsResult result = Unzisofs(read, length, [&](const unsigned char* data, std::size_t n) {
    const std::size_t common =
        static_cast<std::size_t>(std::min<std::uint64_t>(n, otherSize - std::min(done, otherSize)));
    theirs.resize(common);
    if (common > 0 && !other(done, theirs.data(), common)) {
      differs = done;
      return false;
    }
    const auto diff = std::mismatch(data, data + common, theirs.begin());
    // If the other file ends inside this block, the mismatch lies at done + common, which is where
    // it ends.
    if (diff.first != data + common || common < n) {
      differs = done + static_cast<std::uint64_t>(diff.first - data);
      return false;
    }
    done += n;
    return true;
  });
  if (differs) return differs;
  // Damage or a length mismatch with no byte mismatch reports the end of the shorter data. With
  // done 40960 and otherSize 50000, the result is 40960.
  if (result == ZisofsResult::kDamaged || done != otherSize) return std::min(done, otherSize);
  return std::nullopt;
}

}  // namespace kavix
