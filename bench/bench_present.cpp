// Presenting a full 800 x 600 frame into a 1600 x 1200 client area: the GPU
// path (upload of the changed rectangle, one scaled quad) next to the
// software path's scaled copy and a plain memcpy of the frame. A frame whose
// changed part is 64 x 64 must upload only that part: the bytes are counted.
//
// On a display (e.g. under Xvfb with Mesa's software OpenGL) the GPU path is
// the desktop backend's OpenGL; without one the headless GPU stands in and
// only the bookkeeping is measured.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ref_ptr.h"
#include "engine/display/glib_presenter.h"
#include "platform/backend.h"
#include "platform/gpu.h"
#include "platform/window.h"
#include "platform/window_messages.h"
#if PETALLAMP_HAVE_DESKTOP
#include "platform/desktop/desktop_backend.h"
#include "platform/environment.h"
#include "platform/desktop/desktop_native.h"
#endif

namespace {

constexpr int kW = 800, kH = 600;

// Forwards to the driver in use and counts the bytes sent to the texture.
class CountingGpu final : public platform::GpuDriver {
 public:
  explicit CountingGpu(platform::GpuDriver* inner) : m(inner) {}
  const char* Name() const override { return m->Name(); }
  bool Available() override { return m->Available(); }
  int32_t ModeCount(int32_t d) override { return m->ModeCount(d); }
  bool EnumMode(int32_t d, int32_t i, platform::GpuMode* o) override { return m->EnumMode(d, i, o); }
  bool ProbeRenderer(HWND h, platform::GpuRenderer* o) override { return m->ProbeRenderer(h, o); }
  bool DeviceRenderer(HWND h, platform::GpuRenderer* o) override { return m->DeviceRenderer(h, o); }
  int32_t CreateDevice(HWND h) override { return m->CreateDevice(h); }
  void ReleaseDevice(HWND h) override { m->ReleaseDevice(h); }
  int32_t TestDevice(HWND h) override { return m->TestDevice(h); }
  int32_t ResetDevice(HWND h) override { return m->ResetDevice(h); }
  int32_t CreateTexture(HWND h, int32_t w, int32_t ht) override { return m->CreateTexture(h, w, ht); }
  void ReleaseTexture(HWND h) override { m->ReleaseTexture(h); }
  bool GetTextureSize(HWND h, int32_t* w, int32_t* ht) override { return m->GetTextureSize(h, w, ht); }
  int32_t UpdateTexture(HWND h, const uint32_t* p, int32_t s, const RECT& r) override {
    bytes += uint64_t(r.right - r.left) * uint64_t(r.bottom - r.top) * 4u;
    return m->UpdateTexture(h, p, s, r);
  }
  int32_t Draw(HWND h, const platform::GpuQuad& q) override { return m->Draw(h, q); }
  int32_t Present(HWND h) override { return m->Present(h); }
  uint64_t bytes = 0;

 private:
  platform::GpuDriver* m;
};

LRESULT Proc(HWND h, uint32_t m, WPARAM w, LPARAM l) { return platform::DefWindowProc(h, m, w, l); }

struct Gpu {
  HWND hwnd = 0;
  std::unique_ptr<CountingGpu> counting;
  ref_ptr<GD3D9> presenter;
  bool onDisplay = false;
  std::vector<uint32_t> frame;

  bool Open() {
#if PETALLAMP_HAVE_DESKTOP
    const char* d = std::getenv("DISPLAY");
    if (d != nullptr && d[0] != '\0') {
      // The GL path is what is measured, also on a software rasterizer.
      platform::SetEnvironmentVariable("PETALLAMP_ACCEPT_SOFTWARE_GL", "1");
      platform::RegisterDesktopBackend();
      onDisplay = platform::StartBackend("desktop");
    }
#endif
    WNDCLASSEXA wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "bench_present";
    platform::RegisterWindowClass(wc);
    hwnd = platform::CreateWindowEx(0, "bench_present", "bench", WS_VISIBLE | WS_POPUP, 0, 0, 1600, 1200, 0, 0, 0);
    if (hwnd == 0) return false;
    for (int i = 0; i < 20; ++i) platform::MsgWaitForEvent(nullptr, 5);
    counting = std::make_unique<CountingGpu>(platform::GetGpuDriver());
    platform::SetGpuDriver(counting.get());
    presenter = ref_ptr<GD3D9>(new GD3D9());
    if (!presenter->Init(hwnd) || !presenter->SetWindowed(kW, kH, 32)) return false;
    frame.resize(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) frame[size_t(y) * kW + x] = 0xFF000000u | uint32_t(x * 311 + y * 7);
    }
    // The first presentation shows the GL area; let the toolkit lay it out.
    Frame(RECT{0, 0, kW, kH});
    for (int i = 0; i < 20; ++i) platform::MsgWaitForEvent(nullptr, 5);
#if PETALLAMP_HAVE_DESKTOP
    platform::DesktopWidgets widgets;
    if (onDisplay && platform::DesktopGetWidgets(hwnd, &widgets)) {
      std::printf("client area %d x %d\n", gtk_widget_get_allocated_width(widgets.area),
                  gtk_widget_get_allocated_height(widgets.area));
    }
#endif
    return true;
  }
  // One frame of the display's GPU path: copy the changed part into the
  // frame, send it up, draw the scaled quad, and wait for the GPU.
  void Frame(const RECT& dirty) {
    GLibFrameDC* dc = presenter->GetDC();
    for (int32_t y = dirty.top; y < dirty.bottom; ++y) {
      std::memcpy(dc->pixels + size_t(y) * dc->stride + dirty.left, frame.data() + size_t(y) * kW + dirty.left,
                  size_t(dirty.right - dirty.left) * 4);
    }
    dc->dirty = dirty;
    presenter->ReleaseDC();
    const RECT dest{0, 0, 1600, 1200};
    presenter->Present(0, 1200, 0, &dest);
#if PETALLAMP_HAVE_DESKTOP
    if (onDisplay) platform::DesktopGpuRenderNow(hwnd);
#endif
  }
};

Gpu& TheGpu() {
  static Gpu gpu;
  static const bool ok = gpu.Open();
  if (!ok) std::fprintf(stderr, "GPU path unavailable\n");
  return gpu;
}

void BM_Memcpy800x600(benchmark::State& state) {
  std::vector<uint32_t> a(size_t(kW) * kH, 0xFF102030u), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()) * 4);
}
BENCHMARK(BM_Memcpy800x600);

// What the software path does for a 1600 x 1200 client: every window pixel
// samples its source pixel (nearest neighbour).
void BM_SoftwareScaledTo1600x1200(benchmark::State& state) {
  std::vector<uint32_t> src(size_t(kW) * kH, 0xFF102030u), dst(size_t(1600) * 1200);
  for (auto _ : state) {
    for (int y = 0; y < 1200; ++y) {
      const uint32_t* from = src.data() + size_t((y * 2 + 1) * kH / 2400) * kW;
      uint32_t* to = dst.data() + size_t(y) * 1600;
      for (int x = 0; x < 1600; ++x) to[x] = from[(x * 2 + 1) * kW / 3200] | 0xFF000000u;
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SoftwareScaledTo1600x1200);

void BM_GpuFullFrameTo1600x1200(benchmark::State& state) {
  Gpu& gpu = TheGpu();
  if (!gpu.presenter) {
    state.SkipWithError("no GPU");
    return;
  }
  state.SetLabel(gpu.onDisplay ? "OpenGL" : "headless GPU");
  for (auto _ : state) gpu.Frame(RECT{0, 0, kW, kH});
}
BENCHMARK(BM_GpuFullFrameTo1600x1200)->UseRealTime();

void BM_GpuDirty64x64(benchmark::State& state) {
  Gpu& gpu = TheGpu();
  if (!gpu.presenter) {
    state.SkipWithError("no GPU");
    return;
  }
  gpu.counting->bytes = 0;
  for (auto _ : state) gpu.Frame(RECT{128, 64, 192, 128});
  state.counters["uploaded_bytes_per_frame"] =
      double(gpu.counting->bytes) / double(std::max<int64_t>(1, int64_t(state.iterations())));
}
BENCHMARK(BM_GpuDirty64x64)->UseRealTime();

// Keeps each run's time per iteration for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (!r.error_occurred && r.iterations > 0) times[r.benchmark_name()] = r.GetAdjustedRealTime();
      if (r.counters.count("uploaded_bytes_per_frame")) bytes = r.counters.at("uploaded_bytes_per_frame");
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  double bytes = -1;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double mem = reporter.times["BM_Memcpy800x600"];
  const double soft = reporter.times["BM_SoftwareScaledTo1600x1200"];
  const double gpu = reporter.times["BM_GpuFullFrameTo1600x1200/real_time"];
  if (mem > 0 && soft > 0 && gpu > 0) {
    std::printf("\nfull frame to 1600x1200: GPU path %.1fx memcpy, software scaled copy %.1fx memcpy, "
                "GPU / software %.2f\n",
                gpu / mem, soft / mem, gpu / soft);
  }
  if (reporter.bytes >= 0) {
    std::printf("64x64 changed: %.0f bytes uploaded per frame (%d expected)\n", reporter.bytes, 64 * 64 * 4);
  }
  benchmark::Shutdown();
  return 0;
}
