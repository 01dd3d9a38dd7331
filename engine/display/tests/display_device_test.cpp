// The display device: what reaches the window each frame (dirty part only,
// shake, zoom, bands), screen modes, window messages and the fitted picture.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/tests/appshell_fixture.h"
#include "engine/display/glib_display.h"
#include "engine/display/glib_draw_target.h"
#include "engine/display/ig_root_job.h"
#include "engine/surface/glib_bg.h"
#include "platform/headless/headless_window.h"
#include "platform/present.h"
#include "platform/window.h"
#include "platform/window_messages.h"

namespace {

// Logical pixel (x, y) of the test pattern.
uint32_t Pattern(int32_t x, int32_t y) { return 0xFF000000u | (uint32_t(x) << 10) | uint32_t(y); }

// A root job that draws the test pattern into the areas a test marks.
class FakeRoot : public IUnknown, public IGRootJob {
  GLIB_IUNKNOWN_IMPL
 public:
  HRESULT SetDrawEnable(uint8_t) override { return S_OK; }
  uint8_t IsDrawEnable() override { return 1; }
  HRESULT RunFrame() override {
    ++frames;
    dirty->Clear();
    IGBg* bg = target->GetBg();
    for (const RECT& r : pending) {
      for (int32_t y = r.top; y < r.bottom; ++y) {
        for (int32_t x = r.left; x < r.right; ++x) bg->GetLines()[y][x] = Pattern(x, y);
      }
      dirty->AddRect(&r);
    }
    pending.clear();
    return S_OK;
  }
  HRESULT CreateDrawTarget(const SIZE* size) override {
    target = ref_ptr<GLibDrawTarget2D>(new GLibDrawTarget2D());
    target->Create(size);
    target->GetBg()->Fill(0xFF000000u, nullptr);
    dirty = ref_ptr<GLibMultiRects>(new GLibMultiRects());
    const RECT bounds{0, 0, size->cx, size->cy};
    const SIZE cell{16, 32};
    dirty->SetBounds(&bounds, &cell);
    ++targets;
    return S_OK;
  }
  const SIZE* GetDrawTargetSize() override { return target->GetSize(); }
  HRESULT SetDrawTarget(IGDrawTarget*, uint8_t) override { return E_FAIL; }
  IGDrawTarget* GetDrawTarget() override { return target.Get(); }
  HRESULT SetScreenMapping(const RECT* c, const RECT* l) override {
    client = *c;
    logical = *l;
    return S_OK;
  }
  HRESULT GetScreenMapping(RECT* c, RECT* l) override {
    *c = client;
    *l = logical;
    return S_OK;
  }
  IGDrawTarget* GetCurrentDrawTarget() override { return target.Get(); }
  IGMultiRects* GetDirtyRects() override { return dirty.Get(); }

  ref_ptr<GLibDrawTarget2D> target;
  ref_ptr<GLibMultiRects> dirty;
  std::vector<RECT> pending;
  int frames = 0;
  int targets = 0;
  RECT client{0, 0, 0, 0};
  RECT logical{0, 0, 0, 0};
};

class DisplayTest : public AppShellTest {
 protected:
  void BeforeStandIns() override {
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    mng->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
    mng->RegisterFactory(CLSID_GLibRootJob, new GLibFactory<FakeRoot>());
    mng->RegisterFactory(CLSID_GLibDisplayDx9, new GLibFactory<GLibDisplayDx9>());
  }
  void SetUp() override {
    AppShellTest::SetUp();
    window = ref_ptr<GLibWindow>(new GLibWindow());
    window->Create("t", GLIB_MAIN_WINDOW_STYLE, 10, 20, 800, 600, 0, 0, 0, nullptr);
    IUnknown* made = nullptr;
    ASSERT_EQ(GLibGetInterfaceMng()->CreateInstance(CLSID_GLibDisplayDx9, &made), S_OK);
    display = ref_ptr<GLibDisplayDx9>(dynamic_cast<GLibDisplayDx9*>(made));
    made->Release();
    ASSERT_EQ(display->Init(window.Get(), 800, 600, 32, false, 800, 600, 32, 0), S_OK);
    root = dynamic_cast<FakeRoot*>(display->GetRootJobFace());
    ASSERT_NE(root, nullptr);
    hwnd = window->GetHandle();
  }
  void TearDown() override {
    if (display) display->Term();
    display.Reset();
    window.Reset();
    AppShellTest::TearDown();
  }
  // Draws the pattern everywhere and lets it settle on screen.
  void PaintAll() {
    root->pending.push_back(RECT{0, 0, 800, 600});
    display->Update(true);
    display->Update(true);
  }
  uint32_t Screen(int32_t x, int32_t y) const { return display->GetScreenPixels()[size_t(y) * 800 + x]; }

  ref_ptr<GLibWindow> window;
  ref_ptr<GLibDisplayDx9> display;
  FakeRoot* root = nullptr;
  HWND hwnd = 0;
};

TEST_F(DisplayTest, CopiesOnlyWhatChangedAndNothingWhenNothingDid) {
  PaintAll();
  EXPECT_EQ(Screen(0, 0), Pattern(0, 0));
  EXPECT_EQ(Screen(799, 599), Pattern(799, 599));
  EXPECT_EQ(platform::GetHeadlessWindowInfo(hwnd).frame[size_t(599) * 800 + 799], Pattern(799, 599));

  // Nothing changed: no copy, no presentation.
  const int presented = display->GetPresentCount();
  display->Update(true);
  EXPECT_EQ(display->GetPresentCount(), presented);

  // One sprite's area: only its bounding rectangle goes out.
  root->target->GetBg()->Fill(0xFF123456u, nullptr);
  root->dirty->Clear();
  RECT area{100, 64, 140, 90};
  root->pending.clear();
  display->Invalidate(&area);
  display->Update(true);
  EXPECT_EQ(display->GetPresentCount(), presented + 1);
  EXPECT_EQ(display->GetLastPresentedRect(), area);
  EXPECT_EQ(Screen(100, 64), 0xFF123456u);
  EXPECT_EQ(Screen(99, 64), Pattern(99, 64));  // outside: untouched
  EXPECT_EQ(Screen(140, 89), Pattern(140, 89));
}

TEST_F(DisplayTest, ShakenScreenIsCopiedWholeWithABlackBand) {
  PaintAll();
  struct Case {
    RECT shown;
    POINT probe;      // screen pixel
    POINT shows;      // logical pixel expected there
    RECT blackBand;   // screen area left black
  };
  const Case cases[] = {
      {{5, 0, 805, 600}, {0, 10}, {5, 10}, {795, 0, 800, 600}},
      {{-5, 0, 795, 600}, {5, 10}, {0, 10}, {0, 0, 5, 600}},
      {{0, 3, 800, 603}, {7, 0}, {7, 3}, {0, 597, 800, 600}},
      {{0, -4, 800, 596}, {7, 4}, {7, 0}, {0, 0, 800, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.left * 100 + c.shown.top);
    display->SetViewRect(&c.shown);
    display->Update(true);
    EXPECT_EQ(display->GetLastPresentedRect(), (RECT{0, 0, 800, 600}));
    EXPECT_EQ(Screen(c.probe.x, c.probe.y), Pattern(c.shows.x, c.shows.y));
    EXPECT_EQ(Screen(c.blackBand.left, c.blackBand.top), 0xFF000000u);
    EXPECT_EQ(Screen(c.blackBand.right - 1, c.blackBand.bottom - 1), 0xFF000000u);
    // A sprite changing while shaken still lands where the shake puts it.
    root->pending.push_back(RECT{300, 300, 310, 310});
    root->target->GetBg()->Fill(0xFF00FF00u, nullptr);
    display->Update(true);
    EXPECT_EQ(Screen(300 - c.shown.left, 300 - c.shown.top), Pattern(300, 300));
    PaintAll();
  }
  display->SetViewRect(nullptr);
  display->Update(true);
  EXPECT_EQ(Screen(0, 0), Pattern(0, 0));
}

TEST_F(DisplayTest, ZoomStretchesEveryFrameAndOutsideIsWhite) {
  PaintAll();
  const RECT half{200, 150, 600, 450};
  display->SetViewRect(&half);
  display->Update(true);
  EXPECT_EQ(Screen(0, 0), Pattern(200, 150));
  EXPECT_EQ(Screen(799, 599), Pattern(599, 449));
  EXPECT_EQ(Screen(401, 301), Pattern(400, 300));
  const int presented = display->GetPresentCount();
  display->Update(true);  // nothing changed, still copied
  EXPECT_EQ(display->GetPresentCount(), presented + 1);
  EXPECT_EQ(root->logical, half);

  // Zoomed out past the view's edge: black where nothing is shown.
  const RECT wide{-800, 0, 800, 1200};
  display->SetViewRect(&wide);
  display->Update(true);
  EXPECT_EQ(Screen(0, 0), 0xFF000000u);
  EXPECT_EQ(Screen(400, 0), Pattern(1, 1));  // pixel centres sampled
  EXPECT_EQ(Screen(799, 299), Pattern(799, 599));
  EXPECT_EQ(Screen(500, 599), 0xFF000000u);

  for (const RECT outside : {RECT{900, 0, 1700, 600}, RECT{900, 0, 1300, 300}}) {
    display->SetViewRect(&outside);
    display->Update(true);
    EXPECT_EQ(Screen(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Screen(799, 599), 0xFFFFFFFFu);
  }
}

TEST_F(DisplayTest, FullScreenKeepsTheDesktopAndMapsTheFittedPicture) {
  PaintAll();
  display->SetScreenMode(800, 600, 32, true);
  bool full = false;
  display->GetScreenMode(nullptr, nullptr, nullptr, &full);
  EXPECT_TRUE(full);
  display->Update(true);
  EXPECT_TRUE(platform::IsWindowFullscreen(hwnd));
  RECT client{};
  platform::GetClientRect(hwnd, &client);
  if (client.right == 1920 && client.bottom == 1080) {
    display->Update(true);
    EXPECT_EQ(root->client, (RECT{240, 0, 1680, 1080}));
  }
  EXPECT_EQ(root->logical, (RECT{0, 0, 800, 600}));

  // Losing the focus in full screen asks for the window; the next frame applies it.
  platform::SendMessage(hwnd, WM_ACTIVATEAPP, 0, 0);
  display->GetScreenMode(nullptr, nullptr, nullptr, &full);
  EXPECT_FALSE(full);
  display->Update(true);
  EXPECT_FALSE(platform::IsWindowFullscreen(hwnd));
  platform::GetClientRect(hwnd, &client);
  EXPECT_EQ(client, (RECT{0, 0, 800, 600}));
  RECT outer{};
  platform::GetWindowRect(hwnd, &outer);
  EXPECT_EQ(outer.left, 10);  // where the window was before
  EXPECT_EQ(outer.top, 20);

  // "full16" is full screen like "full32" and is kept as asked.
  display->SetScreenMode(800, 600, 16, true);
  display->Update(true);
  EXPECT_TRUE(platform::IsWindowFullscreen(hwnd));
  int32_t bpp = 0;
  display->GetScreenMode(nullptr, nullptr, &bpp, nullptr);
  EXPECT_EQ(bpp, 16);
  display->Term();
  EXPECT_FALSE(platform::IsWindowFullscreen(hwnd));
}

TEST_F(DisplayTest, ViewChangeMakesANewLogicalScreenAndCaptureCopiesIt) {
  PaintAll();
  auto* bg = new GLibBg();
  ref_ptr<IGBg> shot(bg);
  ASSERT_EQ(display->CaptureScreen(shot.Get()), S_OK);
  int w = 0, h = 0;
  shot->GetSize(&w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(shot->GetLinesConst()[7][9], Pattern(9, 7));

  display->SetViewSize(640, 480, 32);
  EXPECT_EQ(root->targets, 1);
  display->Update(true);
  EXPECT_EQ(root->targets, 2);
  EXPECT_EQ(root->GetDrawTargetSize()->cx, 640);
  int32_t vw = 0;
  display->GetViewSize(&vw, nullptr, nullptr);
  EXPECT_EQ(vw, 640);

  ref_ptr<GLibDisplayDx9> fresh(new GLibDisplayDx9());
  EXPECT_EQ(fresh->CaptureScreen(shot.Get()), E_FAIL);
}

TEST_F(DisplayTest, WindowOutlivingTheDisplayNoLongerCallsIt) {
  display.Reset();  // released without Term
  platform::SendMessage(hwnd, WM_SIZE, 0, 0);
  platform::SendMessage(hwnd, WM_ACTIVATEAPP, 0, 0);
}

TEST_F(DisplayTest, GpuKindsScaleSharpAtWholeRatiosAndSmoothOtherwise) {
  ref_ptr<GLibWindow> second(new GLibWindow());
  second->Create("g", GLIB_MAIN_WINDOW_STYLE, 0, 0, 800, 600, 0, 0, 0, nullptr);
  ref_ptr<GLibDisplayDx9> gpu(new GLibDisplayDx9());
  ASSERT_EQ(gpu->Init(second.Get(), 800, 600, 32, false, 800, 600, 32, 2), S_OK);
  const HWND h = second->GetHandle();
  EXPECT_TRUE(gpu->IsGpuPath());
  EXPECT_NE(platform::GetWindowStyle(h) & WS_THICKFRAME, 0u);  // resizable
  struct Case {
    int32_t cw, ch;
    bool smooth;
  } const cases[] = {{800, 600, false}, {1000, 750, true}, {1600, 1200, false}, {1920, 1080, true}};
  for (const Case& c : cases) {
    second->SetClientSize(c.cw, c.ch);
    gpu->Update(true);
    EXPECT_EQ(platform::GetPresentSmoothing(h), c.smooth) << c.cw;
  }
  // The software path never smooths, even when the window is scaled.
  window->SetClientSize(1000, 750);
  display->Update(true);
  EXPECT_FALSE(platform::GetPresentSmoothing(hwnd));
  EXPECT_FALSE(display->IsGpuPath());
  gpu->Term();
}

TEST(DisplayGeometryTest, FittedRectangle) {
  struct Case {
    int32_t cw, ch, m;
    RECT fit;
  } const cases[] = {
      {800, 600, 0, {0, 0, 800, 600}},
      {1920, 1080, 0, {240, 0, 1680, 1080}},
      {800, 580, 20, {0, 0, 800, 580}},   // menu bar over the top rows
      {1000, 1000, 0, {0, 125, 1000, 875}},
      {0, 0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(GLibDisplayFitRect(c.cw, c.ch, c.m, 800, 600), c.fit) << c.cw;
}

TEST(DisplayGeometryTest, DraggedWindowKeepsTheAspectAndStaysReachable) {
  const int32_t fw = 6, fh = 25;
  const RECT vs{0, 0, 1920, 1080};
  struct Case {
    uint32_t edge;
    RECT proposed;
    int32_t clientW, clientH;
  } const cases[] = {
      {2, {100, 100, 100 + 1001 + fw, 100 + 600 + fh}, 1000, 750},
      {6, {100, 100, 100 + 800 + fw, 100 + 601 + fh}, 800, 600},
      {6, {100, 100, 100 + 800 + fw, 100 + 604 + fh}, 804, 603},
      {7, {100, 100, 100 + 803 + fw, 100 + 600 + fh}, 800, 600},
  };
  for (const Case& c : cases) {
    RECT r = c.proposed;
    GLibDisplaySizing(&r, c.edge, 800, 600, fw, fh, vs);
    EXPECT_EQ(r.right - r.left - fw, c.clientW) << c.edge;
    EXPECT_EQ(r.bottom - r.top - fh, c.clientH) << c.edge;
  }
  // Left edge dragged: the right edge stays.
  RECT left{97, 100, 100 + 803 + fw, 100 + 600 + fh};
  GLibDisplaySizing(&left, 1, 800, 600, fw, fh, vs);
  EXPECT_EQ(left.right, 100 + 803 + fw);
  // Above the virtual screen: 5 pixels below its top; far right: 20 inside.
  RECT high{2000, -50, 2806, 575};
  GLibDisplaySizing(&high, 2, 800, 600, fw, fh, vs);
  EXPECT_EQ(high.top, 5);
  EXPECT_EQ(high.left, 1900);
}

}  // namespace
