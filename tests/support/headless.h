// The headless platform as the tests start it: the virtual clock, a fresh
// window system, and message boxes recorded without echo; and small
// engine doubles that tests drive by hand (a clock, a display over a root
// job of the test's own).
#pragma once

#include <cstdint>

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_counter.h"
#include "platform/clock.h"
#include "platform/headless/headless_window.h"
#include "platform/message_box.h"
#include "platform/window.h"

namespace test_support {

inline void StartHeadless(uint32_t clockMs = 100000) {
  platform::SetVirtualClock(true);
  platform::SetClockTime(clockMs);
  platform::ResetWindowSystem();
  platform::ResetHeadlessWindowDriver();
  platform::ClearHeadlessMessageBoxes();
  platform::SetHeadlessMessageBoxAnswer(0);
  platform::SetHeadlessMessageBoxEcho(false);
}

inline void EndHeadless() {
  platform::ResetWindowSystem();
  platform::ResetHeadlessWindowDriver();
  platform::SetHeadlessMessageBoxAnswer(0);
  platform::SetHeadlessMessageBoxEcho(true);
  platform::SetVirtualClock(false);
}

// An engine clock that reads what the test sets.
class TestCounter : public IGCounter {
  GLIB_IUNKNOWN_IMPL
 public:
  HRESULT Reset(int32_t start) override {
    now = start;
    return S_OK;
  }
  int32_t GetTime() override { return now; }
  int32_t GetDelta() override { return 0; }
  void SetPause(bool) override {}
  bool IsPaused() override { return false; }
  uint32_t Update() override { return 0; }
  int32_t now = 0;
};

// A display whose root job is the test's.
class FrameDisplay : public IGDisplay {
  GLIB_IUNKNOWN_IMPL
 public:
  HRESULT Init(IGWindow*, int32_t, int32_t, int32_t, bool, int32_t, int32_t, int32_t, int32_t) override {
    return S_OK;
  }
  HRESULT Update(bool) override { return S_OK; }
  GLibRootJob* GetRootJob() override { return root; }
  HRESULT GetScreenMode(int32_t*, int32_t*, int32_t*, bool*) override { return S_OK; }
  HRESULT SetScreenMode(int32_t, int32_t, int32_t, bool) override { return S_OK; }
  HRESULT Term() override { return S_OK; }
  GLibRootJob* root = nullptr;
};

}  // namespace test_support
