// IGBg::FillRect, IGBg::FillAlpha (GLibMaskFill) and IGBg::Blur.
#include <immintrin.h>

#include <algorithm>
#include <climits>

#include "engine/core/glib_log.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_blur.h"
#include "engine/surface/glib_row_drivers.h"

namespace {

// Applies op to each pixel of r, row by row; neither lines[y] nor row[x] is checked, so r must
// already lie inside the surface, and an empty r touches nothing.
template <class Op>
void ForRegion(uint32_t* const* lines, const RECT& r, Op op) {
  for (int y = r.top; y < r.bottom; ++y) {
    uint32_t* row = lines[y];
    for (int x = r.left; x < r.right; ++x) op(row[x]);
  }
}

// Two unaligned 32-byte stores write 16 pixels per pass, so the row needs no alignment; the scalar
// loop writes the 0 to 15 left over, e.g. n = 37 takes two passes and a 5-pixel tail.
__attribute__((target("avx2"))) void FillRowAvx2(uint32_t* row, int n, uint32_t v) {
  const __m256i x = _mm256_set1_epi32(int(v));
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), x);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i + 8), x);
  }
  // Clears the upper YMM halves before the scalar tail and the return to code that may use SSE.
  _mm256_zeroupper();
  for (; i < n; ++i) row[i] = v;
}

// Both branches write the same value to all n pixels; AVX2 is used only when GLibCpuExtFeatures
// reports it.
void FillRow(uint32_t* row, int n, uint32_t v) {
  if (GLibCpuExtFeatures & GLIB_CPU_EXT_AVX2) {
    FillRowAvx2(row, n, v);
  } else {
    std::fill(row, row + n, v);
  }
}

// Colour bytes P[o][c] + floor(d * k / 255) with k = 255 - o, 1 to 254 (the
// two never carry past 255); alpha bytes kept. For such k,
// floor(d * k / 255) = (d * ceil(k * 65536 / 255)) >> 16 for every byte d.
inline uint16_t FillMultiplier(int k) { return uint16_t((k * 65536 + 254) / 255); }

// Widens each byte to 16 bits and keeps the high half of d * FillMultiplier(k), then adds the
// colour bytes of add with a wrapping byte add, which the carry rule keeps exact; alpha bytes come
// back from d. Example k = 128: multiplier 32897, d = 200 gives 6579400 >> 16 = 100 = floor(200 *
// 128 / 255).
void BlendFillRowSse2(uint32_t* row, int n, uint32_t add, int k) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i m = _mm_set1_epi16(short(FillMultiplier(k)));
  const __m128i addv = _mm_set1_epi32(int(add));
  const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i lo = _mm_mulhi_epu16(_mm_unpacklo_epi8(d, zero), m);
    const __m128i hi = _mm_mulhi_epu16(_mm_unpackhi_epi8(d, zero), m);
    const __m128i v = _mm_add_epi8(_mm_packus_epi16(lo, hi), addv);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_or_si128(_mm_andnot_si128(alpha, v), _mm_and_si128(alpha, d)));
  }
  // The scalar tail looks each colour byte up in row 255 - k of GLibComplementProductTable instead
  // of multiplying.
  const uint8_t* cp = GLibComplementProductTable[255 - k];
  for (; i < n; ++i) {
    const uint32_t d = row[i];
    row[i] = (d & 0xFF000000u) +
             (add + (uint32_t(cp[d & 0xFF]) | uint32_t(cp[(d >> 8) & 0xFF]) << 8 | uint32_t(cp[(d >> 16) & 0xFF]) << 16));
  }
}

// Unpack and pack both work within each 128-bit lane, so the pixel order comes back unchanged;
// blendv takes d's byte wherever the mask's top bit is set, which is the alpha byte of every
// pixel.
__attribute__((target("avx2"))) void BlendFillRowAvx2(uint32_t* row, int n, uint32_t add, int k) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i m = _mm256_set1_epi16(short(FillMultiplier(k)));
  const __m256i addv = _mm256_set1_epi32(int(add));
  const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
    const __m256i lo = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(d, zero), m);
    const __m256i hi = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(d, zero), m);
    const __m256i v = _mm256_add_epi8(_mm256_packus_epi16(lo, hi), addv);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), _mm256_blendv_epi8(v, d, alpha));
  }
  // Clean upper halves before the SSE2 tail (see CrossFadeAvx2).
  _mm256_zeroupper();
  // The SSE2 routine handles the fewer than 8 pixels left, with its own 4-pixel loop and scalar
  // tail.
  BlendFillRowSse2(row + i, n - i, add, k);
}

void BlendFillRow(uint32_t* row, int n, uint32_t add, int k) {
  if (GLibCpuExtFeatures & GLIB_CPU_EXT_AVX2) {
    BlendFillRowAvx2(row, n, add, k);
  } else {
    BlendFillRowSse2(row, n, add, k);
  }
}

// Colour bytes d + add saturating at 255, alpha bytes kept (add's alpha byte is 0).
void AddFillRowSse2(uint32_t* row, int n, uint32_t add) {
  // Saturating byte adds stop each colour byte at 255; add's alpha byte is 0, so the alpha bytes
  // pass through unchanged.
  const __m128i addv = _mm_set1_epi32(int(add));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(row + i);
    _mm_storeu_si128(p, _mm_adds_epu8(_mm_loadu_si128(p), addv));
  }
  // The scalar tail masks the alpha byte off before GLibSaturatingAdd and puts the original alpha
  // byte back afterwards.
  for (; i < n; ++i) row[i] = (GLibSaturatingAdd(row[i] & 0x00FFFFFFu, add) & 0x00FFFFFFu) | (row[i] & 0xFF000000u);
}

__attribute__((target("avx2"))) void AddFillRowAvx2(uint32_t* row, int n, uint32_t add) {
  const __m256i addv = _mm256_set1_epi32(int(add));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i* p = reinterpret_cast<__m256i*>(row + i);
    _mm256_storeu_si256(p, _mm256_adds_epu8(_mm256_loadu_si256(p), addv));
  }
  _mm256_zeroupper();
  AddFillRowSse2(row + i, n - i, add);
}

void AddFillRow(uint32_t* row, int n, uint32_t add) {
  if (GLibCpuExtFeatures & GLIB_CPU_EXT_AVX2) {
    AddFillRowAvx2(row, n, add);
  } else {
    AddFillRowSse2(row, n, add);
  }
}

// -INT_MIN overflows, so INT_MIN maps to INT_MAX.
int Negate(int v) { return v == INT_MIN ? INT_MAX : -v; }

}  // namespace

HRESULT GLibBg::FillRect(uint32_t color, int opacity, const RECT* rect, const RECT* clip, int type) {
  const int o = opacity & 0xFF;
  if (o == 0) return S_OK;
  // With destination alpha the type is never looked at; without it, only types 0, 1 and 2 are
  // accepted.
  if (m_alpha != 1 && type != 0 && type != 1 && type != 2) return E_FAIL;
  RECT region = m_rect;
  if (clip != nullptr && !GLibIntersectRect(&region, &region, clip)) return S_OK;
  if (rect != nullptr && !GLibIntersectRect(&region, &region, rect)) return S_OK;
  // Also catches an empty surface when both rect and clip are null.
  if (region.left >= region.right || region.top >= region.bottom) return S_OK;
  const uint32_t c = color & 0x00FFFFFFu;
  uint32_t* const* lines = m_lines.data();
  const int w = region.right - region.left;
  if (m_alpha == 1) {
    if (o == 255) {
      // Onto a surface with alpha, an opaque fill sets each alpha byte to 255.
      for (int y = region.top; y < region.bottom; ++y) FillRow(lines[y] + region.left, w, c | 0xFF000000u);
    } else {
      ForRegion(lines, region, [c, o](uint32_t& d) { GLibBlendColorOver(d, c, o); });
    }
  } else if (type == 1) {
    // Each colour byte adds P[o][c] (c itself at 255), the same for every pixel.
    const uint8_t* pc = GLibProductTable[o];
    const uint32_t add = uint32_t(pc[c & 0xFF]) | uint32_t(pc[(c >> 8) & 0xFF]) << 8 | uint32_t(pc[c >> 16]) << 16;
    for (int y = region.top; y < region.bottom; ++y) AddFillRow(lines[y] + region.left, w, add);
  } else if (o == 255) {
    // The colour's alpha byte was masked off, so without destination alpha the written alpha bytes
    // are 0.
    for (int y = region.top; y < region.bottom; ++y) FillRow(lines[y] + region.left, w, c);
  } else {
    const uint8_t* pc = GLibProductTable[o];
    const uint32_t add = uint32_t(pc[c & 0xFF]) | uint32_t(pc[(c >> 8) & 0xFF]) << 8 | uint32_t(pc[c >> 16]) << 16;
    // o here lies in 1 to 254, so k = 255 - o stays in the 1 to 254 range that FillMultiplier
    // needs.
    for (int y = region.top; y < region.bottom; ++y) BlendFillRow(lines[y] + region.left, w, add, 255 - o);
  }
  return S_OK;
}

// Paints the colour through the mask's alpha; alpha bytes become 0.
HRESULT GLibMaskFill(GLibBg* dst, IGBg* mask, int x, int y, uint32_t color, int opacity, const RECT* maskRect,
                     const SIZE* size, const RECT* clip) {
  const int o = opacity & 0xFF;
  if (o == 0) return S_OK;
  if (dst->GetBitsConst() == nullptr || mask->GetBitsConst() == nullptr) return S_OK;
  // Keep every read and write inside the two surfaces.
  RECT clipCut{};
  if (clip != nullptr) {
    if (!GLibIntersectRect(&clipCut, clip, dst->GetRect())) return S_OK;
    clip = &clipCut;
  }
  if (maskRect != nullptr) {
    const SIZE* ms = mask->GetSizeV();
    // A mask rectangle that reaches outside the mask draws nothing at all, not a clipped part.
    if (maskRect->left < 0 || maskRect->top < 0 || maskRect->right > ms->cx || maskRect->bottom > ms->cy) {
      return S_OK;
    }
  }
  // The stepping record is the surface's own m_geometry, which every call overwrites.
  GLibBltGeometry& g = dst->Geometry();
  if (FAILED(GLibSetupBlt(dst, g, mask, x, y, maskRect, size, clip))) return S_OK;
  const uint32_t c = color & 0x00FFFFFFu;
  GLibWalkBlt(g, dst->GetLines(), mask->GetLines(), [c, o](uint32_t& d, uint32_t m) {
    // The weight w runs from 0 to 254 (255 * 255 >> 8). With w = 128, c = 200 and d = 100 a byte
    // becomes 100 + 50 = 150.
    const uint32_t w = ((m >> 24) * uint32_t(o)) >> 8;
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
      const uint32_t v = ((((c >> (8 * i)) & 0xFF) * w) >> 8) + ((((d >> (8 * i)) & 0xFF) * (256 - w)) >> 8);
      out |= v << (8 * i);
    }
    d = out;
  });
  return S_OK;
}

HRESULT GLibBg::FillAlpha(IGBg* mask, int x, int y, uint32_t color, int opacity, const RECT* maskRect,
                          const SIZE* size, const RECT* clip) {
  // An alpha mask paints through its alpha, and a colour-keyed mask is refused; any other mask
  // counts as fully covering, so a plain type-0 fill of its rectangle results. With a 20x8 mask at
  // (10, 5) that rectangle is (10, 5, 30, 13).
  if (mask == nullptr) return E_FAIL;
  if (mask->HasAlpha()) return GLibMaskFill(this, mask, x, y, color, opacity, maskRect, size, clip);
  if (mask->GetColorKey() != -1) {
    GLibDefaultErrorBox.Printf("FillAlpha:Can't use  this method");
    return E_FAIL;
  }
  int w = 0, h = 0;
  if (size != nullptr) {
    w = size->cx;
    h = size->cy;
  } else {
    mask->GetSize(&w, &h);
  }
  const RECT r{x, y, x + w, y + h};
  return FillRect(color, opacity, &r, clip, 0);
}

HRESULT GLibBg::Blur(int left, int top, int right, int bottom, const RECT* area) {
  if (m_bits == nullptr) return S_OK;
  const RECT a = area != nullptr ? *area : m_rect;
  // Left and top are negated into signed offsets, e.g. Blur(2, 1, 2, 1) passes RECT{-2, -1, 2, 1}.
  // The last argument tells whether the surface has alpha.
  GLibBoxBlur(GLibDescOf(this), a, RECT{Negate(left), Negate(top), right, bottom}, m_alpha == 1);
  return S_OK;
}
