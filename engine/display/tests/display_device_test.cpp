// The display device: what reaches the window each frame (dirty part only,
// shake, zoom, bands), screen modes, window messages and the fitted picture.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_log.h"
#include "engine/core/tests/appshell_fixture.h"
#include "engine/display/glib_display.h"
#include "engine/display/glib_draw_target.h"
#include "engine/display/ig_root_job.h"
#include "engine/surface/glib_bg.h"
#include "platform/headless/gpu_headless.h"
#include "platform/headless/headless_window.h"
#include "platform/sizing.h"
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
  // Each frame reports only what was queued since the previous one: the dirty set is emptied, each
  // pending rectangle is painted with Pattern and added, and the queue is cleared. An Update with
  // nothing queued therefore gives the display an unchanged frame.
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
  // Rebuilds the logical screen at the requested size, filled opaque black, with a fresh dirty set
  // over the same area on the 16 by 32 grid; targets counts rebuilds so tests can tell when the
  // display asked for a new screen.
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
  // Keeps the last client and logical rectangles the display passes in, which tests compare with
  // the fitted picture and the view rectangle.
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
  // The display creates its root job through these registrations; SetUp asserts that the root job
  // it hands back casts to FakeRoot.
  void BeforeStandIns() override {
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    mng->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
    mng->RegisterFactory(CLSID_GLibRootJob, new GLibFactory<FakeRoot>());
    mng->RegisterFactory(CLSID_GLibDisplayDx9, new GLibFactory<GLibDisplayDx9>());
  }
  void SetUp() override {
    AppShellTest::SetUp();
    window = ref_ptr<GLibWindow>(new GLibWindow());
    // The window starts at (10, 20), the position the full-screen tests expect it to return to.
    window->Create("t", GLIB_MAIN_WINDOW_STYLE, 10, 20, 800, 600, 0, 0, 0, nullptr);
    IUnknown* made = nullptr;
    ASSERT_EQ(GLibGetInterfaceMng()->CreateInstance(CLSID_GLibDisplayDx9, &made), S_OK);
    display = ref_ptr<GLibDisplayDx9>(dynamic_cast<GLibDisplayDx9*>(made));
    made->Release();
    // The last argument selects the kind; this fixture's display uses 0, the software kind whose
    // fixed frame a GPU test checks.
    ASSERT_EQ(display->Init(window.Get(), 800, 600, 32, false, 800, 600, 32, 0), S_OK);
    root = dynamic_cast<FakeRoot*>(display->GetRootJobFace());
    ASSERT_NE(root, nullptr);
    hwnd = window->GetHandle();
  }
  void TearDown() override {
    // Term runs before the references go, and the display goes before its window; a test that
    // already reset the display skips Term.
    if (display) display->Term();
    display.Reset();
    window.Reset();
    AppShellTest::TearDown();
  }
  // Draws the pattern everywhere and lets it settle on screen.
  void PaintAll() {
    // The first Update paints and presents the whole pattern; the second runs a frame with nothing
    // queued, after which tests take their baseline counts.
    root->pending.push_back(RECT{0, 0, 800, 600});
    display->Update(true);
    display->Update(true);
  }
  // Indexes the display's screen pixels row by row with a fixed width of 800, so it matches only
  // an 800-pixel-wide screen.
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
  // Right and bottom are exclusive: (99, 64) lies left of the area and (140, 89) just right of it,
  // so both keep the pattern from PaintAll.
  EXPECT_EQ(Screen(99, 64), Pattern(99, 64));  // outside: untouched
  EXPECT_EQ(Screen(140, 89), Pattern(140, 89));
}

// Unseen, frames still run the job tree and draw into the logical screen;
// nothing goes to the window until it is seen again, and then what changed
// meanwhile does.
TEST_F(DisplayTest, AnUnseenDisplayDrawsItsFramesAndPresentsNothing) {
  PaintAll();
  const int presented = display->GetPresentCount();
  const int32_t windowPresented = platform::GetHeadlessWindowInfo(hwnd).presentCount;
  // While unseen, Update still runs a frame and paints the queued area into the logical screen,
  // but neither the display nor the window counts a presentation.
  display->SetUnseen(true);
  root->target->GetBg()->Fill(0xFF123456u, nullptr);
  root->dirty->Clear();
  const int frames = root->frames;
  RECT area{100, 64, 140, 90};
  root->pending.push_back(area);
  display->Update(true);
  EXPECT_EQ(root->frames, frames + 1);
  EXPECT_EQ(root->target->GetBg()->GetLinesConst()[64][100], Pattern(100, 64));
  EXPECT_EQ(display->GetPresentCount(), presented);
  EXPECT_EQ(platform::GetHeadlessWindowInfo(hwnd).presentCount, windowPresented);

  display->SetUnseen(false);
  // Nothing is queued now; Invalidate(nullptr) marks the whole screen, so the fill made while
  // unseen reaches (99, 64) along with the painted area.
  display->Invalidate(nullptr);
  display->Update(true);
  EXPECT_EQ(display->GetPresentCount(), presented + 1);
  EXPECT_EQ(Screen(100, 64), Pattern(100, 64));
  EXPECT_EQ(Screen(99, 64), 0xFF123456u);
}

TEST_F(DisplayTest, ShakenScreenIsCopiedWholeWithABlackBand) {
  PaintAll();
  struct Case {
    RECT shown;
    POINT probe;      // screen pixel
    POINT shows;      // logical pixel expected there
    RECT blackBand;   // screen area left black
  };
  // Screen pixel p shows logical p plus the shown rectangle's top-left: {5, 0, 805, 600} puts
  // logical x 5 at screen x 0, and screen columns 795 to 799, with no logical source, stay black.
  const Case cases[] = {
      {{5, 0, 805, 600}, {0, 10}, {5, 10}, {795, 0, 800, 600}},
      {{-5, 0, 795, 600}, {5, 10}, {0, 10}, {0, 0, 5, 600}},
      {{0, 3, 800, 603}, {7, 0}, {7, 3}, {0, 597, 800, 600}},
      {{0, -4, 800, 596}, {7, 4}, {7, 0}, {0, 0, 800, 4}},
  };
  for (const Case& c : cases) {
    // Labels each case by left * 100 + top: 500, -500, 3 and -4.
    SCOPED_TRACE(c.shown.left * 100 + c.shown.top);
    display->SetViewRect(&c.shown);
    display->Update(true);
    EXPECT_EQ(display->GetLastPresentedRect(), (RECT{0, 0, 800, 600}));
    EXPECT_EQ(Screen(c.probe.x, c.probe.y), Pattern(c.shows.x, c.shows.y));
    EXPECT_EQ(Screen(c.blackBand.left, c.blackBand.top), 0xFF000000u);
    EXPECT_EQ(Screen(c.blackBand.right - 1, c.blackBand.bottom - 1), 0xFF000000u);
    // A sprite changing while shaken still lands where the shake puts it.
    root->pending.push_back(RECT{300, 300, 310, 310});
    // The fill comes after the rectangle is queued, but RunFrame paints that rectangle over it, so
    // (300, 300) still holds the pattern and must appear shifted by the shown rectangle's
    // top-left.
    root->target->GetBg()->Fill(0xFF00FF00u, nullptr);
    display->Update(true);
    EXPECT_EQ(Screen(300 - c.shown.left, 300 - c.shown.top), Pattern(300, 300));
    // Restores the pattern everywhere so each case starts from the same picture.
    PaintAll();
  }
  display->SetViewRect(nullptr);
  display->Update(true);
  EXPECT_EQ(Screen(0, 0), Pattern(0, 0));
}

// Where the window hands out pixels it shows as they are, the screen's own
// target is made over them and each frame is shown without a copy: only
// what changed, nothing when nothing did; a shaken screen is copied, whole,
// and shown as it is again afterwards, whole; the pixels go back with the
// display.
TEST_F(DisplayTest, TheScreenIsShownAsItIsWhereTheWindowHasPixelsForIt) {
  struct Off {
    // The destructor switches the showable pixels off again however the test ends, so the setting
    // does not carry into later tests.
    ~Off() { platform::SetHeadlessShowablePixels(false); }
  } off;
  platform::SetHeadlessShowablePixels(true);
  const int targets = root->targets;
  const int32_t before = platform::GetHeadlessWindowInfo(hwnd).presentCount;
  PaintAll();
  // Turning the pixels on before the first frame makes the display rebuild its logical screen
  // once, now over pixels that GLibIsScreenPixels recognises.
  EXPECT_EQ(root->targets, targets + 1);
  const uint32_t* bits = root->target->GetBg()->GetBitsConst();
  EXPECT_TRUE(GLibIsScreenPixels(bits));
  platform::HeadlessWindowInfo info = platform::GetHeadlessWindowInfo(hwnd);
  EXPECT_EQ(info.presentCount, before + 1);  // the second frame changed nothing
  EXPECT_EQ(info.shownAsIs, 1);
  EXPECT_GT(info.settles, 0);
  EXPECT_EQ(info.frame[size_t(599) * 800 + 799], Pattern(799, 599));
  EXPECT_EQ(Screen(0, 0), Pattern(0, 0));
  EXPECT_EQ(Screen(799, 599), Pattern(799, 599));

  const int presented = display->GetPresentCount();
  display->Update(true);
  EXPECT_EQ(display->GetPresentCount(), presented);
  root->target->GetBg()->Fill(0xFF123456u, nullptr);
  const RECT area{100, 64, 140, 90};
  root->pending.push_back(area);
  // A queued area is shown as it is: one presentation, the area as the presented rectangle, and
  // shownAsIs up by one.
  display->Update(true);
  EXPECT_EQ(display->GetPresentCount(), presented + 1);
  EXPECT_EQ(display->GetLastPresentedRect(), area);
  EXPECT_EQ(platform::GetHeadlessWindowInfo(hwnd).shownAsIs, info.shownAsIs + 1);
  EXPECT_EQ(Screen(100, 64), Pattern(100, 64));

  const RECT shaken{5, 0, 805, 600};
  display->SetViewRect(&shaken);
  // Shaken, the frame is copied instead: shownAsIs stays put, logical x 100 appears at screen x
  // 95, and column 795 is black.
  display->Update(true);
  EXPECT_EQ(display->GetLastPresentedRect(), (RECT{0, 0, 800, 600}));
  EXPECT_EQ(platform::GetHeadlessWindowInfo(hwnd).shownAsIs, info.shownAsIs + 1);
  EXPECT_EQ(Screen(95, 70), Pattern(100, 70));
  EXPECT_EQ(Screen(795, 10), 0xFF000000u);
  display->SetViewRect(nullptr);
  // Back at the plain view the whole screen is shown as it is, so (0, 0), filled before the shake
  // and never repainted, shows the fill.
  display->Update(true);
  EXPECT_EQ(display->GetLastPresentedRect(), (RECT{0, 0, 800, 600}));
  EXPECT_EQ(platform::GetHeadlessWindowInfo(hwnd).shownAsIs, info.shownAsIs + 2);
  EXPECT_EQ(Screen(100, 64), Pattern(100, 64));
  EXPECT_EQ(Screen(0, 0), 0xFF123456u);

  display->Term();
  display.Reset();
  // After Term and the last reference, none of the window's showable pixels are still held.
  EXPECT_EQ(platform::HeadlessShowablePixelsInUse(), 0u);
}

TEST_F(DisplayTest, ZoomStretchesEveryFrameAndOutsideIsWhite) {
  PaintAll();
  const RECT half{200, 150, 600, 450};
  // The 400 by 300 view is stretched by 2: screen (401, 301) samples (200 + 401 / 2, 150 + 301 /
  // 2), truncated to (400, 300).
  display->SetViewRect(&half);
  display->Update(true);
  EXPECT_EQ(Screen(0, 0), Pattern(200, 150));
  EXPECT_EQ(Screen(799, 599), Pattern(599, 449));
  EXPECT_EQ(Screen(401, 301), Pattern(400, 300));
  const int presented = display->GetPresentCount();
  display->Update(true);  // nothing changed, still copied
  EXPECT_EQ(display->GetPresentCount(), presented + 1);
  // The view rectangle reaches the root job as the logical part of its screen mapping.
  EXPECT_EQ(root->logical, half);

  // Zoomed out past the view's edge: black where nothing is shown.
  const RECT wide{-800, 0, 800, 1200};
  // The 1600 by 1200 view shrinks by 2, sampling pixel centres: screen x 400 maps to -800 + 400.5
  // * 2 = 1, screen y 0 to 0.5 * 2 = 1, and screen y 599 to 1199, past the logical screen, hence
  // black.
  display->SetViewRect(&wide);
  display->Update(true);
  EXPECT_EQ(Screen(0, 0), 0xFF000000u);
  EXPECT_EQ(Screen(400, 0), Pattern(1, 1));  // pixel centres sampled
  EXPECT_EQ(Screen(799, 299), Pattern(799, 599));
  EXPECT_EQ(Screen(500, 599), 0xFF000000u);

  // A view with no overlap at all, at 1:1 or zoomed by 2, shows white everywhere, unlike the black
  // parts of a partly covered view.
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
  // The mode reads back as full screen before any Update; the window itself changes during the
  // next Update.
  display->GetScreenMode(nullptr, nullptr, nullptr, &full);
  EXPECT_TRUE(full);
  display->Update(true);
  EXPECT_TRUE(platform::IsWindowFullscreen(hwnd));
  RECT client{};
  platform::GetClientRect(hwnd, &client);
  // Checked only on a 1920 by 1080 client: 1080 / 600 = 1.8, so the picture is 1440 wide and
  // centred at (1920 - 1440) / 2 = 240; the mapping is read after one more Update.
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
  // Term itself takes the window out of full screen.
  display->Term();
  EXPECT_FALSE(platform::IsWindowFullscreen(hwnd));
}

// The change into full screen pumps the window's messages: the focus lost
// meanwhile still takes the game back to its window, in the next frame.
TEST_F(DisplayTest, FocusLostAsFullScreenComesLeavesIt) {
  PaintAll();
  display->SetScreenMode(800, 600, 32, true);
  // Posted rather than sent, the message waits until the Update that enters full screen pumps it,
  // so that Update already ends windowed in its mode and the next one restores the window.
  platform::PostMessage(hwnd, WM_ACTIVATEAPP, 0, 0);
  display->Update(true);
  bool full = true;
  display->GetScreenMode(nullptr, nullptr, nullptr, &full);
  EXPECT_FALSE(full);
  display->Update(true);
  EXPECT_FALSE(platform::IsWindowFullscreen(hwnd));
  RECT client{};
  platform::GetClientRect(hwnd, &client);
  EXPECT_EQ(client, (RECT{0, 0, 800, 600}));
  RECT outer{};
  platform::GetWindowRect(hwnd, &outer);
  EXPECT_EQ(outer.left, 10);
  EXPECT_EQ(outer.top, 20);
}

TEST_F(DisplayTest, ViewChangeMakesANewLogicalScreenAndCaptureCopiesIt) {
  PaintAll();
  auto* bg = new GLibBg();
  ref_ptr<IGBg> shot(bg);
  // The capture copies the logical screen into the given surface, 800 wide, rows indexed as
  // GetLinesConst()[y][x].
  ASSERT_EQ(display->CaptureScreen(shot.Get()), S_OK);
  int w = 0, h = 0;
  shot->GetSize(&w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(shot->GetLinesConst()[7][9], Pattern(9, 7));

  display->SetViewSize(640, 480, 32);
  // SetViewSize only records the size; the logical screen is rebuilt, 640 wide, during the next
  // Update.
  EXPECT_EQ(root->targets, 1);
  display->Update(true);
  EXPECT_EQ(root->targets, 2);
  EXPECT_EQ(root->GetDrawTargetSize()->cx, 640);
  int32_t vw = 0;
  display->GetViewSize(&vw, nullptr, nullptr);
  EXPECT_EQ(vw, 640);

  ref_ptr<GLibDisplayDx9> fresh(new GLibDisplayDx9());
  // A display that was never initialised has nothing to capture and returns E_FAIL.
  EXPECT_EQ(fresh->CaptureScreen(shot.Get()), E_FAIL);
}

TEST_F(DisplayTest, WindowOutlivingTheDisplayNoLongerCallsIt) {
  // The test passes if the size and focus messages sent afterwards no longer reach the released
  // display; TearDown then skips Term because the reference is empty.
  display.Reset();  // released without Term
  platform::SendMessage(hwnd, WM_SIZE, 0, 0);
  platform::SendMessage(hwnd, WM_ACTIVATEAPP, 0, 0);
}

// The GPU kinds, on the headless GPU that records what it is asked.
class GpuDisplayTest : public DisplayTest {
 protected:
  void SetUp() override {
    // Each test starts from a reset headless GPU and, after SetUp paints the whole pattern twice,
    // from empty GPU records, so the counts below cover only the test's own frames.
    platform::ResetHeadlessGpu();
    GLibDeviceLog.SetEnabled(false);  // the presenter's set-up lines stay out of the working folder
    DisplayTest::SetUp();
    second = ref_ptr<GLibWindow>(new GLibWindow());
    second->Create("g", GLIB_MAIN_WINDOW_STYLE, 0, 0, 800, 600, 0, 0, 0, nullptr);
    gh = second->GetHandle();
    gpu = ref_ptr<GLibDisplayDx9>(new GLibDisplayDx9());
    ASSERT_EQ(gpu->Init(second.Get(), 800, 600, 32, false, 800, 600, 32, 2), S_OK);
    groot = dynamic_cast<FakeRoot*>(gpu->GetRootJobFace());
    groot->pending.push_back(RECT{0, 0, 800, 600});
    gpu->Update(true);
    gpu->Update(true);
    platform::ClearHeadlessGpuRecords();
  }
  void TearDown() override {
    if (gpu) gpu->Term();
    gpu.Reset();
    second.Reset();
    DisplayTest::TearDown();
    platform::ResetHeadlessGpu();
    GLibDeviceLog.SetEnabled(true);
  }
  platform::HeadlessGpuWindow Gpu() const { return platform::GetHeadlessGpuWindow(gh); }
  // The texture's row stride is its own width, which need not be 800.
  uint32_t Texel(int32_t x, int32_t y) const { return Gpu().texture[size_t(y) * Gpu().textureWidth + x]; }

  ref_ptr<GLibWindow> second;
  ref_ptr<GLibDisplayDx9> gpu;
  FakeRoot* groot = nullptr;
  HWND gh = 0;
};

TEST_F(GpuDisplayTest, OnlyTheDirtyRectangleGoesUpAndAnUnchangedFrameDoesNothing) {
  EXPECT_TRUE(gpu->IsGpuPath());
  EXPECT_NE(platform::GetWindowStyle(gh) & WS_THICKFRAME, 0u);  // resizable
  EXPECT_EQ(Texel(799, 599), Pattern(799, 599));
  // The GPU kind gives its window a resizable frame, and an unchanged frame after SetUp uploads
  // and presents nothing.
  gpu->Update(true);
  EXPECT_TRUE(Gpu().updates.empty());
  EXPECT_EQ(Gpu().presents, 0);

  // {64, 96, 128, 160} spans two 32-pixel rows, yet one rectangle goes up: 64 by 64 pixels at 4
  // bytes is 16384 bytes, then one presentation on the GPU path, which GetLastPath reports as 1.
  groot->pending.push_back(RECT{64, 96, 128, 160});
  gpu->Update(true);
  ASSERT_EQ(Gpu().updates.size(), 1u);
  EXPECT_EQ(Gpu().updates[0], (RECT{64, 96, 128, 160}));
  EXPECT_EQ(Gpu().bytesUploaded, 64u * 64u * 4u);
  EXPECT_EQ(Gpu().presents, 1);
  EXPECT_EQ(gpu->GetLastPath(), 1);
}

TEST_F(GpuDisplayTest, TheQuadFillsTheFittedRectangleSharpAtWholeRatios) {
  // Point sampling is expected at whole ratios, 1 and 2, and linear at 1.25 and 1.8; 1920 by 1080
  // fits 1440 by 1080 centred at x 240.
  struct Case {
    int32_t cw, ch;
    RECT fit;
    platform::GpuFilter filter;
  } const cases[] = {
      {800, 600, {0, 0, 800, 600}, platform::GpuFilter::Point},
      {1000, 750, {0, 0, 1000, 750}, platform::GpuFilter::Linear},
      {1600, 1200, {0, 0, 1600, 1200}, platform::GpuFilter::Point},
      {1920, 1080, {240, 0, 1680, 1080}, platform::GpuFilter::Linear},
  };
  // A screen that holds every window size below (no window outgrows its work area).
  platform::SetHeadlessScreens({RECT{0, 0, 2560, 1600}});
  for (const Case& c : cases) {
    second->SetClientSize(c.cw, c.ch);
    // Invalidating everything makes each size start with a full 800 by 600 upload, which
    // updates[0] checks.
    gpu->Invalidate(nullptr);
    platform::ClearHeadlessGpuRecords();
    gpu->Update(true);
    ASSERT_EQ(Gpu().quads.size(), 1u) << c.cw;
    const platform::GpuQuad q = Gpu().quads[0];
    EXPECT_EQ(q.filter, c.filter) << c.cw;
    // Quad corners sit half a pixel up and left of the fitted edges, with texture coordinates from
    // 0 at the top to 1 at the right.
    EXPECT_FLOAT_EQ(q.v[0].x, c.fit.left - 0.5f);
    EXPECT_FLOAT_EQ(q.v[0].y, c.fit.top - 0.5f);
    EXPECT_FLOAT_EQ(q.v[3].x, c.fit.right - 0.5f);
    EXPECT_FLOAT_EQ(q.v[3].y, c.fit.bottom - 0.5f);
    EXPECT_FLOAT_EQ(q.v[0].v, 0.0f);
    EXPECT_FLOAT_EQ(q.v[3].u, 1.0f);
    EXPECT_EQ(Gpu().updates[0], (RECT{0, 0, 800, 600}));
    EXPECT_EQ(groot->client, c.fit);  // the mouse maps through the same picture
  }
  // Puts back the 1920 by 1080 screen the other tests expect.
  platform::SetHeadlessScreens({RECT{0, 0, 1920, 1080}});
}

TEST_F(GpuDisplayTest, AFailedPresentationIsFollowedByAFullCopy) {
  groot->pending.push_back(RECT{0, 0, 16, 32});
  // The presentation fails with a lost device and nothing is counted; the next frame, with nothing
  // new queued, uploads the whole 800 by 600 texture and presents.
  platform::FailNextHeadlessGpuPresent(platform::GPU_DEVICELOST);
  gpu->Update(true);
  EXPECT_EQ(Gpu().presents, 0);
  platform::ClearHeadlessGpuRecords();
  gpu->Update(true);
  ASSERT_EQ(Gpu().updates.size(), 1u);
  EXPECT_EQ(Gpu().updates[0], (RECT{0, 0, 800, 600}));
  EXPECT_EQ(Gpu().presents, 1);
}

TEST_F(GpuDisplayTest, ALostDeviceFallsBackToSoftwareForAFrameAndRecovers) {
  const int before = platform::GetHeadlessWindowInfo(gh).presentCount;
  // With the GPU lost, the frame takes the software path, GetLastPath 0, and the window gets the
  // whole screen rather than the 16 by 32 dirty cell.
  platform::LoseHeadlessGpu();
  groot->pending.push_back(RECT{0, 0, 16, 32});
  gpu->Update(true);
  EXPECT_EQ(gpu->GetLastPath(), 0);
  // The software picture is made whole: the window had only the GPU's.
  EXPECT_EQ(gpu->GetLastPresentedRect(), (RECT{0, 0, 800, 600}));
  EXPECT_EQ(platform::GetHeadlessWindowInfo(gh).presentCount, before + 1);
  EXPECT_EQ(platform::GetHeadlessWindowInfo(gh).frame[size_t(599) * 800 + 799], Pattern(799, 599));

  platform::RestoreHeadlessGpu();  // usable again after a reset
  groot->pending.push_back(RECT{32, 32, 48, 64});
  // With the GPU back, the next frame resets the device once, uploads the whole texture rather
  // than only {32, 32, 48, 64}, and presents on the GPU path.
  gpu->Update(true);
  EXPECT_EQ(gpu->GetLastPath(), 1);
  EXPECT_EQ(Gpu().resets, 1);
  EXPECT_EQ(Gpu().updates.back(), (RECT{0, 0, 800, 600}));  // the stale texture is replaced whole
  EXPECT_EQ(Gpu().presents, 1);
  EXPECT_EQ(Texel(40, 40), Pattern(40, 40));
}

TEST_F(GpuDisplayTest, WithoutAFrameTextureTheSoftwarePathShows) {
  platform::HeadlessGpuConfig config;
  config.maxTextureSide = 64;  // neither 800 x 600 nor 1024 x 1024
  platform::SetHeadlessGpuConfig(config);
  second->SetClientSize(1000, 750);  // the device is set up again and has no texture now
  EXPECT_FALSE(gpu->GetPresenter()->HasFrameTexture());
  const int before = platform::GetHeadlessWindowInfo(gh).presentCount;
  // The frame goes out through the window instead; 1000 / 800 = 1.25 is not a whole ratio, so the
  // window's present is smoothed like the linear GPU filter.
  gpu->Update(true);
  EXPECT_EQ(gpu->GetLastPath(), 0);
  EXPECT_EQ(platform::GetHeadlessWindowInfo(gh).presentCount, before + 1);
  EXPECT_TRUE(platform::GetPresentSmoothing(gh));  // 1000 wide: smooth, as the GPU would
}

TEST_F(GpuDisplayTest, DraggingAnEdgeSnapsTheClientAreaToTheAspect) {
  RECT outer{};
  platform::GetWindowRect(gh, &outer);
  RECT client{};
  platform::GetClientRect(gh, &client);
  // fw is the horizontal frame thickness: outer width minus client width.
  const int32_t fw = (outer.right - outer.left) - client.right;
  // Dragging the right edge to a 1001-wide client snaps it to 1000 by 750, the 4:3 size at or
  // below the drag.
  platform::InjectUserSizing(gh, platform::WMSZ_RIGHT,
                             RECT{outer.left, outer.top, outer.left + 1001 + fw, outer.bottom});
  platform::GetClientRect(gh, &client);
  EXPECT_EQ(client, (RECT{0, 0, 1000, 750}));
  // Never below the smallest size: a quarter of the screen mode.
  platform::InjectUserSizing(gh, platform::WMSZ_BOTTOMRIGHT, RECT{outer.left, outer.top, outer.left + 10, outer.top + 10});
  platform::GetClientRect(gh, &client);
  EXPECT_EQ(client, (RECT{0, 0, 200, 150}));
  // The software kind keeps its fixed frame: no smallest size was set.
  EXPECT_EQ(platform::GetWindowMinClientSize(hwnd), (SIZE{0, 0}));
}

TEST_F(GpuDisplayTest, FullScreenScalesIntoTheMonitorAndDeactivationReturnsToTheWindow) {
  for (const int32_t kind : {1, 2}) {
    SCOPED_TRACE(kind);
    ref_ptr<GLibWindow> w(new GLibWindow());
    w->Create("f", GLIB_MAIN_WINDOW_STYLE, 0, 0, 800, 600, 0, 0, 0, nullptr);
    const HWND h = w->GetHandle();
    ref_ptr<GLibDisplayDx9> d(new GLibDisplayDx9());
    ASSERT_EQ(d->Init(w.Get(), 800, 600, 32, true, 800, 600, 32, kind), S_OK);
    // Kind 1 sets the device up for full screen, kind 2 keeps it windowed;
    // either way the desktop keeps its resolution and the picture is scaled.
    EXPECT_EQ(d->GetPresenter()->GetMode(), kind == 1 ? 2 : 1);
    EXPECT_TRUE(platform::IsWindowFullscreen(h));
    platform::ClearHeadlessGpuRecords();
    d->Invalidate(nullptr);
    d->Update(true);
    const platform::HeadlessGpuWindow g = platform::GetHeadlessGpuWindow(h);
    ASSERT_EQ(g.quads.size(), 1u);
    EXPECT_FLOAT_EQ(g.quads[0].v[0].x, 240 - 0.5f);
    EXPECT_FLOAT_EQ(g.quads[0].v[3].x, 1680 - 0.5f);
    EXPECT_EQ(g.quads[0].filter, platform::GpuFilter::Linear);  // 1.8 times

    // The window is minimised first; deactivation restores it at once, and the next Update leaves
    // full screen and sets the presenter back to mode 1.
    platform::ShowWindow(h, platform::SW_MINIMIZE);
    platform::SendMessage(h, WM_ACTIVATEAPP, 0, 0);
    EXPECT_FALSE(platform::IsIconic(h));  // restored at once
    d->Update(true);
    EXPECT_FALSE(platform::IsWindowFullscreen(h));
    EXPECT_EQ(d->GetPresenter()->GetMode(), 1);
    d->Term();
  }
}

TEST_F(GpuDisplayTest, NoWorkingGpuMeansTheSoftwareKind) {
  platform::HeadlessGpuConfig config;
  config.available = false;
  platform::SetHeadlessGpuConfig(config);
  ref_ptr<GLibWindow> third(new GLibWindow());
  third->Create("n", GLIB_MAIN_WINDOW_STYLE, 0, 0, 800, 600, 0, 0, 0, nullptr);
  ref_ptr<GLibDisplayDx9> plain(new GLibDisplayDx9());
  // Asking for kind 1 with no GPU available still initialises, on the software path with a fixed
  // frame.
  ASSERT_EQ(plain->Init(third.Get(), 800, 600, 32, false, 800, 600, 32, 1), S_OK);
  EXPECT_FALSE(plain->IsGpuPath());
  EXPECT_EQ(platform::GetWindowStyle(third->GetHandle()) & WS_THICKFRAME, 0u);
  plain->Term();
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
  // Each case expects the largest 4:3 rectangle centred in the client: 1000 by 1000 gives 1000 by
  // 750 starting at (1000 - 750) / 2 = 125, and an empty client gives an empty rectangle.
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
  // The cases snap the client down to whole 4 by 3 steps: width 1001 gives 1000 by 750, height 601
  // gives 800 by 600, height 604 gives 201 steps of 4 by 3, that is 804 by 603, and width 803
  // gives 800 by 600.
  for (const Case& c : cases) {
    RECT r = c.proposed;
    GLibDisplaySizing(&r, c.edge, 800, 600, fw, fh, vs);
    EXPECT_EQ(r.right - r.left - fw, c.clientW) << c.edge;
    EXPECT_EQ(r.bottom - r.top - fh, c.clientH) << c.edge;
  }
  // Left edge dragged: the right edge stays.
  RECT left{97, 100, 100 + 803 + fw, 100 + 600 + fh};
  GLibDisplaySizing(&left, 1, 800, 600, fw, fh, vs);
  // Snapping moves the left edge, so the proposed right edge at 909 is kept.
  EXPECT_EQ(left.right, 100 + 803 + fw);
  // Above the virtual screen: 5 pixels below its top; far right: 20 inside.
  RECT high{2000, -50, 2806, 575};
  GLibDisplaySizing(&high, 2, 800, 600, fw, fh, vs);
  EXPECT_EQ(high.top, 5);
  EXPECT_EQ(high.left, 1900);
}

}  // namespace
