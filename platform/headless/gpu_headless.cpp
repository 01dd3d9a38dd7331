/*
 * Fakes the GPU driver for headless runs with one process-wide state, made on first use, that
 * holds the test configuration, a record per window keyed by HWND, one device state shared by
 * every window, and a one-shot presentation result. Device calls look a window up through Find,
 * which sees only windows that have a device, so calls before CreateDevice or after ReleaseDevice
 * answer GPU_INVALIDCALL or false. LoseHeadlessGpu and RestoreHeadlessGpu move the shared state
 * from Ok to Lost to NotReset, and only ResetDevice brings it back to Ok. Until then
 * UpdateTexture, Draw and Present answer GPU_DEVICELOST. Tests read a window's record as a copy
 * through GetHeadlessGpuWindow.
 */
#include "platform/headless/gpu_headless.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <unordered_map>

namespace platform {
namespace {

// One state for all windows: in Lost both TestDevice and ResetDevice answer GPU_DEVICELOST, and in
// NotReset a ResetDevice call can succeed.
enum class DeviceState { Ok, Lost, NotReset };

struct HeadlessGpuState {
  HeadlessGpuConfig config;
  std::unordered_map<HWND, HeadlessGpuWindow> windows;
  DeviceState state = DeviceState::Ok;
  // The code the next Present answers in place of success; 0 means none is pending.
  int32_t nextPresent = 0;
};

HeadlessGpuState& G() {
  static HeadlessGpuState g;
  return g;
}

// v & (v - 1) clears the lowest set bit, so only a single set bit gives 0: 64 & 63 = 0, but 48 &
// 47 = 32; zero and negatives are refused first.
bool IsPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// Drops the older half of a record once it holds twice kKeptRecords entries.
constexpr size_t kKeptRecords = 4096;
template <class T>
void KeepLatest(std::vector<T>& records) {
  // Called before each push_back, so a record tops out at 8192 entries: at that size the oldest
  // 4096 are erased and the push brings it to 4097.
  if (records.size() >= 2 * kKeptRecords) records.erase(records.begin(), records.end() - kKeptRecords);
}

class HeadlessGpu final : public GpuDriver {
 public:
  const char* Name() const override { return "headless"; }
  bool Available() override { return G().config.available; }

  int32_t ModeCount(int32_t depth) override {
    return static_cast<int32_t>(std::count_if(G().config.modes.begin(), G().config.modes.end(),
                                              [depth](const HeadlessGpuModeEntry& e) { return e.depth == depth; }));
  }
  // The index counts only entries of the requested depth: with modes {32, 16, 32}, depth 32 and
  // index 1 give the third entry.
  bool EnumMode(int32_t depth, int32_t index, GpuMode* out) override {
    int32_t i = 0;
    for (const HeadlessGpuModeEntry& e : G().config.modes) {
      if (e.depth != depth) continue;
      if (i++ == index) {
        if (out != nullptr) *out = e.mode;
        return true;
      }
    }
    return false;
  }

  // The window is ignored; with rendererProbed off, callers learn the renderer only from
  // DeviceRenderer after creating a device.
  bool ProbeRenderer(HWND, GpuRenderer* out) override {
    if (!G().config.rendererProbed) return false;
    if (out != nullptr) *out = G().config.renderer;
    return true;
  }
  bool DeviceRenderer(HWND hwnd, GpuRenderer* out) override {
    if (Find(hwnd) == nullptr) return false;
    if (out != nullptr) *out = G().config.renderer;
    return true;
  }

  // A configured failure returns before any record exists. Otherwise operator[] makes the record
  // on first creation, and a repeated call keeps the texture and records and counts again.
  int32_t CreateDevice(HWND hwnd) override {
    if (G().config.createDeviceResult != 0) return G().config.createDeviceResult;
    HeadlessGpuWindow& w = G().windows[hwnd];
    w.device = true;
    ++w.deviceCreations;
    return 0;
  }
  // The record stays, counts included, so a later CreateDevice on this window reuses it.
  void ReleaseDevice(HWND hwnd) override {
    auto it = G().windows.find(hwnd);
    if (it == G().windows.end()) return;
    it->second.device = false;
    it->second.textureWidth = it->second.textureHeight = 0;
    it->second.texture.clear();
  }
  int32_t TestDevice(HWND hwnd) override {
    if (Find(hwnd) == nullptr) return GPU_INVALIDCALL;
    switch (G().state) {
      case DeviceState::Lost: return GPU_DEVICELOST;
      case DeviceState::NotReset: return GPU_DEVICENOTRESET;
      default: return 0;
    }
  }
  // Succeeds from Ok as well as from NotReset. A configured resetResult fails and leaves the state
  // as it is. Success clears the shared state for every window but counts the reset on this window
  // only.
  int32_t ResetDevice(HWND hwnd) override {
    HeadlessGpuWindow* w = Find(hwnd);
    if (w == nullptr) return GPU_INVALIDCALL;
    if (G().state == DeviceState::Lost) return GPU_DEVICELOST;
    if (G().config.resetResult != 0) return G().config.resetResult;
    G().state = DeviceState::Ok;
    ++w->resets;
    return 0;
  }

  // The size limits are checked before anything is stored, so a refused size keeps any earlier
  // texture. Example: with maxTextureSide 2048, a 4096x1 texture answers GPU_OUTOFVIDEOMEMORY.
  int32_t CreateTexture(HWND hwnd, int32_t width, int32_t height) override {
    HeadlessGpuWindow* w = Find(hwnd);
    if (w == nullptr || width <= 0 || height <= 0) return GPU_INVALIDCALL;
    const HeadlessGpuConfig& c = G().config;
    if ((c.maxTextureSide > 0 && (width > c.maxTextureSide || height > c.maxTextureSide)) ||
        (c.powerOfTwoOnly && (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)))) {
      return GPU_OUTOFVIDEOMEMORY;
    }
    w->textureWidth = width;
    w->textureHeight = height;
    w->texture.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    return 0;
  }
  void ReleaseTexture(HWND hwnd) override {
    if (HeadlessGpuWindow* w = Find(hwnd)) {
      w->textureWidth = w->textureHeight = 0;
      w->texture.clear();
    }
  }
  bool GetTextureSize(HWND hwnd, int32_t* width, int32_t* height) override {
    HeadlessGpuWindow* w = Find(hwnd);
    if (w == nullptr || w->textureWidth == 0) return false;
    if (width != nullptr) *width = w->textureWidth;
    if (height != nullptr) *height = w->textureHeight;
    return true;
  }
  // The rectangle is half-open and is checked before the device state, so a bad rectangle answers
  // GPU_INVALIDCALL even while lost. Example: r = {2, 1, 6, 3} with stride 640 copies rows 1 and
  // 2, 16 bytes each, from pixels + y*640 + 2, and adds 4*2*4 = 32 to bytesUploaded.
  int32_t UpdateTexture(HWND hwnd, const uint32_t* pixels, int32_t stride, const RECT& r) override {
    HeadlessGpuWindow* w = Find(hwnd);
    if (w == nullptr || w->textureWidth == 0 || pixels == nullptr) return GPU_INVALIDCALL;
    if (r.left < 0 || r.top < 0 || r.right > w->textureWidth || r.bottom > w->textureHeight ||
        r.left >= r.right || r.top >= r.bottom) {
      return GPU_INVALIDCALL;
    }
    if (G().state != DeviceState::Ok) return GPU_DEVICELOST;
    for (int32_t y = r.top; y < r.bottom; ++y) {
      // memcpy, not std::copy: the sanitizers' memmove goes a byte at a time.
      std::memcpy(w->texture.data() + static_cast<std::ptrdiff_t>(y) * w->textureWidth + r.left,
                  pixels + static_cast<std::ptrdiff_t>(y) * stride + r.left, size_t(r.right - r.left) * 4u);
    }
    KeepLatest(w->updates);
    w->updates.push_back(r);
    w->bytesUploaded += static_cast<uint64_t>(r.right - r.left) * static_cast<uint64_t>(r.bottom - r.top) * 4u;
    return 0;
  }
  // Only the quad is recorded; a texture is not required.
  int32_t Draw(HWND hwnd, const GpuQuad& quad) override {
    HeadlessGpuWindow* w = Find(hwnd);
    if (w == nullptr) return GPU_INVALIDCALL;
    if (G().state != DeviceState::Ok) return GPU_DEVICELOST;
    KeepLatest(w->quads);
    w->quads.push_back(quad);
    return 0;
  }
  int32_t Present(HWND hwnd) override {
    HeadlessGpuWindow* w = Find(hwnd);
    if (w == nullptr) return GPU_INVALIDCALL;
    if (G().state != DeviceState::Ok) return GPU_DEVICELOST;
    // A forced result is used up even though nothing is shown, and presents is not counted.
    if (const int32_t forced = G().nextPresent; forced != 0) {
      G().nextPresent = 0;
      return forced;
    }
    ++w->presents;
    return 0;
  }

 private:
  static HeadlessGpuWindow* Find(HWND hwnd) {
    auto it = G().windows.find(hwnd);
    return it == G().windows.end() || !it->second.device ? nullptr : &it->second;
  }
};

}  // namespace

GpuDriver* HeadlessGpuDriver() {
  static HeadlessGpu driver;
  return &driver;
}

void SetHeadlessGpuConfig(const HeadlessGpuConfig& config) { G().config = config; }

// Returns a copy; an unknown window gives a default record.
HeadlessGpuWindow GetHeadlessGpuWindow(HWND hwnd) {
  auto it = G().windows.find(hwnd);
  return it == G().windows.end() ? HeadlessGpuWindow{} : it->second;
}

void LoseHeadlessGpu() { G().state = DeviceState::Lost; }

// Acts only on Lost, so calling it in Ok does not require a reset.
void RestoreHeadlessGpu() {
  if (G().state == DeviceState::Lost) G().state = DeviceState::NotReset;
}

void FailNextHeadlessGpuPresent(int32_t result) { G().nextPresent = result; }

// Devices, textures, deviceCreations and resets stay as they are.
void ClearHeadlessGpuRecords() {
  for (auto& [id, w] : G().windows) {
    w.updates.clear();
    w.bytesUploaded = 0;
    w.quads.clear();
    w.presents = 0;
  }
}

// Replaces the whole state: configuration, windows, device state and any pending forced
// presentation result.
void ResetHeadlessGpu() { G() = HeadlessGpuState{}; }

}  // namespace platform
