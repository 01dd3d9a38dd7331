// Storage of large pixel blocks. A block of a surface that goes away is kept
// for the next surface of the same byte size: fresh memory from the system is
// costly on its first touch, and the same sizes (the screen, its margined
// copies) come and go every scene change.
// Blocks of a megabyte and more are mapped in whole huge pages
// (platform/large_memory.h); the blocks of this kind kept and those in use
// together stay within a budget: kept ones fill what the surfaces leave of it
// and go (the oldest first) as soon as the surfaces need more, so keeping adds
// nothing to the most the surfaces ever hold. Smaller blocks live in the heap
// and are not kept unless asked: freed, their memory serves the heap's next
// allocations warm. Kept blocks are poisoned for the address sanitizer: a
// surface's pixels read after it went are still reported.
#pragma once

#include <cstddef>
#include <cstdint>

// Blocks from this size on are kept for reuse.
constexpr size_t kGLibPixelBlockKeepFrom = size_t(256) << 10;
// Mapped blocks are kept only while those in use and those kept together stay
// within this many bytes (24: with the game's picture cache at two pictures,
// a playthrough then reuses more blocks and faults fewer pages than with 32
// and a cache of five, and peaks 10 MiB lower).
constexpr size_t kGLibPixelBlockKeepLimit = size_t(24) << 20;

// A block of exactly `bytes` bytes (contents undefined).
uint8_t* GLibTakePixelBlock(size_t bytes);
// Returns a block taken with GLibTakePixelBlock(bytes).
void GLibGivePixelBlock(uint8_t* block, size_t bytes);
// Keeps at least `count` blocks able to hold `bytes` bytes each, made now and
// touched, as far as the budget allows: the first surfaces of that size (a
// scene fade's copies of the screen) then skip fresh memory, whose first touch
// can stall for milliseconds while the system gathers pages. Kept blocks of
// other sizes make way for them, and spares held elsewhere are not weighed
// against them.
void GLibWarmPixelBlocks(size_t bytes, size_t count);
// Heap blocks (those below the mapped size, not kept unless asked) for a user
// about to take them (a page's set-up, the frames before it): made by the
// thread that will use them, so that their memory goes back to its heap (null
// for a size that is not a heap block's), then touched and kept by any thread
// (a helper) until taken or dropped, within 8 MiB.
uint8_t* GLibNewHeapPixelBlock(size_t bytes);
void GLibWarmHeapPixelBlock(uint8_t* block, size_t bytes);
void GLibDropWarmHeapPixelBlocks();
// Heap blocks from `from` bytes on are kept as well, at most `limit` bytes of
// them (none by default). For a heap that maps such blocks afresh and hands
// them back when freed, as the address sanitizer's does above 128 KiB: each
// surface of that size would fault its pages in again and the freeing flush
// the address translations of every thread.
void GLibKeepHeapPixelBlocks(size_t from, size_t limit);
// Bytes of blocks kept now; frees them all (tests, low memory).
size_t GLibKeptPixelBytes();
void GLibFreeKeptPixelBlocks();
// Bytes of the mapped blocks surfaces hold now (whole huge pages).
size_t GLibPixelBytesInUse();
// Surface memory of the mapped blocks' sizes held outside the pool (pixels
// the window shows as they are): counted with those in use against the
// budget. `bytes` as a surface's block takes them (GLibBgBlockBytes).
// A `spare` (one kept ready, not drawn into) is not weighed by
// GLibWarmPixelBlocks: the blocks warmed are for a user about to take them.
void GLibAddPixelBytesElsewhere(size_t bytes, bool spare = false);
void GLibRemovePixelBytesElsewhere(size_t bytes, bool spare = false);
// The most they have held since the last call, which starts a new watch.
size_t GLibTakePixelBytesInUsePeak();
