// Compositing pairs for bench/compare, each "<group>/ours" against
// "<group>/<peer>" on the same pixels: OVER with soft alpha, nearest stretch,
// the rule dissolve, and the guard that an AVX2 kernel leaves no penalty on
// the SSE2 code after it. Every benchmark makes its own inputs, and each
// pair's outputs are checked to agree (within the tolerance stated beside
// it) before anything is timed; a pair that disagrees aborts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/core/ref_ptr.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_pixel_kernels.h"

#if PETALLAMP_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

constexpr int kW = 800;
constexpr int kH = 600;

ref_ptr<IGBg> Surface(int w, int h, bool alpha, uint32_t seed, int minAlpha = 0, int maxAlpha = 255) {
  ref_ptr<IGBg> bg(new GLibBg());
  bg->Create(w, h, alpha, false);
  std::mt19937 rng(seed);
  uint32_t* p = bg->GetBits();
  for (int i = 0; i < w * h; ++i) {
    const uint32_t a = alpha ? uint32_t(minAlpha + int(rng() % uint32_t(maxAlpha - minAlpha + 1))) : 0;
    p[i] = a << 24 | (uint32_t(rng()) & 0xFFFFFF);
  }
  return bg;
}

// Largest per-byte difference of the colour bytes, and the share of pixels
// whose colour bytes are equal.
struct Agreement {
  int maxDiff = 0;
  double equal = 0;
};
Agreement Compare(const uint32_t* a, const uint32_t* b, size_t n) {
  Agreement r;
  size_t same = 0;
  for (size_t i = 0; i < n; ++i) {
    int worst = 0;
    for (int k = 0; k < 24; k += 8) worst = std::max(worst, std::abs(int(a[i] >> k & 0xFF) - int(b[i] >> k & 0xFF)));
    r.maxDiff = std::max(r.maxDiff, worst);
    same += worst == 0;
  }
  r.equal = double(same) / double(n);
  return r;
}

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "outputs disagree: %s\n", what);
    std::abort();
  }
}

#if PETALLAMP_HAVE_PIXMAN
pixman_image_t* Wrap(uint32_t* bits, int w, int h, pixman_format_code_t f) {
  return pixman_image_create_bits(f, w, h, bits, w * 4);
}
// The same pixels premultiplied, as pixman reads them.
std::vector<uint32_t> Premultiplied(IGBg* bg) {
  const size_t n = size_t(bg->GetSizeV()->cx) * size_t(bg->GetSizeV()->cy);
  std::vector<uint32_t> out(n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t p = bg->GetBits()[i], a = p >> 24;
    uint32_t v = p & 0xFF000000u;
    for (int k = 0; k < 24; k += 8) v |= ((p >> k & 0xFF) * a + 127) / 255 << k;
    out[i] = v;
  }
  return out;
}
#endif

// ---- OVER where every source pixel is partly transparent (tolerance 3).

void OverSoftOurs(benchmark::State& state) {
  ref_ptr<IGBg> dst = Surface(kW, kH, false, 1);
  ref_ptr<IGBg> src = Surface(kW, kH, true, 2, 1, 254);
  for (auto _ : state) {
    dst->Blt(src.Get(), 0, 0, 255, nullptr, nullptr, nullptr, GLIB_BLT_ALPHA);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

#if PETALLAMP_HAVE_PIXMAN
void OverSoftPixman(benchmark::State& state) {
  ref_ptr<IGBg> dst = Surface(kW, kH, false, 1);
  ref_ptr<IGBg> src = Surface(kW, kH, true, 2, 1, 254);
  std::vector<uint32_t> pre = Premultiplied(src.Get());
  pixman_image_t* d = Wrap(dst->GetBits(), kW, kH, PIXMAN_x8r8g8b8);
  pixman_image_t* s = Wrap(pre.data(), kW, kH, PIXMAN_a8r8g8b8);
  {
    ref_ptr<IGBg> ours = Surface(kW, kH, false, 1);
    ours->Blt(src.Get(), 0, 0, 255, nullptr, nullptr, nullptr, GLIB_BLT_ALPHA);
    std::vector<uint32_t> theirs(dst->GetBits(), dst->GetBits() + kW * kH);
    pixman_image_t* t = Wrap(theirs.data(), kW, kH, PIXMAN_x8r8g8b8);
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, t, 0, 0, 0, 0, 0, 0, kW, kH);
    pixman_image_unref(t);
    Require(Compare(ours->GetBits(), theirs.data(), size_t(kW) * kH).maxDiff <= 3, "OVER soft alpha");
  }
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
#endif

// ---- Nearest stretch 400 x 300 -> 800 x 600 (each pixel within one source
// pixel of pixman's sample).

void NearestOurs(benchmark::State& state) {
  ref_ptr<IGBg> dst = Surface(kW, kH, false, 1);
  ref_ptr<IGBg> src = Surface(kW / 2, kH / 2, false, 4);
  const SIZE size{kW, kH};
  for (auto _ : state) {
    dst->Blt(src.Get(), 0, 0, 255, nullptr, &size, nullptr, GLIB_BLT_ALPHA);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

#if PETALLAMP_HAVE_PIXMAN
void NearestPixman(benchmark::State& state) {
  ref_ptr<IGBg> dst = Surface(kW, kH, false, 1);
  ref_ptr<IGBg> src = Surface(kW / 2, kH / 2, false, 4);
  pixman_image_t* d = Wrap(dst->GetBits(), kW, kH, PIXMAN_x8r8g8b8);
  pixman_image_t* s = Wrap(src->GetBits(), kW / 2, kH / 2, PIXMAN_x8r8g8b8);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
  {
    // The two sample differently placed grids: every pixel of ours must be
    // a source pixel within one column and row of the one pixman takes.
    ref_ptr<IGBg> ours = Surface(kW, kH, false, 1);
    const SIZE size{kW, kH};
    ours->Blt(src.Get(), 0, 0, 255, nullptr, &size, nullptr, GLIB_BLT_ALPHA);
    bool near = true;
    for (int y = 0; y < kH && near; ++y) {
      for (int x = 0; x < kW && near; ++x) {
        const uint32_t got = ours->GetBits()[y * kW + x] & 0xFFFFFF;
        bool found = false;
        for (int dy = -1; dy <= 1 && !found; ++dy) {
          for (int dx = -1; dx <= 1 && !found; ++dx) {
            const int sx = x / 2 + dx, sy = y / 2 + dy;
            if (sx < 0 || sy < 0 || sx >= kW / 2 || sy >= kH / 2) continue;
            found = (src->GetBits()[sy * (kW / 2) + sx] & 0xFFFFFF) == got;
          }
        }
        near = found;
      }
    }
    Require(near, "nearest stretch");
  }
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
#endif

// ---- Rule dissolve: A toward B through a rule picture at threshold 128,
// ramp 32 (tolerance 3 against the masked OVER of the same weights). The two
// screens are opaque and only their colour is worked on: pixman gets them as
// x8r8g8b8, its format for that work.

struct RuleInputs {
  std::vector<uint32_t> a, b, out;
  std::vector<uint8_t> rule;
  std::vector<uint8_t> table;  // the installed builder's table
  RuleInputs() : a(size_t(kW) * kH), b(a.size()), out(a.size()), rule(a.size()), table(256 * 4) {
    std::mt19937 rng(7);
    for (size_t i = 0; i < a.size(); ++i) {
      a[i] = 0xFF000000u | (uint32_t(rng()) & 0xFFFFFF);
      b[i] = 0xFF000000u | (uint32_t(rng()) & 0xFFFFFF);
      rule[i] = uint8_t((i % kW + i / kW) * 255 / (kW + kH));
    }
    GLibEnsurePixelPipeline();
    GLibKernelTable.BuildRuleTable(table.data(), 128, 32);
  }
  void Run() {
    for (int y = 0; y < kH; ++y) {
      const size_t o = size_t(y) * kW;
      GLibKernelTable.RuleFadeColor(out.data() + o, a.data() + o, b.data() + o, rule.data() + o, table.data(), kW);
    }
  }
};

void RuleOurs(benchmark::State& state) {
  RuleInputs in;
  for (auto _ : state) {
    in.Run();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

#if PETALLAMP_HAVE_PIXMAN
// B over A through an 8-bit mask of B's weight per pixel: the same per-pixel work.
void RuleMaskedOver(benchmark::State& state) {
  RuleInputs in;
  in.Run();
  std::vector<uint8_t> mask(in.rule.size());
  std::vector<uint32_t> dst = in.a;
  for (size_t i = 0; i < mask.size(); ++i) {
    // Weight of A is 2 * (v / 65536) per byte: B's share as a byte.
    const uint32_t v = reinterpret_cast<const uint16_t*>(in.table.data())[in.rule[i]];
    mask[i] = uint8_t(255 - (v * 2 * 255 + 32768) / 65536);
  }
  pixman_image_t* m = pixman_image_create_bits(PIXMAN_a8, kW, kH, reinterpret_cast<uint32_t*>(mask.data()), kW);
  pixman_image_t* s = Wrap(in.b.data(), kW, kH, PIXMAN_x8r8g8b8);
  pixman_image_t* d = Wrap(dst.data(), kW, kH, PIXMAN_x8r8g8b8);
  pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, 0, 0, 0, 0, 0, kW, kH);
  Require(Compare(in.out.data(), dst.data(), dst.size()).maxDiff <= 3, "rule dissolve against masked OVER");
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(d);
  pixman_image_unref(s);
  pixman_image_unref(m);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

// A constant cross fade: less work per pixel (no rule lookup), for reference.
void RuleConstFade(benchmark::State& state) {
  RuleInputs in;
  std::vector<uint32_t> dst = in.a;
  const pixman_color_t weight = {0, 0, 0, uint16_t(128 * 257)};
  pixman_image_t* m = pixman_image_create_solid_fill(&weight);
  pixman_image_t* s = Wrap(in.b.data(), kW, kH, PIXMAN_x8r8g8b8);
  pixman_image_t* d = Wrap(dst.data(), kW, kH, PIXMAN_x8r8g8b8);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(d);
  pixman_image_unref(s);
  pixman_image_unref(m);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
#endif

// ---- AVX2 kernels followed by SSE2 code: "ours" runs one AVX2 kernel on a
// few pixels before an SSE2 OVER of the whole frame, "clean" the OVER alone.
// With clean upper registers the two take the same time (ratio 1).

struct Follower {
  ref_ptr<IGBg> dst = Surface(kW, kH, false, 11);
  ref_ptr<IGBg> src = Surface(kW, kH, true, 12, 1, 254);
#if PETALLAMP_HAVE_PIXMAN
  std::vector<uint32_t> pre = Premultiplied(src.Get());
  pixman_image_t* d = Wrap(dst->GetBits(), kW, kH, PIXMAN_x8r8g8b8);
  pixman_image_t* s = Wrap(pre.data(), kW, kH, PIXMAN_a8r8g8b8);
  ~Follower() {
    pixman_image_unref(s);
    pixman_image_unref(d);
  }
  void Run() { pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH); }
#else
  void Run() {
    for (int y = 0; y < kH; ++y) {
      GLibKernelTable.Mode16To31[3].C(dst->GetBits() + y * kW, src->GetBits() + y * kW, kW);
    }
  }
#endif
};

enum AvxKernel { kCrossFade, kFillOpaque, kFillBlend, kAddBlit, kAlphaBlit, kMode4, kRuleFade, kNoKernel };

void RunAvxKernel(int k, IGBg* small, IGBg* smallSrc) {
  uint32_t* p = small->GetBits();
  const uint32_t* q = smallSrc->GetBits();
  switch (k) {
    case kCrossFade:
      GLibKernelTable.CrossFadeColor(p, p, q, 16, 100);
      break;
    case kFillOpaque:
      small->FillRect(0x123456u, 255, nullptr, nullptr, 0);
      break;
    case kFillBlend:
      small->FillRect(0x123456u, 100, nullptr, nullptr, 0);
      break;
    case kAddBlit:
      small->Blt(smallSrc, 0, 0, 100, nullptr, nullptr, nullptr, GLIB_BLT_ADD);
      break;
    case kAlphaBlit:
      small->Blt(smallSrc, 0, 0, 255, nullptr, nullptr, nullptr, GLIB_BLT_ALPHA);
      break;
    case kMode4:
      GLibKernelTable.Mode4.C(p, q, 16);
      break;
    case kRuleFade: {
      static uint8_t rule[16] = {0, 30, 60, 90, 120, 150, 180, 210, 240, 255, 7, 77, 177, 200, 100, 50};
      alignas(4) static uint8_t table[1024];
      GLibKernelTable.BuildRuleTable(table, 128, 32);
      GLibKernelTable.RuleFadeColor(p, p, q, rule, table, 16);
      break;
    }
    default:
      break;
  }
}

void Transition(benchmark::State& state, int kernel) {
  GLibEnsurePixelPipeline();
  Follower f;
  ref_ptr<IGBg> small = Surface(16, 1, false, 13);
  ref_ptr<IGBg> smallSrc = Surface(16, 1, true, 14);
  for (auto _ : state) {
    RunAvxKernel(kernel, small.Get(), smallSrc.Get());
    f.Run();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

int Register() {
  benchmark::RegisterBenchmark("OverSoftAlpha/ours", OverSoftOurs);
  benchmark::RegisterBenchmark("NearestStretch/ours", NearestOurs);
  benchmark::RegisterBenchmark("RuleDissolve/ours", RuleOurs);
#if PETALLAMP_HAVE_PIXMAN
  benchmark::RegisterBenchmark("OverSoftAlpha/pixman", OverSoftPixman);
  benchmark::RegisterBenchmark("NearestStretch/pixman", NearestPixman);
  benchmark::RegisterBenchmark("RuleDissolve/pixman_masked_over", RuleMaskedOver);
  benchmark::RegisterBenchmark("RuleDissolve/pixman_const_fade", RuleConstFade);
#endif
  const char* names[] = {"cross_fade", "fill_opaque", "fill_blend", "add_blit", "alpha_blit", "mode4", "rule_dissolve"};
  for (int k = kCrossFade; k < kNoKernel; ++k) {
    const std::string group = std::string("AvxThenSse/") + names[k];
    benchmark::RegisterBenchmark((group + "/ours").c_str(), Transition, k);
    benchmark::RegisterBenchmark((group + "/clean").c_str(), Transition, int(kNoKernel));
  }
  return 0;
}
const int registered = Register();

}  // namespace

BENCHMARK_MAIN();
