// Cooperative coroutines on their own stacks (ucontext), for the engine's
// micro threads. Everything runs on one thread; a coroutine is entered with
// Resume and leaves with Suspend (or by finishing its entry).
#pragma once

#include <cstddef>

namespace platform {

class Coroutine {
 public:
  using Entry = void (*)(void* arg);

  Coroutine() = default;
  ~Coroutine();
  Coroutine(const Coroutine&) = delete;
  Coroutine& operator=(const Coroutine&) = delete;

  // Maps a stack of at least stackSize bytes (0: a default size) below a
  // guard page and prepares the entry. False when the stack cannot be made.
  // The entry must never return: it ends with Exit().
  bool Create(size_t stackSize, Entry entry, void* arg);

  // Switches from the caller into the coroutine; returns when the coroutine
  // suspends or exits. The caller's context is captured on each resume.
  void Resume();

  // From inside: switches back to the context that resumed it.
  void Suspend();

  // From inside, last act of the entry: switches back for good.
  [[noreturn]] void Exit();

  // Frees the stack. Must not be called from inside the coroutine.
  void Destroy();

  bool IsCreated() const { return m_stack != nullptr; }
  bool IsInside() const { return m_inside; }

 private:
  struct Impl;
  static void Trampoline(unsigned lo, unsigned hi);
  void SwitchOut(bool exiting);

  Impl* m_impl = nullptr;
  void* m_stack = nullptr;     // mapping, guard page first
  size_t m_mapSize = 0;
  Entry m_entry = nullptr;
  void* m_arg = nullptr;
  bool m_inside = false;
};

}  // namespace platform
