#include "engine/sprite/glib_glyph_decoration.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/ref_ptr.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_bg_helpers.h"
#include "engine/surface/glib_glyph_gradient.h"

namespace {

using Bytes8 = uint8_t __attribute__((vector_size(8)));
using Lanes8 = uint16_t __attribute__((vector_size(16)));

// No decorated glyph is wider or taller than this; larger offsets in a
// style are refused rather than allocated.
constexpr int64_t kMaxSide = 16384;

struct Margins {
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  int64_t edge = 0;
};

Margins MarginsOf(const GLibFontStyle& s) {
  Margins m;
  m.edge = (s.flags & GLIB_FONTSTYLE_EDGE) ? std::max<int64_t>(0, s.edgeSize) : 0;
  const int64_t a = m.edge;
  if (s.flags & GLIB_FONTSTYLE_SHADOW) {
    m.left = std::max<int64_t>(0, a - s.shadowDx);
    m.top = std::max<int64_t>(0, a - s.shadowDy);
    m.right = std::max<int64_t>(0, a + s.shadowDx);
    m.bottom = std::max<int64_t>(0, a + s.shadowDy);
  }
  if (s.flags & GLIB_FONTSTYLE_SHADOW2) {
    m.left = std::max<int64_t>(m.left, -int64_t(s.shadow2Dx));
    m.top = std::max<int64_t>(m.top, -int64_t(s.shadow2Dy));
    m.right = std::max<int64_t>(m.right, s.shadow2Dx);
    m.bottom = std::max<int64_t>(m.bottom, s.shadow2Dy);
  }
  return m;
}

uint32_t Top(const GLibFontColor& c1) { return GLibFontColorToArgb(c1); }
uint32_t Bottom(const GLibFontStyle& s, uint32_t gradientFlag, const GLibFontColor& c1, const GLibFontColor& c2) {
  return GLibFontColorToArgb((s.flags & gradientFlag) ? c2 : c1);
}

// Start of the pixel (x, y) of a surface.
uint32_t* At(IGBg* bg, int64_t x, int64_t y) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(bg->GetBits()) + y * bg->GetPitch()) + x;
}

// Whether a block lies wholly inside the surface (the margins guarantee it;
// this keeps a bad record from writing outside).
bool Inside(IGBg* bg, int64_t x, int64_t y, int64_t w, int64_t h) {
  const SIZE* s = bg->GetSizeV();
  return x >= 0 && y >= 0 && x + w <= s->cx && y + h <= s->cy;
}

}  // namespace

void GLibCalcDecoratedBox(const SIZE* glyphSize, const GLibFontStyle* style, RECT* box) {
  if (box == nullptr || glyphSize == nullptr || style == nullptr) return;
  const Margins m = MarginsOf(*style);
  const auto clip = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  *box = RECT{clip(std::max(m.left, m.edge)), clip(std::max(m.top, m.edge)),
              clip(std::max(m.right, m.edge) + glyphSize->cx), clip(std::max(m.bottom, m.edge) + glyphSize->cy)};
}

HRESULT GLibDecorateGlyph(IGBg* glyph, const GLibFontStyle* style, IGBg** out, RECT* box) {
  if (glyph == nullptr || style == nullptr || out == nullptr) return E_FAIL;
  const GLibFontStyle& s = *style;
  int gw = 0, gh = 0;
  glyph->GetSize(&gw, &gh);
  if (gw < 1 || gh < 1 || glyph->GetBitsConst() == nullptr) return E_FAIL;
  const int64_t w = gw, h = gh;
  const Margins m = MarginsOf(s);
  const int64_t a = m.edge;
  const bool blur = (s.flags & GLIB_FONTSTYLE_BLUR) != 0;
  const int64_t bx = blur ? std::max<int64_t>(0, s.blurX) : 0;
  const int64_t by = blur ? std::max<int64_t>(0, s.blurY) : 0;
  const int64_t L = std::max(m.left, a) + bx, T = std::max(m.top, a) + by;
  const int64_t R = std::max(m.right, a) + bx, B = std::max(m.bottom, a) + by;
  const int64_t dw = L + R + w, dh = T + B + h;
  if (dw > kMaxSide || dh > kMaxSide || w + 2 * a > kMaxSide || h + 2 * a > kMaxSide) return E_FAIL;

  ref_ptr<IGBg> d = GLibCreateBg(int(dw), int(dh), true, false);
  if (!d || d->GetBits() == nullptr) return E_FAIL;
  const int pitch = d->GetPitch();
  const uint32_t* gbits = glyph->GetBitsConst();
  const int64_t gstride = glyph->GetPitch() / 4;
  const bool glyphAlpha = glyph->HasAlpha();

  // Outline coverage: the glyph spread by a pixels in every direction.
  const bool wantE = (s.flags & (GLIB_FONTSTYLE_SHADOW | GLIB_FONTSTYLE_EDGE)) != 0;
  const int64_t ew = w + 2 * a, eh = h + 2 * a;
  std::vector<uint8_t> e;
  if (wantE) {
    e.assign(size_t(ew * eh), 0);
    if (a > 0) {
      // Each outline pixel runs through its window in one order: rows of the
      // glyph top down, each left to right, skipping columns off the glyph:
      // v = alpha + (255 - alpha) * v / 256. Pixels go 32 at a time, in four
      // groups of eight lanes whose values stay in registers (below 256, so
      // products fit 16 bits). A column off the glyph is alpha 0 with a
      // factor of 256, which leaves the value as it is.
      constexpr int64_t kLanes = 8, kTile = 4;
      const int64_t span = 2 * a + 1;
      // 2a columns before the glyph, and room after it for the last groups.
      const int64_t aw = ew + 2 * a + kTile * kLanes;
      std::vector<uint16_t> alpha(size_t(aw * h), 0);
      std::vector<uint16_t> factor(size_t(aw * h), 256);
      for (int64_t y = 0; y < h; ++y) {
        uint16_t* al = alpha.data() + y * aw + 2 * a;
        uint16_t* f = factor.data() + y * aw + 2 * a;
        for (int64_t x = 0; x < w; ++x) {
          al[x] = static_cast<uint16_t>(gbits[y * gstride + x] >> 24);
          f[x] = static_cast<uint16_t>(255 - al[x]);
        }
      }
      for (int64_t y = 0; y < eh; ++y) {
        const int64_t syFirst = std::max<int64_t>(0, y - 2 * a), syLast = std::min(y, h - 1);
        uint8_t* line = e.data() + y * ew;
        // Pixel x meets glyph columns x - 2a ... x, at x ... x + 2a here.
        for (int64_t x0 = 0; x0 < ew; x0 += kTile * kLanes) {
          Lanes8 run[kTile] = {};
          for (int64_t sy = syFirst; sy <= syLast; ++sy) {
            const uint16_t* al = alpha.data() + sy * aw + x0;
            const uint16_t* f = factor.data() + sy * aw + x0;
            for (int64_t k = 0; k < span; ++k) {
              for (int64_t g = 0; g < kTile; ++g) {
                Lanes8 add, mul;
                std::memcpy(&add, al + k + g * kLanes, sizeof(add));
                std::memcpy(&mul, f + k + g * kLanes, sizeof(mul));
                run[g] = add + ((mul * run[g]) >> 8);
              }
            }
          }
          for (int64_t g = 0; g < kTile && x0 + g * kLanes < ew; ++g) {
            const Bytes8 out = __builtin_convertvector(run[g], Bytes8);
            std::memcpy(line + x0 + g * kLanes, &out, size_t(std::min(kLanes, ew - x0 - g * kLanes)));
          }
        }
      }
    } else {
      for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) e[size_t(y * w + x)] = static_cast<uint8_t>(gbits[y * gstride + x] >> 24);
      }
    }
  }

  // The 32-bit filler reads the glyph's rows one after the other.
  std::vector<uint32_t> packed;
  const uint32_t* source = gbits;
  if (gstride != w) {
    packed.resize(size_t(w * h));
    for (int64_t y = 0; y < h; ++y) std::copy_n(gbits + y * gstride, w, packed.begin() + y * w);
    source = packed.data();
  }

  if (s.flags & GLIB_FONTSTYLE_SHADOW) {
    const int64_t x = L + s.shadowDx - a, y = T + s.shadowDy - a;
    if (Inside(d.Get(), x, y, ew, eh)) {
      GLibFillGlyphGradient8(At(d.Get(), x, y), pitch, e.data(), int(ew), int(eh), Top(s.shadowColor1),
                             Bottom(s, GLIB_FONTSTYLE_SHADOW_GRADIENT, s.shadowColor1, s.shadowColor2));
    }
  }
  if (s.flags & GLIB_FONTSTYLE_SHADOW2) {
    const int64_t x = L + s.shadow2Dx, y = T + s.shadow2Dy;
    const uint32_t top = Top(s.shadow2Color1);
    const uint32_t bottom = Bottom(s, GLIB_FONTSTYLE_SHADOW2_GRADIENT, s.shadow2Color1, s.shadow2Color2);
    if (Inside(d.Get(), x, y, w, h)) {
      if (glyphAlpha) {
        GLibFillGlyphGradient32(At(d.Get(), x, y), pitch, source, int(w), int(h), top, bottom);
      } else {
        GLibFillGlyphGradientSolid(At(d.Get(), x, y), pitch, int(w), int(h), top, bottom);
      }
    }
  }
  if (s.flags & GLIB_FONTSTYLE_EDGE) {
    const int64_t x = L - a, y = T - a;
    if (Inside(d.Get(), x, y, ew, eh)) {
      GLibFillGlyphGradient8(At(d.Get(), x, y), pitch, e.data(), int(ew), int(eh), Top(s.edgeColor1),
                             Bottom(s, GLIB_FONTSTYLE_EDGE_GRADIENT, s.edgeColor1, s.edgeColor2));
    }
  }
  if (s.flags & GLIB_FONTSTYLE_GLYPH) d->Blt(glyph, int(L), int(T), 255, nullptr, nullptr, nullptr, 0);
  if (s.flags & GLIB_FONTSTYLE_TEXT) {
    const uint32_t top = Top(s.textColor1);
    const uint32_t bottom = Bottom(s, GLIB_FONTSTYLE_TEXT_GRADIENT, s.textColor1, s.textColor2);
    if (glyphAlpha) {
      GLibFillGlyphGradient32(At(d.Get(), L, T), pitch, source, int(w), int(h), top, bottom);
    } else {
      GLibFillGlyphGradientSolid(At(d.Get(), L, T), pitch, int(w), int(h), top, bottom);
    }
  }
  if (blur) {
    const int ix = int(bx), iy = int(by);
    if (bx > 1 || by > 1) {
      d->Blur(ix / 2, iy / 2, ix / 2, iy / 2, nullptr);
      d->Blur(ix - ix / 2, iy - iy / 2, ix - ix / 2, iy - iy / 2, nullptr);
    } else {
      d->Blur(ix, iy, ix, iy, nullptr);
    }
  }
  if (box != nullptr) *box = RECT{int32_t(L), int32_t(T), int32_t(dw - R), int32_t(dh - B)};
  return d.CopyTo(out);
}
