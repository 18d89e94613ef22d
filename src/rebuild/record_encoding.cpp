/*
 * Builds the bytes that point a table record at a start and a size. RecordWriter appends 32-bit
 * words, low byte first, into an EncodedRecord's array, and EncodeRecord picks the words and their
 * offset from Pos by layout.
 */
#include "rebuild/record_encoding.h"

#include "core/hex.h"

namespace kavix {

namespace {

constexpr std::uint32_t kSectorShift = 11;

class RecordWriter {
 public:
  explicit RecordWriter(std::uint32_t offset) { record_.offset = offset; }
  RecordWriter& Le(std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      record_.bytes[record_.length++] = static_cast<unsigned char>(v >> (8 * i));
    return *this;
  }
  // The bytes are swapped first, so the low-byte-first loop writes the high byte first.
  RecordWriter& Be(std::uint32_t v) { return Le(SwapBytes32(v)); }
  EncodedRecord Done() const { return record_; }

 private:
  EncodedRecord record_;
};

}  // namespace

EncodedRecord EncodeLe32(std::uint32_t value) {
  return RecordWriter(0).Le(value).Done();
}

std::optional<EncodedRecord> EncodeRecord(Layout layout, std::uint32_t start, std::uint32_t size) {
  switch (layout) {
    case Layout::kAfs:
      return RecordWriter(0).Le(start).Le(size).Done();
    case Layout::kIso:
    case Layout::kCvm: {
      // The directory record's extent and data length, each in both byte orders.
      const std::uint32_t sector = start >> kSectorShift;
      // The start is a byte offset but the record holds a 2048-byte sector number: for example,
      // start 0x10800 gives sector 0x21. The four words fill all 16 bytes.
      return RecordWriter(2).Le(sector).Be(sector).Le(size).Be(size).Done();
    }
    default:
      return std::nullopt;
  }
}

}  // namespace kavix
