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

struct Kept {
  uint8_t* block;
  size_t bytes;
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
    // The newest block of the size: the one most likely still in the caches.
    for (auto it = pool.blocks.rbegin(); it != pool.blocks.rend(); ++it) {
      if (it->bytes != bytes) continue;
      uint8_t* block = it->block;
      pool.bytes -= bytes;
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
  while (!pool.blocks.empty() && pool.bytes + bytes > kGLibPixelBlockKeepLimit) {
    DeleteBlock(pool.blocks.front().block, pool.blocks.front().bytes);
    pool.bytes -= pool.blocks.front().bytes;
    pool.blocks.pop_front();
  }
  pool.blocks.push_back(Kept{block, bytes});
  pool.bytes += bytes;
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
