#include "platform/large_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace {

// Whether any page of [block, block + bytes) is still mapped.
bool Mapped(void* block, size_t bytes) {
  std::vector<unsigned char> pages((bytes + 4095) / 4096);
  return mincore(block, bytes, pages.data()) == 0 || errno != ENOMEM;
}

// Blocks handed to the helper are unmapped by it, all of them, however many
// come at once; the caller's own free is at once.
TEST(LargeMemoryTest, BlocksFreedLaterAreUnmappedByTheHelper) {
  const size_t bytes = size_t(1920000);
  ASSERT_TRUE(platform::LargeBlockWorthIt(bytes));
  void* now = platform::AllocateLargeBlock(bytes);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(now) % (size_t(2) << 20), 0u) << "huge page aligned";
  static_cast<uint8_t*>(now)[bytes - 1] = 1;
  platform::FreeLargeBlock(now, bytes);
  EXPECT_FALSE(Mapped(now, platform::LargeBlockCapacity(bytes)));

  std::vector<void*> later;
  for (int i = 0; i < 8; ++i) {
    later.push_back(platform::AllocateLargeBlock(bytes));
    static_cast<uint8_t*>(later.back())[0] = 1;
  }
  for (void* block : later) platform::FreeLargeBlockLater(block, bytes);
  platform::FreeLargeBlockLater(nullptr, bytes);
  platform::WaitLargeBlocksFreed();
  for (void* block : later) EXPECT_FALSE(Mapped(block, platform::LargeBlockCapacity(bytes)));
}

}  // namespace
