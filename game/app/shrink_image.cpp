/*
 * Shrinks a 32-bit picture by area averaging. MakeSpan gives, for one destination row or column,
 * the source indices it covers and their fractional weights. ShrinkImage works out the column
 * spans once and each row's span as it goes, sums weighted red, green and blue over the covered
 * block, and divides by the block's weight. The width ratio sets the scale in both directions.
 */
#include "game/app/shrink_image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/surface/glib_bg.h"

namespace {

// The source rows (or columns) one destination index covers and their
// weights; parts beyond the source are left out, with their weight.
struct Span {
  int32_t first = 0;
  std::vector<double> weights;
  double total = 0.0;
};

// Example: s = 2.5 and i = 1 cover 2.5 to 5.0, giving indices 2, 3 and 4 with weights 0.5, 1 and
// 1, for a total of 2.5.
Span MakeSpan(double s, int32_t i, int32_t size) {
  Span sp;
  const double start = s * i;
  const double end = start + s;
  const int32_t a0 = static_cast<int32_t>(std::floor(start));
  const int32_t a1 = static_cast<int32_t>(std::ceil(end));
  sp.first = a0;
  // With s > 1 an area always touches at least two source indices.
  for (int32_t k = a0; k < std::min(a1, size); ++k) {
    double w = 1.0;
    if (k == a0) w = 1.0 - (start - a0);
    else if (k == a1 - 1) w = end - a1 + 1.0;
    sp.weights.push_back(w);
    sp.total += w;
  }
  return sp;
}

}  // namespace

void ShrinkImage(IGBg* source, IGBg* destination) {
  if (source == nullptr || destination == nullptr) return;
  int32_t sw = 0, sh = 0, dw = 0, dh = 0;
  source->GetSize(&sw, &sh);
  destination->GetSize(&dw, &dh);
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const double s = static_cast<double>(sw) / dw;
  // Only a true reduction goes on; an equal or larger destination is left as it was.
  if (s <= 1.0) return;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(source->GetBitsConst());
  uint8_t* dst = reinterpret_cast<uint8_t*>(destination->GetBits());
  if (src == nullptr || dst == nullptr) return;
  const ptrdiff_t sp = source->GetPitch(), dp = destination->GetPitch();

  std::vector<Span> columns(static_cast<size_t>(dw));
  for (int32_t x = 0; x < dw; ++x) columns[static_cast<size_t>(x)] = MakeSpan(s, x, sw);

  for (int32_t y = 0; y < dh; ++y) {
    const Span rows = MakeSpan(s, y, sh);
    uint32_t* out = reinterpret_cast<uint32_t*>(dst + y * dp);
    for (int32_t x = 0; x < dw; ++x) {
      const Span& cols = columns[static_cast<size_t>(x)];
      const double* wx = cols.weights.data();
      const int32_t n = static_cast<int32_t>(cols.weights.size());
      double r = 0, g = 0, b = 0;
      for (size_t j = 0; j < rows.weights.size(); ++j) {
        const uint32_t* row =
            reinterpret_cast<const uint32_t*>(src + (rows.first + static_cast<ptrdiff_t>(j)) * sp) + cols.first;
        double rr = 0, gg = 0, bb = 0;
        int32_t k = 0;
        // Columns are summed four at a time, and the loop below takes the remaining zero to three.
        for (; k + 4 <= n; k += 4) {
          for (int32_t u = 0; u < 4; ++u) {
            const uint32_t p = row[k + u];
            rr += wx[k + u] * ((p >> 16) & 0xFF);
            gg += wx[k + u] * ((p >> 8) & 0xFF);
            bb += wx[k + u] * (p & 0xFF);
          }
        }
        for (; k < n; ++k) {
          const uint32_t p = row[k];
          rr += wx[k] * ((p >> 16) & 0xFF);
          gg += wx[k] * ((p >> 8) & 0xFF);
          bb += wx[k] * (p & 0xFF);
        }
        const double wy = rows.weights[j];
        r += wy * rr;
        g += wy * gg;
        b += wy * bb;
      }
      // Dividing by the product of the two totals turns the weighted sums into averages, even
      // where clipping made a span lighter.
      const double area = rows.total * cols.total;
      uint32_t pr = 0, pg = 0, pb = 0;
      if (area > 0) {
        pr = std::min<uint32_t>(static_cast<uint32_t>(r / area), 255);
        pg = std::min<uint32_t>(static_cast<uint32_t>(g / area), 255);
        pb = std::min<uint32_t>(static_cast<uint32_t>(b / area), 255);
      }
      // The alpha byte is written as 0.
      out[x] = (pr << 16) | (pg << 8) | pb;
    }
  }
}
