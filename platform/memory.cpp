#include "platform/memory.h"

#include <malloc.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

namespace {

struct Releaser {
  std::mutex mutex;
  std::condition_variable idle;
  bool busy = false;
  unsigned finished = 0;
};

// Never destroyed: a helper may still run while the process ends.
Releaser& R() {
  static Releaser* r = new Releaser();
  return *r;
}

}  // namespace

void ReleaseFreeMemory() {
  Releaser& r = R();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.busy) return;
    r.busy = true;
  }
  // The trim walks every free block of the heap and hands its pages back,
  // holding the heap's lock; the frame thread waits for it only if it
  // allocates meanwhile, and spends none of its own time on it. Same
  // priority as the frames: a helper parked with the lock held would stall
  // them longer.
  try {
    std::thread([] {
      malloc_trim(0);
      Releaser& done = R();
      std::lock_guard<std::mutex> lock(done.mutex);
      done.busy = false;
      ++done.finished;
      done.idle.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(r.mutex);
    r.busy = false;  // no thread to spare: the memory stays with the heap
  }
}

void WaitFreeMemoryReleased() {
  Releaser& r = R();
  std::unique_lock<std::mutex> lock(r.mutex);
  r.idle.wait(lock, [&r] { return !r.busy; });
}

unsigned FreeMemoryReleases() {
  Releaser& r = R();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.finished;
}

}  // namespace platform
