// The leak check at exit with threads alive that hold thread-local data of a
// library loaded later (the GL driver's rasteriser threads, at the end of
// every desktop test): a block of it 16 bytes into a page once made the
// check's own thread die ("Tracer caught signal 11") and fail a test that
// had passed.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define PETALLAMP_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PETALLAMP_LEAK_CHECK 1
#endif
#endif

#ifdef PETALLAMP_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

#ifdef PETALLAMP_LEAK_CHECK
using Touch = char* (*)();

// Threads that each take their module block after `shift` allocations of its
// size, so that the blocks fall on every place of a page, and stay until released.
struct Holders {
  std::mutex mutex;
  std::condition_variable changed;
  int ready = 0;
  bool onPageStart = false;  // a block 16 bytes into a page
  bool release = false;
  std::vector<std::thread> threads;

  void Add(Touch touch, int shift) {
    threads.emplace_back([this, touch, shift] {
      std::vector<void*> before(static_cast<size_t>(shift));
      for (void*& p : before) p = std::malloc(32);
      const auto at = reinterpret_cast<uintptr_t>(touch());
      for (void* p : before) std::free(p);
      std::unique_lock<std::mutex> lock(mutex);
      ++ready;
      onPageStart = onPageStart || (at & 0xFFF) == 16;
      changed.notify_all();
      changed.wait(lock, [this] { return release; });
    });
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return ready == static_cast<int>(threads.size()); });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      release = true;
    }
    changed.notify_all();
    for (std::thread& t : threads) t.join();
  }
};
#endif

TEST(LeakCheckTest, SurvivesThreadDataOfALibraryLoadedLater) {
#ifndef PETALLAMP_LEAK_CHECK
  GTEST_SKIP() << "a build without the leak checker";
#else
  EXPECT_EXIT(
      {
        void* module = dlopen(PETALLAMP_TLS_MODULE, RTLD_NOW);
        if (module == nullptr) _exit(2);
        const auto touch = reinterpret_cast<Touch>(dlsym(module, "TouchThreadBlock"));
        if (touch == nullptr) _exit(2);
        Holders holders;
        // Each shift once over, until a block has landed where the fault was.
        for (int i = 0; i < 1024 && !(holders.onPageStart && i >= 256); ++i) holders.Add(touch, i % 256);
        if (!holders.onPageStart) _exit(3);
        __lsan_do_recoverable_leak_check();
        holders.Release();
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
