// Micro threads: a body that runs on its own stack and gives control back to
// the frame, so that a job can be written as straight-line code spread over
// many frames. A job resumes its micro thread once per frame.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>

#include "engine/core/glib_exception.h"
#include "engine/core/glib_object.h"
#include "platform/coroutine.h"

class GLibMicroThread : public GLibObject {
 public:
  // Ends a body; thrown by Quit from inside and by Yield once a quit was asked.
  class GLibMicroThreadQuitException : public GLibException {
   public:
    GLibMicroThreadQuitException() : GLibException(0) {}
  };

  using Body = std::function<void()>;

  // Without a body the thread runs DefaultBody. Stack size 0: the default.
  explicit GLibMicroThread(Body body = {}, uint32_t stackSize = 0);
  // A thread still suspended inside its body is quit first, so the body's
  // destructors run before its stack goes.
  ~GLibMicroThread() override;
  GLibMicroThread(const GLibMicroThread&) = delete;
  GLibMicroThread& operator=(const GLibMicroThread&) = delete;

  // Runs the body until it yields or ends: true while it has not finished.
  // An exception other than the quit exception that leaves the body is
  // thrown again from here, on the caller's stack.
  virtual bool Resume();
  // Ends the body: from outside it is resumed once and made to unwind; from
  // inside the quit exception is thrown.
  virtual void Quit();
  [[noreturn]] static void ThrowQuit();

  // From inside the body: gives control back until the next Resume. Throws
  // the quit exception when the thread is being quit.
  void Yield();
  // The micro thread whose body is running, or null on the main stack.
  static GLibMicroThread* Current();

  bool IsFinished() const { return m_finished; }
  bool IsQuitRequested() const { return m_quitRequested; }
  bool IsOutside() const { return m_outside; }

 protected:
  // The body of a thread made without one; the base does nothing.
  virtual void DefaultBody();

 private:
  static void FiberProc(void* self);

  Body m_body;
  uint32_t m_stackSize;
  bool m_outside = true;
  bool m_finished = false;
  bool m_quitRequested = false;
  bool m_started = false;
  platform::Coroutine m_fiber;
  std::exception_ptr m_error;
};
