// Fast conversion kernels. The fills store 64-byte aligned blocks (the
// streaming one with stores that bypass the cache); the dithers take groups of
// four pixels whose column phase runs on into the next row phase, as the
// packed-register kernels they stand for do.
#include <immintrin.h>

#include <cstring>

#include "engine/surface/kernels/convert_kernels.h"
#include "engine/surface/kernels/kernel_install.h"

namespace glib_kernels::convert {
namespace {

constexpr uint32_t kAlpha = 0xFF000000u;

inline bool Aligned64(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 63) == 0; }

// Single pixels up to a 64-byte boundary, whole blocks, then single pixels.
template <class Block>
inline void FillBlocks(uint32_t* dst, int count, uint32_t value, Block block) {
  int i = 0;
  for (; i < count && !Aligned64(dst + i); ++i) dst[i] = value;
  for (; i + 16 <= count; i += 16) block(dst + i);
  for (; i < count; ++i) dst[i] = value;
}

void FillRowMmx(uint32_t* dst, int count, uint32_t value) {
  const uint64_t v = uint64_t(value) << 32 | value;
  FillBlocks(dst, count, value, [v](uint32_t* p) {
    for (int k = 0; k < 8; ++k) std::memcpy(p + 2 * k, &v, 8);
  });
}

void FillRowSse(uint32_t* dst, int count, uint32_t value) {
  const __m128i v = _mm_set1_epi32(int32_t(value));
  FillBlocks(dst, count, value, [v](uint32_t* p) {
    auto* q = reinterpret_cast<__m128i*>(p);
    _mm_store_si128(q, v);
    _mm_store_si128(q + 1, v);
    _mm_store_si128(q + 2, v);
    _mm_store_si128(q + 3, v);
  });
}

void StreamFillRowSse(uint32_t* dst, int count, uint32_t value) {
  const __m128i v = _mm_set1_epi32(int32_t(value));
  FillBlocks(dst, count, value, [v](uint32_t* p) {
    auto* q = reinterpret_cast<__m128i*>(p);
    _mm_stream_si128(q, v);
    _mm_stream_si128(q + 1, v);
    _mm_stream_si128(q + 2, v);
    _mm_stream_si128(q + 3, v);
  });
}

void SetColorRowFast(uint32_t* p, int count, uint32_t colour) {
  const __m128i am = _mm_set1_epi32(int32_t(kAlpha)), c = _mm_set1_epi32(int32_t(colour & 0xFFFFFF));
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    auto* q = reinterpret_cast<__m128i*>(p + i);
    _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(q), am), c));
  }
  for (; i < count; ++i) p[i] = (p[i] & kAlpha) | (colour & 0xFFFFFF);
}

inline uint32_t Bgr(const uint8_t* s) { return kAlpha | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0]; }

// Eight pixels from 24 bytes per step.
void BgrToPixelsRowFast(uint32_t* dst, const uint8_t* src, int count) {
  int i = 0;
  for (; i + 8 <= count; i += 8, src += 24) {
    uint64_t w[3];
    std::memcpy(w, src, 24);
    dst[i] = kAlpha | uint32_t(w[0] & 0xFFFFFF);
    dst[i + 1] = kAlpha | uint32_t(w[0] >> 24 & 0xFFFFFF);
    dst[i + 2] = kAlpha | uint32_t((w[0] >> 48) | (w[1] & 0xFF) << 16);
    dst[i + 3] = kAlpha | uint32_t(w[1] >> 8 & 0xFFFFFF);
    dst[i + 4] = kAlpha | uint32_t(w[1] >> 32 & 0xFFFFFF);
    dst[i + 5] = kAlpha | uint32_t((w[1] >> 56) | (w[2] & 0xFFFF) << 8);
    dst[i + 6] = kAlpha | uint32_t(w[2] >> 16 & 0xFFFFFF);
    dst[i + 7] = kAlpha | uint32_t(w[2] >> 40);
  }
  for (; i < count; ++i, src += 3) dst[i] = Bgr(src);
}

__attribute__((target("ssse3"))) void BgrToPixelsRowSsse3(uint32_t* dst, const uint8_t* src, int count) {
  const __m128i shuffle = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(int32_t(kAlpha));
  int i = 0;
  // Each 16-byte load covers 4 pixels; stop while a load would pass the row's end.
  for (; i + 6 <= count; i += 4, src += 12) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(_mm_shuffle_epi8(v, shuffle), alpha));
  }
  for (; i < count; ++i, src += 3) dst[i] = Bgr(src);
}

// Groups of four while more than three pixels remain: pixel k of a group reads
// block 4r + c + k without wrapping the column phase (blocks past 15 are the
// second copy, whose rows continue the phase); the rest as the portable kernel.
template <uint16_t (*Pack)(uint32_t, const uint8_t*)>
void DitherRowFast(uint16_t* dst, const uint32_t* src, int count, int x, int y) {
  const int r = y & 3;
  int i = 0;
  for (; count - i > 3; i += 4) {
    const int c = (x + i) & 3;
    for (int k = 0; k < 4; ++k) dst[i + k] = Pack(src[i + k], DitherBlock(4 * r + c + k));
  }
  for (; i < count; ++i) dst[i] = Pack(src[i], DitherBlock(4 * r + ((x + i) & 3)));
}

void ToneCurvePremultipliedRowFast(uint32_t* p, int count, const uint8_t* table) {
  int i = 0;
  // Opaque and empty runs are the common case: they skip the reciprocal.
  for (; i < count; ++i) {
    const uint32_t v = p[i];
    p[i] = v == 0 ? 0 : ToneCurvePremultiplied(v, table);
  }
}

}  // namespace
}  // namespace glib_kernels::convert

void GLibInstallConvertKernelsSimd(GLibPixelKernels& k, uint32_t features, uint32_t ext) {
  using namespace glib_kernels::convert;
  if (features & GLIB_CPU_MMX) {
    k.GLibFillRow = FillRowMmx;
    k.GLibSetColorRow = SetColorRowFast;
    k.GLibBgrToPixelsRow = k.GLibBgrToPixelsRow2 = (ext & GLIB_CPU_EXT_SSSE3) ? BgrToPixelsRowSsse3 : BgrToPixelsRowFast;
    k.GLibDitherTo565Row = DitherRowFast<Dither565>;
    k.GLibDitherTo555Row = DitherRowFast<Dither555>;
    k.GLibToneCurvePremultipliedRow = ToneCurvePremultipliedRowFast;
  }
  if (features & GLIB_CPU_SSE) {
    k.GLibFillRow = FillRowSse;
    k.GLibStreamFillRow = StreamFillRowSse;
  }
}
