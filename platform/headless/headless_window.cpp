/*
 * Fakes the window driver with one process-wide state keyed by HWND. It records what the program
 * asks of each window (title, visibility, client rectangle, the last presented frame) and answers
 * from configurable screens and frame insets. An optional pool of showable buffers can be switched
 * on: MakeShowable hands one out for the program to draw into, Present counts a frame as shownAsIs
 * when its pixels are a buffer in use by that window, and ReleaseShowable returns the buffer for
 * reuse. ResetHeadlessWindowDriver restores the defaults but keeps every buffer still in use.
 */
#include "platform/headless/headless_window.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/window_messages.h"

namespace platform {
namespace {

// Held through unique_ptr, so a Showable and its pixel storage keep their addresses while the pool
// vector grows; callers hold raw pixel pointers into them.
struct Showable {
  std::vector<uint32_t> pixels;
  HWND hwnd = 0;
  int32_t width = 0, height = 0;
  bool inUse = false;
};

struct HeadlessState {
  std::unordered_map<HWND, HeadlessWindowInfo> windows;
  std::vector<RECT> screens{RECT{0, 0, 1920, 1080}};
  RECT insets{3, 22, 3, 3};
  std::vector<POINT> warps;
  bool showable = false;
  std::vector<std::unique_ptr<Showable>> showables;
};

HeadlessState& H() {
  static HeadlessState h;
  return h;
}

class HeadlessDriver final : public WindowDriver {
 public:
  const char* Name() const override { return "headless"; }
  // The record is overwritten, so an HWND that is created again starts with fresh counts and
  // frame.
  void CreateNative(HWND hwnd, const NativeWindowDesc& d) override {
    HeadlessWindowInfo& w = H().windows[hwnd];
    w = HeadlessWindowInfo{};
    w.exists = true;
    w.titleUtf8 = d.titleUtf8;
    w.className = d.className;
    w.client = d.client;
  }
  void DestroyNative(HWND hwnd) override { H().windows.erase(hwnd); }
  // Get uses operator[], so these setters on an unknown window create a default record instead of
  // failing.
  void SetTitle(HWND hwnd, const std::string& t) override { Get(hwnd).titleUtf8 = t; }
  void SetVisible(HWND hwnd, bool v) override { Get(hwnd).visible = v; }
  void SetClientRect(HWND hwnd, const RECT& r) override { Get(hwnd).client = r; }
  void SetFullscreen(HWND hwnd, bool on) override { Get(hwnd).fullscreen = on; }
  void SetMinimized(HWND hwnd, bool on) override { Get(hwnd).minimized = on; }
  void RaiseAndFocus(HWND) override {}
  void SetPointerVisible(HWND hwnd, bool v) override { Get(hwnd).pointerVisible = v; }
  void WarpPointer(int32_t x, int32_t y) override { H().warps.push_back(POINT{x, y}); }
  // The frame is stored packed: width 4 with stride 6 copies 16 bytes per row from pixels + y*6 to
  // frame + y*4. The update rectangle and the last argument are ignored.
  void Present(HWND hwnd, const PresentImage& image, const RECT*, int32_t) override {
    HeadlessWindowInfo& w = Get(hwnd);
    ++w.presentCount;
    // The match is by pixel address, so only a frame drawn straight into this window's in-use
    // buffer counts.
    for (const auto& s : H().showables) {
      if (s->inUse && s->hwnd == hwnd && s->pixels.data() == image.pixels) ++w.shownAsIs;
    }
    w.frameWidth = image.width;
    w.frameHeight = image.height;
    w.frame.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    // Row by row: a whole frame per present is the hot path of every headless
    // run (memcpy, not std::copy: the sanitizers' memmove goes a byte at a time).
    for (int32_t y = 0; y < image.height; ++y) {
      const auto* row = image.pixels + static_cast<size_t>(y) * image.stride;
      std::memcpy(w.frame.data() + static_cast<size_t>(y) * image.width, row, size_t(image.width) * 4u);
    }
  }
  std::vector<RECT> Screens() override { return H().screens; }
  // Any style without WS_CAPTION gets zero insets; every other style gets the one configured set.
  RECT FrameInsets(uint32_t style) override {
    if ((style & WS_CAPTION) == 0) return RECT{0, 0, 0, 0};
    return H().insets;
  }
  // A free buffer of the same window and size is reused (the last match wins) with its old
  // contents. Only a new buffer gets the marker fill. fresh is set either way, and stride equals
  // width.
  bool MakeShowable(HWND hwnd, int32_t width, int32_t height, platform::PresentBuffer* out) override {
    if (!H().showable) return false;
    Showable* made = nullptr;
    for (const auto& s : H().showables) {
      if (!s->inUse && s->hwnd == hwnd && s->width == width && s->height == height) made = s.get();
    }
    if (made == nullptr) {
      H().showables.push_back(std::make_unique<Showable>());
      made = H().showables.back().get();
      made->pixels.assign(size_t(width) * size_t(height), 0xDEADBEEFu);  // never cleared here
      made->hwnd = hwnd;
      made->width = width;
      made->height = height;
    }
    made->inUse = true;
    out->pixels = made->pixels.data();
    out->stride = width;
    out->fresh = true;
    return true;
  }
  // Frees every buffer whose storage starts at this address; an unknown pointer changes nothing.
  void ReleaseShowable(const uint32_t* pixels) override {
    for (const auto& s : H().showables) {
      if (s->pixels.data() == pixels) s->inUse = false;
    }
  }
  // Only counted; nothing is drawn.
  void SettleShowable(HWND hwnd) override { ++Get(hwnd).settles; }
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

void SetHeadlessShowablePixels(bool on) { H().showable = on; }

// Counts buffers in use over all windows together.
size_t HeadlessShowablePixelsInUse() {
  return size_t(std::count_if(H().showables.begin(), H().showables.end(), [](const auto& s) { return s->inUse; }));
}

void ResetHeadlessWindowDriver() {
  HeadlessState& h = H();
  h.showable = false;
  // Those in use stay valid for whoever holds them.
  h.showables.erase(std::remove_if(h.showables.begin(), h.showables.end(), [](const auto& s) { return !s->inUse; }),
                    h.showables.end());
  h.windows.clear();
  h.screens = {RECT{0, 0, 1920, 1080}};
  h.insets = RECT{3, 22, 3, 3};
  h.warps.clear();
}

}  // namespace platform
