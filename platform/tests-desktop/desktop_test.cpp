// The desktop backend on a real (virtual) X display: the 800 x 600 main
// window opens, takes a key press and a mouse click sent as native events,
// shows what is presented, and closes through its close button.
#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_mouse.h"
#include "platform/backend.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "tests/support/app_standins.h"
#include "tests/support/desktop_app.h"
#include "tests/support/picture.h"

namespace {

class Spy : public IUnknown {
  GLIB_IUNKNOWN_IMPL
 public:
  LRESULT On(HWND, uint32_t message, WPARAM wParam, LPARAM lParam, GLibWindowCallbackInfo&) {
    seen.push_back(MSG{0, message, wParam, lParam, 0, {0, 0}});
    return 0;
  }
  bool Saw(uint32_t message, WPARAM wParam) const {
    for (const MSG& m : seen) {
      if (m.message == message && m.wParam == wParam) return true;
    }
    return false;
  }
  const MSG* Find(uint32_t message) const {
    for (const MSG& m : seen) {
      if (m.message == message) return &m;
    }
    return nullptr;
  }
  std::vector<MSG> seen;
};

using test_support::FramesUntil;

TEST(DesktopBackend, MainWindowOpensTakesInputAndCloses) {
  platform::RegisterDesktopBackend();
  ASSERT_TRUE(platform::StartBackend("desktop"));
  ASSERT_STREQ(platform::BackendName(), "desktop");
  // Answer the quit confirmation without a modal dialog.
  platform::SetMessageBoxDriver(nullptr);
  platform::SetHeadlessMessageBoxAnswer(platform::IDOK);
  platform::SetHeadlessMessageBoxEcho(false);
  {
    GLibInterfaceMng manager;
    GLibRegisterAppStandIns();
    ref_ptr<GLibApp> app(new GLibApp());
    GLibAppInfo info;
    info.title = "\x89\xD4\x93\x94\x8F\x97";
    info.className = "Petallamp_APP_CLASS";
    info.confirmQuit = 1;
    app->SetAppInfo(&info);
    app->SetWindowPosition(40, 30);
    app->Init();
    const HWND hwnd = app->GetWindow()->GetHandle();
    ASSERT_NE(hwnd, 0u);
    Spy spy;
    ref_ptr<IGWindowCallback> cb = GLibMakeCallback(&Spy::On, &spy);
    app->GetWindow()->AddCallback(cb.Get());

    ASSERT_TRUE(FramesUntil(*app, [&] { return platform::DesktopIsMapped(hwnd); }));
    int32_t w = 0, h = 0;
    app->GetWindow()->GetClientSize(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(platform::GetWindowText(hwnd), "\x89\xD4\x93\x94\x8F\x97");

    // The pointer is known wherever it is, also away from the window.
    {
      GdkDisplay* display = gdk_display_get_default();
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      gdk_device_warp(pointer, gdk_display_get_default_screen(display), 1200, 1000);
      app->WaitFrame();
      POINT p{0, 0};
      platform::GetCursorPos(&p);
      EXPECT_EQ(p.x, 1200);
      EXPECT_EQ(p.y, 1000);
    }

    // A click at (120, 80) of the client area.
    ASSERT_TRUE(platform::DesktopSynthesizeButton(hwnd, 1, true, 120, 80));
    ASSERT_TRUE(platform::DesktopSynthesizeButton(hwnd, 1, false, 120, 80));
    uint32_t bits = 0;
    EXPECT_TRUE(FramesUntil(*app, [&] {
      bits |= app->GetMouse()->GetButtonState(0);
      return (bits & GLIB_MOUSE_UP) != 0;
    }));
    EXPECT_EQ(bits & (GLIB_MOUSE_DOWN | GLIB_MOUSE_UP), GLIB_MOUSE_DOWN | GLIB_MOUSE_UP);
    const MSG* down = spy.Find(WM_LBUTTONDOWN);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->lParam, MAKELPARAM(120, 80));

    // A key press, as the logical key 'A'.
    ASSERT_TRUE(platform::DesktopSynthesizeKey(hwnd, GDK_KEY_a, true));
    ASSERT_TRUE(platform::DesktopSynthesizeKey(hwnd, GDK_KEY_a, false));
    EXPECT_TRUE(FramesUntil(*app, [&] { return spy.Saw(WM_KEYUP, 'A'); }));
    EXPECT_TRUE(spy.Saw(WM_KEYDOWN, 'A'));

    // What is presented reaches the screen: a test picture, then a screenshot.
    std::vector<uint32_t> picture(800 * 600);
    for (int y = 0; y < 600; ++y) {
      for (int x = 0; x < 800; ++x) {
        picture[static_cast<size_t>(y) * 800 + x] =
            0xFF000000u | (static_cast<uint32_t>(x * 255 / 799) << 16) | (static_cast<uint32_t>(y * 255 / 599) << 8) |
            ((x / 100 + y / 100) % 2 ? 0xC0u : 0x20u);
      }
    }
    platform::PresentImage image;
    image.pixels = picture.data();
    image.width = 800;
    image.height = 600;
    image.stride = 800;
    image.dest = RECT{0, 0, 800, 600};
    const RECT all{0, 0, 800, 600};
    platform::PresentToWindow(hwnd, image, &all, 1);
    // Once the toolkit has painted it (it draws on its own frame clock).
    ASSERT_TRUE(test_support::WaitForPaint(hwnd));
    const std::string shot = test_support::ArtifactDir() + "desktop_window.png";
    ASSERT_TRUE(platform::DesktopSaveScreenshot(hwnd, shot));
    const test_support::Picture png = test_support::ReadPng(shot);
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(png.width, 800);
    EXPECT_EQ(png.height, 600);
    EXPECT_EQ(png.at(50, 50) & 0xFFFFFFu, picture[50 * 800 + 50] & 0xFFFFFFu);
    EXPECT_EQ(png.at(650, 450) & 0xFFFFFFu, picture[450 * 800 + 650] & 0xFFFFFFu);

    // The close button asks, and OK ends the run.
    ASSERT_TRUE(platform::DesktopSynthesizeDelete(hwnd));
    bool quit = false;
    EXPECT_TRUE(FramesUntil(*app, [&] {
      if (quit) return true;
      try {
        app->WaitFrame();
      } catch (const GLibAppQuitException&) {
        quit = true;
      }
      return quit;
    }));
    ASSERT_EQ(platform::HeadlessMessageBoxes().size(), 1u);
    app->GetWindow()->RemoveCallback(cb.Get());
    app->Term();
  }
  platform::StopBackend();
}

}  // namespace
