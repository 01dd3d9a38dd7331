// Row kernels of the blend modes and the cross-fade, side by side with pixman
// on the same 800 x 600 surfaces: each layer blend mode against pixman's
// separable PDF operator of the same name, the plain add against ADD, and the
// cross-fade against OVER with a solid mask (both screens opaque, colour only:
// pixman reads them as x8r8g8b8, its format for that work). Our kernels run as
// the pipeline installs them on this processor.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/surface/glib_pixel_kernels.h"

#if PETALLAMP_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

struct Surfaces {
  std::vector<uint32_t> dst, src, other;
  Surfaces() : dst(size_t(kWidth) * kHeight), src(dst.size()), other(dst.size()) {
    std::mt19937 rng(1);
    for (size_t i = 0; i < dst.size(); ++i) {
      // Premultiplied-valid pixels, so that pixman and we read the same data.
      const uint32_t a = 128 + rng() % 128;
      auto pixel = [&](uint32_t alpha) {
        return alpha << 24 | (rng() % (alpha + 1)) << 16 | (rng() % (alpha + 1)) << 8 | rng() % (alpha + 1);
      };
      dst[i] = pixel(255);
      src[i] = pixel(a);
      other[i] = pixel(255);
    }
  }
};

// ---- ours ----
// (Every benchmark makes its own surfaces: the blends change their destination.)

void Rows(benchmark::State& state, GLibRowKernel k) {
  Surfaces d;
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) k(d.dst.data() + y * kWidth, d.src.data() + y * kWidth, kWidth);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Ours(benchmark::State& state, int mode) {
  GLibEnsurePixelPipeline();
  Rows(state, mode == 4 ? GLibKernelTable.Mode4.C : GLibKernelTable.Mode16To31[mode - 16].C);
}

void BM_OursCrossFade(benchmark::State& state) {
  GLibEnsurePixelPipeline();
  Surfaces d;
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y)
      GLibKernelTable.CrossFadeColor(d.dst.data() + y * kWidth, d.other.data() + y * kWidth,
                                     d.src.data() + y * kWidth, kWidth, 100);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Our mode numbers and pixman's operators of the same blend.
struct Pair {
  int mode;
  const char* name;
#if PETALLAMP_HAVE_PIXMAN
  pixman_op_t op;
#endif
};

#if PETALLAMP_HAVE_PIXMAN
#define OP(x) , x
#else
#define OP(x)
#endif

const Pair kPairs[] = {
    {4, "add" OP(PIXMAN_OP_ADD)},
    {19, "multiply" OP(PIXMAN_OP_MULTIPLY)},
    {20, "screen" OP(PIXMAN_OP_SCREEN)},
    {21, "overlay" OP(PIXMAN_OP_OVERLAY)},
    {22, "hard_light" OP(PIXMAN_OP_HARD_LIGHT)},
    {23, "soft_light" OP(PIXMAN_OP_SOFT_LIGHT)},
    {24, "color_dodge" OP(PIXMAN_OP_COLOR_DODGE)},
    {26, "color_burn" OP(PIXMAN_OP_COLOR_BURN)},
    {27, "lighten" OP(PIXMAN_OP_LIGHTEN)},
    {28, "darken" OP(PIXMAN_OP_DARKEN)},
    {29, "difference" OP(PIXMAN_OP_DIFFERENCE)},
    {31, "exclusion" OP(PIXMAN_OP_EXCLUSION)},
};

// ---- pixman ----

#if PETALLAMP_HAVE_PIXMAN
pixman_image_t* Image(std::vector<uint32_t>& pixels) {
  return pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, pixels.data(), kWidth * 4);
}

void BM_Pixman(benchmark::State& state, pixman_op_t op) {
  Surfaces d;
  pixman_image_t* dst = Image(d.dst);
  pixman_image_t* src = Image(d.src);
  for (auto _ : state) {
    pixman_image_composite32(op, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_PixmanCrossFade(benchmark::State& state) {
  Surfaces d;
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, d.dst.data(), kWidth * 4);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, d.src.data(), kWidth * 4);
  const pixman_color_t weight = {0, 0, 0, uint16_t(100 * 257)};
  pixman_image_t* mask = pixman_image_create_solid_fill(&weight);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(mask);
  pixman_image_unref(src);
  pixman_image_unref(dst);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
#endif

// Registered pairwise so the report reads ours / pixman per blend.
int Register() {
  for (const Pair& p : kPairs) {
    benchmark::RegisterBenchmark((std::string("Blend/") + p.name + "/ours").c_str(), BM_Ours, p.mode);
#if PETALLAMP_HAVE_PIXMAN
    benchmark::RegisterBenchmark((std::string("Blend/") + p.name + "/pixman").c_str(), BM_Pixman, p.op);
#endif
  }
  benchmark::RegisterBenchmark("CrossFade/ours", BM_OursCrossFade);
#if PETALLAMP_HAVE_PIXMAN
  benchmark::RegisterBenchmark("CrossFade/pixman_over_solid_mask", BM_PixmanCrossFade);
#endif
  return 0;
}
const int registered = Register();

}  // namespace

BENCHMARK_MAIN();
