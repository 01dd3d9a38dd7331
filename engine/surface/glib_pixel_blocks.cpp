#include "engine/surface/glib_pixel_blocks.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <iterator>
#include <mutex>

#include "platform/large_memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define PETALLAMP_ASAN_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PETALLAMP_ASAN_POISON 1
#endif
#endif
#ifdef PETALLAMP_ASAN_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace {

// A kept block is no surface's: reading or writing it is a use after free.
void Poison(uint8_t* block, size_t bytes) {
#ifdef PETALLAMP_ASAN_POISON
  ASAN_POISON_MEMORY_REGION(block, bytes);
#else
  (void)block;
  (void)bytes;
#endif
}

void Unpoison(uint8_t* block, size_t bytes) {
#ifdef PETALLAMP_ASAN_POISON
  ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#else
  (void)block;
  (void)bytes;
#endif
}

// Heap blocks kept on request (GLibKeepHeapPixelBlocks).
std::atomic<size_t> g_heapFrom{kGLibPixelBlockKeepFrom};
std::atomic<size_t> g_heapLimit{0};

// Blocks mapped on their own, in whole huge pages: handing one back to the
// system frees its memory at once, and a fresh one costs a few page faults.
// The others live in the heap, where a freed block stays resident until the
// heap is trimmed and a fresh one is faulted in a small page at a time.
bool Mapped(size_t bytes) { return platform::LargeBlockWorthIt(bytes); }

uint8_t* NewBlock(size_t bytes) {
  if (Mapped(bytes)) return static_cast<uint8_t*>(platform::AllocateLargeBlock(bytes));
  return new uint8_t[bytes];
}

// A mapped block is handed back by a helper unless `now`: when a new one is
// to be mapped in its place, a helper would hand it back after the new one
// had been faulted in, and the process would hold both for a while.
void DeleteBlock(uint8_t* block, size_t bytes, bool now = false) {
  Unpoison(block, Mapped(bytes) ? platform::LargeBlockCapacity(bytes) : bytes);
  if (Mapped(bytes)) {
    if (now) {
      platform::FreeLargeBlock(block, bytes);
    } else {
      platform::FreeLargeBlockLater(block, bytes);
    }
  } else {
    delete[] block;
  }
}

// Mapped blocks serve any size of the same capacity; the others only their
// own size.
size_t CapacityOf(size_t bytes) { return Mapped(bytes) ? platform::LargeBlockCapacity(bytes) : bytes; }

// Heap blocks are not kept unless asked: the heap keeps their memory resident
// for its next allocations anyway (2 MiB of them kept added as much to a
// playthrough's peak, and the archive's and sounds' buffers then faulted fresh
// pages in instead).
size_t LimitOf(bool mapped) {
  return mapped ? kGLibPixelBlockKeepLimit : g_heapLimit.load(std::memory_order_relaxed);
}

bool Keepable(size_t bytes) {
  const bool mapped = Mapped(bytes);
  const size_t from = mapped ? kGLibPixelBlockKeepFrom : g_heapFrom.load(std::memory_order_relaxed);
  return bytes >= from && CapacityOf(bytes) <= LimitOf(mapped);
}

// Heap blocks warmed for a user about to take them.
constexpr size_t kWarmHeapLimit = size_t(8) << 20;

struct Kept {
  uint8_t* block;
  size_t bytes;     // the size it was made or last given back with
  size_t capacity;  // what it can hold
  bool mapped;
  bool warm = false;  // a heap block warmed ahead (GLibWarmHeapPixelBlock)
};

struct Pool {
  std::mutex mutex;
  std::deque<Kept> blocks;  // oldest first
  size_t bytes = 0;
  size_t mappedBytes = 0;  // of them mapped blocks
  // Capacity of the mapped blocks surfaces hold, and of the like memory
  // they hold elsewhere.
  std::atomic<size_t> inUse{0};
  std::atomic<size_t> elsewhere{0};
  std::atomic<size_t> spareElsewhere{0};  // of it, spares (not weighed by warmers)
  std::atomic<size_t> peak{0};  // of inUse since the last look
  // Bytes of warmed heap blocks waiting (read without the lock to skip it).
  std::atomic<size_t> warmHeap{0};
};

// Never destroyed: surfaces of static lifetime may go after it would.
Pool& ThePool() {
  static Pool* pool = new Pool();
  return *pool;
}

void AddInUse(Pool& pool, size_t capacity) {
  const size_t now = pool.inUse.fetch_add(capacity, std::memory_order_relaxed) + capacity;
  size_t seen = pool.peak.load(std::memory_order_relaxed);
  while (now > seen && !pool.peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

// What the limit of mapped (or heap) blocks weighs now: mapped blocks in use
// count with those kept and with the like memory held elsewhere, its spares
// left out for a `warmer`.
size_t Weight(const Pool& pool, bool mapped, bool warmer = false) {
  if (!mapped) return pool.bytes - pool.mappedBytes;
  size_t elsewhere = pool.elsewhere.load(std::memory_order_relaxed);
  if (warmer) elsewhere -= std::min(elsewhere, pool.spareElsewhere.load(std::memory_order_relaxed));
  return pool.inUse.load(std::memory_order_relaxed) + elsewhere + pool.mappedBytes;
}

// Drops the oldest kept blocks of the kind until `more` bytes fit under its
// limit (at once if `now`); true when they do. With the pool's lock held.
// Kept blocks of capacity `keep` stay; a `warmer` weighs as Weight does.
bool MakeRoom(Pool& pool, bool mapped, size_t more, bool now = false, size_t keep = 0, bool warmer = false) {
  for (auto it = pool.blocks.begin();
       it != pool.blocks.end() && Weight(pool, mapped, warmer) + more > LimitOf(mapped);) {
    if (it->mapped != mapped || it->capacity == keep) {
      ++it;
      continue;
    }
    DeleteBlock(it->block, it->bytes, now);
    pool.bytes -= it->capacity;
    if (mapped) pool.mappedBytes -= it->capacity;
    if (it->warm) pool.warmHeap -= it->capacity;
    it = pool.blocks.erase(it);
  }
  return Weight(pool, mapped, warmer) + more <= LimitOf(mapped);
}

void Keep(Pool& pool, uint8_t* block, size_t bytes, bool warm = false) {
  const bool mapped = Mapped(bytes);
  const size_t capacity = CapacityOf(bytes);
  Poison(block, capacity);
  pool.blocks.push_back(Kept{block, bytes, capacity, mapped, warm});
  pool.bytes += capacity;
  if (mapped) pool.mappedBytes += capacity;
  if (warm) pool.warmHeap += capacity;
}

}  // namespace

uint8_t* GLibTakePixelBlock(size_t bytes) {
  const bool mapped = Mapped(bytes);
  const size_t capacity = CapacityOf(bytes);
  Pool& pool = ThePool();
  if (Keepable(bytes) || (!mapped && pool.warmHeap.load(std::memory_order_relaxed) > 0)) {
    std::lock_guard<std::mutex> lock(pool.mutex);
    // The newest block that fits: the one most likely still in the caches.
    for (auto it = pool.blocks.rbegin(); it != pool.blocks.rend(); ++it) {
      if (it->capacity != capacity || it->mapped != mapped) continue;
      uint8_t* block = it->block;
      pool.bytes -= capacity;
      if (mapped) pool.mappedBytes -= capacity;
      if (it->warm) pool.warmHeap -= capacity;
      pool.blocks.erase(std::next(it).base());
      if (mapped) AddInUse(pool, capacity);
      Unpoison(block, capacity);
      return block;
    }
  }
  if (mapped) {
    // The surfaces grow: kept blocks make way (handing a mapping back costs
    // far less than faulting in the new block).
    std::lock_guard<std::mutex> lock(pool.mutex);
    MakeRoom(pool, true, capacity, true);
  }
  uint8_t* block = NewBlock(bytes);
  if (mapped) AddInUse(pool, capacity);
  return block;
}

void GLibGivePixelBlock(uint8_t* block, size_t bytes) {
  if (block == nullptr) return;
  const bool mapped = Mapped(bytes);
  Pool& pool = ThePool();
  if (mapped) pool.inUse -= CapacityOf(bytes);
  if (Keepable(bytes)) {
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (MakeRoom(pool, mapped, CapacityOf(bytes))) {
      Keep(pool, block, bytes);
      return;
    }
  }
  DeleteBlock(block, bytes);
}

void GLibWarmPixelBlocks(size_t bytes, size_t count) {
  if (!Keepable(bytes)) return;
  // Made at full capacity: such a block serves every size it can hold.
  const size_t made = CapacityOf(bytes);
  const bool mapped = Mapped(bytes);
  Pool& pool = ThePool();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(pool.mutex);
      size_t fitting = 0;
      for (const Kept& k : pool.blocks) {
        if (k.capacity == made && k.mapped == mapped) ++fitting;
      }
      if (fitting >= count) return;
      // Kept blocks of other sizes make way now, as they would for the
      // user's own takes in its frames; spares held elsewhere (a screen the
      // window keeps ready) are not weighed against the user's blocks.
      if (!MakeRoom(pool, mapped, made, true, made, true)) return;
    }
    uint8_t* block = NewBlock(made);
    // A write to every page maps it now.
    for (size_t at = 0; at < made; at += 4096) block[at] = 0;
    std::lock_guard<std::mutex> lock(pool.mutex);
    Keep(pool, block, made);
  }
}

void GLibKeepHeapPixelBlocks(size_t from, size_t limit) {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  g_heapFrom.store(std::max(from, size_t(1)), std::memory_order_relaxed);
  g_heapLimit.store(limit, std::memory_order_relaxed);
  MakeRoom(pool, false, 0);
}

uint8_t* GLibNewHeapPixelBlock(size_t bytes) {
  return bytes >= kGLibPixelBlockKeepFrom && !Mapped(bytes) ? NewBlock(bytes) : nullptr;
}

void GLibWarmHeapPixelBlock(uint8_t* block, size_t bytes) {
  if (block == nullptr) return;
  Pool& pool = ThePool();
  if (pool.warmHeap.load(std::memory_order_relaxed) + bytes > kWarmHeapLimit) {
    DeleteBlock(block, bytes);
    return;
  }
  for (size_t at = 0; at < bytes; at += 4096) block[at] = 0;
  std::lock_guard<std::mutex> lock(pool.mutex);
  Keep(pool, block, bytes, true);
}

void GLibDropWarmHeapPixelBlocks() {
  Pool& pool = ThePool();
  if (pool.warmHeap.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard<std::mutex> lock(pool.mutex);
  for (auto it = pool.blocks.begin(); it != pool.blocks.end();) {
    if (!it->warm) {
      ++it;
      continue;
    }
    DeleteBlock(it->block, it->bytes);
    pool.bytes -= it->capacity;
    it = pool.blocks.erase(it);
  }
  pool.warmHeap = 0;
}

size_t GLibKeptPixelBytes() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  return pool.bytes;
}

void GLibAddPixelBytesElsewhere(size_t bytes, bool spare) {
  if (!Mapped(bytes)) return;
  Pool& pool = ThePool();
  if (spare) pool.spareElsewhere += CapacityOf(bytes);
  pool.elsewhere += CapacityOf(bytes);
  std::lock_guard<std::mutex> lock(pool.mutex);
  MakeRoom(pool, true, 0);
}

void GLibRemovePixelBytesElsewhere(size_t bytes, bool spare) {
  if (!Mapped(bytes)) return;
  Pool& pool = ThePool();
  pool.elsewhere -= CapacityOf(bytes);
  if (spare) pool.spareElsewhere -= CapacityOf(bytes);
}

size_t GLibPixelBytesInUse() { return ThePool().inUse.load(std::memory_order_relaxed); }

size_t GLibTakePixelBytesInUsePeak() {
  Pool& pool = ThePool();
  return pool.peak.exchange(pool.inUse.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void GLibFreeKeptPixelBlocks() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  for (const Kept& k : pool.blocks) DeleteBlock(k.block, k.bytes);
  pool.blocks.clear();
  pool.bytes = 0;
  pool.mappedBytes = 0;
  pool.warmHeap = 0;
}
