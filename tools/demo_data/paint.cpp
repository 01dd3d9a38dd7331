/*
 * Holds the two shape helpers too long to inline: a polygon's signed distance and a soft
 * elliptical glow blended onto a canvas.
 */
#include "tools/demo_data/paint.h"

namespace demo_data {

float SdPolygon(float x, float y, const std::vector<Point>& points) {
  if (points.size() < 3) return 1e9f;
  float best = 1e30f;
  bool inside = false;
  for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
    const auto [ax, ay] = points[j];
    const auto [bx, by] = points[i];
    best = std::min(best, SdSegment(x, y, ax, ay, bx, by, 0.0f));
    // Even-odd crossing test along a horizontal ray. The distance is that of the nearest edge,
    // negated inside; fewer than 3 points count as far outside.
    if ((by > y) != (ay > y) && x < (ax - bx) * (y - by) / (ay - by) + bx) inside = !inside;
  }
  return inside ? -best : best;
}

void PaintGlow(Canvas& c, float cx, float cy, float rx, float ry, Argb colour) {
  if (rx <= 0 || ry <= 0) return;
  const int l = static_cast<int>(std::floor(cx - rx)), r = static_cast<int>(std::ceil(cx + rx));
  const int t = static_cast<int>(std::floor(cy - ry)), b = static_cast<int>(std::ceil(cy + ry));
  for (int y = std::max(t, 0); y < std::min(b, c.Height()); ++y) {
    for (int x = std::max(l, 0); x < std::min(r, c.Width()); ++x) {
      const float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
      // d falls from 1 at the centre to 0 at the ellipse. Squaring it softens the edge, so halfway
      // out the alpha is scaled by 0.25.
      const float d = 1.0f - std::sqrt(dx * dx + dy * dy);
      if (d > 0) c.Blend(x, y, Faded(colour, d * d));
    }
  }
}

}  // namespace demo_data
