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

// Warming the heap of the thread that draws, in two halves: that thread takes
// `bytes` of its heap in pieces (cheap: nothing is touched), and any thread
// then writes to every page of them and frees them. Freed, they stay in the
// heap they came from, mapped: buffers made later in frames (started sounds,
// rule maps) reuse them instead of faulting fresh pages in.
std::vector<void*> TakeHeapPieces(size_t bytes);
void WarmAndFreeHeapPieces(const std::vector<void*>& pieces);

}  // namespace platform
