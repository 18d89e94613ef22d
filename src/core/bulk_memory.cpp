#include "core/bulk_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace kavix {

namespace {
constexpr std::size_t kHugePage = 2 * 1024 * 1024;
// A piece at least this large gets a block of its own, so that it can be given back.
constexpr std::size_t kOwnBlockFrom = kHugePage / 2;

std::size_t RoundUp(std::size_t n, std::size_t to) {
  return (n + to - 1) / to * to;
}

// `size` bytes (a multiple of kHugePage) at an address that is a multiple of kHugePage, as a
// huge page needs.
unsigned char* MapBlock(std::size_t size, bool hugePages) {
  // A huge page more is mapped, so that an aligned block lies inside; the rest is given back.
  void* mapped =
      mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  auto* const start = static_cast<unsigned char*>(mapped);
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  unsigned char* const block = start + (kHugePage - address % kHugePage) % kHugePage;
  if (block > start) munmap(start, static_cast<std::size_t>(block - start));
  munmap(block + size, static_cast<std::size_t>(start + kHugePage - block));
  // Only advice: without huge pages the block is ordinary memory, touched as it fills.
  if (hugePages) madvise(block, size, MADV_HUGEPAGE);
  return block;
}
}  // namespace

BulkMemory::~BulkMemory() {
  for (const Block& block : own_) munmap(block.start, block.size);
  for (const Block& block : shared_) munmap(block.start, block.size);
}

unsigned char* BulkMemory::Take(std::size_t n) {
  n = RoundUp(std::max<std::size_t>(n, 1), 16);
  if (n >= kOwnBlockFrom) {
    const std::size_t size = RoundUp(n, kHugePage);
    own_.reserve(own_.size() + 1);
    own_.push_back({MapBlock(size, hugePages_), size});
    return own_.back().start;
  }
  if (shared_.empty() || shared_.back().size - used_ < n) {
    shared_.reserve(shared_.size() + 1);
    shared_.push_back({MapBlock(kHugePage, hugePages_), kHugePage});
    used_ = 0;
  }
  unsigned char* const piece = shared_.back().start + used_;
  used_ += n;
  return piece;
}

void BulkMemory::Give(unsigned char* piece) {
  const auto it = std::find_if(own_.begin(), own_.end(),
                               [piece](const Block& block) { return block.start == piece; });
  if (it == own_.end()) return;
  munmap(it->start, it->size);
  own_.erase(it);
}

}  // namespace kavix
