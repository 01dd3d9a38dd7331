// Surface drawing paths side by side with pixman on the same 800 x 600 pictures:
// alpha blend (OVER), additive blit (ADD), bilinear stretch and quad mapping
// (transformed composites), FillRect (fill), and box blur across radii.
// pixman gets each picture in its best format for the work: premultiplied
// sources (so that it may skip transparent pixels as we do) and x8r8g8b8
// wherever the alpha byte carries nothing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/core/ref_ptr.h"
#include "engine/surface/glib_bg.h"

#if PETALLAMP_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

// Every benchmark draws over the same 800 x 600 area, so each iteration handles kW * kH = 480000
// pixels, the count passed to SetItemsProcessed at the end of each benchmark.
constexpr int kW = 800;
constexpr int kH = 600;

// Fills a w x h surface from a Mersenne Twister seeded with seed, so one seed gives the same
// pixels to our benchmark and to its pixman twin: destinations use seed 1, and each source pair
// shares its own seed. Without alpha the random top byte is left as it comes.
ref_ptr<IGBg> MakeSurface(int w, int h, bool alpha, uint32_t seed) {
  ref_ptr<IGBg> bg(new GLibBg());
  bg->Create(w, h, alpha, false);
  std::mt19937 rng(seed);
  uint32_t* p = bg->GetBits();
  for (int i = 0; i < w * h; ++i) {
    uint32_t v = uint32_t(rng());
    // A sprite-like mix: transparent, opaque and soft pixels.
    const int kind = (i / 97) % 3;
    // Pixels go in runs of 97 that cycle by kind: i = 0..96 clears the alpha byte (transparent),
    // 97..193 sets it to 0xFF (opaque), 194..290 keeps the random alpha, and then the cycle
    // repeats.
    if (alpha) v = kind == 0 ? (v & 0x00FFFFFFu) : kind == 1 ? (v | 0xFF000000u) : v;
    p[i] = v;
  }
  return bg;
}

void BM_AlphaBlendBlt(benchmark::State& state) {
  ref_ptr<IGBg> dst = MakeSurface(kW, kH, false, 1);
  ref_ptr<IGBg> src = MakeSurface(kW, kH, true, 2);
  for (auto _ : state) {
    // dst is never restored, so every iteration blends onto the result of the one before; the 255
    // here stands against 160 in the opacity variant below.
    dst->Blt(src.Get(), 0, 0, 255, nullptr, nullptr, nullptr, 0);
    // ClobberMemory stops the compiler from treating the writes to the pixel buffers as dead and
    // dropping the drawing.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_AlphaBlendBlt)->Name("Over/mixed_alpha/ours");

void BM_AlphaBlendBltOpacity(benchmark::State& state) {
  ref_ptr<IGBg> dst = MakeSurface(kW, kH, false, 1);
  ref_ptr<IGBg> src = MakeSurface(kW, kH, true, 2);
  for (auto _ : state) {
    // Opacity 160 is matched on the pixman side by a solid mask whose alpha is 160 * 257 = 0xA0A0.
    dst->Blt(src.Get(), 0, 0, 160, nullptr, nullptr, nullptr, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_AlphaBlendBltOpacity)->Name("OverOpacity/mixed_alpha/ours");

void BM_AddBlt(benchmark::State& state) {
  ref_ptr<IGBg> dst = MakeSurface(kW, kH, false, 1);
  // Both surfaces are made without alpha, because the pixman twin reads both as x8r8g8b8.
  ref_ptr<IGBg> src = MakeSurface(kW, kH, false, 3);
  for (auto _ : state) {
    dst->Blt(src.Get(), 0, 0, 255, nullptr, nullptr, nullptr, 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_AddBlt)->Name("Add/ours");

void BM_BilinearStretch(benchmark::State& state) {
  ref_ptr<IGBg> dst = MakeSurface(kW, kH, false, 1);
  ref_ptr<IGBg> src = MakeSurface(kW / 2, kH / 2, false, 4);
  // Passing 800 x 600 with a 400 x 300 source doubles each axis, the same factor pixman gets from
  // its 0.5 destination-to-source transform.
  const SIZE size{kW, kH};
  for (auto _ : state) {
    dst->Blt(src.Get(), 0, 0, 255, nullptr, &size, nullptr, 2);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_BilinearStretch)->Name("BilinearStretch/400x300_to_800x600/ours");

// A source rotated by 30 degrees about the destination's centre and enlarged
// 1.6 times, so that it covers the whole destination: both sides then
// composite all 800 x 600 pixels from inside the source.
constexpr double kRotatedScale = 1.6;
// Worked corner: hw = 400 * 1.6 = 640, hh = 300 * 1.6 = 480, cos 30° ≈ 0.866 and sin 30° = 0.5, so
// (-640, -480) lands at x = 400 - 554.3 + 240 = 85.7 and y = 300 - 320 - 415.7 = -435.7, which
// int() truncates toward zero to (85, -435). Corners come out as the source's top-left, top-right,
// bottom-left, bottom-right.
void RotatedCorners(POINT out[4]) {
  const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  const double hw = kW / 2.0 * kRotatedScale, hh = kH / 2.0 * kRotatedScale;
  const double corners[4][2] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
  for (int i = 0; i < 4; ++i) {
    out[i].x = int(kW / 2.0 + corners[i][0] * c - corners[i][1] * s);
    out[i].y = int(kH / 2.0 + corners[i][0] * s + corners[i][1] * c);
  }
}

void BM_QuadMapping(benchmark::State& state) {
  // A source with alpha, so that both sides blend (pixman reads it premultiplied).
  ref_ptr<IGBg> dst = MakeSurface(kW, kH, false, 1);
  ref_ptr<IGBg> src = MakeSurface(kW, kH, true, 5);
  POINT dp[4];
  RotatedCorners(dp);
  // Source corners in the same order as RotatedCorners, so sp[i] maps to dp[i].
  const POINT sp[4] = {{0, 0}, {kW, 0}, {0, kH}, {kW, kH}};
  {
    // Every destination pixel is drawn (an opaque source changes black).
    ref_ptr<IGBg> black = MakeSurface(kW, kH, false, 1);
    // The check surface starts cleared to 0, so any pixel the quad leaves undrawn keeps zero
    // colour.
    black->Fill(0, nullptr);
    ref_ptr<IGBg> opaque = MakeSurface(kW, kH, false, 5);
    opaque->SetAlphaChannel(true);
    // OR with 0xFF808080 makes every pixel opaque with each colour channel at least 0x80, so a
    // drawn pixel cannot have zero colour; a zero-colour pixel afterwards means the quad missed
    // it.
    for (int i = 0; i < kW * kH; ++i) opaque->GetBits()[i] |= 0xFF808080u;
    black->BltQuad(opaque.Get(), sp, dp, 255, nullptr, false, 0);
    for (int i = 0; i < kW * kH; ++i) {
      if ((black->GetBits()[i] & 0xFFFFFF) == 0) {
        // Fails before timing starts rather than timing a quad that leaves part of the destination
        // untouched, which would not match pixman's full 800 x 600 composite.
        state.SkipWithError("the quad does not cover the destination");
        return;
      }
    }
  }
  for (auto _ : state) {
    dst->BltQuad(src.Get(), sp, dp, 255, nullptr, false, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_QuadMapping)->Name("Rotated/ours");

// opacity comes from the BENCHMARK_CAPTURE lines below (255 and 128); the colour uses the same
// 0x33, 0x66, 0x99 channels that BM_PixmanFill premultiplies.
void BM_FillRect(benchmark::State& state, int opacity) {
  ref_ptr<IGBg> dst = MakeSurface(kW, kH, false, 1);
  for (auto _ : state) {
    dst->FillRect(0x00336699u, opacity, nullptr, nullptr, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK_CAPTURE(BM_FillRect, opaque, 255)->Name("Fill/opaque/ours");
BENCHMARK_CAPTURE(BM_FillRect, half, 128)->Name("Fill/half/ours");

void BM_BoxBlur(benchmark::State& state) {
  // range(1) picks the surface (0 without alpha, 1 with) and range(0) the radius, which is passed
  // for all four radius arguments.
  ref_ptr<IGBg> bg = MakeSurface(kW, kH, state.range(1) != 0, 6);
  const int r = int(state.range(0));
  for (auto _ : state) {
    // Blurs the same surface in place each iteration, so later iterations blur pixels that are
    // already blurred.
    bg->Blur(r, r, r, r, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
// ArgsProduct runs every pair: 8 radii times 2 alpha modes gives 16 benchmarks.
BENCHMARK(BM_BoxBlur)->ArgsProduct({{1, 2, 4, 7, 8, 16, 32, 64}, {0, 1}});

#if PETALLAMP_HAVE_PIXMAN

struct PixmanImage {
  // pixman_image_create_bits draws straight into the surface's own pixel memory, so the surface
  // must outlive the wrapper; each benchmark declares the wrapper after the ref_ptr that holds the
  // surface, so the wrapper is destroyed first.
  explicit PixmanImage(IGBg* bg, pixman_format_code_t format)
      : image(pixman_image_create_bits(format, bg->GetSizeV()->cx, bg->GetSizeV()->cy, bg->GetBits(),
                                       bg->GetPitch())) {}
  // Drops the image reference only; the pixel memory stays with the surface.
  ~PixmanImage() { pixman_image_unref(image); }
  pixman_image_t* image;
};

// The same pixels premultiplied, as pixman reads them (in place).
void Premultiply(IGBg* bg) {
  // Worked channel: c = 200, a = 128 gives (200 * 128 + 127) / 255 = 25727 / 255 = 100, rounded to
  // nearest. Alpha 0 zeroes every channel, alpha 255 leaves each unchanged, and the alpha byte
  // itself is kept.
  const int n = bg->GetSizeV()->cx * bg->GetSizeV()->cy;
  for (int i = 0; i < n; ++i) {
    const uint32_t p = bg->GetBits()[i], a = p >> 24;
    uint32_t v = p & 0xFF000000u;
    for (int k = 0; k < 24; k += 8) v |= ((p >> k & 0xFF) * a + 127) / 255 << k;
    bg->GetBits()[i] = v;
  }
}

void BM_PixmanOver(benchmark::State& state) {
  ref_ptr<IGBg> dst = MakeSurface(kW, kH, false, 1);
  ref_ptr<IGBg> src = MakeSurface(kW, kH, true, 2);
  // Premultiplies in place before wrapping, because pixman reads a8r8g8b8 as premultiplied; the
  // transparent runs become all-zero pixels.
  Premultiply(src.Get());
  // The destination is read as x8r8g8b8, since its random top byte carries nothing.
  PixmanImage d(dst.Get(), PIXMAN_x8r8g8b8), s(src.Get(), PIXMAN_a8r8g8b8);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s.image, nullptr, d.image, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_PixmanOver)->Name("Over/mixed_alpha/pixman");

void BM_PixmanOverOpacity(benchmark::State& state) {
  ref_ptr<IGBg> dst = MakeSurface(kW, kH, false, 1);
  ref_ptr<IGBg> src = MakeSurface(kW, kH, true, 2);
  Premultiply(src.Get());
  PixmanImage d(dst.Get(), PIXMAN_x8r8g8b8), s(src.Get(), PIXMAN_a8r8g8b8);
  const pixman_color_t c{0, 0, 0, 0xA0A0};
  pixman_image_t* mask = pixman_image_create_solid_fill(&c);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s.image, mask, d.image, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  // The mask is created here, not wrapped by PixmanImage, so this benchmark releases it itself.
  pixman_image_unref(mask);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_PixmanOverOpacity)->Name("OverOpacity/mixed_alpha/pixman");

void BM_PixmanAdd(benchmark::State& state) {
  ref_ptr<IGBg> dst = MakeSurface(kW, kH, false, 1);
  ref_ptr<IGBg> src = MakeSurface(kW, kH, false, 3);
  PixmanImage d(dst.Get(), PIXMAN_x8r8g8b8), s(src.Get(), PIXMAN_x8r8g8b8);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_ADD, s.image, nullptr, d.image, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_PixmanAdd)->Name("Add/pixman");

void BM_PixmanBilinearStretch(benchmark::State& state) {
  ref_ptr<IGBg> dst = MakeSurface(kW, kH, false, 1);
  ref_ptr<IGBg> src = MakeSurface(kW / 2, kH / 2, false, 4);
  PixmanImage d(dst.Get(), PIXMAN_x8r8g8b8), s(src.Get(), PIXMAN_x8r8g8b8);
  pixman_transform_t t;
  // pixman transforms map destination coordinates to source ones, so scaling by 0.5 reads
  // destination (800, 600) from source (400, 300), a twofold enlargement.
  pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
  pixman_image_set_transform(s.image, &t);
  pixman_image_set_filter(s.image, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  for (auto _ : state) {
    // SRC replaces destination pixels, because the source has no alpha to blend.
    pixman_image_composite32(PIXMAN_OP_SRC, s.image, nullptr, d.image, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_PixmanBilinearStretch)->Name("BilinearStretch/400x300_to_800x600/pixman");

void BM_PixmanRotated(benchmark::State& state) {
  ref_ptr<IGBg> dst = MakeSurface(kW, kH, false, 1);
  ref_ptr<IGBg> src = MakeSurface(kW, kH, true, 5);
  Premultiply(src.Get());
  PixmanImage d(dst.Get(), PIXMAN_x8r8g8b8), s(src.Get(), PIXMAN_a8r8g8b8);
  // Destination to source: scale 1/1.6 and rotate by -30 degrees about the centres.
  pixman_f_transform_t f;
  pixman_f_transform_init_identity(&f);
  // Each call composes onto the matrix built so far, so a destination point p is read from centre
  // + (1/1.6) * rotate(-30°) * (p - centre), the inverse of the corner mapping in RotatedCorners.
  pixman_f_transform_translate(&f, nullptr, -kW / 2.0, -kH / 2.0);
  pixman_f_transform_rotate(&f, nullptr, std::cos(-M_PI / 6), std::sin(-M_PI / 6));
  pixman_f_transform_scale(&f, nullptr, 1 / kRotatedScale, 1 / kRotatedScale);
  pixman_f_transform_translate(&f, nullptr, kW / 2.0, kH / 2.0);
  pixman_transform_t t;
  pixman_transform_from_pixman_f_transform(&t, &f);
  pixman_image_set_transform(s.image, &t);
  pixman_image_set_filter(s.image, PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s.image, nullptr, d.image, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_PixmanRotated)->Name("Rotated/pixman");

void BM_PixmanFill(benchmark::State& state, int opacity) {
  ref_ptr<IGBg> dst = MakeSurface(kW, kH, false, 1);
  PixmanImage d(dst.Get(), PIXMAN_x8r8g8b8);
  // opacity * 257 widens 8 bits to 16: 255 gives 65535 and 128 gives 32896.
  const uint16_t a = uint16_t(opacity * 257);
  // Channels are premultiplied by a: at 255, 0x33 * 65535 / 255 = 13107 = 0x3333; at 128, 0x33 *
  // 32896 / 255 = 6579. The largest product, 0x99 * 65535, fits easily in int.
  const pixman_color_t c{uint16_t(0x33 * a / 255), uint16_t(0x66 * a / 255), uint16_t(0x99 * a / 255), a};
  const pixman_rectangle16_t r{0, 0, kW, kH};
  // At full opacity SRC gives what OVER would with an opaque colour; half opacity needs OVER to
  // blend.
  const pixman_op_t op = opacity == 255 ? PIXMAN_OP_SRC : PIXMAN_OP_OVER;
  for (auto _ : state) {
    pixman_image_fill_rectangles(op, d.image, &c, 1, &r);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK_CAPTURE(BM_PixmanFill, opaque, 255)->Name("Fill/opaque/pixman");
BENCHMARK_CAPTURE(BM_PixmanFill, half, 128)->Name("Fill/half/pixman");

#endif

}  // namespace

BENCHMARK_MAIN();
