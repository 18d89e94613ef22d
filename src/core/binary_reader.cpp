/*
 * Reads a byte range of a file through one descriptor. Open either shares the descriptor of an
 * already-opened File or takes one released from a freshly opened File, and clamps the range to
 * the file's size. Reads are served from a cached window that pread fills. Read and ReadName add
 * the bytes they used to reads_. ByteRanges merges each added range into its last unfinished range
 * when it can. Finish sorts and joins the ranges, widening the gap until at most kLimit remain,
 * and NextFrom searches only that finished prefix.
 */
#include "core/binary_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/file_io.h"
#include "core/hex.h"

namespace kavix {

namespace {
constexpr std::size_t kCacheSize = 64 * 1024;
constexpr std::size_t kFirstFill = 4 * 1024;
}  // namespace

BinaryReader::~BinaryReader() {
  Close();
}

void BinaryReader::Close() {
  // A descriptor taken from shared_ belongs to that File and is left open; only one released to
  // this reader is closed here.
  if (fd_ >= 0 && !shared_) ::close(fd_);
  fd_ = -1;
  shared_.reset();
}

bool BinaryReader::Open(const ByteSource& source) {
  Close();
  cache_.clear();
  length_ = 0;
  base_ = 0;
  std::uint64_t size = 0;
  if (source.opened) {
    error_ = source.opened->Error();
    if (!source.opened->IsOpen()) return false;
    shared_ = source.opened;
    fd_ = shared_->fd();
    size = shared_->Size();
  } else {
    // Only regular files are read, and opening never waits (a FIFO would block until a writer
    // came).
    File file = File::OpenRead(source.file);
    error_ = file.Error();
    if (!file.IsOpen()) return false;
    size = file.Size();
    fd_ = file.Release();
  }
  // Clamped, so an offset past the end gives an empty range. With a 100-byte file, offset 40 and
  // length 100 give base 40 and length 60.
  base_ = std::min(source.offset, size);
  length_ = std::min(size - base_, source.length.value_or(size));
  return true;
}

std::optional<FileId> BinaryReader::Id() const {
  return IdOfDescriptor(fd_);
}

std::optional<FileStamp> BinaryReader::Stamp() const {
  return StampOfDescriptor(fd_);
}

bool BinaryReader::Fill(std::uint64_t offset) {
  // Reads ahead the more, the longer the reads go on in order: a walk that jumps from one small
  // directory or record to the next copies little it does not need, a table read in order soon
  // takes the whole window at once.
  const bool inOrder = !cache_.empty() && offset == cacheStart_ + cache_.size();
  // In-order fills double the window from 4 KiB to 8, 16, 32 and then 64 KiB, where it stays; any
  // jump starts again at 4 KiB.
  window_ = inOrder ? std::min(2 * window_, kCacheSize) : kFirstFill;
  // Callers reach here only for an offset inside the range (Contains was checked), so n is at
  // least 1 and never runs past the range's end.
  const std::uint64_t n = std::min<std::uint64_t>(window_, length_ - offset);
  cache_.resize(n);
  if (beforeFileRead) beforeFileRead(base_ + offset, n);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r =
        ::pread(fd_, cache_.data() + got, n - got, static_cast<off_t>(base_ + offset + got));
    // Zero bytes means the file ended early, so it shrank since Open. The cache is dropped so that
    // no partly filled window is used, and cacheStart_ stays untouched.
    if (r <= 0) {
      cache_.clear();
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  cacheStart_ = offset;
  return true;
}

bool BinaryReader::Read(std::uint64_t offset, void* out, std::size_t n) {
  if (!ReadUnrecorded(offset, out, n)) return false;
  if (reads_) reads_->Add(offset, n);
  return true;
}

bool BinaryReader::ReadUnrecorded(std::uint64_t offset, void* out, std::size_t n) {
  if (fd_ < 0 || !Contains(offset, n)) return false;
  auto* dst = static_cast<unsigned char*>(out);
  while (n > 0) {
    const bool inCache =
        !cache_.empty() && offset >= cacheStart_ && offset < cacheStart_ + cache_.size();
    // A read that straddles the window's end copies the cached tail, then fills from the next
    // offset; that fill counts as in order and doubles the window.
    if (!inCache && !Fill(offset)) return false;
    const std::size_t at = static_cast<std::size_t>(offset - cacheStart_);
    const std::size_t take = std::min(n, cache_.size() - at);
    std::memcpy(dst, cache_.data() + at, take);
    dst += take;
    offset += take;
    n -= take;
  }
  return true;
}

std::optional<std::uint8_t> BinaryReader::U8(std::uint64_t offset) {
  std::uint8_t b;
  if (!Read(offset, &b, 1)) return std::nullopt;
  return b;
}

std::optional<std::uint16_t> BinaryReader::U16LE(std::uint64_t offset) {
  unsigned char b[2];
  if (!Read(offset, b, 2)) return std::nullopt;
  return LoadLe16(b);
}

std::optional<std::uint32_t> BinaryReader::U32LE(std::uint64_t offset) {
  unsigned char b[4];
  if (!Read(offset, b, 4)) return std::nullopt;
  return LoadLe32(b);
}

std::optional<std::uint32_t> BinaryReader::U32BE(std::uint64_t offset) {
  // Reads the little-endian value and reverses its bytes.
  const auto v = U32LE(offset);
  if (!v) return std::nullopt;
  return SwapBytes32(*v);
}

NameRead BinaryReader::ReadName(std::uint64_t offset, std::uint64_t field, std::size_t limit) {
  NameRead out{{}, 0, true};
  std::uint64_t end = length_;
  // The field only bounds the name when it ends inside the file. With length 100, offset 90 and
  // field 20, the name may run to byte 100.
  if (field != 0 && offset <= length_ && field < length_ - offset) end = offset + field;
  unsigned char chunk[256];
  std::uint64_t at = offset;
  while (at < end) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, end - at));
    // Only the name's own bytes count as read, not the rest of the chunk.
    if (!ReadUnrecorded(at, chunk, n)) {
      out.ok = false;
      break;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (chunk[i] == 0) {
        // Counts the NUL. For "AB\0" at offset 10, i is 2 and consumed is 3.
        out.consumed = at + i + 1 - offset;
        if (reads_) reads_->Add(offset, out.consumed);
        return out;
      }
      // Bytes past `limit` are not kept but are still stepped over and counted in consumed.
      if (out.name.size() < limit)
        out.name.push_back(chunk[i] == '/' ? '\\' : static_cast<char>(chunk[i]));
    }
    at += n;
  }
  // With no NUL, consumed covers the bytes up to the bound, or up to the chunk that failed.
  out.consumed = at > offset ? at - offset : 0;
  if (reads_) reads_->Add(offset, out.consumed);
  return out;
}

void ByteRanges::Add(std::uint64_t offset, std::uint64_t n) {
  if (n == 0) return;
  const Range added{offset, offset + n};
  // Table walks read forwards: most reads touch the last range.
  if (ranges_.size() > finished_ && added.begin <= ranges_.back().end + gap_ &&
      ranges_.back().begin <= added.end + gap_) {
    ranges_.back().begin = std::min(ranges_.back().begin, added.begin);
    ranges_.back().end = std::max(ranges_.back().end, added.end);
    return;
  }
  ranges_.push_back(added);
  // Finishes once the unfinished ranges outnumber max(finished_, kLimit), so sorting stays
  // infrequent. From an empty list, the 65537th separate range triggers the first Finish.
  if (ranges_.size() - finished_ > std::max(finished_, kLimit)) Finish();
}

void ByteRanges::Join(std::uint64_t gap) {
  std::size_t kept = 0;
  for (const Range& r : ranges_) {
    // Needs ranges sorted by begin. It compacts in place, folding each range whose begin lies
    // within `gap` of the kept range's end into that range.
    if (kept > 0 && r.begin <= ranges_[kept - 1].end + gap) {
      ranges_[kept - 1].end = std::max(ranges_[kept - 1].end, r.end);
    } else {
      ranges_[kept++] = r;
    }
  }
  ranges_.resize(kept);
}

void ByteRanges::Finish() {
  std::sort(ranges_.begin(), ranges_.end(),
            [](const Range& a, const Range& b) { return a.begin < b.begin; });
  Join(gap_);
  while (ranges_.size() > kLimit) {
    // The gap goes 0, 1, 2, 4 and so on until at most kLimit ranges remain.
    gap_ = gap_ == 0 ? 1 : gap_ * 2;
    Join(gap_);
  }
  finished_ = ranges_.size();
}

std::uint64_t ByteRanges::NextFrom(std::uint64_t offset) const {
  const auto first = ranges_.begin();
  const auto last = first + static_cast<std::ptrdiff_t>(finished_);
  // The finished ranges are sorted and disjoint, so their ends rise too. With [10,20) and [30,40):
  // offset 15 gives 10, offset 25 gives 30, and offset 45 gives UINT64_MAX.
  const auto it = std::upper_bound(first, last, offset,
                                   [](std::uint64_t at, const Range& r) { return at < r.end; });
  return it == last ? UINT64_MAX : it->begin;
}

}  // namespace kavix
