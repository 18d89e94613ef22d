// zisofs: a file that a disc's Rock Ridge ZF entry marks as compressed holds a 16-byte header
// (magic, uncompressed size, header size, block size), a table of block pointers and one zlib
// stream per block; a block whose pointers are equal holds zeros. A mounted disc shows such a
// file uncompressed, so extraction writes it so and rebuild and verify compare it so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace kavix {

// Reads n stored bytes at `at` (counted from the file's first byte); false when it cannot.
using ZisofsRead = std::function<bool(std::uint64_t at, unsigned char* out, std::size_t n)>;
// Takes the next n uncompressed bytes; false stops the decompression.
using ZisofsSink = std::function<bool(const unsigned char* data, std::size_t n)>;

enum class ZisofsResult : std::uint8_t {
  kDone,     // every byte went to the sink
  kDamaged,  // the stored bytes are no sound zisofs file (the sink may have taken some)
  kStopped,  // the sink said stop
};

// Decompresses the `length` stored bytes. Memory stays within two blocks (at most 256 KiB), and
// the sink never takes more than the header's uncompressed size, a 32-bit count, nor more than
// the pointer table, which must lie in the stored bytes, can describe.
ZisofsResult Unzisofs(const ZisofsRead& read, std::uint64_t length, const ZisofsSink& sink);

// The first byte at which the uncompressed contents and the `otherSize` bytes that `other` reads
// differ; nothing when they are the same. Damaged stored bytes differ where the damage begins.
std::optional<std::uint64_t> ZisofsFirstDifference(const ZisofsRead& read, std::uint64_t length,
                                                   const ZisofsRead& other,
                                                   std::uint64_t otherSize);

}  // namespace kavix
