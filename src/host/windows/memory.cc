#include "host/memory.h"

#include <windows.h>

#include <cstdint>
#include <new>
#include <utility>

namespace zoruzi::host {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A block is freed by the address its reservation began at, which for a
// large block lies before the aligned start handed out.
void Release(char* data) {
  if (data == nullptr) return;
  MEMORY_BASIC_INFORMATION info{};
  if (::VirtualQuery(data, &info, sizeof info) == 0) return;
  ::VirtualFree(info.AllocationBase, 0, MEM_RELEASE);
}

}  // namespace

MappedBlock MappedBlock::Allocate(std::size_t size) {
  // Committed pages come zeroed. Windows gives large pages only to a user
  // holding the lock-memory privilege, so a large block is reserved a huge
  // page longer than asked and only its aligned middle committed: it starts
  // on a huge page as the contract says, and costs no more memory.
  const bool large = size >= kHugePage;
  if (!large) {
    void* block = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (block == nullptr) throw std::bad_alloc();
    return MappedBlock(static_cast<char*>(block), size);
  }
  char* const start =
      static_cast<char*>(::VirtualAlloc(nullptr, size + kHugePage, MEM_RESERVE, PAGE_NOACCESS));
  if (start == nullptr) throw std::bad_alloc();
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  char* const aligned = start + ((kHugePage - address % kHugePage) % kHugePage);
  if (::VirtualAlloc(aligned, size, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    ::VirtualFree(start, 0, MEM_RELEASE);
    throw std::bad_alloc();
  }
  return MappedBlock(aligned, size);
}

MappedBlock::MappedBlock(MappedBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedBlock& MappedBlock::operator=(MappedBlock&& other) noexcept {
  if (this != &other) {
    Release(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedBlock::~MappedBlock() { Release(data_); }

// Windows has no call that drops a range's pages at once and keeps it
// usable (MEM_RESET leaves them in the working set): the pages stay.
void DiscardPages(void*, std::size_t) {}

}  // namespace zoruzi::host
