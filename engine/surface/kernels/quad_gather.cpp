// A quad row's source pixels: the portable form and the entry (the AVX2
// form, eight at a time with gathers, lives beside the blended rows that
// share its walk).
#include "engine/surface/glib_surface_view.h"
#include "engine/surface/kernels/quad_gather_kernels.h"

namespace {

constexpr int kFrac = 19;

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

void GLibGatherQuadRow(uint32_t* out, const uint32_t* base, int pitch, int64_t u, int64_t v, int64_t du, int64_t dv,
                       int n) {
  if ((GLibCpuFeatures & GLIB_CPU_SSE2) != 0 && (GLibCpuExtFeatures & GLIB_CPU_EXT_AVX2) != 0) {
    GLibGatherQuadRowAvx2(out, base, pitch, u, v, du, dv, n);
  } else {
    GLibGatherQuadRowScalar(out, base, pitch, u, v, du, dv, n);
  }
}
