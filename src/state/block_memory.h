// The memory the line table keeps its blocks of entries in.
#ifndef ZORUZI_STATE_BLOCK_MEMORY_H_
#define ZORUZI_STATE_BLOCK_MEMORY_H_

#include <algorithm>
#include <cstddef>
#include <memory>
#include <memory_resource>
#include <unordered_map>
#include <vector>

#include "host/memory.h"

namespace zoruzi {

// Hands out the blocks' room from large blocks: the first, of 16 KiB (one
// block of entries), from the heap, so that a small run's table costs no
// mapping of its own (a map and an unmap each run); then mapped blocks of
// the host, doubling from 32 KiB to 4 MiB, which from 2 MiB on are huge
// pages where the host has them: the entries of a file of a million lines
// fill 16 MB, and touched 4 KiB at a time they cost a page fault each. Room given back is kept for the next
// block of its size, and returned to the host only when the table goes.
//
// Built for the sanitizers (ZORUZI_SANITIZE), every block is a heap block
// of its own instead, so that a read past a block's end is seen.
class BlockMemory : public std::pmr::memory_resource {
 public:
  BlockMemory() = default;
  BlockMemory(const BlockMemory&) = delete;
  BlockMemory& operator=(const BlockMemory&) = delete;

  // Gives back the pages of `bytes` from `piece` (room handed out) whose
  // entries are no longer read; the room stays handed out.
  void Discard(void* piece, std::size_t bytes) {
#ifndef ZORUZI_SANITIZE
    host::DiscardPages(piece, bytes);
#else
    (void)piece, (void)bytes;
#endif
  }

  std::pmr::memory_resource* Resource() {
#ifdef ZORUZI_SANITIZE
    return std::pmr::new_delete_resource();
#else
    return this;
#endif
  }

 private:
  // Room is taken in order from the mapped blocks; a piece given back waits
  // for the next request of its size (the table's blocks come in a few
  // sizes only).
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    bytes = (bytes + kGrain - 1) / kGrain * kGrain;
    if (auto found = free_.find(bytes); found != free_.end() && !found->second.empty()) {
      void* const piece = found->second.back();
      found->second.pop_back();
      return piece;
    }
    std::size_t at = (used_ + alignment - 1) / alignment * alignment;
    if (begin_ == nullptr || at + bytes > size_) {
      if (first_ == nullptr && bytes <= kFirstBlock && alignment <= alignof(std::max_align_t)) {
        // Not zeroed: the heap's pages are touched only as room is used.
        first_.reset(new std::byte[kFirstBlock]);
        begin_ = first_.get();
        size_ = kFirstBlock;
      } else {
        // A mapped block begins on a page, which serves any alignment asked.
        blocks_.push_back(host::MappedBlock::Allocate(std::max(bytes, next_)));
        next_ = std::min(next_ * 2, kLargestBlock);
        begin_ = reinterpret_cast<std::byte*>(blocks_.back().data());
        size_ = blocks_.back().size();
      }
      at = 0;
    }
    used_ = at + bytes;
    return begin_ + at;
  }
  void do_deallocate(void* piece, std::size_t bytes, std::size_t) override {
    free_[(bytes + kGrain - 1) / kGrain * kGrain].push_back(piece);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  static constexpr std::size_t kGrain = 16;
  static constexpr std::size_t kLargestBlock = std::size_t{4} << 20;
  static constexpr std::size_t kFirstBlock = std::size_t{16} << 10;
  std::unique_ptr<std::byte[]> first_;  // the heap's block, once taken
  std::vector<host::MappedBlock> blocks_;
  std::byte* begin_ = nullptr;  // the block room is taken from
  std::size_t size_ = 0;        // its size
  std::size_t used_ = 0;        // and how much of it is taken
  std::size_t next_ = 2 * kFirstBlock;
  std::unordered_map<std::size_t, std::vector<void*>> free_;  // by size
};

}  // namespace zoruzi

#endif  // ZORUZI_STATE_BLOCK_MEMORY_H_
