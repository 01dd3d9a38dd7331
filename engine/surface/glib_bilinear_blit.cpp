// The bilinear blit onto a surface without alpha: a row's columns and
// horizontal weights are set once, each source row's horizontal step is kept
// for the destination rows that sample it, and the vertical step blends.
#include "engine/surface/glib_bilinear_blit.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "engine/surface/glib_pixel_kernels.h"
#include "engine/surface/glib_row_drivers.h"

namespace {

// Two pixels per step in 16-bit lanes. L(a, b, w) = a + 2 floor((b - a) w / 512)
// and the 7-bit form p + 2 floor((q - p) k / 256) keep their intermediate
// values unclamped; the result saturates to bytes when it is stored.

enum BilinearMember { kOverOwnAlpha, kOverWithOpacity, kPlain, kPlainWithOpacity };

inline __m128i Load2(uint32_t a, uint32_t b) {
  return _mm_unpacklo_epi8(_mm_set_epi32(0, 0, int(b), int(a)), _mm_setzero_si128());
}
// Pixels a, a+1, b, b+1 of a row, reordered [a, b, a+1, b+1].
inline __m128i LoadAdjacent2(const uint32_t* p, int a, int b) {
  return _mm_shuffle_epi32(
      _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + a)),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + b))),
      _MM_SHUFFLE(3, 1, 2, 0));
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
      const __m128i t = LoadAdjacent2(p0, c0[i], c0[j]);
      const __m128i b = LoadAdjacent2(p1, c0[i], c0[j]);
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
      const __m128i t = LoadAdjacent2(p, c0[i], c0[j]);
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

// The horizontal step four pixels at a time: two pairs whose pixels each read
// two neighbouring columns, loaded eight bytes a pixel; other pairs and the
// last pair or pixel go through the SSE2 row.
__attribute__((target("avx2"))) void HorizontalRowAvx2(__m128i* out, const uint32_t* p, int width, const int* c0,
                                                      const int* c1, const BilinearPair* pairs) {
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 4 <= width; i += 4) {
    const BilinearPair& pa = pairs[i / 2];
    const BilinearPair& pb = pairs[i / 2 + 1];
    if (!pa.adjacent || !pb.adjacent) {
      HorizontalRow(out + i / 2, p, 4, c0 + i, c1 + i, pairs + i / 2);
      continue;
    }
    auto two = [p](int a, int b) {
      return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + a)),
                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + b)));
    };
    // Per half: [p00_i, p01_i, p00_j, p01_j] -> [p00_i, p00_j, p01_i, p01_j]
    const __m256i t = _mm256_shuffle_epi32(_mm256_set_m128i(two(c0[i + 2], c0[i + 3]), two(c0[i], c0[i + 1])),
                                           _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i w = _mm256_set_m128i(pb.wx, pa.wx);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i / 2),
                        L16x2(_mm256_unpacklo_epi8(t, zero), _mm256_unpackhi_epi8(t, zero), w));
  }
  _mm256_zeroupper();
  if (i < width) HorizontalRow(out + i / 2, p, width - i, c0 + i, c1 + i, pairs + i / 2);
}

// The zoom fade's vertical step over two pictures' horizontal rows: the
// under picture's L(top, bottom, wy) as its bytes would be stored (zero
// without one), then the over picture's on it at opacity o (none when o is 0).
struct PairRows {
  const __m128i* top;
  const __m128i* bottom;
  int wy;
};

void VerticalPairRow(uint32_t* out, const PairRows* under, const PairRows* over, int width, int o) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i most = _mm_set1_epi16(255);
  const __m128i wu = _mm_set1_epi16(short(under != nullptr ? under->wy : 0));
  const __m128i wo = _mm_set1_epi16(short(over != nullptr ? over->wy : 0));
  const __m128i ow = _mm_set1_epi16(short(o));
  for (int i = 0; i < width; i += 2) {
    __m128i v = zero;
    if (under != nullptr) v = _mm_min_epi16(_mm_max_epi16(L16(under->top[i / 2], under->bottom[i / 2], wu), zero), most);
    if (over != nullptr) {
      const __m128i n = L16(over->top[i / 2], over->bottom[i / 2], wo);
      v = o == 255 ? n : L16(v, n, ow);
    }
    const __m128i packed = _mm_packus_epi16(v, v);
    if (i + 1 < width) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), packed);
    } else {
      out[i] = uint32_t(_mm_cvtsi128_si32(packed));
    }
  }
}

__attribute__((target("avx2"))) void VerticalPairRowAvx2(uint32_t* out, const PairRows* under, const PairRows* over,
                                                        int width, int o) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i most = _mm256_set1_epi16(255);
  const __m256i wu = _mm256_set1_epi16(short(under != nullptr ? under->wy : 0));
  const __m256i wo = _mm256_set1_epi16(short(over != nullptr ? over->wy : 0));
  const __m256i ow = _mm256_set1_epi16(short(o));
  int i = 0;
  for (; i + 4 <= width; i += 4) {
    __m256i v = zero;
    if (under != nullptr) {
      const __m256i n = L16x2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(under->top + i / 2)),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under->bottom + i / 2)), wu);
      v = _mm256_min_epi16(_mm256_max_epi16(n, zero), most);
    }
    if (over != nullptr) {
      const __m256i n = L16x2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(over->top + i / 2)),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(over->bottom + i / 2)), wo);
      v = o == 255 ? n : L16x2(v, n, ow);
    }
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, zero), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(packed));
  }
  _mm256_zeroupper();
  if (i < width) {
    const PairRows* parts[2] = {under, over};
    PairRows rest[2];
    for (int k = 0; k < 2; ++k) {
      if (parts[k] == nullptr) continue;
      rest[k] = PairRows{parts[k]->top + i / 2, parts[k]->bottom + i / 2, parts[k]->wy};
      parts[k] = &rest[k];
    }
    VerticalPairRow(out + i, parts[0], parts[1], width - i, o);
  }
}

bool HasAvx2() { return (GLibCpuExtFeatures & GLIB_CPU_EXT_AVX2) != 0; }

// One source of a scaled bilinear blit: its geometry, the columns and
// horizontal weights of a row, and the walk down its rows.
template <class SrcPixel>
class BilinearSource {
 public:
  BilinearSource(IGBg* srcBg) : src(srcBg) {}

  // False when nothing is drawn; unscaled() tells the unscaled case apart.
  bool Setup(const SurfaceBase& dst, int x, int y, const RECT* srcRect, const SIZE* size, const RECT* clip) {
    if (!GLibSetupStretchBlt(dst, g, src, x, y, srcRect, size, clip)) return false;
    if (g.unscaled) return true;
    sw = src.Width();
    sh = src.Height();
    width = g.dst.right - g.dst.left;
    int safe = width;
    if (g.xRemainder != 0) {
      const int64_t num = int64_t(sw - 2 - g.srcLeft) * 65536 - g.xError;
      const int64_t den = int64_t(g.xStep) * 65536 + g.xRemainder;
      safe = static_cast<int>(std::min<int64_t>(width, den != 0 ? num / den : width));
    }
    // Columns and horizontal weights are the same on every row. A column past
    // the source's last one is read as the last one.
    c0.assign(size_t(width) + 1, 0);
    c1.assign(size_t(width) + 1, 0);
    std::vector<int> wx(size_t(width) + 1);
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
    pairs.assign(size_t(width) / 2 + 1, BilinearPair{});
    for (int i = 0; i < width; i += 2) {
      const int j = i + 1 < width ? i + 1 : i;
      BilinearPair& pr = pairs[size_t(i) / 2];
      pr.wx = Spread2(wx[size_t(i)], wx[size_t(j)]);
      pr.kx = Spread2(255 * wx[size_t(i)] / 512, 255 * wx[size_t(j)] / 512);
      pr.adjacent = c1[size_t(i)] == c0[size_t(i)] + 1 && c1[size_t(j)] == c0[size_t(j)] + 1;
    }
    upper = g.srcTop;
    ye = g.yError;
    return true;
  }
  bool Unscaled() const { return g.unscaled != 0; }
  const RECT& Dst() const { return g.dst; }

  // The next destination row's two source rows (clamped) and vertical weight.
  void NextRow(int* r0, int* r1, int* wy) {
    ye += g.yRemainder;
    if (ye >= 0) {
      ye -= 65536;
      ++upper;
    }
    int a = upper, b = upper + 1;
    if (upper >= sh - 1) a = b = sh - 1;
    *wy = static_cast<int>((ye >> 8) & 255);
    *r0 = std::clamp(a, 0, sh - 1);
    *r1 = std::clamp(b, 0, sh - 1);
    upper += g.yStep;
  }

  // The next destination row's horizontal steps of its two source rows, from
  // the two kept rows or made into the slot the other row does not hold.
  PairRows NextHorizontal() {
    int ra, rb, wy;
    NextRow(&ra, &rb, &wy);
    if (cache.empty()) cache.assign(2 * Pairs(), Lanes{});
    const __m128i* top = Kept(ra);
    const __m128i* bottom = Kept(rb);
    if (top == nullptr) top = Fill(ra, rb);
    if (bottom == nullptr) bottom = Fill(rb, ra);
    return PairRows{top, bottom, wy};
  }

  Surface<SrcPixel> src;
  GLibBltGeometry g{};
  int sw = 0, sh = 0, width = 0;
  std::vector<int> c0, c1;
  std::vector<BilinearPair> pairs;

 private:
  struct Lanes {
    __m128i v;
  };
  size_t Pairs() const { return size_t(width) / 2 + 1; }
  const __m128i* Kept(int r) const {
    for (int k = 0; k < 2; ++k) {
      if (cachedRow[k] == r) return &cache[size_t(k) * Pairs()].v;
    }
    return nullptr;
  }
  const __m128i* Fill(int r, int keep) {
    const int k = cachedRow[0] == keep ? 1 : 0;
    cachedRow[k] = r;
    __m128i* slot = &cache[size_t(k) * Pairs()].v;
    if (HasAvx2()) {
      HorizontalRowAvx2(slot, src.Line(r), width, c0.data(), c1.data(), pairs.data());
    } else {
      HorizontalRow(slot, src.Line(r), width, c0.data(), c1.data(), pairs.data());
    }
    return slot;
  }

  int upper = 0;
  int64_t ye = 0;
  std::vector<Lanes> cache;
  int cachedRow[2] = {-1, -1};
};

}  // namespace

template <class SrcPixel>
void GLibBltBilinear(IGBg* dstBg, IGBg* srcBg, int x, int y, int o, const RECT* srcRect, const SIZE* size,
                     const RECT* clip) {
  Surface<PixelXRGB> dst(dstBg);
  BilinearSource<SrcPixel> s(srcBg);
  if (!s.Setup(dst, x, y, srcRect, size, clip)) return;
  if (s.Unscaled()) {
    GLibAlphaBlendBlt(dst, s.src, x, y, o, srcRect, size, clip);
    return;
  }
  const int width = s.width;
  const RECT& d = s.Dst();
  for (int row = d.top; row < d.bottom; ++row) {
    uint32_t* out = dst.Line(row) + d.left;
    if constexpr (!std::is_same_v<SrcPixel, PixelARGB>) {
      // Plain: the horizontal steps kept per source row.
      const PairRows h = s.NextHorizontal();
      if (HasAvx2()) {
        VerticalRowAvx2(out, h.top, h.bottom, width, h.wy, o);
      } else {
        VerticalRow(out, h.top, h.bottom, width, h.wy, o);
      }
    } else {
      int r0, r1, wy;
      s.NextRow(&r0, &r1, &wy);
      const uint32_t* p0 = s.src.Line(r0);
      const uint32_t* p1 = s.src.Line(r1);
      if (o == 255) {
        BilinearRow<kOverOwnAlpha>(out, p0, p1, width, s.c0.data(), s.c1.data(), s.pairs.data(), wy, o);
      } else {
        BilinearRow<kOverWithOpacity>(out, p0, p1, width, s.c0.data(), s.c1.data(), s.pairs.data(), wy, o);
      }
    }
  }
}

template void GLibBltBilinear<PixelARGB>(IGBg*, IGBg*, int, int, int, const RECT*, const SIZE*, const RECT*);
template void GLibBltBilinear<PixelXRGB>(IGBg*, IGBg*, int, int, int, const RECT*, const SIZE*, const RECT*);

bool GLibBltBilinearPair(IGBg* dstBg, const RECT& clip, IGBg* under, IGBg* over, int x, int y, const SIZE& size,
                         int o) {
  o &= 0xFF;
  if (o == 0) over = nullptr;
  if (dstBg == nullptr || dstBg->HasAlpha() || dstBg->GetBits() == nullptr) return false;
  const SIZE ds = *dstBg->GetSizeV();
  if (clip.left < 0 || clip.top < 0 || clip.right > ds.cx || clip.bottom > ds.cy) return false;
  if (clip.left >= clip.right || clip.top >= clip.bottom) return true;
  IGBg* const pictures[2] = {under, over};
  for (IGBg* p : pictures) {
    if (p == nullptr) continue;
    if (p == dstBg || p->HasAlpha() || p->GetBitsConst() == nullptr) return false;
    const SIZE ps = *p->GetSizeV();
    // At its own size the blit takes another way; far off it draws nothing.
    if (ps.cx <= 0 || ps.cy <= 0 || (ps.cx == size.cx && ps.cy == size.cy)) return false;
    constexpr int64_t kFar = int64_t(1) << 28;
    auto far = [](int64_t v) { return v < -kFar || v > kFar; };
    if (far(x) || far(y) || far(int64_t(x) + size.cx) || far(int64_t(y) + size.cy)) return false;
  }
  Surface<PixelXRGB> dst(dstBg);
  BilinearSource<PixelXRGB> u(under != nullptr ? under : dstBg);
  BilinearSource<PixelXRGB> v(over != nullptr ? over : dstBg);
  const bool hasUnder = under != nullptr && u.Setup(dst, x, y, nullptr, &size, &clip);
  const bool hasOver = over != nullptr && v.Setup(dst, x, y, nullptr, &size, &clip);
  // Both pictures cover the same pixels, or each goes its own way.
  if (hasUnder && hasOver && std::memcmp(&u.Dst(), &v.Dst(), sizeof(RECT)) != 0) return false;
  const RECT inner = hasUnder ? u.Dst() : hasOver ? v.Dst() : RECT{clip.left, clip.top, clip.left, clip.top};
  const bool avx2 = HasAvx2();
  for (int row = clip.top; row < clip.bottom; ++row) {
    uint32_t* line = dst.Line(row);
    if (row < inner.top || row >= inner.bottom) {
      std::fill(line + clip.left, line + clip.right, 0u);
      continue;
    }
    std::fill(line + clip.left, line + inner.left, 0u);
    std::fill(line + inner.right, line + clip.right, 0u);
    PairRows a{}, b{};
    if (hasUnder) a = u.NextHorizontal();
    if (hasOver) b = v.NextHorizontal();
    const int width = inner.right - inner.left;
    if (avx2) {
      VerticalPairRowAvx2(line + inner.left, hasUnder ? &a : nullptr, hasOver ? &b : nullptr, width, o);
    } else {
      VerticalPairRow(line + inner.left, hasUnder ? &a : nullptr, hasOver ? &b : nullptr, width, o);
    }
  }
  return true;
}
