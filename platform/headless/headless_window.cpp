#include "platform/headless/headless_window.h"

#include <algorithm>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/window_messages.h"

namespace platform {
namespace {

struct HeadlessState {
  std::unordered_map<HWND, HeadlessWindowInfo> windows;
  std::vector<RECT> screens{RECT{0, 0, 1920, 1080}};
  RECT insets{3, 22, 3, 3};
  std::vector<POINT> warps;
};

HeadlessState& H() {
  static HeadlessState h;
  return h;
}

class HeadlessDriver final : public WindowDriver {
 public:
  const char* Name() const override { return "headless"; }
  void CreateNative(HWND hwnd, const NativeWindowDesc& d) override {
    HeadlessWindowInfo& w = H().windows[hwnd];
    w = HeadlessWindowInfo{};
    w.exists = true;
    w.titleUtf8 = d.titleUtf8;
    w.className = d.className;
    w.client = d.client;
  }
  void DestroyNative(HWND hwnd) override { H().windows.erase(hwnd); }
  void SetTitle(HWND hwnd, const std::string& t) override { Get(hwnd).titleUtf8 = t; }
  void SetVisible(HWND hwnd, bool v) override { Get(hwnd).visible = v; }
  void SetClientRect(HWND hwnd, const RECT& r) override { Get(hwnd).client = r; }
  void SetFullscreen(HWND hwnd, bool on) override { Get(hwnd).fullscreen = on; }
  void SetMinimized(HWND hwnd, bool on) override { Get(hwnd).minimized = on; }
  void RaiseAndFocus(HWND) override {}
  void SetPointerVisible(HWND hwnd, bool v) override { Get(hwnd).pointerVisible = v; }
  void WarpPointer(int32_t x, int32_t y) override { H().warps.push_back(POINT{x, y}); }
  void Present(HWND hwnd, const PresentImage& image, const RECT*, int32_t) override {
    HeadlessWindowInfo& w = Get(hwnd);
    ++w.presentCount;
    w.frameWidth = image.width;
    w.frameHeight = image.height;
    w.frame.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    // Row by row: a whole frame per present is the hot path of every headless run.
    for (int32_t y = 0; y < image.height; ++y) {
      const auto* row = image.pixels + static_cast<size_t>(y) * image.stride;
      std::copy(row, row + image.width, w.frame.data() + static_cast<size_t>(y) * image.width);
    }
  }
  std::vector<RECT> Screens() override { return H().screens; }
  RECT FrameInsets(uint32_t style) override {
    if ((style & WS_CAPTION) == 0) return RECT{0, 0, 0, 0};
    return H().insets;
  }
  // No native events: waiting is sleeping (the virtual clock just advances).
  void Pump(uint32_t maxWaitMs) override { SleepMilliseconds(maxWaitMs); }

 private:
  static HeadlessWindowInfo& Get(HWND hwnd) { return H().windows[hwnd]; }
};

}  // namespace

WindowDriver* HeadlessWindowDriver() {
  static HeadlessDriver driver;
  return &driver;
}

HeadlessWindowInfo GetHeadlessWindowInfo(HWND hwnd) {
  auto it = H().windows.find(hwnd);
  return it == H().windows.end() ? HeadlessWindowInfo{} : it->second;
}

void SetHeadlessScreens(const std::vector<RECT>& screens) { H().screens = screens; }
void SetHeadlessFrameInsets(const RECT& insets) { H().insets = insets; }
std::vector<POINT> HeadlessPointerWarps() { return H().warps; }

void ResetHeadlessWindowDriver() {
  HeadlessState& h = H();
  h.windows.clear();
  h.screens = {RECT{0, 0, 1920, 1080}};
  h.insets = RECT{3, 22, 3, 3};
  h.warps.clear();
}

}  // namespace platform
