#include "engine/surface/glib_pixel_blocks.h"

#include <deque>
#include <iterator>
#include <mutex>

#include "platform/large_memory.h"

namespace {

uint8_t* NewBlock(size_t bytes) {
  if (platform::LargeBlockWorthIt(bytes)) return static_cast<uint8_t*>(platform::AllocateLargeBlock(bytes));
  return new uint8_t[bytes];
}

void DeleteBlock(uint8_t* block, size_t bytes) {
  if (platform::LargeBlockWorthIt(bytes)) {
    platform::FreeLargeBlock(block, bytes);
  } else {
    delete[] block;
  }
}

// Blocks in whole huge pages serve any size of the same capacity; the others
// only their own size.
size_t CapacityOf(size_t bytes) {
  return platform::LargeBlockWorthIt(bytes) ? platform::LargeBlockCapacity(bytes) : bytes;
}

struct Kept {
  uint8_t* block;
  size_t bytes;     // the size it was made or last given back with
  size_t capacity;  // what it can hold
};

struct Pool {
  std::mutex mutex;
  std::deque<Kept> blocks;  // oldest first
  size_t bytes = 0;
};

// Never destroyed: surfaces of static lifetime may go after it would.
Pool& ThePool() {
  static Pool* pool = new Pool();
  return *pool;
}

}  // namespace

uint8_t* GLibTakePixelBlock(size_t bytes) {
  if (bytes >= kGLibPixelBlockKeepFrom) {
    Pool& pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    // The newest block that fits: the one most likely still in the caches.
    const size_t capacity = CapacityOf(bytes);
    const bool large = platform::LargeBlockWorthIt(bytes);
    for (auto it = pool.blocks.rbegin(); it != pool.blocks.rend(); ++it) {
      if (it->capacity != capacity || platform::LargeBlockWorthIt(it->bytes) != large) continue;
      uint8_t* block = it->block;
      pool.bytes -= it->capacity;
      pool.blocks.erase(std::next(it).base());
      return block;
    }
  }
  return NewBlock(bytes);
}

void GLibGivePixelBlock(uint8_t* block, size_t bytes) {
  if (block == nullptr) return;
  if (bytes < kGLibPixelBlockKeepFrom || bytes > kGLibPixelBlockKeepLimit) {
    DeleteBlock(block, bytes);
    return;
  }
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  const size_t capacity = CapacityOf(bytes);
  while (!pool.blocks.empty() && pool.bytes + capacity > kGLibPixelBlockKeepLimit) {
    DeleteBlock(pool.blocks.front().block, pool.blocks.front().bytes);
    pool.bytes -= pool.blocks.front().capacity;
    pool.blocks.pop_front();
  }
  pool.blocks.push_back(Kept{block, bytes, capacity});
  pool.bytes += capacity;
}

void GLibWarmPixelBlocks(size_t bytes, size_t count) {
  if (bytes < kGLibPixelBlockKeepFrom || bytes > kGLibPixelBlockKeepLimit) return;
  // Made at full capacity: such a block serves every size it can hold.
  const size_t made = CapacityOf(bytes);
  const bool large = platform::LargeBlockWorthIt(bytes);
  Pool& pool = ThePool();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(pool.mutex);
      size_t fitting = 0;
      for (const Kept& k : pool.blocks) {
        if (k.capacity == made && platform::LargeBlockWorthIt(k.bytes) == large) ++fitting;
      }
      if (fitting >= count || pool.bytes + made > kGLibPixelBlockKeepLimit) return;
    }
    uint8_t* block = NewBlock(made);
    // A write to every page maps it now.
    for (size_t at = 0; at < made; at += 4096) block[at] = 0;
    GLibGivePixelBlock(block, made);
  }
}

size_t GLibKeptPixelBytes() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  return pool.bytes;
}

void GLibFreeKeptPixelBlocks() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  for (const Kept& k : pool.blocks) DeleteBlock(k.block, k.bytes);
  pool.blocks.clear();
  pool.bytes = 0;
}
