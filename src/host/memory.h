// Memory mapped straight from the host, for large texts that stay put.
#ifndef ZORUZI_HOST_MEMORY_H_
#define ZORUZI_HOST_MEMORY_H_

#include <cstddef>

namespace zoruzi::host {

// A block of zeroed, writable memory that owns its mapping. Blocks of 2 MiB
// or more are aligned to 2 MiB and marked for huge pages where the host has
// them, so that filling one costs a page fault per 2 MiB rather than one per
// 4 KiB: for a file of tens of megabytes that is most of the cost of holding
// it. Move-only.
class MappedBlock {
 public:
  // Maps `size` bytes (more than 0). Throws std::bad_alloc when the host has
  // no memory to give.
  static MappedBlock Allocate(std::size_t size);

  MappedBlock(MappedBlock&& other) noexcept;
  MappedBlock& operator=(MappedBlock&& other) noexcept;
  MappedBlock(const MappedBlock&) = delete;
  MappedBlock& operator=(const MappedBlock&) = delete;
  ~MappedBlock();

  char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  MappedBlock(char* data, std::size_t size) : data_(data), size_(size) {}
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Gives the host back the whole pages that lie within `size` bytes from
// `data`, memory the caller owns and will not read again before it frees
// it: a large table copied elsewhere a piece at a time then never weighs
// twice. Where the host cannot, the pages stay as they are.
void DiscardPages(void* data, std::size_t size);

}  // namespace zoruzi::host

#endif  // ZORUZI_HOST_MEMORY_H_
