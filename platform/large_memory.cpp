#include "platform/large_memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr size_t kHuge = size_t(2) << 20;
// Free bytes the heap keeps at its top before it hands them back.
constexpr size_t kHeapKeptFree = size_t(48) << 20;

// Buffers of a few hundred kilobytes to a few megabytes (sounds, archive
// blocks, decoded rows and pictures) come and go all the time. Left to its
// own rules the allocator maps each afresh or hands the heap's top back to
// the system when it is freed, and the memory must then be faulted in and
// cleared anew on its next use, often inside a frame. Kept in the heap they
// are reused warm; this is set once, for any program that draws.
const bool kAllocatorKeepsBuffers = [] {
  mallopt(M_MMAP_THRESHOLD, 8 << 20);
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapKeptFree));
  return true;
}();

size_t Rounded(size_t bytes) { return (bytes + kHuge - 1) / kHuge * kHuge; }

struct Unmapper {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::vector<std::pair<void*, size_t>> queue;
  bool started = false;
  bool failed = false;
  bool busy = false;
};

// Never destroyed: the helper may still run while the process ends.
Unmapper& U() {
  static Unmapper* u = new Unmapper();
  return *u;
}

void UnmapperRun() {
  Unmapper& u = U();
  std::unique_lock<std::mutex> lock(u.mutex);
  for (;;) {
    u.wake.wait(lock, [&u] { return !u.queue.empty(); });
    std::vector<std::pair<void*, size_t>> batch;
    batch.swap(u.queue);
    u.busy = true;
    lock.unlock();
    for (const auto& [block, bytes] : batch) FreeLargeBlock(block, bytes);
    lock.lock();
    u.busy = false;
    u.idle.notify_all();
  }
}

}  // namespace

bool LargeBlockWorthIt(size_t bytes) {
  // At most an eighth of the block lost to the rounding.
  return bytes >= kLargeBlockFrom && bytes <= (size_t(1) << 40) && Rounded(bytes) - bytes <= bytes / 8;
}

size_t LargeBlockCapacity(size_t bytes) { return Rounded(bytes); }

void* AllocateLargeBlock(size_t bytes) {
  const size_t size = Rounded(bytes);
  // Mapped with room to cut an aligned block out of it.
  void* p = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = (start + kHuge - 1) & ~uintptr_t(kHuge - 1);
  if (aligned > start) munmap(p, aligned - start);
  const uintptr_t end = start + size + kHuge;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  // Only a hint: without huge pages the block is made of small ones.
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void FreeLargeBlock(void* block, size_t bytes) {
  if (block != nullptr) munmap(block, Rounded(bytes));
}

void FreeLargeBlockLater(void* block, size_t bytes) {
  if (block == nullptr) return;
  Unmapper& u = U();
  {
    std::lock_guard<std::mutex> lock(u.mutex);
    if (!u.started && !u.failed) {
      try {
        std::thread(UnmapperRun).detach();
        u.started = true;
      } catch (const std::system_error&) {
        u.failed = true;
      }
    }
    if (u.started) {
      u.queue.emplace_back(block, bytes);
      u.wake.notify_one();
      return;
    }
  }
  FreeLargeBlock(block, bytes);
}

void WaitLargeBlocksFreed() {
  Unmapper& u = U();
  std::unique_lock<std::mutex> lock(u.mutex);
  u.idle.wait(lock, [&u] { return u.queue.empty() && !u.busy; });
}

}  // namespace platform
