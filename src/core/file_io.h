// Plain files for the outputs and for copying entry data: an owned descriptor, positioned
// writes, and block copies that let the kernel move the bytes where it can. Outputs are never
// created here by path: OutputFile (core/output_file.h) writes them beside their name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavix {

// Why opening a file failed: an errno value, or one of these.
enum : int {
  kErrNotRegularFile = -1,  // a FIFO, device or folder where a file is read
  kErrSymbolicLink = -2,    // a link inside a folder whose links are never followed
  kErrSameFile = -3,        // an output that is the open archive or its table file
};
// The text shown after "Error Opening <name>: ".
std::string FailureReason(int error);

// A file's identity, to tell whether two names are one file.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};
// The identity of an open descriptor; nothing for -1.
std::optional<FileId> IdOfDescriptor(int fd);

// A file as it was seen: its identity, and its size and modification time, which change when it
// is written in place under the same identity.
struct FileStamp {
  FileId id;
  std::uint64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of an open descriptor; nothing for -1.
std::optional<FileStamp> StampOfDescriptor(int fd);

class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept : fd_(other.fd_), error_(other.error_) { other.fd_ = -1; }
  File& operator=(File&& other) noexcept;
  ~File() { Close(); }

  // A regular file to read. Opening never blocks: a FIFO, device or folder is refused with
  // kErrNotRegularFile.
  static File OpenRead(const std::filesystem::path& path);
  // Takes over an open descriptor (-1 with `error` for a failed open).
  static File Adopt(int fd, int error = 0) { return File(fd, error); }
  // A regular file whose existing bytes are overwritten in place; the length does not change.
  // A symbolic link at `path` is refused with kErrSymbolicLink, never followed: the bytes
  // written must land in the file that was read, not wherever a link points.
  static File OpenUpdate(const std::filesystem::path& path);

  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Why the open failed (see FailureReason); 0 while open.
  int Error() const { return error_; }
  std::optional<FileId> Id() const;
  std::optional<FileStamp> Stamp() const;
  std::uint64_t Size() const;
  bool Append(const void* data, std::size_t n);
  bool Append(std::string_view text) { return Append(text.data(), text.size()); }
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t n);
  // Exactly n bytes at `offset`; false when they cannot all be read.
  bool ReadAt(std::uint64_t offset, void* out, std::size_t n) const;
  bool Close();
  // Hands the descriptor over to the caller; the file is closed here afterwards.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  explicit File(int fd, int error = 0) : fd_(fd), error_(fd >= 0 ? 0 : error) {}
  int fd_ = -1;
  int error_ = 0;
};

// Takes an open descriptor as a file to read when it is a regular file; closes it otherwise.
File OpenRegularFile(int fd);

// Appends `length` bytes of `in` from `offset` on to `out`, in large blocks. Stops early at the
// end of `in`; returns the number of bytes written, or -1 when writing failed.
std::int64_t CopyRange(const File& in, std::uint64_t offset, std::uint64_t length, File& out);
// CopyRange in steps of a few MB; before each step after the first, `carryOn` hears how many bytes
// were copied and may stop the copy there (false), which then returns that count.
std::int64_t CopyRange(const File& in, std::uint64_t offset, std::uint64_t length, File& out,
                       const std::function<bool(std::uint64_t)>& carryOn);

// Appends n zero bytes.
bool AppendZeros(File& out, std::uint64_t n);

}  // namespace kavix
