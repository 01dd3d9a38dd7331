// Thumbnail shrinking: the game's area-averaging ShrinkImage beside the
// engine's box-filter GLibShrinkBg, on an 800 x 600 picture into the save
// slot and gallery sizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "engine/core/glib_interface_mng.h"
#include "engine/core/ref_ptr.h"
#include "engine/display/glib_bg_info.h"
#include "engine/factories/engine_factories.h"
#include "engine/surface/glib_bg.h"
#include "game/app/shrink_image.h"

namespace {

// Each call makes a w x h surface of opaque random pixels from the fixed seed 7, so the same size
// always gives the same picture.
ref_ptr<IGBg> Picture(int w, int h) {
  ref_ptr<IGBg> bg(new GLibBg());
  bg->Create(w, h, true, false);
  std::mt19937 rng(7);
  for (int i = 0; i < w * h; ++i) bg->GetBits()[i] = uint32_t(rng()) | 0xFF000000u;
  return bg;
}

void BM_ShrinkImage(benchmark::State& state) {
  ref_ptr<IGBg> source = Picture(800, 600);
  // The destination takes its size from the arguments: one of the slot or gallery sizes.
  ref_ptr<IGBg> dest = Picture(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    ShrinkImage(source.Get(), dest.Get());
    benchmark::DoNotOptimize(dest->GetBits());
  }
}
BENCHMARK(BM_ShrinkImage)->Args({200, 150})->Args({120, 90})->Args({320, 240})->Unit(benchmark::kMicrosecond);

void BM_GLibShrinkBg(benchmark::State& state) {
  // The box filter makes its surface through the interface manager.
  static GLibInterfaceMng* manager = [] {
    GLibInstallEngineFactories();
    return new GLibInterfaceMng();
  }();
  (void)manager;
  ref_ptr<IGBg> source = Picture(800, 600);
  const SIZE size{int32_t(state.range(0)), int32_t(state.range(1))};
  for (auto _ : state) {
    IGBg* out = nullptr;
    // A failed shrink skips the benchmark and leaves the loop.
    if (FAILED(GLibShrinkBg(source.Get(), &size, &out))) {
      state.SkipWithError("no surface");
      break;
    }
    benchmark::DoNotOptimize(out);
    // Each shrunk surface is released on every pass, so surfaces do not pile up across iterations.
    if (out != nullptr) out->Release();
  }
}
BENCHMARK(BM_GLibShrinkBg)->Args({200, 150})->Args({120, 90})->Args({320, 240})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
