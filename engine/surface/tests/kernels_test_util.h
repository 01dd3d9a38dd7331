// Helpers of the row-kernel tests: pixel construction, channel access, random
// rows and the two feature settings every kernel is checked in.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "engine/surface/glib_pixel_kernels.h"

namespace kernels_test {

constexpr uint32_t kPortable = 0;
constexpr uint32_t kFast = GLIB_CPU_FPU | GLIB_CPU_MMX | GLIB_CPU_SSE | GLIB_CPU_CMOV | GLIB_CPU_ISSE |
                           GLIB_CPU_SSE2 | GLIB_CPU_TSC | 6;

inline uint32_t Px(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }
inline int Ch(uint32_t p, int k) { return int(p >> (8 * k) & 0xFF); }
inline uint32_t FromCh(const int c[4]) {
  return uint32_t(c[0] & 0xFF) | uint32_t(c[1] & 0xFF) << 8 | uint32_t(c[2] & 0xFF) << 16 | uint32_t(c[3] & 0xFF) << 24;
}
inline int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Random pixels whose alpha is often 0 or 255, the values the kernels shortcut.
inline std::vector<uint32_t> RandomRow(std::mt19937& rng, int n) {
  std::vector<uint32_t> v(size_t(n > 0 ? n : 0));
  for (auto& p : v) {
    p = uint32_t(rng());
    switch (rng() % 4) {
      case 0: p &= 0x00FFFFFF; break;
      case 1: p |= 0xFF000000u; break;
      default: break;
    }
  }
  return v;
}

inline std::vector<uint8_t> RandomBytes(std::mt19937& rng, int n, int limit = 256) {
  std::vector<uint8_t> v(size_t(n > 0 ? n : 0));
  for (auto& b : v) b = uint8_t(rng() % unsigned(limit));
  return v;
}

// Pipeline started, and the table installed for one feature word for the scope;
// the fast setting also takes the wider instruction sets this machine has.
class Features {
 public:
  explicit Features(uint32_t word)
      : scoped_((GLibEnsurePixelPipeline(), word), word == kPortable ? 0 : GLibCpuExtFeatures) {}

 private:
  GLibScopedCpuFeatures scoped_;
};

inline const char* SettingName(uint32_t word) { return word == kPortable ? "portable" : "fast"; }

}  // namespace kernels_test
