#include "host/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <utility>

namespace zoruzi::host {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

void Unmap(char* data, std::size_t size) {
  if (data != nullptr && size != 0) ::munmap(data, size);
}

}  // namespace

MappedBlock MappedBlock::Allocate(std::size_t size) {
  // A large block is mapped a huge page longer than asked, and the ends that
  // lie outside the aligned middle are given back: only whole aligned huge
  // pages can be huge pages.
  const bool large = size >= kHugePage;
  const std::size_t padded = large ? size + kHugePage : size;
  void* mapped =
      ::mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  char* const start = static_cast<char*>(mapped);
  if (!large) return MappedBlock(start, size);
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  char* const aligned = start + ((kHugePage - address % kHugePage) % kHugePage);
  Unmap(start, static_cast<std::size_t>(aligned - start));
  Unmap(aligned + size, static_cast<std::size_t>(start + padded - (aligned + size)));
  // Only a hint: a host without huge pages serves the block in small ones.
  (void)::madvise(aligned, size, MADV_HUGEPAGE);
  return MappedBlock(aligned, size);
}

MappedBlock::MappedBlock(MappedBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedBlock& MappedBlock::operator=(MappedBlock&& other) noexcept {
  if (this != &other) {
    Unmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedBlock::~MappedBlock() { Unmap(data_, size_); }

void DiscardPages(void* data, std::size_t size) {
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t end = (begin + size) / page * page;
  // Only advice: pages that stay cost memory, never the result.
  if (first < end) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

}  // namespace zoruzi::host
