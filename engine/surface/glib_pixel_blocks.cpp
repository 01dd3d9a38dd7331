#include "engine/surface/glib_pixel_blocks.h"

#include <atomic>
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

bool Keepable(size_t bytes) { return bytes >= kGLibPixelBlockKeepFrom && CapacityOf(bytes) <= kGLibPixelBlockKeepLimit; }

struct Kept {
  uint8_t* block;
  size_t bytes;     // the size it was made or last given back with
  size_t capacity;  // what it can hold
};

struct Pool {
  std::mutex mutex;
  std::deque<Kept> blocks;  // oldest first
  size_t bytes = 0;
  // Capacity of the keepable blocks surfaces hold.
  std::atomic<size_t> inUse{0};
};

// Never destroyed: surfaces of static lifetime may go after it would.
Pool& ThePool() {
  static Pool* pool = new Pool();
  return *pool;
}

// Drops the oldest kept blocks until `more` bytes fit in the budget beside
// the blocks in use and those kept. With the pool's lock held.
void MakeRoom(Pool& pool, size_t more) {
  const size_t inUse = pool.inUse.load(std::memory_order_relaxed);
  while (!pool.blocks.empty() && inUse + pool.bytes + more > kGLibPixelBlockKeepLimit) {
    DeleteBlock(pool.blocks.front().block, pool.blocks.front().bytes);
    pool.bytes -= pool.blocks.front().capacity;
    pool.blocks.pop_front();
  }
}

}  // namespace

uint8_t* GLibTakePixelBlock(size_t bytes) {
  if (!Keepable(bytes)) return NewBlock(bytes);
  Pool& pool = ThePool();
  const size_t capacity = CapacityOf(bytes);
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    // The newest block that fits: the one most likely still in the caches.
    const bool large = platform::LargeBlockWorthIt(bytes);
    for (auto it = pool.blocks.rbegin(); it != pool.blocks.rend(); ++it) {
      if (it->capacity != capacity || platform::LargeBlockWorthIt(it->bytes) != large) continue;
      uint8_t* block = it->block;
      pool.bytes -= it->capacity;
      pool.blocks.erase(std::next(it).base());
      pool.inUse += capacity;
      return block;
    }
    // The surfaces grow: kept blocks make way (handing back a mapping costs
    // far less than faulting in the new block).
    MakeRoom(pool, capacity);
  }
  uint8_t* block = NewBlock(bytes);
  pool.inUse += capacity;
  return block;
}

void GLibGivePixelBlock(uint8_t* block, size_t bytes) {
  if (block == nullptr) return;
  if (!Keepable(bytes)) {
    DeleteBlock(block, bytes);
    return;
  }
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  const size_t capacity = CapacityOf(bytes);
  pool.inUse -= capacity;
  MakeRoom(pool, capacity);
  if (pool.inUse.load(std::memory_order_relaxed) + pool.bytes + capacity > kGLibPixelBlockKeepLimit) {
    DeleteBlock(block, bytes);
    return;
  }
  pool.blocks.push_back(Kept{block, bytes, capacity});
  pool.bytes += capacity;
}

void GLibWarmPixelBlocks(size_t bytes, size_t count) {
  if (!Keepable(bytes)) return;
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
      if (fitting >= count || pool.inUse.load(std::memory_order_relaxed) + pool.bytes + made > kGLibPixelBlockKeepLimit) {
        return;
      }
    }
    uint8_t* block = NewBlock(made);
    pool.inUse += made;  // given back below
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

size_t GLibPixelBytesInUse() { return ThePool().inUse.load(std::memory_order_relaxed); }

void GLibFreeKeptPixelBlocks() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  for (const Kept& k : pool.blocks) DeleteBlock(k.block, k.bytes);
  pool.blocks.clear();
  pool.bytes = 0;
}
