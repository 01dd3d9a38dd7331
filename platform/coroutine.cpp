/*
 * Runs a function on its own mmap-allocated stack with a guard page, switching between caller and
 * coroutine with swapcontext. Create maps the stack and prepares the context, Resume runs the
 * coroutine until its entry calls Suspend or Exit, and Destroy unmaps the stack. Under
 * AddressSanitizer, every switch is announced with the fiber calls so the sanitizer knows which
 * stack is current.
 */
#include "platform/coroutine.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define PETALLAMP_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PETALLAMP_ASAN_FIBERS 1
#endif
#endif

#ifdef PETALLAMP_ASAN_FIBERS
#include <sanitizer/common_interface_defs.h>
#endif

namespace platform {

namespace {
constexpr size_t kDefaultStack = 1024 * 1024;

size_t PageSize() {
  const long p = sysconf(_SC_PAGESIZE);
  return p > 0 ? static_cast<size_t>(p) : 4096;
}
}  // namespace

struct Coroutine::Impl {
  ucontext_t self;
  ucontext_t caller;
#ifdef PETALLAMP_ASAN_FIBERS
  void* callerFakeStack = nullptr;
  void* selfFakeStack = nullptr;
  const void* callerBottom = nullptr;
  size_t callerSize = 0;
#endif
};

Coroutine::~Coroutine() { Destroy(); }

bool Coroutine::Create(size_t stackSize, Entry entry, void* arg) {
  Destroy();
  const size_t page = PageSize();
  if (stackSize == 0) stackSize = kDefaultStack;
  // Stack sizes above 1 GiB are refused.
  if (stackSize > (size_t(1) << 30)) return false;
  const size_t usable = (stackSize + page - 1) / page * page;
  // Example: 10000 bytes with 4096-byte pages gives 12288 usable bytes plus one guard page, 16384
  // mapped.
  const size_t mapSize = usable + page;
  void* map = mmap(nullptr, mapSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (map == MAP_FAILED) return false;
  // The stack grows down: the lowest page traps an overflow.
  if (mprotect(map, page, PROT_NONE) != 0) {
    munmap(map, mapSize);
    return false;
  }
  auto* impl = new Impl();
  if (getcontext(&impl->self) != 0) {
    delete impl;
    munmap(map, mapSize);
    return false;
  }
  impl->self.uc_stack.ss_sp = static_cast<char*>(map) + page;
  impl->self.uc_stack.ss_size = usable;
  impl->self.uc_link = nullptr;
  const auto self = reinterpret_cast<uintptr_t>(this);
  // makecontext passes int-sized arguments, so the object pointer travels as two 32-bit halves
  // that Trampoline joins again.
  makecontext(&impl->self, reinterpret_cast<void (*)()>(&Trampoline), 2, static_cast<unsigned>(self & 0xFFFFFFFFu),
              static_cast<unsigned>(static_cast<uint64_t>(self) >> 32));
  m_impl = impl;
  m_stack = map;
  m_mapSize = mapSize;
  m_entry = entry;
  m_arg = arg;
  m_inside = false;
  return true;
}

void Coroutine::Trampoline(unsigned lo, unsigned hi) {
  const uint64_t bits = (static_cast<uint64_t>(hi) << 32) | lo;
  auto* co = reinterpret_cast<Coroutine*>(static_cast<uintptr_t>(bits));
#ifdef PETALLAMP_ASAN_FIBERS
  // On first entry this records the caller's stack bounds, which SwitchOut hands back to the
  // sanitizer when leaving.
  __sanitizer_finish_switch_fiber(nullptr, &co->m_impl->callerBottom, &co->m_impl->callerSize);
#endif
  co->m_entry(co->m_arg);
  // An entry must end with Exit(); falling off the end has nowhere to go.
  std::abort();
}

void Coroutine::Resume() {
  // Resume is ignored before Create, and while the coroutine itself is running.
  if (m_impl == nullptr || m_inside) return;
  m_inside = true;
#ifdef PETALLAMP_ASAN_FIBERS
  __sanitizer_start_switch_fiber(&m_impl->callerFakeStack, m_impl->self.uc_stack.ss_sp, m_impl->self.uc_stack.ss_size);
#endif
  // Saves the caller's context and runs the coroutine until it suspends or exits.
  swapcontext(&m_impl->caller, &m_impl->self);
#ifdef PETALLAMP_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(m_impl->callerFakeStack, nullptr, nullptr);
#endif
  m_inside = false;
}

void Coroutine::SwitchOut(bool exiting) {
#ifdef PETALLAMP_ASAN_FIBERS
  // When exiting, the null fake-stack slot tells the sanitizer that this fiber's fake stack can be
  // released.
  __sanitizer_start_switch_fiber(exiting ? nullptr : &m_impl->selfFakeStack, m_impl->callerBottom,
                                 m_impl->callerSize);
#else
  (void)exiting;
#endif
  swapcontext(&m_impl->self, &m_impl->caller);
#ifdef PETALLAMP_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(m_impl->selfFakeStack, &m_impl->callerBottom, &m_impl->callerSize);
#endif
}

void Coroutine::Suspend() {
  if (m_impl == nullptr || !m_inside) return;
  SwitchOut(false);
}

void Coroutine::Exit() {
  SwitchOut(true);
  std::abort();  // an exited coroutine is never resumed
}

void Coroutine::Destroy() {
  // A suspended coroutine's stack is simply unmapped, so objects still on it are never destroyed.
  if (m_inside) std::abort();  // freeing the stack we run on
  if (m_stack != nullptr) munmap(m_stack, m_mapSize);
  delete m_impl;
  m_impl = nullptr;
  m_stack = nullptr;
  m_mapSize = 0;
  m_entry = nullptr;
  m_arg = nullptr;
}

}  // namespace platform
