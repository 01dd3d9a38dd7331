#include "engine/core/glib_micro_thread.h"

#include <utility>

namespace {
GLibMicroThread* g_current = nullptr;
}

GLibMicroThread::GLibMicroThread(Body body, uint32_t stackSize)
    : m_body(std::move(body)), m_stackSize(stackSize) {}

GLibMicroThread::~GLibMicroThread() {
  if (m_fiber.IsCreated() && !m_finished && m_outside) {
    try {
      Quit();
    } catch (...) {
      // Nothing can be reported from a destructor.
    }
  }
  if (!m_fiber.IsInside()) m_fiber.Destroy();
}

GLibMicroThread* GLibMicroThread::Current() { return g_current; }

void GLibMicroThread::DefaultBody() {}

void GLibMicroThread::ThrowQuit() { throw GLibMicroThreadQuitException(); }

void GLibMicroThread::FiberProc(void* arg) {
  auto* self = static_cast<GLibMicroThread*>(arg);
  self->m_finished = false;
  try {
    if (self->m_body) {
      self->m_body();
    } else {
      self->DefaultBody();
    }
  } catch (const GLibMicroThreadQuitException&) {
    // Ends the body like a return.
  } catch (...) {
    // Exceptions cannot cross stacks; Resume throws it again on the caller's.
    self->m_error = std::current_exception();
  }
  self->m_finished = true;
  self->m_quitRequested = false;
  self->m_fiber.Exit();
}

bool GLibMicroThread::Resume() {
  if (!m_outside) return !m_finished;  // already running: nothing to resume
  if (m_started && m_finished) return false;
  if (!m_fiber.IsCreated()) {
    m_started = true;
    if (!m_fiber.Create(m_stackSize, &FiberProc, this)) {
      m_finished = true;
      return false;
    }
  }
  GLibMicroThread* previous = g_current;
  g_current = this;
  m_outside = false;
  m_fiber.Resume();
  m_outside = true;
  g_current = previous;
  if (m_finished && m_fiber.IsCreated()) m_fiber.Destroy();
  if (m_error) {
    std::exception_ptr error = std::move(m_error);
    m_error = nullptr;
    std::rethrow_exception(error);
  }
  return !m_finished;
}

void GLibMicroThread::Quit() {
  if (m_finished) return;
  if (!m_started) {
    // Never entered: there is nothing to unwind.
    m_started = true;
    m_finished = true;
    return;
  }
  m_quitRequested = true;
  if (!m_outside) {
    m_quitRequested = false;
    ThrowQuit();
  }
  Resume();
  // Yield refuses to suspend while the quit is pending, so Resume comes back
  // only once the body has ended.
  m_quitRequested = false;
  if (m_fiber.IsCreated()) m_fiber.Destroy();
}

void GLibMicroThread::Yield() {
  if (m_outside || g_current != this) return;
  if (m_quitRequested) ThrowQuit();
  m_fiber.Suspend();
  if (m_quitRequested) ThrowQuit();
}
