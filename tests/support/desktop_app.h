// The engine's application on the desktop backend, on the X display the test
// runs under (xvfb-run): the backend started, the engine's factories and
// sprite services, one window at the top left, mapped before the test goes
// on. Screenshots of its client area go among the artifacts and come back as
// pictures.
#pragma once

#include <memory>
#include <string>

#include "engine/core/glib_app.h"
#include "engine/core/glib_interface_mng.h"
#include "platform/window.h"
#include "tests/support/patience.h"
#include "tests/support/picture.h"

namespace test_support {

// Frames of `app` until `done` answers true, or the liveness limit of `ms`
// (scaled by the suite's factor) is over; answers `done`.
template <class F>
bool FramesUntil(GLibApp& app, F done, int64_t ms = 120000) {
  return WaitUntil(done, [&] { app.WaitFrame(); }, ms);
}

// The toolkit paints the window once more (what was presented last) and the
// X server has the picture: a screenshot taken next shows it. False when no
// paint came within the liveness limit.
bool WaitForPaint(HWND hwnd);

class DesktopApp {
 public:
  DesktopApp() = default;
  ~DesktopApp() { Stop(); }
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  // Starts it with `custom` (a test's own application) or a plain one; false
  // when the backend or the window did not come up.
  bool Start(const char* title, ref_ptr<GLibApp> custom = {});
  // The application ended, then the backend. Safe to call twice.
  void Stop();

  // Frames, each followed by up to 15 ms of the toolkit's events.
  void Frames(int n);
  // The client area, once painted (WaitForPaint), saved as
  // <artifacts>/<name> and read back; empty when either failed.
  Picture Shot(const std::string& name);

  std::unique_ptr<GLibInterfaceMng> manager;
  ref_ptr<GLibApp> app;
  HWND hwnd = 0;

 private:
  bool m_started = false;
};

}  // namespace test_support
