/*
 * Checks that a mapped block comes zeroed, writable to its last byte and, when large, aligned, and
 * that a move passes on the same memory.
 */
#include "host/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace zoruzi::host {
namespace {

TEST(MappedBlockTest, BlocksAreZeroedWritableAndLargeOnesAligned) {
  // The last three sizes reach 2 MiB and have their alignment checked; 3 MiB + 1 puts its last
  // byte alone on a fresh page.
  for (const std::size_t size : {std::size_t{100}, std::size_t{64} << 10, std::size_t{2} << 20,
                                 std::size_t{4} << 20, (std::size_t{3} << 20) + 1}) {
    MappedBlock block = MappedBlock::Allocate(size);
    ASSERT_NE(block.data(), nullptr) << size;
    EXPECT_EQ(block.size(), size);
    EXPECT_EQ(block.data()[0], 0) << size;
    EXPECT_EQ(block.data()[size - 1], 0) << size;
    std::memset(block.data(), 'x', size);  // the sanitizers see every byte
    if (size >= (std::size_t{2} << 20)) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % (std::size_t{2} << 20), 0u)
          << size << ": a large block starts on a huge page";
    }
  }
}

TEST(MappedBlockTest, MovingHandsOverTheMapping) {
  MappedBlock first = MappedBlock::Allocate(4096);
  char* const data = first.data();
  MappedBlock second = std::move(first);
  EXPECT_EQ(second.data(), data);
  // Assigning over a block that still owns its 4096 bytes.
  second = MappedBlock::Allocate(8192);
  EXPECT_EQ(second.size(), 8192u);
}

}  // namespace
}  // namespace zoruzi::host
