// Soft-edged shapes for the demo pictures: a shape is a signed distance in
// pixels (negative inside) or an inside test, and its coverage of each pixel
// blends a colour over the canvas.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "tools/demo_data/images.h"

namespace demo_data {

using Point = std::pair<float, float>;

inline int Channel8(Argb c, int shift) { return static_cast<int>((c >> shift) & 255); }

// The colour with its alpha scaled by f (0 to 1).
inline Argb Faded(Argb c, float f) {
  const int a = static_cast<int>(std::lround(Channel8(c, 24) * std::clamp(f, 0.0f, 1.0f)));
  return (c & 0x00FFFFFFu) | (static_cast<uint32_t>(a) << 24);
}

// Every channel from a to b by t (0 to 1).
inline Argb Mix(Argb a, Argb b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  Argb out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float v = Channel8(a, shift) + (Channel8(b, shift) - Channel8(a, shift)) * t;
    out |= static_cast<uint32_t>(std::lround(v)) << shift;
  }
  return out;
}

// ---- signed distances (pixels; negative inside) ----

inline float SdBox(float x, float y, float l, float t, float r, float b) {
  const float dx = std::max(l - x, x - r), dy = std::max(t - y, y - b);
  if (dx > 0 && dy > 0) return std::sqrt(dx * dx + dy * dy);
  return std::max(dx, dy);
}

inline float SdRoundBox(float x, float y, float l, float t, float r, float b, float radius) {
  radius = std::min({radius, (r - l) / 2, (b - t) / 2});
  return SdBox(x, y, l + radius, t + radius, r - radius, b - radius) - radius;
}

inline float SdDisc(float x, float y, float cx, float cy, float radius) {
  return std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) - radius;
}

// An ellipse, approximately (exact on its axes).
inline float SdEllipse(float x, float y, float cx, float cy, float rx, float ry) {
  const float dx = (x - cx) / rx, dy = (y - cy) / ry;
  return (std::sqrt(dx * dx + dy * dy) - 1.0f) * std::min(rx, ry);
}

// A line from a to b, `half` pixels to either side, with round ends.
inline float SdSegment(float x, float y, float ax, float ay, float bx, float by, float half) {
  const float vx = bx - ax, vy = by - ay;
  const float len2 = vx * vx + vy * vy;
  const float h = len2 > 0 ? std::clamp(((x - ax) * vx + (y - ay) * vy) / len2, 0.0f, 1.0f) : 0.0f;
  const float dx = x - ax - vx * h, dy = y - ay - vy * h;
  return std::sqrt(dx * dx + dy * dy) - half;
}

// A closed polygon (any winding).
float SdPolygon(float x, float y, const std::vector<Point>& points);

// ---- painting ----

// Blends colour(x, y) over the pixels of [l, r) x [t, b) by the coverage of
// sd at the pixel centres.
template <class Sd, class Colour>
void PaintShape(Canvas& c, int l, int t, int r, int b, Sd sd, Colour colour) {
  l = std::max(l, 0);
  t = std::max(t, 0);
  r = std::min(r, c.Width());
  b = std::min(b, c.Height());
  for (int y = t; y < b; ++y) {
    for (int x = l; x < r; ++x) {
      const float cover = std::clamp(0.5f - sd(x + 0.5f, y + 0.5f), 0.0f, 1.0f);
      if (cover <= 0) continue;
      c.Blend(x, y, Faded(colour(x, y), cover));
    }
  }
}

template <class Sd>
void PaintShape(Canvas& c, int l, int t, int r, int b, Sd sd, Argb colour) {
  PaintShape(c, l, t, r, b, sd, [colour](int, int) { return colour; });
}

// The band `width` pixels wide just inside the shape's edge.
template <class Sd>
void PaintOutline(Canvas& c, int l, int t, int r, int b, Sd sd, float width, Argb colour) {
  PaintShape(
      c, l, t, r, b, [&](float x, float y) { const float d = sd(x, y); return std::max(d, -d - width); }, colour);
}

// Coverage by an inside test at n x n samples per pixel, for small shapes
// that have no handy distance.
template <class Inside>
void PaintInside(Canvas& c, int l, int t, int r, int b, Inside inside, Argb colour, int n = 4) {
  l = std::max(l, 0);
  t = std::max(t, 0);
  r = std::min(r, c.Width());
  b = std::min(b, c.Height());
  for (int y = t; y < b; ++y) {
    for (int x = l; x < r; ++x) {
      int hits = 0;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) hits += inside(x + (i + 0.5f) / n, y + (j + 0.5f) / n) ? 1 : 0;
      if (hits > 0) c.Blend(x, y, Faded(colour, static_cast<float>(hits) / (n * n)));
    }
  }
}

// A soft light: full colour at the centre, fading to nothing at (rx, ry).
void PaintGlow(Canvas& c, float cx, float cy, float rx, float ry, Argb colour);

// Vertical gradient from `top` at t to `bottom` at b, as a colour function.
inline auto VerticalGradient(float t, float b, Argb top, Argb bottom) {
  return [=](int, int y) { return Mix(top, bottom, (y + 0.5f - t) / std::max(1.0f, b - t)); };
}

}  // namespace demo_data
