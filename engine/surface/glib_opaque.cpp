/*
 * Finds where a picture is fully opaque: the largest rectangle of whole 8 x 8 opaque blocks in a
 * region, or a yes or no for a whole rectangle. Both test pixels by ANDing them, since the AND's
 * alpha byte is 255 only when every pixel's is, and both use AVX2 when the CPU feature flags
 * report it. GLibOpaqueCore marks each block row's opaque blocks, keeps for each column the height
 * of the run of opaque blocks ending there, and finds the widest rectangle under those heights
 * with a stack.
 */
#include "engine/surface/glib_opaque.h"

#include <immintrin.h>

#include <algorithm>
#include <vector>

#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_pixel_kernels.h"

namespace {

constexpr int kBlock = 8;

inline bool HaveAvx2() { return (GLibCpuExtFeatures & GLIB_CPU_EXT_AVX2) != 0; }

// The AND of n pixels; all of them are opaque when its alpha byte is 255.
uint32_t AndRowScalar(const uint32_t* p, int n) {
  // All ones, so a run of no pixels (n of 0 or less) counts as opaque.
  uint32_t acc = 0xFFFFFFFFu;
  for (int i = 0; i < n; ++i) acc &= p[i];
  return acc;
}

__attribute__((target("avx2"))) uint32_t AndRowAvx2(const uint32_t* p, int n) {
  __m256i acc = _mm256_set1_epi32(-1);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    acc = _mm256_and_si256(acc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
    acc = _mm256_and_si256(acc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 8)));
  }
  for (; i + 8 <= n; i += 8) acc = _mm256_and_si256(acc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
  alignas(32) uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
  // The last pixels that do not fill 8 lanes are ANDed one at a time, then merged with the eight
  // lanes.
  uint32_t out = AndRowScalar(p + i, n - i);
  for (uint32_t v : lanes) out &= v;
  return out;
}

inline bool RowOpaque(const uint32_t* p, int n, bool avx2) {
  return ((avx2 ? AndRowAvx2(p, n) : AndRowScalar(p, n)) >> 24) == 0xFFu;
}

// Each 8-pixel group of a row that is all opaque, as 0/1.
__attribute__((target("avx2"))) void OpaqueGroupsAvx2(const uint32_t* p, int groups, uint8_t* out) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  for (int g = 0; g < groups; ++g) {
    const __m256i v = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + g * kBlock)), alpha);
    // The byte mask has all 32 bits set, -1 as an int, only when all 8 alphas match; the AND keeps
    // a group at 1 only while every row of the block so far was opaque.
    out[g] &= uint8_t(_mm256_movemask_epi8(_mm256_cmpeq_epi32(v, alpha)) == -1);
  }
}

void OpaqueGroupsScalar(const uint32_t* p, int groups, uint8_t* out) {
  for (int g = 0; g < groups; ++g) out[g] &= uint8_t((AndRowScalar(p + g * kBlock, kBlock) >> 24) == 0xFFu);
}

}  // namespace

RECT GLibOpaqueCore(IGBg* picture, const RECT& src, int64_t minPixels) {
  const RECT none{0, 0, 0, 0};
  const uint32_t* const* lines = picture->GetLinesConst();
  // Partial blocks at the right and bottom of src are left out: a src 20 pixels wide gives 2
  // columns covering 16 pixels.
  const int cols = (src.right - src.left) / kBlock, rows = (src.bottom - src.top) / kBlock;
  if (lines == nullptr || cols <= 0 || rows <= 0 || int64_t(cols) * rows * kBlock * kBlock < minPixels) return none;
  // Without alpha every pixel counts as opaque, so the whole block-aligned area is the core.
  if (!picture->HasAlpha()) return RECT{src.left, src.top, src.left + cols * kBlock, src.top + rows * kBlock};
  const bool avx2 = HaveAvx2();
  // Largest rectangle of opaque blocks: per block row, each column's run of
  // opaque blocks ending there, and the widest rectangle over those heights.
  std::vector<uint8_t> opaque(static_cast<size_t>(cols));
  std::vector<int32_t> height(size_t(cols) + 1, 0);
  std::vector<int32_t> stack;
  stack.reserve(size_t(cols) + 1);
  int64_t best = 0;
  RECT core = none;
  for (int by = 0; by < rows; ++by) {
    std::fill(opaque.begin(), opaque.end(), uint8_t(1));
    for (int y = 0; y < kBlock; ++y) {
      const uint32_t* p = lines[src.top + by * kBlock + y] + src.left;
      if (avx2) {
        OpaqueGroupsAvx2(p, cols, opaque.data());
      } else {
        OpaqueGroupsScalar(p, cols, opaque.data());
      }
    }
    for (int bx = 0; bx < cols; ++bx) height[size_t(bx)] = opaque[size_t(bx)] ? height[size_t(bx)] + 1 : 0;
    stack.clear();
    for (int bx = 0; bx <= cols; ++bx) {
      const int32_t h = height[size_t(bx)];  // height[cols] stays 0 and empties the stack
      // Each bar popped is bounded by the new stack top on the left and by bx on the right;
      // heights 2, 3, 1 pop at bx 2 first the 3 (area 3), then the 2 (area 4, the best).
      while (!stack.empty() && height[size_t(stack.back())] >= h) {
        const int32_t top = height[size_t(stack.back())];
        stack.pop_back();
        const int32_t left = stack.empty() ? 0 : stack.back() + 1;
        const int64_t area = int64_t(top) * (bx - left);
        // Strict > keeps the first rectangle found among those of the largest area.
        if (area > best) {
          best = area;
          core = RECT{src.left + left * kBlock, src.top + (by + 1 - top) * kBlock, src.left + bx * kBlock,
                      src.top + (by + 1) * kBlock};
        }
      }
      stack.push_back(bx);
    }
  }
  // best counts blocks of 64 pixels each.
  if (best * kBlock * kBlock < minPixels) return none;
  return core;
}

bool GLibAllOpaque(IGBg* picture, const RECT& r) {
  if (!picture->HasAlpha()) return true;
  const uint32_t* const* lines = picture->GetLinesConst();
  if (lines == nullptr) return false;
  const bool avx2 = HaveAvx2();
  for (int y = r.top; y < r.bottom; ++y) {
    if (!RowOpaque(lines[y] + r.left, r.right - r.left, avx2)) return false;
  }
  return true;
}
