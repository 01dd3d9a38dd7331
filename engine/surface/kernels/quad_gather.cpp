// A quad row's source pixels, eight at a time with AVX2's gathers. Every
// position of a trimmed row lies inside the source, whose coordinates are
// within +-4096 pixels: u + du * i and v + dv * i fit in 32 bits there, so
// lanes stepped in wrapping 32-bit arithmetic hold the exact values.
#include <immintrin.h>

#include "engine/surface/glib_surface_view.h"
#include "engine/surface/kernels/quad_gather_kernels.h"

namespace {

constexpr int kFrac = 19;

// Each lane's pixel: (sv >> 19) * pitch + (su >> 19).
__attribute__((target("avx2"))) inline __m256i Index(__m256i su, __m256i sv, __m256i pitch) {
  return _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(sv, kFrac), pitch), _mm256_srai_epi32(su, kFrac));
}

}  // namespace

void GLibGatherQuadRowScalar(uint32_t* out, const uint32_t* base, int pitch, int64_t u, int64_t v, int64_t du,
                             int64_t dv, int n) {
  if (dv == 0) {
    // Along one source row (no turn).
    const uint32_t* line = base + ptrdiff_t(v >> kFrac) * pitch;
    for (int i = 0; i < n; ++i, u += du) out[i] = line[u >> kFrac];
    return;
  }
  for (int i = 0; i < n; ++i, u += du, v += dv) out[i] = base[ptrdiff_t(v >> kFrac) * pitch + (u >> kFrac)];
}

__attribute__((target("avx2"))) void GLibGatherQuadRowAvx2(uint32_t* out, const uint32_t* base, int pitch, int64_t u,
                                                           int64_t v, int64_t du, int64_t dv, int n) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i su = _mm256_add_epi32(_mm256_set1_epi32(int32_t(uint32_t(u))),
                                _mm256_mullo_epi32(_mm256_set1_epi32(int32_t(uint32_t(du))), lane));
  __m256i sv = _mm256_add_epi32(_mm256_set1_epi32(int32_t(uint32_t(v))),
                                _mm256_mullo_epi32(_mm256_set1_epi32(int32_t(uint32_t(dv))), lane));
  const __m256i su8 = _mm256_set1_epi32(int32_t(uint32_t(du) * 8u));
  const __m256i sv8 = _mm256_set1_epi32(int32_t(uint32_t(dv) * 8u));
  const __m256i p = _mm256_set1_epi32(pitch);
  const int* b = reinterpret_cast<const int*>(base);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_i32gather_epi32(b, Index(su, sv, p), 4));
    su = _mm256_add_epi32(su, su8);
    sv = _mm256_add_epi32(sv, sv8);
  }
  if (i < n) {
    // The lanes past the row neither load nor store.
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), lane);
    const __m256i px = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), b, Index(su, sv, p), mask, 4);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(out + i), mask, px);
  }
}

void GLibGatherQuadRow(uint32_t* out, const uint32_t* base, int pitch, int64_t u, int64_t v, int64_t du, int64_t dv,
                       int n) {
  if ((GLibCpuFeatures & GLIB_CPU_SSE2) != 0 && (GLibCpuExtFeatures & GLIB_CPU_EXT_AVX2) != 0) {
    GLibGatherQuadRowAvx2(out, base, pitch, u, v, du, dv, n);
  } else {
    GLibGatherQuadRowScalar(out, base, pitch, u, v, du, dv, n);
  }
}
