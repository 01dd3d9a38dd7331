/*
 * Draws the window icon procedurally: every pixel centre of a size-by-size grid is mapped onto a
 * unit square, each shape gives a signed distance there, and that distance becomes about one pixel
 * of soft edge. Layers are composited back to front with straight-alpha "over" and packed as
 * 0xAARRGGBB. Below 24 pixels the halo, ribs, handle and petal are left out and the body and caps
 * are drawn wider.
 */
#include "game/assets/window_icon_art.h"

#include <algorithm>
#include <cmath>

namespace game_assets {
namespace {

struct Colour {
  float r, g, b, a;
};

// Straight-alpha "over".
void Over(Colour& dst, const Colour& src, float coverage) {
  const float a = std::clamp(src.a * coverage, 0.0f, 1.0f);
  // A zero alpha returns early, so out is never zero in the divisions below.
  if (a <= 0) return;
  const float out = a + dst.a * (1 - a);
  dst.r = (src.r * a + dst.r * dst.a * (1 - a)) / out;
  dst.g = (src.g * a + dst.g * dst.a * (1 - a)) / out;
  dst.b = (src.b * a + dst.b * dst.a * (1 - a)) / out;
  dst.a = out;
}

// A distance of 0 gives 0.5 coverage; half a pixel inside gives 1 and half a pixel outside gives
// 0.
float Cover(float signedDistance, float px) { return std::clamp(0.5f - signedDistance / px, 0.0f, 1.0f); }

float Ellipse(float x, float y, float cx, float cy, float rx, float ry) {
  const float dx = (x - cx) / rx, dy = (y - cy) / ry;
  // Negative inside. The normalised radius minus one is scaled by the smaller radius, so the
  // distance is exact only for circles.
  return (std::sqrt(dx * dx + dy * dy) - 1.0f) * std::min(rx, ry);
}

float Box(float x, float y, float l, float t, float r, float b) {
  // Largest overshoot on either axis: negative inside, and outside near a corner it is below the
  // true distance.
  const float dx = std::max(l - x, x - r), dy = std::max(t - y, y - b);
  return std::max(dx, dy);
}

}  // namespace

std::vector<uint32_t> DrawWindowIcon(int size) {
  std::vector<uint32_t> out(static_cast<size_t>(size) * size, 0);
  // A size of zero yields an empty picture.
  if (size <= 0) return out;
  // The art lives on a unit square; px is one pixel in its units.
  const float px = 1.0f / size;
  const Colour glow{1.0f, 0.78f, 0.42f, 0.55f};
  const Colour paper{0.98f, 0.62f, 0.30f, 1.0f};
  const Colour paperLight{1.0f, 0.88f, 0.58f, 1.0f};
  const Colour rib{0.62f, 0.28f, 0.16f, 1.0f};
  const Colour cap{0.16f, 0.14f, 0.26f, 1.0f};
  const Colour petal{0.98f, 0.72f, 0.80f, 1.0f};
  const bool small = size < 24;
  for (int j = 0; j < size; ++j) {
    for (int i = 0; i < size; ++i) {
      const float x = (i + 0.5f) * px, y = (j + 0.5f) * px;
      Colour c{0, 0, 0, 0};
      // A warm halo around the lantern.
      const float halo = std::sqrt((x - 0.5f) * (x - 0.5f) + (y - 0.54f) * (y - 0.54f));
      Over(c, glow, std::clamp(1.0f - halo / 0.5f, 0.0f, 1.0f) * (small ? 0.0f : 0.8f));
      // Lantern body: a round paper shape, lighter in its middle.
      const float body = Ellipse(x, y, 0.5f, 0.54f, small ? 0.40f : 0.34f, small ? 0.34f : 0.30f);
      const float inner = std::clamp(1.0f - std::sqrt((x - 0.47f) * (x - 0.47f) + (y - 0.5f) * (y - 0.5f)) / 0.3f,
                                     0.0f, 1.0f);
      Colour p{paper.r + (paperLight.r - paper.r) * inner, paper.g + (paperLight.g - paper.g) * inner,
               paper.b + (paperLight.b - paper.b) * inner, 1.0f};
      Over(c, p, Cover(body, px));
      // Ribs across the paper.
      if (!small && body < 0) {
        // Ribs only inside the body; each band is 0.024 units tall at 70% strength.
        for (float ry : {0.40f, 0.54f, 0.68f}) Over(c, rib, Cover(std::fabs(y - ry) - 0.012f, px) * 0.7f);
      }
      // Caps at the top and bottom, and the handle.
      const float capHalf = small ? 0.22f : 0.18f;
      Over(c, cap, Cover(Box(x, y, 0.5f - capHalf, 0.18f, 0.5f + capHalf, 0.25f), px));
      Over(c, cap, Cover(Box(x, y, 0.5f - capHalf, 0.83f, 0.5f + capHalf, 0.90f), px));
      if (!small) Over(c, cap, Cover(Box(x, y, 0.485f, 0.06f, 0.515f, 0.19f), px));
      // A petal resting on the lantern's shoulder.
      if (!small) {
        // Rotates coordinates about (0.70, 0.36), so the petal's long axis lies along the
        // direction (0.8, 0.6).
        const float u = (x - 0.70f) * 0.8f + (y - 0.36f) * 0.6f, v = -(x - 0.70f) * 0.6f + (y - 0.36f) * 0.8f;
        const float leaf = Ellipse(u, v, 0, 0, 0.11f, 0.06f);
        Over(c, petal, Cover(leaf, px));
      }
      const auto byte = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
      // Alpha goes in the top byte, then red, green and blue.
      out[static_cast<size_t>(j) * size + i] = byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
    }
  }
  return out;
}

}  // namespace game_assets
