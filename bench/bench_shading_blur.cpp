// One 11 x 11 box blur of a margined full-screen picture (the shading-off
// fade's ladder makes 19 to 28 of them in one frame), for each kernel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/surface/glib_pixel_kernels.h"
#include "engine/surface/kernels/shading_blur_kernels.h"

namespace {

// Arguments: the content's width and height (the screen's, or a small one
// that stays in the cache, to tell memory time from arithmetic).
void RunBlur(benchmark::State& state, GLibShadingBlurKernel blur) {
  const int kW = int(state.range(0)), kH = int(state.range(1)), kStride = kW + 11;
  GLibEnsurePixelPipeline();
  if (blur == GLibShadingBlurAvx2 && (GLibCpuExtFeatures & GLIB_CPU_EXT_AVX2) == 0) {
    state.SkipWithError("no AVX2 here");
    return;
  }
  std::vector<uint32_t> src(size_t(kStride) * (kH + 11)), dst(src.size());
  std::mt19937 rng(5);
  for (uint32_t& p : src) p = uint32_t(rng());
  std::vector<const uint32_t*> in;
  std::vector<uint32_t*> out;
  for (int y = 0; y < kH + 11; ++y) {
    in.push_back(src.data() + size_t(y) * kStride);
    out.push_back(dst.data() + size_t(y) * kStride);
  }
  for (auto _ : state) {
    blur(in.data(), out.data(), kW, kH);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

}  // namespace

BENCHMARK_CAPTURE(RunBlur, portable, GLibShadingBlurPortable)
    ->Args({810, 610})
    ->Args({250, 150})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunBlur, sse2, GLibShadingBlurSse2)
    ->Args({810, 610})
    ->Args({250, 150})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RunBlur, avx2, GLibShadingBlurAvx2)
    ->Args({810, 610})
    ->Args({250, 150})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
