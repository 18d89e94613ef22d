// A column of unsigned numbers, each kept in as few bytes as the largest stored so far needs
// (1, 2, 4 or 8): a table of millions of small starts and sizes costs a byte or four a row, and
// an image past 4 GiB still holds its 64-bit starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/bulk_memory.h"
#include "core/hex.h"

namespace kavix {

class PackedColumn {
 public:
  PackedColumn() = default;
  PackedColumn(const PackedColumn&) = delete;
  PackedColumn& operator=(const PackedColumn&) = delete;
  PackedColumn(PackedColumn&& other) noexcept { *this = std::move(other); }
  PackedColumn& operator=(PackedColumn&& other) noexcept {
    if (this == &other) return *this;
    Free();
    bytes_ = std::exchange(other.bytes_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    width_ = std::exchange(other.width_, 1);
    bulk_ = std::exchange(other.bulk_, nullptr);
    inBulk_ = std::exchange(other.inBulk_, false);
    return *this;
  }
  ~PackedColumn() { Free(); }

  // Once it is large, the column grows in `bulk` instead of the heap; what it holds there lasts
  // as long as `bulk`.
  void GrowIn(BulkMemory* bulk) { bulk_ = bulk; }

  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }

  std::uint64_t Get(std::size_t i) const {
    const unsigned char* p = bytes_ + i * width_;
    switch (width_) {
      case 1:
        return *p;
      case 2:
        return LoadLe16(p);
      case 4:
        return LoadLe32(p);
      default:
        return LoadLe64(p);
    }
  }
  void Set(std::size_t i, std::uint64_t value) {
    Fit(value);
    Put(bytes_ + i * width_, value, width_);
  }
  void Push(std::uint64_t value) {
    Fit(value);
    if (size_ == capacity_) Move(width_, Grown());
    Put(bytes_ + size_ * width_, value, width_);
    ++size_;
  }
  // Grows to `count` numbers, the new ones 0.
  void Resize(std::size_t count) {
    if (count > capacity_) Move(width_, count);
    if (count > size_) std::memset(bytes_ + size_ * width_, 0, (count - size_) * width_);
    size_ = count;
  }
  // Room for `count` numbers, at any width. Room not yet written costs no memory.
  void Reserve(std::size_t count) {
    if (count > capacity_) Move(width_, count);
  }
  void Swap(std::size_t a, std::size_t b) {
    const std::uint64_t v = Get(a);
    Set(a, Get(b));
    Set(b, v);
  }

 private:
  // StoreLe with each width known, so that every store is one instruction.
  static void Put(unsigned char* p, std::uint64_t value, int width) {
    switch (width) {
      case 1:
        *p = static_cast<unsigned char>(value);
        break;
      case 2:
        StoreLe(p, value, 2);
        break;
      case 4:
        StoreLe(p, value, 4);
        break;
      default:
        StoreLe(p, value, 8);
    }
  }
  // The room a full column grows to.
  std::size_t Grown() const { return 2 * capacity_ + 64; }
  static int WidthOf(std::uint64_t value) {
    if (value <= 0xFF) return 1;
    if (value <= 0xFFFF) return 2;
    if (value <= 0xFFFFFFFFu) return 4;
    return 8;
  }
  // Widens every stored number once a value needs more bytes than they have.
  void Fit(std::uint64_t value) {
    const int width = WidthOf(value);
    if (width > width_) Move(width, capacity_);
  }
  // Gives the numbers room for `capacity` numbers of `width` bytes. In bulk memory the numbers
  // are copied to a new piece; on the heap, room of the same width grows where it lies when it
  // can (a large block is remapped, not copied).
  void Move(int width, std::size_t capacity) {
    if (bulk_ != nullptr && (inBulk_ || capacity * width >= kBulkFrom)) {
      unsigned char* moved = bulk_->Take(capacity * width);
      if (width == width_ && size_ != 0)
        std::memcpy(moved, bytes_, size_ * width);
      else
        for (std::size_t i = 0; i < size_; ++i) Put(moved + i * width, Get(i), width);
      if (inBulk_)
        bulk_->Give(bytes_);
      else
        std::free(bytes_);
      bytes_ = moved;
      inBulk_ = true;
    } else if (width == width_) {
      void* grown = std::realloc(bytes_, capacity * width);
      if (grown == nullptr && capacity != 0) throw std::bad_alloc();
      bytes_ = static_cast<unsigned char*>(grown);
    } else {
      auto* moved = static_cast<unsigned char*>(std::malloc(capacity * width));
      if (moved == nullptr && capacity != 0) throw std::bad_alloc();
      for (std::size_t i = 0; i < size_; ++i) Put(moved + i * width, Get(i), width);
      std::free(bytes_);
      bytes_ = moved;
    }
    capacity_ = capacity;
    width_ = width;
  }

  // A piece of bulk memory goes with the bulk memory, which may already be gone.
  void Free() {
    if (!inBulk_) std::free(bytes_);
  }

  // A column this large (in bytes) moves into the bulk memory, where it has one.
  static constexpr std::size_t kBulkFrom = 32 * 1024;
  // Held by hand, not by a smart pointer, as a table's every look-up goes through it.
  unsigned char* bytes_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  int width_ = 1;
  BulkMemory* bulk_ = nullptr;
  bool inBulk_ = false;  // bytes_ is a piece of bulk_, not the heap's
};

}  // namespace kavix
