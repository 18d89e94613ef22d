// Memory for what grows with a listing's entries (their number columns and texts), handed out
// in pieces from blocks of 2 MiB each, made of huge pages where asked and where the system gives
// them. Every first touch of an ordinary 4 KiB page costs a page fault, and a listing of many
// entries touches thousands; a huge page costs one, but is resident whole from its first byte.
// No memory is mapped before the first piece.
#pragma once

#include <cstddef>
#include <vector>

namespace kavix {

class BulkMemory {
 public:
  explicit BulkMemory(bool hugePages) : hugePages_(hugePages) {}
  BulkMemory(const BulkMemory&) = delete;
  BulkMemory& operator=(const BulkMemory&) = delete;
  ~BulkMemory();

  // n bytes, aligned to 16, that stay where they are until the BulkMemory goes. Throws
  // std::bad_alloc when the system has no memory left.
  unsigned char* Take(std::size_t n);
  // Gives back a piece no longer used. Only a piece that had a block of its own (a large one) is
  // returned to the system at once; the rest goes with the BulkMemory.
  void Give(unsigned char* piece);

 private:
  struct Block {
    unsigned char* start = nullptr;
    std::size_t size = 0;
  };
  std::vector<Block> own_;     // blocks of one large piece each
  std::vector<Block> shared_;  // blocks pieces are cut from, the last one being cut
  std::size_t used_ = 0;       // of the last shared block
  bool hugePages_;
};

}  // namespace kavix
