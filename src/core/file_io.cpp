#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kavix {

namespace {
constexpr std::size_t kBlock = 1 << 20;

bool WriteAll(int fd, const unsigned char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}
}  // namespace

std::string FailureReason(int error) {
  switch (error) {
    case kErrNotRegularFile:
      return "not a regular file";
    case kErrSymbolicLink:
      return "it is a symbolic link, which is not followed";
    case kErrSameFile:
      return "it is the open archive or its table file";
    default:
      return std::strerror(error);
  }
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    error_ = other.error_;
    other.fd_ = -1;
  }
  return *this;
}

File OpenRegularFile(int fd) {
  if (fd < 0) return File::Adopt(-1, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return File::Adopt(-1, kErrNotRegularFile);
  }
  // The non-blocking flag only kept the open from waiting on a FIFO; a regular file's reads and
  // writes ignore it, so it stays.
  return File::Adopt(fd);
}

File File::OpenRead(const std::filesystem::path& path) {
  return OpenRegularFile(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

File File::OpenUpdate(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    const int error = errno;
    // O_NOFOLLOW reports a link as ELOOP, which also stands for a loop among the folders.
    struct stat st {};
    if (error == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return File(fd, kErrSymbolicLink);
    return File(fd, error);
  }
  return OpenRegularFile(fd);
}

std::optional<FileId> IdOfDescriptor(int fd) {
  const auto stamp = StampOfDescriptor(fd);
  if (!stamp) return std::nullopt;
  return stamp->id;
}

std::optional<FileStamp> StampOfDescriptor(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
  return FileStamp{{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                   static_cast<std::uint64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec),
                   static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

std::optional<FileId> File::Id() const {
  return IdOfDescriptor(fd_);
}

std::optional<FileStamp> File::Stamp() const {
  return StampOfDescriptor(fd_);
}

std::uint64_t File::Size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

bool File::Append(const void* data, std::size_t n) {
  return fd_ >= 0 && WriteAll(fd_, static_cast<const unsigned char*>(data), n);
}

bool File::WriteAt(std::uint64_t offset, const void* data, std::size_t n) {
  if (fd_ < 0) return false;
  auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    const ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    offset += static_cast<std::uint64_t>(w);
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool File::ReadAt(std::uint64_t offset, void* out, std::size_t n) const {
  if (fd_ < 0) return false;
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    const ssize_t r = ::pread(fd_, p, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    offset += static_cast<std::uint64_t>(r);
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool File::Close() {
  if (fd_ < 0) return true;
  const bool ok = ::close(fd_) == 0;
  fd_ = -1;
  return ok;
}

namespace {

// Copies `length` bytes of `in` from `offset` to `out`'s position; returns the bytes copied (fewer
// when `in` ends early) or -1 when writing failed.
std::int64_t CopyBytes(int in, std::uint64_t offset, std::uint64_t length, int out) {
  std::uint64_t done = 0;
  // The kernel copies between plain files without passing the bytes through us.
  auto inOff = static_cast<off_t>(offset);
  while (done < length) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, 1u << 30));
    const ssize_t n = ::copy_file_range(in, &inOff, out, nullptr, want, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::uint64_t>(n);
  }
  if (done == length) return static_cast<std::int64_t>(done);
  std::vector<unsigned char> buf(kBlock);
  while (done < length) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kBlock));
    const ssize_t r = ::pread(in, buf.data(), want, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    if (!WriteAll(out, buf.data(), static_cast<std::size_t>(r))) return -1;
    done += static_cast<std::uint64_t>(r);
  }
  return static_cast<std::int64_t>(done);
}

}  // namespace

std::int64_t CopyRange(const File& in, std::uint64_t offset, std::uint64_t length, File& out) {
  // Small ranges are copied at once: a copy stops by itself at the end of the input, and asking
  // for holes would cost more than any hole they could hold.
  constexpr std::uint64_t kHoleWorthAsking = 1 << 20;
  if (length < kHoleWorthAsking) return CopyBytes(in.fd(), offset, length, out.fd());
  const std::uint64_t size = in.Size();
  if (offset >= size) return 0;
  length = std::min(length, size - offset);
  const std::uint64_t end = offset + length;
  // A hole in the input (a sparse disc image) stays a hole in the output: it reads as zeros
  // either way, and copying it would write gigabytes of them.
  std::uint64_t at = offset;
  bool skipped = false;
  while (at < end) {
    off_t data = ::lseek(in.fd(), static_cast<off_t>(at), SEEK_DATA);
    if (data < 0 && errno != ENXIO) {
      // No hole information here: copy the rest as it is.
      const std::int64_t n = CopyBytes(in.fd(), at, end - at, out.fd());
      if (n < 0) return -1;
      at += static_cast<std::uint64_t>(n);
      break;
    }
    const std::uint64_t dataStart =
        data < 0 ? end : std::min<std::uint64_t>(static_cast<std::uint64_t>(data), end);
    if (dataStart > at) {
      if (::lseek(out.fd(), static_cast<off_t>(dataStart - at), SEEK_CUR) < 0) return -1;
      skipped = true;
      at = dataStart;
      continue;
    }
    const off_t hole = ::lseek(in.fd(), static_cast<off_t>(at), SEEK_HOLE);
    const std::uint64_t dataEnd =
        hole < 0 ? end : std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), end);
    const std::int64_t n = CopyBytes(in.fd(), at, dataEnd - at, out.fd());
    if (n < 0) return -1;
    at += static_cast<std::uint64_t>(n);
    skipped = false;
    if (static_cast<std::uint64_t>(n) < dataEnd - dataStart) break;  // the input ended early
  }
  // A hole at the end still counts in the output's length.
  if (skipped) {
    const off_t position = ::lseek(out.fd(), 0, SEEK_CUR);
    if (position < 0) return -1;
    if (static_cast<std::uint64_t>(position) > out.Size() && ::ftruncate(out.fd(), position) != 0)
      return -1;
  }
  return static_cast<std::int64_t>(at - offset);
}

std::int64_t CopyRange(const File& in, std::uint64_t offset, std::uint64_t length, File& out,
                       const std::function<bool(std::uint64_t)>& carryOn) {
  // Large enough that the kernel's copy keeps its speed, small enough that a stop comes soon.
  constexpr std::uint64_t kStep = std::uint64_t{8} << 20;
  std::uint64_t done = 0;
  while (done < length) {
    if (done > 0 && !carryOn(done)) break;
    const std::uint64_t n = std::min(kStep, length - done);
    const std::int64_t copied = CopyRange(in, offset + done, n, out);
    if (copied < 0) return -1;
    done += static_cast<std::uint64_t>(copied);
    if (static_cast<std::uint64_t>(copied) < n) break;  // the input ended early
  }
  return static_cast<std::int64_t>(done);
}

bool AppendZeros(File& out, std::uint64_t n) {
  static const unsigned char zeros[4096] = {};
  while (n > 0) {
    const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof zeros));
    if (!out.Append(zeros, k)) return false;
    n -= k;
  }
  return true;
}

}  // namespace kavix
