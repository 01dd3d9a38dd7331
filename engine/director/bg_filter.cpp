/*
 * Blurs a picture over a disc after boosting each colour byte through Tone, so that bright areas
 * spread; the base filter draws nothing. Apply sizes the destination to the source, copies for
 * radius 0 and leaves it as created for a negative radius. Otherwise it finds each disc row's
 * half-width, builds per-row prefix sums of the toned channels, and averages each pixel's disc
 * from one subtraction per row.
 */
#include "engine/director/bg_filter.h"

#include <algorithm>
#include <vector>

#include "engine/surface/glib_bg.h"

BgFilter::BgFilter(IGBg* source) : m_source(source) {}

BgFilter::~BgFilter() = default;

void BgFilter::Apply(IGBg*) {}

BgFocusOutFilter::BgFocusOutFilter(IGBg* source, int32_t radius) : BgFilter(source), m_radius(radius) {}

int32_t BgFocusOutFilter::Tone(int32_t v) {
  // v = 120: cube 1, t = 1 + 126 = 127. v = 255: cube 9, plus 267.75, plus 9025 / 100 = 90 gives
  // 366, so tones can pass 255.
  const int32_t cube = v * v * v / 120 / 120 / 120;
  double t = cube + 1.05 * v;
  if (v >= 160) t += (v - 160) * (v - 160) / 100;
  return static_cast<int32_t>(t);
}

void BgFocusOutFilter::Apply(IGBg* destination) {
  IGBg* source = m_source.Get();
  if (destination == nullptr || source == nullptr) return;
  int w = 0, h = 0;
  source->GetSize(&w, &h);
  destination->Create(w, h, false, false);
  // The destination is created at the source size even when it is empty.
  if (w <= 0 || h <= 0) return;
  const int32_t r = m_radius;
  if (r == 0) {
    destination->Blt(source, 0, 0, 255, nullptr, nullptr, nullptr, 0);
    return;
  }
  if (r < 0) return;

  int32_t tone[256];
  for (int v = 0; v < 256; ++v) tone[v] = Tone(v);

  // Half-width of each disc row: offsets dx with dx^2 + dy^2 < r^2.
  std::vector<int32_t> half(static_cast<size_t>(2 * r + 1), -1);
  for (int32_t dy = -r; dy <= r; ++dy) {
    int32_t wdx = -1;
    while ((wdx + 1) * (wdx + 1) + dy * dy < r * r) ++wdx;
    half[static_cast<size_t>(dy + r)] = wdx;
  }

  // Prefix sums of the toned channels, row by row: a disc row is then one
  // subtraction, so the work per pixel grows with the radius, not its square.
  const size_t stride = static_cast<size_t>(w) + 1;
  std::vector<uint32_t> pr(stride * static_cast<size_t>(h)), pg(pr.size()), pb(pr.size());
  const uint32_t* const* src = source->GetLinesConst();
  for (int y = 0; y < h; ++y) {
    uint32_t* rr = &pr[stride * y];
    uint32_t* gg = &pg[stride * y];
    uint32_t* bb = &pb[stride * y];
    rr[0] = gg[0] = bb[0] = 0;
    for (int x = 0; x < w; ++x) {
      const uint32_t p = src[y][x];
      rr[x + 1] = rr[x] + static_cast<uint32_t>(tone[(p >> 16) & 0xFF]);
      gg[x + 1] = gg[x] + static_cast<uint32_t>(tone[(p >> 8) & 0xFF]);
      bb[x + 1] = bb[x] + static_cast<uint32_t>(tone[p & 0xFF]);
    }
  }

  uint32_t* const* dst = destination->GetLines();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t sr = 0, sg = 0, sb = 0, n = 0;
      for (int32_t dy = -r; dy <= r; ++dy) {
        const int32_t yy = y + dy;
        const int32_t wdx = half[static_cast<size_t>(dy + r)];
        if (yy < 0 || yy >= h || wdx < 0) continue;
        const int32_t left = std::max(0, x - wdx), right = std::min(w - 1, x + wdx);
        if (left > right) continue;
        const size_t row = stride * static_cast<size_t>(yy);
        sr += pr[row + right + 1] - pr[row + left];
        sg += pg[row + right + 1] - pg[row + left];
        sb += pb[row + right + 1] - pb[row + left];
        n += static_cast<uint32_t>(right - left + 1);
      }
      // n is at least 1, since row 0 always covers x itself; the averages are capped at 255
      // because tones run above it.
      const uint32_t R = std::min<uint32_t>(255, sr / n), G = std::min<uint32_t>(255, sg / n),
                     B = std::min<uint32_t>(255, sb / n);
      dst[y][x] = (R << 16) | (G << 8) | B;
    }
  }
}
