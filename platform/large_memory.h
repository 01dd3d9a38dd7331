// Large blocks of memory (whole-picture pixel storage) mapped in whole huge
// pages where the system allows them: the first touch of such a block then
// costs a few page faults instead of one per 4 KiB, and reads through it fewer
// address-translation misses.
#pragma once

#include <cstddef>
#include <vector>

namespace platform {

// Sizes from which LargeBlockWorthIt may answer true.
constexpr size_t kLargeBlockFrom = size_t(1) << 20;

// True when a block of `bytes` wastes little when rounded up to huge pages.
bool LargeBlockWorthIt(size_t bytes);
// The bytes a block of `bytes` really maps (whole huge pages): blocks of the
// same capacity can stand in for each other.
size_t LargeBlockCapacity(size_t bytes);
// A block of at least `bytes` bytes, zero filled by the system, aligned to
// the huge page size; throws std::bad_alloc when there is no memory.
void* AllocateLargeBlock(size_t bytes);
// Returns a block of AllocateLargeBlock(bytes).
void FreeLargeBlock(void* block, size_t bytes);
// The same by a helper thread, the caller going on at once: handing a block's
// pages back takes a few hundred microseconds a block, which a frame need
// not spend. At once when no helper can be started.
void FreeLargeBlockLater(void* block, size_t bytes);
// Waits until the helper has freed every block handed to it (tests).
void WaitLargeBlocksFreed();

}  // namespace platform
