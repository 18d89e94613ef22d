// The one way archive data is read. It knows the file's length, so no read past the end goes
// unnoticed: every read either lies wholly inside the file or reports failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/file_io.h"

namespace kavix {

struct NameRead {
  std::string name;            // at most the caller's limit of bytes, "/" already turned to "\"
  std::uint64_t consumed = 0;  // bytes stepped over, the ending NUL included when there was one
  // False when bytes the file held when it was opened could not be read: it shrank since.
  bool ok = true;
};

// The bytes of a file that a listing read as table (headers, records, names), as sorted ranges
// that do not touch. Memory stays bounded: past kLimit ranges, neighbours closer than a growing
// gap are joined, so a range may then also take in a few unread bytes between two reads.
class ByteRanges {
 public:
  struct Range {
    std::uint64_t begin, end;
  };
  static constexpr std::size_t kLimit = std::size_t{1} << 16;

  void Add(std::uint64_t offset, std::uint64_t n);
  // Sorts and joins what was added; the queries below see what was added before the last call.
  void Finish();

  bool Empty() const { return ranges_.empty(); }
  // Where the first range that reaches past `offset` begins (at or before `offset` when a range
  // holds it); UINT64_MAX when none does.
  std::uint64_t NextFrom(std::uint64_t offset) const;
  // The ranges as of the last Finish, in order.
  std::span<const Range> Ranges() const { return {ranges_.data(), finished_}; }

 private:
  void Join(std::uint64_t gap);
  std::vector<Range> ranges_;
  std::size_t finished_ = 0;  // ranges_[0, finished_) are sorted and joined
  std::uint64_t gap_ = 0;     // neighbours this close are joined
};

// Where an archive's bytes lie: a whole file, or a range of another file (an archive inside a
// disc image). Offsets read through it count from the range's start. An opened archive carries
// its file, open once: every reader of it shares that descriptor instead of opening the path
// again, so every read sees the very file that was detected and listed.
struct ByteSource {
  std::filesystem::path file;
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> length;  // none: to the file's end
  std::shared_ptr<const File> opened;   // none: `file` is opened by its path
};

class BinaryReader {
 public:
  BinaryReader() = default;
  BinaryReader(const BinaryReader&) = delete;
  BinaryReader& operator=(const BinaryReader&) = delete;
  ~BinaryReader();

  // A regular file only; false otherwise, with Error() telling why (see FailureReason).
  bool Open(const std::filesystem::path& path) {
    return Open(ByteSource{path, 0, std::nullopt, {}});
  }
  // The range only: its bytes read as a file of the range's length (cut at the file's end).
  // A source that carries its opened file is read through that descriptor.
  bool Open(const ByteSource& source);
  // From now on every byte read is added to `ranges` (a listing's table reads).
  void RecordReadsIn(std::shared_ptr<ByteRanges> ranges) { reads_ = std::move(ranges); }
  bool IsOpen() const { return fd_ >= 0; }
  int Error() const { return error_; }
  std::uint64_t Length() const { return length_; }
  // The open file's identity; nothing while closed.
  std::optional<FileId> Id() const;
  // The open file's identity, size and modification time; nothing while closed.
  std::optional<FileStamp> Stamp() const;

  // True when the n bytes at `offset` lie wholly inside the file.
  bool Contains(std::uint64_t offset, std::uint64_t n) const {
    return offset <= length_ && n <= length_ - offset;
  }

  // Fills `out` with the n bytes at `offset`; false when they do not all lie inside the file.
  bool Read(std::uint64_t offset, void* out, std::size_t n);

  std::optional<std::uint8_t> U8(std::uint64_t offset);
  std::optional<std::uint16_t> U16LE(std::uint64_t offset);
  std::optional<std::uint32_t> U32LE(std::uint64_t offset);
  std::optional<std::uint32_t> U32BE(std::uint64_t offset);

  // Reads a name at `offset`: it ends at a NUL byte, at the end of its field (`field` bytes;
  // 0 for a name with no field of its own) or at the end of the file. At most `limit` bytes are
  // kept, but the whole name is stepped over. Every "/" becomes "\".
  NameRead ReadName(std::uint64_t offset, std::uint64_t field, std::size_t limit);

  // For tests only: called with the file offset and length of each stretch about to be read from
  // the file, so that a test can change the file between reads, as another program might.
  static inline std::function<void(std::uint64_t offset, std::uint64_t n)> beforeFileRead;

 private:
  bool Fill(std::uint64_t offset);
  bool ReadUnrecorded(std::uint64_t offset, void* out, std::size_t n);

  void Close();

  int fd_ = -1;
  std::shared_ptr<const File> shared_;  // the source's file, when fd_ is its descriptor
  int error_ = 0;
  std::uint64_t length_ = 0;
  std::uint64_t base_ = 0;  // where the range starts in the file
  // A window of the file kept for the many small reads a table walk makes.
  std::vector<unsigned char> cache_;
  std::uint64_t cacheStart_ = 0;
  std::size_t window_ = 0;  // how much the next fill reads; see Fill
  std::shared_ptr<ByteRanges> reads_;
};

}  // namespace kavix
