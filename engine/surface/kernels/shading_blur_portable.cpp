// The shading-off box blur without vector registers: running column sums
// and a running row sum, four channels in the 16-bit lanes of one word.
#include <cstddef>
#include <vector>

#include "engine/surface/kernels/shading_blur_kernels.h"

namespace {

constexpr int kWindow = 11;
constexpr int kMargin = 5;

// The four bytes of a pixel as four 16-bit lanes (B lowest).
inline uint64_t Spread(uint32_t p) {
  uint64_t v = p;
  v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
  v = (v | (v << 8)) & 0x00FF00FF00FF00FFull;
  return v;
}

// 541 * s >> 16 in every lane, packed back into a pixel. Lanes 0 and 2, then
// 1 and 3, are multiplied two at a time, 32 bits apart so the products (below
// 2^25) never meet. A sum of 121 bytes gives at most 254: nothing saturates.
inline uint32_t Scale(uint64_t sums) {
  constexpr uint64_t kLanes = 0x0000FFFF0000FFFFull, kBytes = 0x000000FF000000FFull;
  const uint64_t even = ((sums & kLanes) * 541 >> 16) & kBytes;
  const uint64_t odd = (((sums >> 16) & kLanes) * 541 >> 16) & kBytes;
  const uint64_t v = even | (odd << 8);  // B, G in the low word; R, A in the high one
  return uint32_t(v) | uint32_t(v >> 16);
}

}  // namespace

void GLibShadingBlurPortable(const uint32_t* const* in, uint32_t* const* out, int w, int h) {
  if (w <= 0 || h <= 0) return;
  const int width = w + kWindow;
  // Column sums over rows y .. y + 10 (a sum of 121 bytes stays below 2^16,
  // so lanes never carry into each other).
  std::vector<uint64_t> cols(size_t(width), 0);
  for (int y = 0; y < kWindow; ++y) {
    for (int x = 0; x < width; ++x) cols[size_t(x)] += Spread(in[y][x]);
  }
  for (int y = 0; y < h; ++y) {
    if (y > 0) {
      const uint32_t* enter = in[y + kWindow - 1];
      const uint32_t* leave = in[y - 1];
      for (int x = 0; x < width; ++x) cols[size_t(x)] = cols[size_t(x)] + Spread(enter[x]) - Spread(leave[x]);
    }
    uint64_t sum = 0;
    for (int x = 0; x < kWindow; ++x) sum += cols[size_t(x)];
    uint32_t* row = out[y + kMargin] + kMargin;
    for (int x = 0; x < w; ++x) {
      if (x > 0) sum = sum + cols[size_t(x + kWindow - 1)] - cols[size_t(x - 1)];
      row[x] = Scale(sum);
    }
  }
}
