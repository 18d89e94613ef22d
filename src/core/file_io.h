// Plain files for the outputs and for copying entry data: an owned descriptor, positioned
// writes, and block copies that let the kernel move the bytes where it can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kavix {

class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  File& operator=(File&& other) noexcept;
  ~File() { Close(); }

  static File OpenRead(const std::filesystem::path& path);
  // Created, or truncated when it exists.
  static File Create(const std::filesystem::path& path);
  // Existing bytes are overwritten in place; the length does not change.
  static File OpenUpdate(const std::filesystem::path& path);

  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  std::uint64_t Size() const;
  bool Append(const void* data, std::size_t n);
  bool Append(std::string_view text) { return Append(text.data(), text.size()); }
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t n);
  bool Close();

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Appends `length` bytes of `in` from `offset` on to `out`, in large blocks. Stops early at the
// end of `in`; returns the number of bytes written, or -1 when writing failed.
std::int64_t CopyRange(const File& in, std::uint64_t offset, std::uint64_t length, File& out);

// Appends n zero bytes.
bool AppendZeros(File& out, std::uint64_t n);

}  // namespace kavix
