// IGBg::Blt: dispatch by destination alpha, blit type, source kind and opacity.
#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <type_traits>
#include <vector>

#include "engine/core/glib_log.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_pixel_kernels.h"
#include "engine/surface/glib_row_drivers.h"

namespace {

// "GLibBg::Blt ソース画像が指定されていません"
constexpr char kNoSource[] =
    "\x47\x4c\x69\x62\x42\x67\x3a\x3a\x42\x6c\x74\x20\x83\x5c\x81\x5b\x83\x58\x89\xe6\x91\x9c\x82\xaa\x8e\x77\x92"
    "\xe8\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1";

// Unscaled or nearest templates onto a destination with alpha.
template <class SrcPixel>
void BltToArgb(IGBg* dstBg, IGBg* srcBg, int x, int y, int o, const RECT* srcRect, const SIZE* size,
               const RECT* clip) {
  Surface<PixelARGB> dst(dstBg);
  Surface<SrcPixel> src(srcBg);
  GLibBltGeometry g{};
  if (!GLibSetupBlt(dst, g, src, x, y, srcRect, size, clip)) return;
  uint32_t* const* dl = dstBg->GetLines();
  uint32_t* const* sl = srcBg->GetLines();
  if constexpr (std::is_same_v<SrcPixel, PixelARGB>) {
    if (o == 255) {
      GLibWalkBlt(g, dl, sl, [](uint32_t& d, uint32_t s) { GLibBlendPixelOverOpaque(d, s); });
    } else {
      GLibWalkBlt(g, dl, sl, [o](uint32_t& d, uint32_t s) { GLibBlendPixelOver(d, s, o); });
    }
  } else {
    if (o == 255) {
      GLibWalkBlt(g, dl, sl, [](uint32_t& d, uint32_t s) { GLibSetPixelOpaque(d, s); });
    } else {
      GLibWalkBlt(g, dl, sl, [o](uint32_t& d, uint32_t s) { GLibBlendColorOver(d, s, o); });
    }
  }
}

// ---- Bilinear rows (type 2 onto a destination without alpha).
//
// Two pixels per step in 16-bit lanes. L(a, b, w) = a + 2 floor((b - a) w / 512)
// and the 7-bit form p + 2 floor((q - p) k / 256) keep their intermediate
// values unclamped; the result saturates to bytes when it is stored.

enum BilinearMember { kOverOwnAlpha, kOverWithOpacity, kPlain, kPlainWithOpacity };

inline __m128i Load2(uint32_t a, uint32_t b) {
  return _mm_unpacklo_epi8(_mm_set_epi32(0, 0, int(b), int(a)), _mm_setzero_si128());
}
inline __m128i Spread2(int w0, int w1) {
  return _mm_set_epi16(short(w1), short(w1), short(w1), short(w1), short(w0), short(w0), short(w0), short(w0));
}
inline __m128i AlphaLanes(__m128i p16) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(p16, 0xFF), 0xFF); }

// a + 2 floor((b - a) w / 512), exact for |b - a| * w below 2^31.
inline __m128i L16(__m128i a, __m128i b, __m128i w) {
  const __m128i d = _mm_sub_epi16(b, a);
  const __m128i hi = _mm_mulhi_epi16(d, w);
  const __m128i lo = _mm_mullo_epi16(d, w);
  const __m128i q = _mm_add_epi16(_mm_slli_epi16(hi, 7), _mm_srli_epi16(lo, 9));
  return _mm_add_epi16(a, _mm_add_epi16(q, q));
}
// p + 2 floor((q - p) k / 256) with k up to 127.
inline __m128i L7(__m128i p, __m128i q, __m128i k) {
  const __m128i d = _mm_sub_epi16(q, p);
  const __m128i t = _mm_add_epi16(_mm_slli_epi16(_mm_mulhi_epi16(d, k), 8), _mm_srli_epi16(_mm_mullo_epi16(d, k), 8));
  return _mm_add_epi16(p, _mm_add_epi16(t, t));
}
// floor(x / 255) for x up to 255 * 255.
inline __m128i Div255(__m128i x) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}

// Per pair of destination pixels: the horizontal weights spread over their
// lanes (wx for L, 255 wx / 512 for the 7-bit form), and whether both pixels
// read two neighbouring columns (c1 = c0 + 1), which lets one load fetch both.
struct BilinearPair {
  __m128i wx;
  __m128i kx;
  bool adjacent;
};

template <BilinearMember kMember>
void BilinearRow(uint32_t* out, const uint32_t* p0, const uint32_t* p1, int width, const int* c0, const int* c1,
                 const BilinearPair* pairs, int wy, int o) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i colour = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const __m128i ow = _mm_set1_epi16(short(o));
  const __m128i ky = _mm_set1_epi16(short(255 * wy / 512));
  const __m128i wyv = _mm_set1_epi16(short(wy));
  for (int i = 0; i < width; i += 2) {
    const int j = i + 1 < width ? i + 1 : i;
    const BilinearPair& pr = pairs[i / 2];
    __m128i n00, n01, n10, n11;
    if (pr.adjacent) {
      // [p00_i, p01_i, p00_j, p01_j] -> [p00_i, p00_j, p01_i, p01_j]
      const __m128i t = _mm_shuffle_epi32(
          _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0 + c0[i])),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0 + c0[j]))),
          _MM_SHUFFLE(3, 1, 2, 0));
      const __m128i b = _mm_shuffle_epi32(
          _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1 + c0[i])),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1 + c0[j]))),
          _MM_SHUFFLE(3, 1, 2, 0));
      n00 = _mm_unpacklo_epi8(t, zero);
      n01 = _mm_unpackhi_epi8(t, zero);
      n10 = _mm_unpacklo_epi8(b, zero);
      n11 = _mm_unpackhi_epi8(b, zero);
    } else {
      n00 = Load2(p0[c0[i]], p0[c0[j]]);
      n01 = Load2(p0[c1[i]], p0[c1[j]]);
      n10 = Load2(p1[c0[i]], p1[c0[j]]);
      n11 = Load2(p1[c1[i]], p1[c1[j]]);
    }
    __m128i v;
    if constexpr (kMember == kPlain || kMember == kPlainWithOpacity) {
      v = L16(L16(n00, n01, pr.wx), L16(n10, n11, pr.wx), wyv);
      if constexpr (kMember == kPlainWithOpacity) v = L16(Load2(out[i], out[j]), v, ow);
    } else {
      const __m128i d = Load2(out[i], out[j]);
      __m128i b00, b01, b10, b11;
      if constexpr (kMember == kOverOwnAlpha) {
        b00 = L16(d, n00, AlphaLanes(n00));
        b01 = L16(d, n01, AlphaLanes(n01));
        b10 = L16(d, n10, AlphaLanes(n10));
        b11 = L16(d, n11, AlphaLanes(n11));
      } else {
        // P(ea, n) + Q(ea, d) with ea = P(n.A, o); the alpha lane keeps d.
        auto over = [&](__m128i n) {
          const __m128i ea = Div255(_mm_mullo_epi16(AlphaLanes(n), ow));
          const __m128i c = _mm_add_epi16(Div255(_mm_mullo_epi16(ea, n)),
                                          Div255(_mm_mullo_epi16(_mm_sub_epi16(_mm_set1_epi16(255), ea), d)));
          return _mm_or_si128(_mm_and_si128(colour, c), _mm_andnot_si128(colour, d));
        };
        b00 = over(n00);
        b01 = over(n01);
        b10 = over(n10);
        b11 = over(n11);
      }
      v = _mm_and_si128(colour, L7(L7(b00, b01, pr.kx), L7(b10, b11, pr.kx), ky));
    }
    const __m128i packed = _mm_packus_epi16(v, v);
    if (j != i) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), packed);
    } else {
      out[i] = uint32_t(_mm_cvtsi128_si32(packed));
    }
  }
}

// Horizontal step of the plain members for one source row: L(p[c0], p[c1], wx)
// per pixel pair, kept for every destination row that samples that source row.
void HorizontalRow(__m128i* out, const uint32_t* p, int width, const int* c0, const int* c1,
                   const BilinearPair* pairs) {
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < width; i += 2) {
    const int j = i + 1 < width ? i + 1 : i;
    const BilinearPair& pr = pairs[i / 2];
    __m128i a, b;
    if (pr.adjacent) {
      const __m128i t = _mm_shuffle_epi32(
          _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + c0[i])),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + c0[j]))),
          _MM_SHUFFLE(3, 1, 2, 0));
      a = _mm_unpacklo_epi8(t, zero);
      b = _mm_unpackhi_epi8(t, zero);
    } else {
      a = Load2(p[c0[i]], p[c0[j]]);
      b = Load2(p[c1[i]], p[c1[j]]);
    }
    out[i / 2] = L16(a, b, pr.wx);
  }
}

// Vertical step of the plain members: L(top, bottom, wy), then with an
// opacity L(d, v, o); bytes saturate on the store.
void VerticalRow(uint32_t* out, const __m128i* top, const __m128i* bottom, int width, int wy, int o) {
  const __m128i wyv = _mm_set1_epi16(short(wy));
  const __m128i ow = _mm_set1_epi16(short(o));
  for (int i = 0; i < width; i += 2) {
    const int j = i + 1 < width ? i + 1 : i;
    __m128i v = L16(top[i / 2], bottom[i / 2], wyv);
    if (o != 255) v = L16(Load2(out[i], out[j]), v, ow);
    const __m128i packed = _mm_packus_epi16(v, v);
    if (j != i) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), packed);
    } else {
      out[i] = uint32_t(_mm_cvtsi128_si32(packed));
    }
  }
}

// The vertical step four pixels at a time: the same lane arithmetic as L16 on
// two pairs at once; the last pair or pixel goes through the SSE2 row.
__attribute__((target("avx2"))) inline __m256i L16x2(__m256i a, __m256i b, __m256i w) {
  const __m256i d = _mm256_sub_epi16(b, a);
  const __m256i q = _mm256_add_epi16(_mm256_slli_epi16(_mm256_mulhi_epi16(d, w), 7),
                                     _mm256_srli_epi16(_mm256_mullo_epi16(d, w), 9));
  return _mm256_add_epi16(a, _mm256_add_epi16(q, q));
}

__attribute__((target("avx2"))) void VerticalRowAvx2(uint32_t* out, const __m128i* top, const __m128i* bottom,
                                                    int width, int wy, int o) {
  const __m256i wyv = _mm256_set1_epi16(short(wy));
  const __m256i ow = _mm256_set1_epi16(short(o));
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 4 <= width; i += 4) {
    __m256i v = L16x2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + i / 2)),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + i / 2)), wyv);
    if (o != 255) {
      // The destination's four pixels in the lanes of the two pairs.
      const __m256i d = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i)));
      v = L16x2(d, v, ow);
    }
    // Pack each pair to bytes, then bring the two 8-byte results together.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, zero), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(packed));
  }
  _mm256_zeroupper();
  if (i < width) VerticalRow(out + i, top + i / 2, bottom + i / 2, width - i, wy, o);
}

// Bilinear templates onto a destination without alpha (type 2).
template <class SrcPixel>
void BltBilinear(IGBg* dstBg, IGBg* srcBg, int x, int y, int o, const RECT* srcRect, const SIZE* size,
                 const RECT* clip) {
  Surface<PixelXRGB> dst(dstBg);
  Surface<SrcPixel> src(srcBg);
  GLibBltGeometry g{};
  if (!GLibSetupStretchBlt(dst, g, src, x, y, srcRect, size, clip)) return;
  if (g.unscaled) {
    GLibAlphaBlendBlt(dst, src, x, y, o, srcRect, size, clip);
    return;
  }
  const int sw = src.Width(), sh = src.Height();
  const int width = g.dst.right - g.dst.left;
  int safe = width;
  if (g.xRemainder != 0) {
    const int64_t num = int64_t(sw - 2 - g.srcLeft) * 65536 - g.xError;
    const int64_t den = int64_t(g.xStep) * 65536 + g.xRemainder;
    safe = static_cast<int>(std::min<int64_t>(width, den != 0 ? num / den : width));
  }
  // Columns and horizontal weights are the same on every row. A column past
  // the source's last one is read as the last one.
  std::vector<int> c0(size_t(width) + 1), c1(size_t(width) + 1), wx(size_t(width) + 1);
  {
    int col = g.srcLeft;
    int64_t xe = g.xError;
    for (int i = 0; i < width; ++i) {
      xe += g.xRemainder;
      if (xe >= 0) {
        xe -= 65536;
        ++col;
      }
      wx[size_t(i)] = static_cast<int>((xe >> 8) & 255);
      c0[size_t(i)] = std::clamp(col, 0, sw - 1);
      c1[size_t(i)] = (i < safe && c0[size_t(i)] + 1 < sw) ? c0[size_t(i)] + 1 : c0[size_t(i)];
      col += g.xStep;
    }
  }
  std::vector<BilinearPair> pairs(size_t(width) / 2 + 1);
  for (int i = 0; i < width; i += 2) {
    const int j = i + 1 < width ? i + 1 : i;
    BilinearPair& pr = pairs[size_t(i) / 2];
    pr.wx = Spread2(wx[size_t(i)], wx[size_t(j)]);
    pr.kx = Spread2(255 * wx[size_t(i)] / 512, 255 * wx[size_t(j)] / 512);
    pr.adjacent = c1[size_t(i)] == c0[size_t(i)] + 1 && c1[size_t(j)] == c0[size_t(j)] + 1;
  }
  constexpr bool kAlpha = std::is_same_v<SrcPixel, PixelARGB>;
  // Plain members: two cached horizontal rows, tagged by their source row.
  const size_t npairs = size_t(width) / 2 + 1;
  struct Lanes {
    __m128i v;
  };
  std::vector<Lanes> cacheStore(kAlpha ? 0 : 2 * npairs);
  __m128i* cache = kAlpha ? nullptr : &cacheStore[0].v;
  int cachedRow[2] = {-1, -1};
  auto horizontal = [&](int r) -> const __m128i* {
    for (int k = 0; k < 2; ++k) {
      if (cachedRow[k] == r) return cache + size_t(k) * npairs;
    }
    return nullptr;
  };
  int upper = g.srcTop;
  int64_t ye = g.yError;
  for (int row = g.dst.top; row < g.dst.bottom; ++row) {
    ye += g.yRemainder;
    if (ye >= 0) {
      ye -= 65536;
      ++upper;
    }
    int r0 = upper, r1 = upper + 1;
    if (upper >= sh - 1) r0 = r1 = sh - 1;
    const int wy = static_cast<int>((ye >> 8) & 255);
    const uint32_t* p0 = src.Line(std::clamp(r0, 0, sh - 1));
    const uint32_t* p1 = src.Line(std::clamp(r1, 0, sh - 1));
    uint32_t* out = dst.Line(row) + g.dst.left;
    if (!kAlpha) {
      const int ra = std::clamp(r0, 0, sh - 1), rb = std::clamp(r1, 0, sh - 1);
      const __m128i* top = horizontal(ra);
      const __m128i* bottom = horizontal(rb);
      // Fill a slot that neither of this row's source rows occupies.
      auto fill = [&](int r, int keep) -> const __m128i* {
        const int k = cachedRow[0] == keep ? 1 : 0;
        cachedRow[k] = r;
        __m128i* slot = cache + size_t(k) * npairs;
        HorizontalRow(slot, src.Line(r), width, c0.data(), c1.data(), pairs.data());
        return slot;
      };
      if (top == nullptr) top = fill(ra, rb);
      if (bottom == nullptr) bottom = fill(rb, ra);
      if (GLibCpuExtFeatures & GLIB_CPU_EXT_AVX2) {
        VerticalRowAvx2(out, top, bottom, width, wy, o);
      } else {
        VerticalRow(out, top, bottom, width, wy, o);
      }
      upper += g.yStep;
      continue;
    }
    if (kAlpha && o == 255) {
      BilinearRow<kOverOwnAlpha>(out, p0, p1, width, c0.data(), c1.data(), pairs.data(), wy, o);
    } else if (kAlpha) {
      BilinearRow<kOverWithOpacity>(out, p0, p1, width, c0.data(), c1.data(), pairs.data(), wy, o);
    } else if (o == 255) {
      BilinearRow<kPlain>(out, p0, p1, width, c0.data(), c1.data(), pairs.data(), wy, o);
    } else {
      BilinearRow<kPlainWithOpacity>(out, p0, p1, width, c0.data(), c1.data(), pairs.data(), wy, o);
    }
    upper += g.yStep;
  }
}

}  // namespace

HRESULT GLibBg::Blt(IGBg* source, int x, int y, int opacity, const RECT* srcRect, const SIZE* size,
                    const RECT* clip, int type) {
  if (source == nullptr) GLibFatalError("%s", kNoSource);
  const int o = opacity & 0xFF;
  if (o == 0) return S_OK;
  if (m_bits == nullptr || source->GetBitsConst() == nullptr) return S_OK;

  const SIZE ss = *source->GetSizeV();
  // Rectangles outside their surfaces would be read or written out of bounds:
  // a clip is cut to this surface, and a source rectangle beyond the source
  // surface draws only its part inside (unscaled) or nothing (scaled). The
  // arithmetic is done in 64 bits: any int may arrive here.
  RECT clipCut{};
  if (clip != nullptr) {
    if (!GLibIntersectRect(&clipCut, clip, &m_rect)) return S_OK;
    clip = &clipCut;
  }
  // Types 14 and 2 (without destination alpha) take this surface's size for a null size.
  const bool ownSize = type == GLIB_BLT_OVERLAY || (type == GLIB_BLT_BILINEAR && m_alpha != 1);
  const int64_t sl = srcRect ? srcRect->left : 0, st = srcRect ? srcRect->top : 0;
  const int64_t sr = srcRect ? srcRect->right : ss.cx, sb = srcRect ? srcRect->bottom : ss.cy;
  const SIZE* eff = size != nullptr ? size : ownSize ? &m_size : nullptr;
  const bool scaled = eff != nullptr && (eff->cx != sr - sl || eff->cy != sb - st);
  if (sl >= sr || st >= sb) return S_OK;
  RECT srcCut{};
  SIZE sizeCut{};
  int64_t dx = x, dy = y;
  if (!scaled) {
    // Unscaled: cut the source rectangle to the source, then the destination
    // to the clip, moving the other side along; what remains lies inside both.
    int64_t l = sl, t = st, r = sr, b = sb;
    if (l < 0) dx -= l, l = 0;
    if (t < 0) dy -= t, t = 0;
    r = std::min<int64_t>(r, ss.cx);
    b = std::min<int64_t>(b, ss.cy);
    const RECT& c = clip != nullptr ? *clip : m_rect;
    if (dx < c.left) l += c.left - dx, dx = c.left;
    if (dy < c.top) t += c.top - dy, dy = c.top;
    r = std::min<int64_t>(r, l + (int64_t(c.right) - dx));
    b = std::min<int64_t>(b, t + (int64_t(c.bottom) - dy));
    if (l >= r || t >= b) return S_OK;
    srcCut = RECT{int32_t(l), int32_t(t), int32_t(r), int32_t(b)};
    sizeCut = SIZE{srcCut.right - srcCut.left, srcCut.bottom - srcCut.top};
    srcRect = &srcCut;
    size = &sizeCut;
    x = int32_t(dx);
    y = int32_t(dy);
  } else {
    if (sl < 0 || st < 0 || sr > ss.cx || sb > ss.cy) return S_OK;
    // A scaled destination far outside any surface is never visible; keeping
    // it within a safe range keeps the stepping arithmetic in 32 bits.
    constexpr int64_t kFar = int64_t(1) << 28;
    auto far = [](int64_t v) { return v < -kFar || v > kFar; };
    // (Negative sizes mirror; they stay allowed.)
    if (far(dx) || far(dy) || far(dx + eff->cx) || far(dy + eff->cy)) return S_OK;
  }
  if (type == GLIB_BLT_OVERLAY) {
    const GLibSurfaceDesc d = GLibDescOf(this);
    const GLibSurfaceDesc s = GLibDescOf(source);
    const RECT c = clip ? *clip : m_rect;
    const RECT sr = srcRect ? *srcRect : RECT{0, 0, ss.cx, ss.cy};
    const int w = size ? size->cx : m_size.cx, h = size ? size->cy : m_size.cy;
    GLibStretchBlendRows(d, c, RECT{x, y, x + w, y + h}, &s, sr, 21, o, m_alpha, 0);
    return S_OK;
  }
  if (m_alpha == 1) {
    if (source->HasAlpha()) {
      BltToArgb<PixelARGB>(this, source, x, y, o, srcRect, size, clip);
    } else {
      BltToArgb<PixelXRGB>(this, source, x, y, o, srcRect, size, clip);
    }
    return S_OK;
  }
  switch (type) {
    case GLIB_BLT_ALPHA: {
      Surface<PixelXRGB> dst(this);
      if (source->HasAlpha()) {
        Surface<PixelARGB> src(source);
        GLibAlphaBlendBlt(dst, src, x, y, o, srcRect, size, clip);
      } else {
        Surface<PixelXRGB> src(source);
        GLibAlphaBlendBlt(dst, src, x, y, o, srcRect, size, clip);
      }
      break;
    }
    case GLIB_BLT_ADD:
      GLibAddBlt(this, source, x, y, 0xFFFFFFu, uint32_t(o) * 0x010101u, srcRect, size, clip);
      break;
    case GLIB_BLT_BILINEAR:
      if (source->HasAlpha()) {
        BltBilinear<PixelARGB>(this, source, x, y, o, srcRect, size, clip);
      } else {
        BltBilinear<PixelXRGB>(this, source, x, y, o, srcRect, size, clip);
      }
      break;
    default:
      break;
  }
  return S_OK;
}
