// The GPU presenter on the headless GPU: set-up and its log lines, the mode
// list, the frame texture and its fall-backs, the quad, lost devices.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/glib_log.h"
#include "engine/display/glib_presenter.h"
#include "platform/environment.h"
#include "platform/headless/gpu_headless.h"
#include "platform/message_box.h"

namespace {

// CP932 texts of the log lines the tests look for.
const std::string kInitDone = "\x81" "EDirect3D9\x82\xCC\x8F\x89\x8A\xFA\x89\xBB...\x8A\xAE\x97\xB9";
// Kept byte for byte because the presenter's lines are compared exactly. Several are prefixes that
// tests complete with a bracketed size and code, or match only at the start through Count.
const std::string kInitFailed = "\x81" "EDirect3D9\x82\xCC\x8F\x89\x8A\xFA\x89\xBB...\x8E\xB8\x94s(2)";
const std::string kEnumerating = "\x81" "EDirect3D9\x82\xCC\x89\xE6\x96\xCA\x97\xF1\x8B\x93";
const std::string kTextureFailed = "\x81~\x83o\x83" "b\x83N\x83o\x83" "b\x83t\x83@\x8D\xEC\x90\xAC\x8E\xB8\x94s";
const std::string kTextureDone = "\x81\x9B\x83o\x83" "b\x83N\x83o\x83" "b\x83t\x83@\x8D\xEC\x90\xAC\x8A\xAE\x97\xB9)";
const std::string kCreateFailed = "\x81~\x83" "f\x83o\x83" "C\x83X\x8D\xEC\x90\xAC\x8E\xB8\x94s(0)(8876086A)";
const std::string kToFull = "\x81" "E\x83t\x83\x8B\x83X\x83N\x83\x8A\x81[\x83\x93\x83\x82\x81[\x83h\x82\xD6\x95\xCF\x8DX(";

// Captures both log channels by overriding the presenter's log hooks. Mode, texture and set-up
// lines arrive in device, and error lines such as "DeviceResetError(...)" arrive in system, in the
// order they were written.
class RecordingPresenter : public GD3D9 {
 public:
  std::vector<std::string> device, system;

 protected:
  void DeviceLog(const std::string& line) override { device.push_back(line); }
  void SystemLog(const std::string& line) override { system.push_back(line); }
};

// The headless GPU is process-wide state, so it is reset before and after every test. Without the
// resets, configs, counters, recorded quads and a lost device would carry into the next test.
class PresenterTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ResetHeadlessGpu(); }
  void TearDown() override { platform::ResetHeadlessGpu(); }
  // Returns by value, so each call takes a fresh reading after the presenter has acted, rather
  // than a view that updates itself.
  static platform::HeadlessGpuWindow Gpu() { return platform::GetHeadlessGpuWindow(kWindow); }
  // rfind(start, 0) can only match at position 0, which makes this a prefix count. For example,
  // kToFull matches both "…800,600 16bpp 0Hz)" and "…800,600 32bpp 0Hz)", giving 2.
  static int Count(const std::vector<std::string>& lines, const std::string& start) {
    int n = 0;
    for (const std::string& l : lines) n += l.rfind(start, 0) == 0 ? 1 : 0;
    return n;
  }
  // The headless GPU keeps its per-window state under this handle, and Gpu() reads it back with
  // the same value.
  static constexpr HWND kWindow = 7;
  RecordingPresenter p;
};

TEST_F(PresenterTest, InitListsTheMonitorsModesSortedWithTheirRefreshRates) {
  platform::HeadlessGpuConfig config;
  // Five entries with two at 800x600 32bpp, one at 60 Hz and one at 75 Hz. Their order is
  // deliberately unsorted.
  config.modes = {{32, {1024, 768, 60}}, {16, {800, 600, 60}}, {32, {800, 600, 60}},
                  {32, {800, 600, 75}},  {15, {640, 480, 60}}};
  platform::SetHeadlessGpuConfig(config);
  ASSERT_TRUE(p.Init(kWindow));
  std::vector<GD3D9::Mode> modes;
  p.GetModes(&modes);
  // The two 800x600 32bpp entries fold into one mode carrying both rates, so five entries become
  // four modes. They come out from 640x480 15bpp up to 1024x768.
  ASSERT_EQ(modes.size(), 4u);
  EXPECT_EQ(modes[0].bitsPerPixel, 15);
  EXPECT_EQ(modes[1].bitsPerPixel, 16);
  EXPECT_EQ(modes[2].width, 800);
  EXPECT_EQ(modes[2].refreshHz, (std::vector<int32_t>{60, 75}));
  EXPECT_EQ(modes[3].width, 1024);
  // Each mode line is numbered from 1, the width is padded to four characters, and every refresh
  // rate is listed after the depth. The last line names the renderer the default config reports
  // and the path chosen.
  const std::vector<std::string> expected{kInitDone,
                                          kEnumerating,
                                          "  [  1] 640* 480  15bpp   60hz ",
                                          "  [  2] 800* 600  16bpp   60hz ",
                                          "  [  3] 800* 600  32bpp   60hz  75hz ",
                                          "  [  4]1024* 768  32bpp   60hz ",
                                          "GL renderer: headless; GPU: the GPU presenter draws"};
  EXPECT_EQ(p.device, expected);
}

// A rasterizer on the processor is no GPU: told by the display server before
// any device, or by the device made to ask it (and then let go).
TEST_F(PresenterTest, OnlyAGpuKeepsTheGpuPath) {
  const std::string software = "llvmpipe (LLVM 15.0.6, 256 bits)";
  const std::string gpu = "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)";
  // probed tells whether the renderer is known before any device exists. creations is how many
  // devices Init itself makes to ask, and kept is whether the GPU path survives Init.
  struct Case {
    bool probed;
    std::string name;
    bool isSoftware;
    bool accepted;
    bool kept;
    int32_t creations;
    std::string line;
  } const cases[] = {
      {true, software, true, false, false, 0, "GL renderer: " + software + "; software rasterizer: the software presenter draws"},
      {false, software, true, false, false, 1, "GL renderer: " + software + "; software rasterizer: the software presenter draws"},
      {true, gpu, false, false, true, 0, "GL renderer: " + gpu + "; GPU: the GPU presenter draws"},
      {false, gpu, false, false, true, 1, "GL renderer: " + gpu + "; GPU: the GPU presenter draws"},
      {true, software, true, true, true, 0,
       "GL renderer: " + software + "; software rasterizer, accepted: the GPU presenter draws"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + (c.probed ? " (probed)" : " (from a device)"));
    platform::ResetHeadlessGpu();
    platform::HeadlessGpuConfig config;
    config.rendererProbed = c.probed;
    config.renderer = platform::GpuRenderer{c.name, c.isSoftware};
    platform::SetHeadlessGpuConfig(config);
    // nullptr removes the variable, so only the last case accepts the software rasterizer.
    platform::SetEnvironmentVariable("PETALLAMP_ACCEPT_SOFTWARE_GL", c.accepted ? "1" : nullptr);
    RecordingPresenter q;
    EXPECT_EQ(q.Init(kWindow), c.kept);
    EXPECT_EQ(Count(q.device, c.line), 1);
    EXPECT_EQ(Gpu().deviceCreations, c.creations);
    // A device stays alive only when Init made one to ask and the GPU path was kept. A software
    // device made only to ask is released at once.
    EXPECT_EQ(Gpu().device, c.kept && c.creations == 1);  // a software one let go at once
    // A device made to ask is the one set up, not made or reset again.
    EXPECT_EQ(q.SetWindowed(800, 600, 32), c.kept);
    // Traced: a probed GPU goes from 0 creations after Init to 1 after SetWindowed. An unprobed
    // GPU already has 1 and reuses that device, so it also stays at 1. Refused cases stay at their
    // Init count.
    EXPECT_EQ(Gpu().deviceCreations, c.kept ? 1 : c.creations);
    EXPECT_EQ(Gpu().resets, 0);
  }
  // Cleared so the acceptance does not leak into later tests.
  platform::SetEnvironmentVariable("PETALLAMP_ACCEPT_SOFTWARE_GL", nullptr);
}

// With no probe, Init must make a device to ask. When that fails, the failure is logged once and
// the GPU path is left for good, so SetWindowed also fails.
TEST_F(PresenterTest, ADeviceThatCannotBeMadeToAskItsRendererLeavesTheGpuPath) {
  platform::HeadlessGpuConfig config;
  config.rendererProbed = false;
  config.createDeviceResult = platform::GPU_NOTAVAILABLE;
  platform::SetHeadlessGpuConfig(config);
  EXPECT_FALSE(p.Init(kWindow));
  EXPECT_EQ(Count(p.device, kCreateFailed), 1);
  EXPECT_FALSE(p.SetWindowed(800, 600, 32));
}

// The only line is the set-up failure: no mode list and no renderer line follow. With no frame,
// GetDC returns null.
TEST_F(PresenterTest, WithoutAGpuInitFailsWithItsLine) {
  platform::HeadlessGpuConfig config;
  config.available = false;
  platform::SetHeadlessGpuConfig(config);
  EXPECT_FALSE(p.Init(kWindow));
  EXPECT_EQ(p.device, std::vector<std::string>{kInitFailed});
  EXPECT_FALSE(p.SetWindowed(800, 600, 32));
  EXPECT_EQ(p.GetDC(), nullptr);
}

// The headless GPU refuses textures whose sides are not powers of two. The presenter's first try
// is the window size, 800x600, marked (0). Its retry is at 1024x1024.
TEST_F(PresenterTest, ARefusedTextureSizeIsRetriedAtPowersOfTwo) {
  platform::HeadlessGpuConfig config;
  config.powerOfTwoOnly = true;
  platform::SetHeadlessGpuConfig(config);
  ASSERT_TRUE(p.Init(kWindow));
  p.device.clear();
  ASSERT_TRUE(p.SetWindowed(800, 600, 32));
  EXPECT_EQ(p.GetMode(), 1);
  EXPECT_EQ(p.device[1], kTextureFailed + "(0)[800,600](8876017C)");
  EXPECT_EQ(p.device[2], kTextureDone + "[1024,1024]");
  ASSERT_TRUE(p.Present(0, 600, 0, nullptr));
  const platform::GpuQuad q = Gpu().quads.back();
  // Only the used part of the larger texture is sampled. The far corner is at u = 800/1024 =
  // 0.78125 and v = 600/1024 = 0.5859375.
  EXPECT_FLOAT_EQ(q.v[3].u, 800.0f / 1024.0f);
  EXPECT_FLOAT_EQ(q.v[3].v, 600.0f / 1024.0f);

  // Refused at every size: reported, and no frame to draw into.
  config.maxTextureSide = 512;
  platform::SetHeadlessGpuConfig(config);
  EXPECT_FALSE(p.SetWindowed(800, 600, 32));
  EXPECT_EQ(p.device.back(), kTextureFailed + "(1)[1024,1024](8876017C)");
  EXPECT_EQ(p.GetDC(), nullptr);
}

TEST_F(PresenterTest, TheQuadLeavesOutTheRowsUnderTheMenuBarAndPicksItsFilter) {
  ASSERT_TRUE(p.Init(kWindow));
  ASSERT_TRUE(p.SetWindowed(800, 600, 32));
  struct Case {
    int32_t menu, visible;
    RECT dest;
    platform::GpuFilter filter;
    float vt;
  } const cases[] = {
      {20, 580, {0, 0, 800, 580}, platform::GpuFilter::Point, 20.0f / 600.0f},
      {0, 1200, {0, 0, 1600, 1200}, platform::GpuFilter::Point, 0.0f},
      {0, 750, {0, 0, 1000, 750}, platform::GpuFilter::Linear, 0.0f},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(p.Present(c.menu, c.visible, 0, &c.dest));
    const platform::GpuQuad q = Gpu().quads.back();
    EXPECT_EQ(q.filter, c.filter) << c.dest.right;
    EXPECT_FLOAT_EQ(q.v[0].v, c.vt);
    EXPECT_FLOAT_EQ(q.v[1].v, c.vt);
    // Positions are shifted by half a pixel, so the bottom-left vertex sits at (-0.5, bottom -
    // 0.5). This lines texels up with pixels in Direct3D 9's convention.
    EXPECT_FLOAT_EQ(q.v[2].x, -0.5f);
    EXPECT_FLOAT_EQ(q.v[2].y, c.dest.bottom - 0.5f);
  }
}

TEST_F(PresenterTest, SixteenBitFullScreenOnAThirtyTwoBitMonitorStartsOverAtThirtyTwo) {
  // Only the first set-up is of interest below, so its log lines are cleared.
  ASSERT_TRUE(p.Init(kWindow));  // the default monitor has 32-bit modes only
  p.device.clear();
  ASSERT_TRUE(p.SetFullscreen(800, 600, 16, 0));
  EXPECT_EQ(p.GetMode(), 2);
  // The 16-bit attempt is logged first, then a second switch at 32 bits, each with its own line.
  // An 8-bit request then fails outright.
  EXPECT_EQ(Count(p.device, kToFull), 2);
  EXPECT_EQ(p.device[0], kToFull + "800,600 16bpp 0Hz)");
  EXPECT_EQ(p.device[1], kToFull + "800,600 32bpp 0Hz)");
  EXPECT_FALSE(p.SetFullscreen(800, 600, 8, 0));
}

TEST_F(PresenterTest, FrameWrittenGoesUpOnlyInItsDirtyPart) {
  ASSERT_TRUE(p.Init(kWindow));
  ASSERT_TRUE(p.SetWindowed(800, 600, 32));
  GLibFrameDC* dc = p.GetDC();
  ASSERT_NE(dc, nullptr);
  // Writes one pixel at (20,10) and marks a 64x64 dirty rectangle starting there. ReleaseDC
  // uploads only that rectangle: 64*64*4 = 16384 bytes.
  dc->pixels[size_t(10) * dc->stride + 20] = 0xFF112233u;
  dc->dirty = RECT{20, 10, 84, 74};
  p.ReleaseDC();
  ASSERT_EQ(Gpu().updates.size(), 1u);
  EXPECT_EQ(Gpu().bytesUploaded, 64u * 64u * 4u);
  EXPECT_EQ(Gpu().texture[size_t(10) * 800 + 20], 0xFF112233u);
  // The dirty rectangle is left empty this time, so releasing uploads nothing and the update count
  // stays at 1.
  p.GetDC();
  p.ReleaseDC();  // nothing written: nothing goes up
  EXPECT_EQ(Gpu().updates.size(), 1u);
}

TEST_F(PresenterTest, ALostDeviceRecoversAfterItsResetAndFailuresAreLoggedOnce) {
  ASSERT_TRUE(p.Init(kWindow));
  ASSERT_TRUE(p.SetWindowed(800, 600, 32));
  platform::LoseHeadlessGpu();
  // While lost, both checking and presenting answer false rather than failing hard.
  EXPECT_FALSE(p.CheckDevice());
  EXPECT_FALSE(p.Present(0, 600, 0, nullptr));

  platform::HeadlessGpuConfig config;
  // The config is set before the device is restored, so the first reset after restoring already
  // fails.
  config.resetResult = platform::GPU_DRIVERINTERNALERROR;
  platform::SetHeadlessGpuConfig(config);
  platform::RestoreHeadlessGpu();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(p.CheckDevice());
  // Three failed resets produce a single system line, not one per attempt.
  EXPECT_EQ(p.system, std::vector<std::string>{"DeviceResetError(88760827)"});

  platform::SetHeadlessGpuConfig(platform::HeadlessGpuConfig{});
  const size_t updates = Gpu().updates.size();
  // With the default config, the reset succeeds on the next check and is counted once.
  EXPECT_TRUE(p.CheckDevice());
  EXPECT_EQ(Gpu().resets, 1);
  // The texture's contents did not survive: the kept frame goes up whole.
  ASSERT_EQ(Gpu().updates.size(), updates + 1);
  EXPECT_EQ(Gpu().updates.back(), (RECT{0, 0, 800, 600}));
  EXPECT_TRUE(p.Present(0, 600, 0, nullptr));
}

// Init succeeds because the default config reports the renderer without a device. Device creation
// is first tried by SetWindowed.
TEST_F(PresenterTest, ADeviceThatCannotBeMadeIsLoggedOnceNotOnEveryResize) {
  platform::HeadlessGpuConfig config;
  config.createDeviceResult = platform::GPU_NOTAVAILABLE;
  platform::SetHeadlessGpuConfig(config);
  ASSERT_TRUE(p.Init(kWindow));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(p.SetWindowed(800, 600, 32));
  // Three failed resizes log the creation failure only once, and CheckDevice keeps answering
  // false.
  EXPECT_EQ(Count(p.device, kCreateFailed), 1);
  EXPECT_FALSE(p.CheckDevice());
}

// Turns the engine's fatal-error path into an exception that EXPECT_THROW can catch. The handler
// must not return, hence [[noreturn]].
[[noreturn]] void ThrowFatal(const std::string& text) { throw std::runtime_error(text); }

TEST_F(PresenterTest, AnInternalDriverErrorWhilePresentingIsFatal) {
  ASSERT_TRUE(p.Init(kWindow));
  ASSERT_TRUE(p.SetWindowed(800, 600, 32));
  platform::FailNextHeadlessGpuPresent(platform::GPU_DRIVERINTERNALERROR);
  // Message-box echo is switched off around the fatal path. The handler is removed, the recorded
  // boxes are cleared and the echo is restored afterwards, so no state carries into later tests.
  platform::SetHeadlessMessageBoxEcho(false);
  GLibSetFatalErrorHandler(&ThrowFatal);
  EXPECT_THROW(p.Present(0, 600, 0, nullptr), std::runtime_error);
  GLibSetFatalErrorHandler(nullptr);
  platform::ClearHeadlessMessageBoxes();
  platform::SetHeadlessMessageBoxEcho(true);
  EXPECT_EQ(p.system, std::vector<std::string>{"PresentError(88760827)"});
  // A device lost while presenting is only a false answer.
  platform::FailNextHeadlessGpuPresent(platform::GPU_DEVICELOST);
  EXPECT_FALSE(p.Present(0, 600, 0, nullptr));
  EXPECT_TRUE(p.Present(0, 600, 0, nullptr));
}

}  // namespace
