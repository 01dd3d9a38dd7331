// The real display on a virtual X screen with software OpenGL: a test picture
// goes through the GPU path into the window at 800 x 600, full screen on a
// 1600 x 1200 screen (sharp) and in a window dragged to another width
// (smooth, snapped to the aspect). What the window shows is read back and
// compared with the picture; the screenshots are kept as artifacts.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_log.h"
#include "engine/core/glib_job.h"
#include "engine/display/glib_display.h"
#include "engine/display/glib_draw_target.h"
#include "engine/factories/engine_factories.h"
#include "engine/sprite/glib_root_job.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_sprite_box.h"
#include "engine/sprite/glib_sprite_effector.h"
#include "engine/sprite/glib_sprite_services.h"
#include "engine/surface/glib_bg.h"
#include "platform/backend.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/desktop/desktop_native.h"
#include "platform/gpu.h"
#include "platform/message_box.h"
#include "platform/sizing.h"
#include "platform/window.h"
#include "tests/support/desktop_app.h"
#include "tests/support/picture.h"

namespace {

// Blocks of 100 pixels for the sharp cases: every texel must land exactly.
uint32_t Sharp(int x, int y) {
  return 0xFF000000u | (static_cast<uint32_t>(x * 255 / 799) << 16) | (static_cast<uint32_t>(y * 255 / 599) << 8) |
         ((x / 100 + y / 100) % 2 ? 0xC0u : 0x20u);
}

using test_support::FramesUntil;

// Whether the X server can share our memory (a server on another machine, or
// one started without the extension, cannot): then the screen is shown as it
// is, else copied into the window's picture.
bool ServerSharesMemory() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  int opcode = 0, event = 0, error = 0;
  return XQueryExtension(GDK_DISPLAY_XDISPLAY(display), "MIT-SHM", &opcode, &event, &error) != False;
#else
  return false;
#endif
}

struct Shot {
  test_support::Picture picture;
  int Width() const { return picture.width; }
  int Height() const { return picture.height; }
  uint32_t At(int x, int y) const { return 0xFF000000u | (picture.at(x, y) & 0xFFFFFF); }
};

int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// The GL settings as the entry started the program (the backend sets
// GDK_GL itself where the X server offers no GPU).
const char* const kStartGdkGl = std::getenv("GDK_GL");

// The device log's lines that name the renderer and the presenter chosen.
std::vector<std::string> g_presenterLines;

void WatchDeviceLog(const char* fileName, const std::string& text) {
  if (std::string(fileName).find("device") != std::string::npos && text.find("presenter draws") != std::string::npos) {
    g_presenterLines.push_back(text);
  }
}

// Whether a library whose file name holds the text is mapped into this process.
bool Mapped(const std::string& text) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

class DesktopDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_presenterLines.clear();
    GLibSetLogObserver(&WatchDeviceLog);
    platform::RegisterDesktopBackend();
    ASSERT_TRUE(platform::StartBackend("desktop"));
    platform::SetMessageBoxDriver(nullptr);
    platform::SetHeadlessMessageBoxAnswer(platform::IDOK);
    platform::SetHeadlessMessageBoxEcho(false);
    GLibInstallEngineFactories();
    GLibInstallSpriteServices();
    manager = std::make_unique<GLibInterfaceMng>();
    app = ref_ptr<GLibApp>(new GLibApp());
    GLibAppInfo info;
    info.title = "display";
    info.className = "Petallamp_APP_CLASS";
    info.useD3D = 1;
    info.noResolutionChange = 1;
    app->SetAppInfo(&info);
    app->SetWindowPosition(0, 0);
    app->Init();
    hwnd = app->GetWindow()->GetHandle();
    display = dynamic_cast<GLibDisplayDx9*>(app->GetDisplay());
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(FramesUntil(*app, [&] { return platform::DesktopIsMapped(hwnd); }));

    picture = ref_ptr<GLibBg>(new GLibBg());
    ASSERT_EQ(picture->Create(800, 600, false, false), S_OK);
    for (int y = 0; y < 600; ++y) {
      for (int x = 0; x < 800; ++x) picture->GetLines()[y][x] = Sharp(x, y);
    }
    sprite = ref_ptr<GLibSpriteBg>(new GLibSpriteBg());
    sprite->SetImage(picture.Get());
    auto* root = dynamic_cast<GLibJob*>(display->GetRootJob());
    ASSERT_NE(root, nullptr);
    root->AddChild(sprite.Get(), 0);
    for (int i = 0; i < 5; ++i) app->WaitFrame();
  }
  void TearDown() override {
    GLibSetLogObserver(nullptr);
    if (app) app->Term();
    sprite.Reset();
    picture.Reset();
    app.Reset();
    manager.reset();
    GLibSetEngineFactoryTable(nullptr);
    platform::StopBackend();
  }

  SIZE Client() const {
    RECT r{};
    platform::GetClientRect(hwnd, &r);
    return SIZE{r.right, r.bottom};
  }
  // A few frames presented (the presenter follows a new size) and painted,
  // then the client area read back.
  void Capture(const char* name, Shot* shot) {
    for (int i = 0; i < 10; ++i) app->WaitFrame();
    ASSERT_TRUE(test_support::WaitForPaint(hwnd));
    const std::string path = test_support::ArtifactDir() + name;
    ASSERT_TRUE(platform::DesktopSaveScreenshot(hwnd, path));
    shot->picture = test_support::ReadPng(path);
    ASSERT_FALSE(shot->picture.empty());
  }
  // Whole ratios: each window pixel shows exactly the picture's pixel under it.
  static int SharpMismatches(const Shot& shot, int scale) {
    int bad = 0;
    for (int y = 0; y < shot.Height(); y += 3) {
      for (int x = 0; x < shot.Width(); x += 3) bad += shot.At(x, y) != Sharp(x / scale, y / scale) ? 1 : 0;
    }
    return bad;
  }

  std::unique_ptr<GLibInterfaceMng> manager;
  ref_ptr<GLibApp> app;
  GLibDisplayDx9* display = nullptr;
  HWND hwnd = 0;
  ref_ptr<GLibBg> picture;
  ref_ptr<GLibSpriteBg> sprite;
};

TEST_F(DesktopDisplayTest, TheGpuPathShowsThePictureSharpAndSmoothAndSnapsDraggedSizes) {
  ASSERT_TRUE(display->IsGpuPath()) << "no OpenGL context under the virtual X server";
  EXPECT_EQ(display->GetLastPath(), 1);

  // 1:1 in the 800 x 600 window.
  {
    Shot shot;
    Capture("display_gpu_800x600.png", &shot);
    ASSERT_EQ(shot.Width(), 800);
    ASSERT_EQ(shot.Height(), 600);
    EXPECT_EQ(SharpMismatches(shot, 1), 0);
  }

  // Full screen on the 1600 x 1200 screen: twice the size, point sampled.
  display->SetScreenMode(800, 600, 32, true);
  ASSERT_TRUE(FramesUntil(*app, [&] { return Client().cx == 1600 && Client().cy == 1200; }));
  EXPECT_EQ(display->GetLastPath(), 1);
  {
    Shot shot;
    Capture("display_gpu_fullscreen_1600x1200.png", &shot);
    ASSERT_EQ(shot.Width(), 1600);
    ASSERT_EQ(shot.Height(), 1200);
    EXPECT_EQ(SharpMismatches(shot, 2), 0);
  }

  // Back to the window, then its right edge dragged to a client width of 1001.
  display->SetScreenMode(800, 600, 32, false);
  ASSERT_TRUE(FramesUntil(*app, [&] { return Client().cx == 800 && Client().cy == 600; }));
  // (The drag itself comes through a window manager: the hand tests drag
  // the frame on a real X desktop. Here it arrives as the drag's message.)
  RECT outer{};
  ASSERT_TRUE(platform::GetWindowRect(hwnd, &outer));
  outer.right += 201;
  platform::InjectUserSizing(hwnd, platform::WMSZ_RIGHT, outer);
  ASSERT_TRUE(FramesUntil(*app, [&] { return Client().cx != 800; }));
  EXPECT_TRUE(FramesUntil(*app, [&] { return Client().cx == 1000 && Client().cy == 750; }))
      << Client().cx << " x " << Client().cy;

  // 1.25 times: linear sampling, so each pixel lies between its neighbours
  // in the picture (within a small tolerance).
  Shot shot;
  Capture("display_gpu_1000x750.png", &shot);
  EXPECT_EQ(display->GetLastPath(), 1);
  ASSERT_EQ(shot.Width(), 1000);
  ASSERT_EQ(shot.Height(), 750);
  int bad = 0;
  for (int y = 2; y < 748; y += 7) {
    for (int x = 2; x < 998; x += 7) {
      const double sx = (x + 0.5) / 1.25 - 0.5, sy = (y + 0.5) / 1.25 - 0.5;
      const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
      const uint32_t got = shot.At(x, y);
      for (int shift : {0, 8, 16}) {
        int lo = 255, hi = 0;
        for (int dy = 0; dy < 2; ++dy) {
          for (int dx = 0; dx < 2; ++dx) {
            const int c = Channel(Sharp(std::min(x0 + dx, 799), std::min(y0 + dy, 599)), shift);
            lo = std::min(lo, c);
            hi = std::max(hi, c);
          }
        }
        const int v = Channel(got, shift);
        if (v < lo - 2 || v > hi + 2) ++bad;
      }
    }
  }
  EXPECT_EQ(bad, 0);
}

// Run by its own CTest entry as the game ships (the GPU presenter asked for)
// on the virtual X server, whose only GL is a rasterizer on the processor.
TEST_F(DesktopDisplayTest, OnASoftwareGlTheSoftwarePresenterDraws) {
  if (platform::GpuSoftwareAccepted() || kStartGdkGl != nullptr) {
    GTEST_SKIP() << "needs the GL as it is, not accepted";
  }
  EXPECT_EQ(display->GetPresenter(), nullptr);
  EXPECT_EQ(display->GetLastPath(), 0);
  ASSERT_EQ(g_presenterLines.size(), 1u);
  EXPECT_NE(g_presenterLines[0].find("rasterizer"), std::string::npos) << g_presenterLines[0];
  EXPECT_NE(g_presenterLines[0].find("the software presenter draws"), std::string::npos) << g_presenterLines[0];
  // Told by the X server before any GL was loaded: no GL driver came in.
  EXPECT_FALSE(Mapped("_dri.so"));
  EXPECT_FALSE(Mapped("libGLX_mesa"));
  Shot shot;
  Capture("display_software_gl_800x600.png", &shot);
  ASSERT_EQ(shot.Width(), 800);
  EXPECT_EQ(SharpMismatches(shot, 1), 0);
}

// Run by its own CTest entry with the toolkit's OpenGL switched off
// (GDK_GL=disable), as on a machine without a working OpenGL.
TEST_F(DesktopDisplayTest, WithoutOpenGLTheSoftwarePathShowsThePicture) {
  if (kStartGdkGl == nullptr || std::string(kStartGdkGl) != "disable") GTEST_SKIP() << "needs GDK_GL=disable";
  // No device could be made: the software presenter draws.
  EXPECT_EQ(display->GetPresenter(), nullptr);
  EXPECT_EQ(display->GetLastPath(), 0);
  Shot shot;
  Capture("display_software_800x600.png", &shot);
  ASSERT_EQ(shot.Width(), 800);
  EXPECT_EQ(SharpMismatches(shot, 1), 0);
  // The screen's own pixels become the window's once a helper has made them
  // ready: shown without a copy. A server that cannot share memory gets every
  // frame copied (its own CTest entry), and shows the same.
  const bool shared = ServerSharesMemory();
  if (shared) {
    EXPECT_TRUE(FramesUntil(*app, [&] { return display->ShowsTheScreenAsItIs(); }));
  } else {
    for (int i = 0; i < 5; ++i) app->WaitFrame();
    EXPECT_FALSE(display->ShowsTheScreenAsItIs());
  }

  // A small change is drawn in place into the window's picture: the box
  // shows, everything around it stays, and the display reads the same back.
  ref_ptr<GLibSpriteBox> box(new GLibSpriteBox());
  box->SetSize(40, 30);
  box->SetColor(GLibBoxColor(10, 200, 30, 255));
  box->SetPosition(330, 210);
  dynamic_cast<GLibJob*>(display->GetRootJob())->AddChild(box.Get(), 1);
  Shot changed;
  Capture("display_software_800x600_box.png", &changed);
  const RECT last = display->GetLastPresentedRect();
  EXPECT_LT(last.right - last.left, 800) << "only the changed part was presented";
  EXPECT_EQ(display->ShowsTheScreenAsItIs(), shared);
  const std::vector<uint32_t> read = display->GetScreenPixels();
  ASSERT_EQ(read.size(), size_t(800) * 600);
  int bad = 0;
  for (int y = 0; y < 600; y += 3) {
    for (int x = 0; x < 800; x += 3) {
      const bool inBox = x >= 330 && x < 370 && y >= 210 && y < 240;
      const uint32_t want = inBox ? 0xFF0AC81Eu : Sharp(x, y);
      bad += changed.At(x, y) != want ? 1 : 0;
      bad += read[size_t(y) * 800 + size_t(x)] != want ? 1 : 0;
    }
  }
  EXPECT_EQ(bad, 0);
  box->Detach();

  // A layer over the screen (an effector copying what lies under it, a box
  // drawn into the layer) is shown as it is; once it goes, the screen's own
  // picture again; a shaken screen is copied into the window's picture, and
  // shown as it is again afterwards.
  auto* root = dynamic_cast<GLibRootJob*>(display->GetRootJob());
  if (shared) {
    ASSERT_TRUE(FramesUntil(*app, [&] { return GLibScreenPixelsAvailable(); }));
  }
  ref_ptr<GLibSpriteEffector> layer(new GLibSpriteEffector());
  layer->SetEnabled(true);
  root->AddChild(layer.Get(), 2);
  ref_ptr<GLibSpriteBox> over(new GLibSpriteBox());
  over->SetSize(50, 40);
  over->SetColor(GLibBoxColor(200, 20, 90, 255));
  over->SetPosition(100, 120);
  root->AddChild(over.Get(), 3);
  Shot layered;
  Capture("display_software_800x600_layer.png", &layered);
  ASSERT_NE(display->GetDrawTarget(), root->GetDrawTarget());
  EXPECT_EQ(GLibIsScreenPixels(display->GetDrawTarget()->GetBg()->GetBitsConst()), shared);
  EXPECT_EQ(display->ShowsTheScreenAsItIs(), shared);
  auto mismatches = [&](const Shot& got, int dx, bool withBox) {
    int wrong = 0;
    for (int y = 0; y < 600; y += 3) {
      for (int x = 0; x < 800; x += 3) {
        const bool inBox = withBox && x >= 100 && x < 150 && y >= 120 && y < 160;
        const uint32_t want = inBox ? 0xFFC8145Au : x + dx < 800 ? Sharp(x + dx, y) : 0xFF000000u;
        wrong += got.At(x, y) != want ? 1 : 0;
      }
    }
    return wrong;
  };
  EXPECT_EQ(mismatches(layered, 0, true), 0);
  over->Detach();
  layer->Detach();
  Shot plain;
  Capture("display_software_800x600_unlayered.png", &plain);
  EXPECT_EQ(display->GetDrawTarget(), root->GetDrawTarget());
  EXPECT_EQ(display->ShowsTheScreenAsItIs(), shared);
  EXPECT_EQ(mismatches(plain, 0, false), 0);
  const RECT shaken{5, 0, 805, 600};
  display->SetViewRect(&shaken);
  Shot shook;
  Capture("display_software_800x600_shaken.png", &shook);
  EXPECT_FALSE(display->ShowsTheScreenAsItIs());
  EXPECT_EQ(mismatches(shook, 5, false), 0);
  display->SetViewRect(nullptr);
  Shot still;
  Capture("display_software_800x600_still.png", &still);
  EXPECT_EQ(display->ShowsTheScreenAsItIs(), shared);
  EXPECT_EQ(mismatches(still, 0, false), 0);
}

}  // namespace
