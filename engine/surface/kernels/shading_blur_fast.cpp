// The shading-off box blur in vector registers. Column sums over the 11 rows
// are kept in 16-bit lanes and slid down a row as each is first read; each
// row of sums is then added 11 wide as 2-wide, 4-wide and final sums of
// neighbouring registers, so every column sum is loaded once per row.
#include <immintrin.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "engine/surface/glib_pixel_kernels.h"
#include "engine/surface/kernels/shading_blur_kernels.h"

namespace {

constexpr int kWindow = 11;
constexpr int kMargin = 5;
constexpr short kScale = 541;

// Sums (four lanes a pixel) of the first 11 rows, or slid down one row.
template <bool kSlide>
void ColumnsScalar(uint16_t* cols, const uint32_t* enter, const uint32_t* leave, int from, int to) {
  for (int x = from; x < to; ++x) {
    for (int c = 0; c < 4; ++c) {
      const int add = int(enter[x] >> (8 * c) & 0xFF), sub = kSlide ? int(leave[x] >> (8 * c) & 0xFF) : 0;
      cols[4 * x + c] = uint16_t(cols[4 * x + c] + add - sub);
    }
  }
}

// ----- SSE2: two pixels a register.

// Adds a row to the column sums (the first 11 rows).
void AddRowSse2(uint16_t* cols, const uint32_t* row, int width) {
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(cols + 4 * x);
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    _mm_storeu_si128(p, _mm_add_epi16(_mm_loadu_si128(p), _mm_unpacklo_epi8(e, zero)));
    _mm_storeu_si128(p + 1, _mm_add_epi16(_mm_loadu_si128(p + 1), _mm_unpackhi_epi8(e, zero)));
  }
  ColumnsScalar<false>(cols, row, nullptr, x, width);
}

// The two pixels after the first of a.
inline __m128i Next1(__m128i a, __m128i b) {
  return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a), _mm_castsi128_pd(b), 1));
}

// Column-sum block k (pixels 2k, 2k + 1), first slid down a row when kSlide;
// pixels from width on are never slid (they stay zero).
template <bool kSlide>
inline __m128i Cols2(uint16_t* cols, const uint32_t* enter, const uint32_t* leave, int k, int width) {
  __m128i* p = reinterpret_cast<__m128i*>(cols + 8 * k);
  if (!kSlide) return _mm_loadu_si128(p);
  const int x = 2 * k;
  if (x + 2 <= width) {
    const __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_loadu_si128(p);
    v = _mm_add_epi16(v, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(enter + x)), zero));
    v = _mm_sub_epi16(v, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(leave + x)), zero));
    _mm_storeu_si128(p, v);
    return v;
  }
  if (x < width) ColumnsScalar<true>(cols, enter, leave, x, width);
  return _mm_loadu_si128(p);
}

// Row of w outputs from the column sums, each column block slid as it is
// first read; blocks of two pixels, where Q(k) are the 2-wide sums at block
// k, R(k) the 4-wide ones: S(k) = R(k) + R(k + 2) + Q(k + 4) + C(k + 5).
template <bool kSlide>
void RowSse2(uint32_t* row, uint16_t* cols, const uint32_t* enter, const uint32_t* leave, int w) {
  const int width = w + kWindow;
  const __m128i scale = _mm_set1_epi16(kScale);
  const int blocks = (w + 1) / 2;
  __m128i c[5];
  for (int k = 0; k < 5; ++k) c[k] = Cols2<kSlide>(cols, enter, leave, k, width);
  __m128i q[4];
  for (int k = 0; k < 4; ++k) q[k] = _mm_add_epi16(c[k], Next1(c[k], c[k + 1]));
  __m128i c4 = c[4];
  __m128i r0 = _mm_add_epi16(q[0], q[1]), r1 = _mm_add_epi16(q[1], q[2]);
  __m128i q2 = q[2], q3 = q[3];
  for (int k = 0; k < blocks; ++k) {
    const __m128i c5 = Cols2<kSlide>(cols, enter, leave, k + 5, width);
    const __m128i q4 = _mm_add_epi16(c4, Next1(c4, c5));
    const __m128i r2 = _mm_add_epi16(q2, q3);
    const __m128i s = _mm_add_epi16(_mm_add_epi16(r0, r2), _mm_add_epi16(q4, c5));
    const __m128i m = _mm_mulhi_epu16(s, scale);
    const __m128i px = _mm_packus_epi16(m, m);
    if (2 * k + 2 <= w) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 2 * k), px);
    } else {
      row[2 * k] = uint32_t(_mm_cvtsi128_si32(px));
    }
    r0 = r1;
    r1 = r2;
    q2 = q3;
    q3 = q4;
    c4 = c5;
  }
}

// ----- AVX2: four pixels a register.

__attribute__((target("avx2"))) void AddRowAvx2(uint16_t* cols, const uint32_t* row, int width) {
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    __m256i* p = reinterpret_cast<__m256i*>(cols + 4 * x);
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    _mm256_storeu_si256(p, _mm256_add_epi16(_mm256_loadu_si256(p), _mm256_cvtepu8_epi16(e)));
  }
  ColumnsScalar<false>(cols, row, nullptr, x, width);
}

// Pixels 1 to 4 and 2 to 5 of the eight in a, b.
__attribute__((target("avx2"))) inline __m256i Next2Avx2(__m256i a, __m256i b) {
  return _mm256_permute2x128_si256(a, b, 0x21);
}
__attribute__((target("avx2"))) inline __m256i Next1Avx2(__m256i a, __m256i b) {
  return _mm256_alignr_epi8(Next2Avx2(a, b), a, 8);
}

// Column-sum block k (pixels 4k .. 4k + 3), first slid down a row when
// kSlide; pixels from width on are never slid (they stay zero).
template <bool kSlide>
__attribute__((target("avx2"))) inline __m256i Cols4(uint16_t* cols, const uint32_t* enter, const uint32_t* leave,
                                                     int k, int width) {
  __m256i* p = reinterpret_cast<__m256i*>(cols + 16 * k);
  if (!kSlide) return _mm256_loadu_si256(p);
  const int x = 4 * k;
  if (x + 4 <= width) {
    __m256i v = _mm256_loadu_si256(p);
    v = _mm256_add_epi16(v, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(enter + x))));
    v = _mm256_sub_epi16(v, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(leave + x))));
    _mm256_storeu_si256(p, v);
    return v;
  }
  if (x < width) ColumnsScalar<true>(cols, enter, leave, x, width);
  return _mm256_loadu_si256(p);
}

// As RowSse2 on blocks of four pixels: S(k) = R(k) + R(k + 1) + Q(k + 2) +
// the sums at pixels 10 to 13 of the block. Each column block is slid as it
// is first read.
template <bool kSlide>
__attribute__((target("avx2"))) void RowAvx2(uint32_t* row, uint16_t* cols, const uint32_t* enter,
                                             const uint32_t* leave, int w) {
  const int width = w + kWindow;
  const __m256i scale = _mm256_set1_epi16(kScale);
  const int blocks = (w + 3) / 4;
  const __m256i c0 = Cols4<kSlide>(cols, enter, leave, 0, width);
  const __m256i c1 = Cols4<kSlide>(cols, enter, leave, 1, width);
  __m256i c2 = Cols4<kSlide>(cols, enter, leave, 2, width);
  const __m256i q0 = _mm256_add_epi16(c0, Next1Avx2(c0, c1));
  __m256i q1 = _mm256_add_epi16(c1, Next1Avx2(c1, c2));
  __m256i r0 = _mm256_add_epi16(q0, Next2Avx2(q0, q1));
  for (int k = 0; k < blocks; ++k) {
    const __m256i c3 = Cols4<kSlide>(cols, enter, leave, k + 3, width);
    const __m256i q2 = _mm256_add_epi16(c2, Next1Avx2(c2, c3));
    const __m256i r1 = _mm256_add_epi16(q1, Next2Avx2(q1, q2));
    const __m256i s = _mm256_add_epi16(_mm256_add_epi16(r0, r1), _mm256_add_epi16(q2, Next2Avx2(c2, c3)));
    const __m256i m = _mm256_mulhi_epu16(s, scale);
    const __m128i px = _mm_packus_epi16(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
    if (4 * k + 4 <= w) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * k), px);
    } else {
      uint32_t last[4];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(last), px);
      std::memcpy(row + 4 * k, last, size_t(w - 4 * k) * 4);
    }
    r0 = r1;
    q1 = q2;
    c2 = c3;
  }
}

// Column sums for w outputs: the picture's own columns, then zeros for the
// registers read past them (they only reach outputs that are not stored).
std::vector<uint16_t> ColumnBuffer(int w, int pixelsRead) {
  const int width = w + kWindow;
  return std::vector<uint16_t>(size_t(4 * (pixelsRead > width ? pixelsRead : width)), 0);
}

}  // namespace

void GLibShadingBlurSse2(const uint32_t* const* in, uint32_t* const* out, int w, int h) {
  if (w <= 0 || h <= 0) return;
  const int width = w + kWindow;
  std::vector<uint16_t> cols = ColumnBuffer(w, 2 * ((w + 1) / 2 + 5));
  for (int y = 0; y < kWindow; ++y) AddRowSse2(cols.data(), in[y], width);
  RowSse2<false>(out[kMargin] + kMargin, cols.data(), nullptr, nullptr, w);
  for (int y = 1; y < h; ++y) RowSse2<true>(out[y + kMargin] + kMargin, cols.data(), in[y + kWindow - 1], in[y - 1], w);
}

__attribute__((target("avx2"))) void GLibShadingBlurAvx2(const uint32_t* const* in, uint32_t* const* out, int w,
                                                         int h) {
  if (w <= 0 || h <= 0) return;
  const int width = w + kWindow;
  std::vector<uint16_t> cols = ColumnBuffer(w, 4 * ((w + 3) / 4 + 3));
  for (int y = 0; y < kWindow; ++y) AddRowAvx2(cols.data(), in[y], width);
  RowAvx2<false>(out[kMargin] + kMargin, cols.data(), nullptr, nullptr, w);
  for (int y = 1; y < h; ++y) RowAvx2<true>(out[y + kMargin] + kMargin, cols.data(), in[y + kWindow - 1], in[y - 1], w);
  _mm256_zeroupper();
}

GLibShadingBlurKernel GLibShadingBlurFor(uint32_t features, uint32_t ext) {
  if (ext & GLIB_CPU_EXT_AVX2) return GLibShadingBlurAvx2;
  if (features & GLIB_CPU_SSE2) return GLibShadingBlurSse2;
  return GLibShadingBlurPortable;
}

void GLibShadingBlur(const uint32_t* const* in, uint32_t* const* out, int w, int h) {
  GLibShadingBlurFor(GLibCpuFeatures, GLibCpuExtFeatures)(in, out, w, h);
}
