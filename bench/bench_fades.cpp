// One full-screen (800 x 600) frame of each scene transition in the middle of
// its run (Step + Draw, after its set-up), next to a plain per-pixel blend of
// the same two frames; the ratio of each to the plain blend is printed at the
// end. Then each transition's slowest frame over a whole run of 1000 ms in
// 16-ms frames, driven as the scene fader drives it (a fresh transition each
// time, its set-up in the third frame): goal 5 ms on one core. The shading-off
// ladder's whole build (19 blurs, 28 for the chain), which its frames share
// out, is timed apart.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/core/ref_ptr.h"
#include "engine/director/fades/sf_block_fade.h"
#include "engine/director/fades/sf_cross_fade.h"
#include "engine/director/fades/sf_panel_fade.h"
#include "engine/director/fades/sf_raster_fade.h"
#include "engine/director/fades/sf_rotate_fade.h"
#include "engine/director/fades/sf_shading_off_fade.h"
#include "engine/director/fades/sf_wipe.h"
#include "engine/director/fades/sf_zoom_fade.h"
#include "engine/surface/glib_alpha_map.h"
#include "engine/surface/glib_bg.h"
#include "platform/debug_output.h"
#include "platform/random.h"

namespace {

constexpr int kW = 800;
constexpr int kH = 600;
constexpr int kMs = 1000;
constexpr int kMid = 500;

ref_ptr<IGBg> Picture(uint32_t seed) {
  ref_ptr<IGBg> bg(new GLibBg());
  bg->Create(kW, kH, false, false);
  std::mt19937 rng(seed);
  for (int i = 0; i < kW * kH; ++i) bg->GetBits()[i] = uint32_t(rng()) | 0xFF000000u;
  return bg;
}

struct Frames {
  ref_ptr<IGBg> oldPicture = Picture(1);
  ref_ptr<IGBg> newPicture = Picture(2);
  ref_ptr<IGBg> target = Picture(3);
};

Frames& Shared() {
  static Frames frames;
  return frames;
}

void BM_PlainBlend(benchmark::State& state) {
  Frames& f = Shared();
  const auto* o = reinterpret_cast<const uint8_t*>(f.oldPicture->GetBits());
  const auto* n = reinterpret_cast<const uint8_t*>(f.newPicture->GetBits());
  auto* d = reinterpret_cast<uint8_t*>(f.target->GetBits());
  const uint32_t w = 128;
  for (auto _ : state) {
    for (int i = 0; i < kW * kH * 4; ++i) d[i] = uint8_t((o[i] * w + n[i] * (255 - w)) / 255);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_PlainBlend)->Name("plain_blend")->Unit(benchmark::kMicrosecond);

ref_ptr<IGAlphaMap> Rule() {
  ref_ptr<IGAlphaMap> map(new GLibAlphaMap());
  map->Create(400, 300);
  std::mt19937 rng(4);
  for (int i = 0; i < 400 * 300; ++i) map->GetBits()[i] = uint8_t(rng());
  return map;
}

// One transition: made, given the old picture and prepared, then stepped
// around the middle of its time (alternating, so the eased values change)
// and drawn over the whole screen each iteration. Cold: with the caches as a
// frame of the game leaves them, 64 MiB walked between draws (untimed), so
// the pictures come from memory.
void RunFade(benchmark::State& state, IGFaderPlugin* (*make)(), bool cold = false, int at = kMid) {
  Frames& f = Shared();
  platform::SeedRandom(1);
  ref_ptr<IGFaderPlugin> fade(make());
  fade->SetImage(kMs, f.oldPicture.Get());
  fade->Prepare(kMs, f.oldPicture.Get(), f.newPicture.Get());
  const RECT all{0, 0, kW, kH};
  std::vector<uint64_t> other(cold ? size_t(64) << 17 : 0);
  uint64_t sum = 0;
  int i = 0;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      for (size_t k = 0; k < other.size(); k += 8) sum += ++other[k];
      benchmark::DoNotOptimize(sum);
      state.ResumeTiming();
    }
    fade->Step(kMs, at + (i++ & 1) * 8, f.newPicture.Get());
    fade->Draw(f.target.Get(), &all, f.newPicture.Get());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

IGFaderPlugin* MakeCross() { return new SfCrossFade(4); }
IGFaderPlugin* MakeRule() { return new SfCrossFade(Rule().Get(), 32, false, nullptr, 1); }
IGFaderPlugin* MakeShadingOff() { return new SfShadingOffFade(0, 0); }
IGFaderPlugin* MakeBlock() { return new SfBlockFade(10, 100, 20, 0.5f, true, "right"); }
// The title screen's: 22-pixel blocks turning as they go right.
IGFaderPlugin* MakeTitleBlock() { return new SfBlockFade(22, 150, 60, 0.7f, true, "right"); }
// The demo page's: 20-pixel blocks turning as they go left.
IGFaderPlugin* MakePageBlock() { return new SfBlockFade(20, 100, 20, 0.5f, true, "left"); }
IGFaderPlugin* MakeRaster() { return new SfRasterFade(1500, 150, 500, 800); }
IGFaderPlugin* MakeWipe() { return new SfWipe(800, "both_h", 0); }
IGFaderPlugin* MakePanel() { return new SfPanelFade(0); }
IGFaderPlugin* MakeZoom() {
  SfZoomPlane from;
  SfZoomPlane to;
  from.image = Shared().oldPicture;
  to.image = Shared().newPicture;
  from.zoomX = from.zoomY = 0.8f;
  to.x = 40;
  return new SfZoomFade(&from, &to, 0);
}
IGFaderPlugin* MakeRotate() { return new SfRotateFade(0x11, 0.5f); }
// The demo's zoom: the same background from the screen's size to 1.5 times,
// so the page before has no picture of its own to fade from.
IGFaderPlugin* MakeGameZoom() {
  SfZoomPlane from;
  SfZoomPlane to;
  to.image = Shared().newPicture;
  to.zoomX = to.zoomY = 1.5f;
  return new SfZoomFade(&from, &to, 0);
}
// The demo's wipe (64 columns at once, from the left) and panels (pattern 3).
IGFaderPlugin* MakeGameWipe() { return new SfWipe(64, "right", 0); }
IGFaderPlugin* MakeGamePanel() { return new SfPanelFade(3); }

BENCHMARK_CAPTURE(RunFade, cross_fade, &MakeCross)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunFade, rule_dissolve, &MakeRule)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunFade, shading_off, &MakeShadingOff)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunFade, block, &MakeBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunFade, title_block, &MakeTitleBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunFade, title_block_cold, &MakeTitleBlock, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunFade, page_block, &MakePageBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunFade, page_block_cold, &MakePageBlock, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunFade, raster, &MakeRaster)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunFade, wipe, &MakeWipe)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunFade, panel, &MakePanel)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunFade, zoom, &MakeZoom)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunFade, rotate, &MakeRotate)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunFade, rotate_cold, &MakeRotate, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunFade, zoom_cold, &MakeZoom, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunFade, game_zoom, &MakeGameZoom)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunFade, game_zoom_cold, &MakeGameZoom, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunFade, game_wipe, &MakeGameWipe)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunFade, game_wipe_cold, &MakeGameWipe, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunFade, game_panel, &MakeGamePanel)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunFade, game_panel_cold, &MakeGamePanel, true)->Unit(benchmark::kMicrosecond);
// Its first frames: the panels not yet turning cover the screen.
BENCHMARK_CAPTURE(RunFade, game_panel_start_cold, &MakeGamePanel, true, 0)->Unit(benchmark::kMicrosecond);

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Every frame of a whole run as the scene fader calls it: SetImage, then a
// Step, then Prepare with Step and Draw, then Step at 0 and Draw, then Step
// and Draw at 16-ms steps to the end. The iteration's time is its slowest
// frame in the thread's CPU time (on a busy machine the wall clock of the
// slowest of 66 frames mostly measures the moments the core was taken away).
void SlowestFrame(benchmark::State& state, IGFaderPlugin* (*make)(), bool cold = false) {
  Frames& f = Shared();
  platform::SetDebugOutputEcho(false);
  const RECT all{0, 0, kW, kH};
  std::vector<uint64_t> other(cold ? size_t(64) << 17 : 0);
  uint64_t sum = 0;
  for (auto _ : state) {
    platform::SeedRandom(1);
    double slowest = 0;
    auto frame = [&](auto body) {
      for (size_t k = 0; k < other.size(); k += 8) sum += ++other[k];
      benchmark::DoNotOptimize(sum);
      const double start = ThreadSeconds();
      body();
      benchmark::ClobberMemory();
      slowest = std::max(slowest, ThreadSeconds() - start);
    };
    ref_ptr<IGFaderPlugin> fade(make());
    frame([&] { fade->SetImage(kMs, f.oldPicture.Get()); });
    frame([&] { fade->Step(kMs, 16, f.newPicture.Get()); });
    frame([&] {
      fade->Prepare(kMs, f.oldPicture.Get(), f.newPicture.Get());
      fade->Step(kMs, 0, f.newPicture.Get());
      fade->Draw(f.target.Get(), &all, f.newPicture.Get());
    });
    for (int e = 0; e <= kMs; e += 16) {
      frame([&] {
        fade->Step(kMs, e, f.newPicture.Get());
        fade->Draw(f.target.Get(), &all, f.newPicture.Get());
      });
    }
    frame([&] { fade.Reset(); });
    state.SetIterationTime(slowest);
  }
  platform::SetDebugOutputEcho(true);
}

#define SLOWEST(name, ...) \
  BENCHMARK_CAPTURE(SlowestFrame, name, __VA_ARGS__)->UseManualTime()->Unit(benchmark::kMillisecond)
SLOWEST(cross_fade, &MakeCross);
SLOWEST(rule_dissolve, &MakeRule);
SLOWEST(shading_off, &MakeShadingOff);
SLOWEST(shading_off_focus, [] { return static_cast<IGFaderPlugin*>(new SfShadingOffFade(1, 0)); });
SLOWEST(shading_off_chain, [] { return static_cast<IGFaderPlugin*>(new SfShadingOffFade(2, 0)); });
SLOWEST(block, &MakeBlock);
SLOWEST(title_block, &MakeTitleBlock);
SLOWEST(raster, &MakeRaster);
SLOWEST(wipe, &MakeWipe);
SLOWEST(panel, &MakePanel);
SLOWEST(zoom, &MakeZoom);
SLOWEST(rotate, &MakeRotate);
SLOWEST(game_zoom, &MakeGameZoom);
SLOWEST(game_wipe, &MakeGameWipe);
SLOWEST(game_panel, &MakeGamePanel);
// The same with the caches as a frame of the game leaves them (64 MiB walked
// before each frame, untimed): 16 runs, as the walks take most of the time.
SLOWEST(game_panel_cold, &MakeGamePanel, true)->Iterations(16);
SLOWEST(game_zoom_cold, &MakeGameZoom, true)->Iterations(16);
SLOWEST(rotate_cold, &MakeRotate, true)->Iterations(16);
SLOWEST(page_block_cold, &MakePageBlock, true)->Iterations(16);

// The shading-off ladder built whole: 19 blurs of the margined screen, 28
// for the chain (mode 2).
void BM_ShadingOffLadder(benchmark::State& state) {
  Frames& f = Shared();
  platform::SetDebugOutputEcho(false);
  for (auto _ : state) {
    ref_ptr<SfShadingOffFade> fade(new SfShadingOffFade(int(state.range(0)), 0));
    fade->Prepare(kMs, f.oldPicture.Get(), f.newPicture.Get());
    benchmark::DoNotOptimize(fade->GetLevels().size());
  }
  platform::SetDebugOutputEcho(true);
}
BENCHMARK(BM_ShadingOffLadder)->Name("shading_off_ladder")->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration for the closing table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        times[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto base = reporter.times.find("plain_blend");
  if (base == reporter.times.end() || base->second <= 0) return 0;
  std::printf("\n%-24s %10s %8s\n", "frame", "ms", "x plain");
  for (const auto& [name, seconds] : reporter.times) {
    std::printf("%-24s %10.3f %8.2f\n", name.c_str(), seconds * 1000, seconds / base->second);
  }
  return 0;
}
