/*
 * Paints the demo's story pictures onto a Canvas from signed-distance shapes, glows and gradients,
 * drawn back to front so later calls cover earlier ones. DrawStoryPicture picks a painter by the
 * picture's style and by a stem taken from its path, so a thumbnail and its full picture share one
 * scene. Sizes are fractions of the canvas plus a unit scaled from its width or height, which
 * keeps each scene's proportions at any size. The figure helpers work in a 240 by 420 grid that a
 * scale maps onto the canvas, and the face is painted separately at an offset inside that grid.
 */
#include "tools/demo_data/scenery.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/demo_data/paint.h"

namespace demo_data {
namespace {

// Used to space the five petals of each flower 72 degrees apart.
constexpr float kPi = 3.14159265f;

// ---- scenery pieces; sizes scale with the picture ----

// Sky from `top` through `mid` (at 60 % of the horizon) to `low` at the horizon.
void Sky(Canvas& c, float horizon, Argb top, Argb mid, Argb low) {
  // Rows stop at the horizon or the canvas bottom, whichever comes first, and t runs from 0 to 1
  // down to the horizon. Worked: with horizon 372, row 186 gives t 0.5, so the colour is 0.833 of
  // the way from top to mid; row 300 gives t 0.806, about half way from mid to low.
  for (int y = 0; y < std::min(c.Height(), static_cast<int>(std::ceil(horizon))); ++y) {
    // max(1, horizon) keeps a horizon under one pixel from dividing by zero or by a tiny value.
    const float t = y / std::max(1.0f, horizon);
    const Argb col = t < 0.6f ? Mix(top, mid, t / 0.6f) : Mix(mid, low, (t - 0.6f) / 0.4f);
    for (int x = 0; x < c.Width(); ++x) c.Set(x, y, col);
  }
}

// The start row is clamped to 0, but t is measured from `from`, so a negative `from` begins part
// way through the gradient. The divisor is held at 1 or more, so a band under one pixel high does
// not divide by zero.
void Ground(Canvas& c, float from, Argb top, Argb bottom) {
  const int start = std::max(0, static_cast<int>(from));
  for (int y = start; y < c.Height(); ++y) {
    const Argb col = Mix(top, bottom, (y - from) / std::max(1.0f, c.Height() - from));
    for (int x = 0; x < c.Width(); ++x) c.Set(x, y, col);
  }
}

// Scatters `count` stars with a linear congruential step, so a given seed always yields the same
// sky. Each star takes two steps: x comes from the first, across the width, and y from the second,
// above `bottom`; both moduli are held at 1 or more. The radius is 0.5 to 1.375 units, taken from
// three bits of the second value. Alpha cycles 130, 150 … 230 by index. Each star is painted only
// inside a fixed 7-pixel box around its centre.
void Stars(Canvas& c, float bottom, int count, uint32_t seed, float unit) {
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    const float x = static_cast<float>((seed >> 8) % std::max(1, c.Width()));
    seed = seed * 1103515245u + 12345u;
    const float y = static_cast<float>((seed >> 8) % std::max(1, static_cast<int>(bottom)));
    const float r = (0.5f + ((seed >> 3) % 8) / 8.0f) * unit;
    PaintShape(c, static_cast<int>(x - 3), static_cast<int>(y - 3), static_cast<int>(x + 4), static_cast<int>(y + 4),
               [=](float px, float py) { return SdDisc(px, py, x, y, r); }, Rgba(255, 250, 232, 130 + (i % 6) * 20));
  }
}

// A line of hills whose top is at `base` plus a wave.
void Hills(Canvas& c, float base, float amplitude, float wave, Argb colour, float phase) {
  // The paint box starts 2 amplitudes plus 2 pixels above `base`, and the two sine terms rise at
  // most 1.5 amplitudes above it, so every crest lies inside the box. The field is crest height
  // minus y, which is negative below the wave, so the fill runs from the wave down to the canvas
  // bottom.
  PaintShape(
      c, 0, static_cast<int>(base - amplitude * 2) - 2, c.Width(), c.Height(),
      [=](float x, float y) {
        return (base + amplitude * std::sin(x / wave + phase) + amplitude * 0.5f * std::sin(x / (wave * 0.37f))) - y;
      },
      colour);
}

// A round paper lantern hanging at (cx, cy), `s` pixels high, with its light.
void Lantern(Canvas& c, float cx, float cy, float s, float glow) {
  // The glow, when asked for, goes first so the body covers its centre. It reaches beyond the l..r
  // box used for the other shapes.
  if (glow > 0) PaintGlow(c, cx, cy, s * 2.2f, s * 2.0f, Faded(Rgba(255, 196, 110), glow));
  // One box, a few pixels larger than s on each side of the centre, bounds the body, ribs and
  // caps.
  const int l = static_cast<int>(cx - s) - 2, r = static_cast<int>(cx + s) + 3;
  const int t = static_cast<int>(cy - s) - 2, b = static_cast<int>(cy + s) + 3;
  PaintShape(c, l, t, r, b, [=](float x, float y) { return SdEllipse(x, y, cx, cy, s * 0.46f, s * 0.42f); },
             [=](int x, int y) {
               // d is the distance from the centre over the horizontal radius, so the fill is pale
               // at the centre and turns orange toward the edge. It reaches 1 at the left and
               // right edges.
               const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (s * 0.46f);
               return Mix(Rgba(255, 236, 180), Rgba(236, 130, 60), d);
             });
  // Ribs are drawn only for lanterns of size 10 or more. Each rib is a horizontal band at -0.2, 0
  // and 0.2 of s from the centre, at least 0.5 pixels thick, cut to the body ellipse by max.
  if (s >= 10) {
    for (float k : {-0.2f, 0.0f, 0.2f})
      PaintShape(c, l, t, r, b,
                 [=](float x, float y) {
                   return std::max(std::fabs(y - (cy + k * s)) - std::max(0.5f, s * 0.012f),
                                   SdEllipse(x, y, cx, cy, s * 0.46f, s * 0.42f));
                 },
                 Rgba(170, 80, 40, 120));
  }
  // Dark caps at top and bottom: two boxes 0.4 s wide, spanning 0.4 to 0.52 s from the centre,
  // joined by min into one shape.
  const Argb cap = Rgba(50, 36, 44);
  PaintShape(c, l, t, r, b,
             [=](float x, float y) {
               return std::min(SdBox(x, y, cx - s * 0.2f, cy - s * 0.52f, cx + s * 0.2f, cy - s * 0.4f),
                               SdBox(x, y, cx - s * 0.2f, cy + s * 0.4f, cx + s * 0.2f, cy + s * 0.52f));
             },
             cap);
}

// The light of a lantern broken on the water below it: soft strokes that
// narrow and fade with depth, swaying a little from side to side.
void Reflection(Canvas& c, float cx, float waterTop, float s, int rows) {
  // Row k sits (0.6 + 0.9 k) s below the water line, and its half width shrinks by 0.12 s per row,
  // so at most rows 0 to 7 are painted. Alpha falls by 30 per row, floored at 0. The sway depends
  // on cx, so neighbouring lanterns do not sway alike. Worked: s 12, k 2 gives depth 28.8, half
  // width 7.92, alpha 140.
  for (int k = 0; k < rows; ++k) {
    const float y = waterTop + s * (0.6f + k * 0.9f);
    const float half = s * (0.9f - k * 0.12f);
    if (half <= 0) break;
    const float sway = std::sin(k * 1.7f + cx * 0.05f) * s * 0.25f;
    PaintGlow(c, cx + sway, y, half * 1.3f, std::max(1.6f, s * 0.12f), Rgba(255, 200, 120, std::max(0, 200 - k * 30)));
  }
}

// Lanterns strung on a sagging rope from (x0, y0) to (x1, y1).
void LanternString(Canvas& c, float x0, float y0, float x1, float y1, float sag, int count, float s) {
  // at(t) walks the straight line between the two ends and adds a parabolic sag. The sag is zero
  // at both ends and exactly `sag` at t 0.5 (4 × 0.5 × 0.5 = 1).
  auto at = [=](float t) {
    return Point{x0 + (x1 - x0) * t, y0 + (y1 - y0) * t + sag * 4 * t * (1 - t)};
  };
  // The rope is drawn as 40 short capsules, each bounded by its own small box, rather than as one
  // shape over the whole span.
  for (int i = 0; i < 40; ++i) {
    const Point a = at(i / 40.0f), b = at((i + 1) / 40.0f);
    PaintShape(c, static_cast<int>(std::min(a.first, b.first)) - 2, static_cast<int>(std::min(a.second, b.second)) - 2,
               static_cast<int>(std::max(a.first, b.first)) + 3, static_cast<int>(std::max(a.second, b.second)) + 3,
               [=](float x, float y) { return SdSegment(x, y, a.first, a.second, b.first, b.second, std::max(0.5f, s * 0.05f)); },
               Rgba(30, 24, 36, 200));
  }
  // Lanterns sit at t = i / (count + 1), evenly spaced and clear of the ends: with count 7 they
  // fall at 1/8 to 7/8. Each is hung 0.6 s below the rope.
  for (int i = 1; i <= count; ++i) {
    const Point p = at(i / (count + 1.0f));
    Lantern(c, p.first, p.second + s * 0.6f, s, 0.5f);
  }
}

// Rewrites only the alpha byte of the leftmost `width` columns and keeps their colour. Alpha is x
// × 255 / width, so with width 24, column 0 is clear, column 12 gets 127 and column 23 gets 244.
// Later columns keep their alpha.
void Fade(Canvas& c, int width) {
  // A soft left border that fades out, so the picture needs its alpha.
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < std::min(width, c.Width()); ++x) {
      const Argb v = c.Get(x, y);
      c.Set(x, y, (v & 0x00FFFFFFu) | (static_cast<uint32_t>(x * 255 / width) << 24));
    }
}

// ---- the scenes ----

std::string Stem(const std::string& path) {
  // Reduces a member path to its scene name: drop the directory, cut at the first dot, and strip a
  // leading "th_". So "bg/th_bg01.jpg" and "bg/bg01.jpg" both give "bg01", and a thumbnail paints
  // the same scene as its picture.
  const size_t slash = path.rfind('/');
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  name = name.substr(0, name.find('.'));
  if (name.rfind("th_", 0) == 0) name = name.substr(3);
  return name;
}

// Picks the background scene by stem; any stem not matched falls to the night sky with a moon.
// Pixel lengths are given in u, the canvas width over 800, so an 800-wide picture uses them as
// written.
void Background(Canvas& c, const std::string& stem) {
  const float W = static_cast<float>(c.Width()), H = static_cast<float>(c.Height());
  const float u = W / 800.0f;
  if (stem == "bg01") {
    // Dusk on the river path: lanterns along the bank.
    Sky(c, H * 0.62f, Rgba(92, 76, 140), Rgba(222, 142, 126), Rgba(252, 196, 140));
    Hills(c, H * 0.55f, 14 * u, 70 * u, Rgba(120, 92, 130), 0.3f);
    Ground(c, H * 0.62f, Rgba(70, 90, 130), Rgba(40, 52, 84));
    // A quadrilateral from the left edge at 0.78 H rising to 0.7 H at the right, filled down to
    // the bottom. Its box starts at 0.6 H, above both corners.
    const std::vector<Point> path = {{0, H * 0.78f}, {W, H * 0.7f}, {W, H}, {0, H}};
    PaintShape(c, 0, static_cast<int>(H * 0.6f), c.Width(), c.Height(),
               [&](float x, float y) { return SdPolygon(x, y, path); }, Rgba(96, 86, 92));
    // Eight posts stand at the centres of sixteenths of the width (1/16, 3/16, …), their tops
    // stepping up 0, 8 and 16 u in turn, each carrying a lantern at its top. Each post's foot
    // rises by u per post.
    for (int i = 0; i < 8; ++i) {
      const float x = W * (2 * i + 1) / 16.0f, y = H * 0.66f - (i % 3) * 8 * u;
      PaintShape(c, static_cast<int>(x - 2 * u) - 1, static_cast<int>(y), static_cast<int>(x + 2 * u) + 2,
                 static_cast<int>(H * 0.76f), [=](float px, float py) { return SdBox(px, py, x - 1.2f * u, y, x + 1.2f * u, H * 0.75f - i * u); },
                 Rgba(50, 40, 50));
      Lantern(c, x, y, 18 * u, 0.55f);
    }
  } else if (stem == "bg02") {
    // The belfry against an evening sky.
    Sky(c, H * 0.8f, Rgba(40, 40, 96), Rgba(122, 84, 150), Rgba(236, 160, 140));
    Ground(c, H * 0.8f, Rgba(50, 40, 60), Rgba(24, 20, 34));
    const Argb stone = Rgba(44, 36, 58);
    const std::vector<Point> roofShape = {{W * 0.38f, H * 0.29f}, {W * 0.62f, H * 0.29f}, {W * 0.5f, H * 0.12f}};
    // The belfry is one shape: the tower box with the arch cut out (max with the negated ellipse
    // keeps only what lies outside it), joined by min to the triangular roof. The next shape
    // lights a smaller ellipse inside the arch.
    PaintShape(c, static_cast<int>(W * 0.36f), static_cast<int>(H * 0.1f), static_cast<int>(W * 0.64f), c.Height(),
               [&](float x, float y) {
                 const float tower = SdBox(x, y, W * 0.42f, H * 0.28f, W * 0.58f, H * 0.82f);
                 const float roof = SdPolygon(x, y, roofShape);
                 const float arch = -SdEllipse(x, y, W * 0.5f, H * 0.4f, W * 0.045f, H * 0.06f);
                 return std::min(std::max(tower, arch), roof);
               },
               stone);
    PaintShape(c, 0, 0, c.Width(), c.Height(), [=](float x, float y) { return SdEllipse(x, y, W * 0.5f, H * 0.41f, W * 0.022f, H * 0.03f); },
               Rgba(214, 170, 90));
    // Stars come last and are confined to the upper 40 % of the height.
    Stars(c, H * 0.4f, 30, 11, u);
  } else if (stem == "bg03") {
    // The riverside at night: the far bank's lights on the water.
    Sky(c, H * 0.52f, Rgba(14, 18, 44), Rgba(34, 36, 84), Rgba(78, 64, 118));
    Stars(c, H * 0.45f, 60, 3, u);
    Hills(c, H * 0.48f, 8 * u, 50 * u, Rgba(24, 22, 44), 1.0f);
    Ground(c, H * 0.53f, Rgba(30, 34, 72), Rgba(10, 12, 30));
    // Nine lanterns at the centres of ninths of the width, just above the far bank. Each has six
    // rows of light on the water, starting at the ground line.
    for (int i = 0; i < 9; ++i) {
      const float x = W * (i + 0.5f) / 9.0f;
      Lantern(c, x, H * 0.5f, 10 * u, 0.5f);
      Reflection(c, x, H * 0.53f, 12 * u, 6);
    }
  } else if (stem == "bg04") {
    // The old stone bridge.
    Sky(c, H * 0.66f, Rgba(26, 30, 70), Rgba(82, 70, 128), Rgba(200, 130, 130));
    Ground(c, H * 0.66f, Rgba(46, 56, 96), Rgba(16, 20, 40));
    // The bridge: a deck running 10 pixels past both edges, joined to a body whose underside has
    // the arch cut out by the negated ellipse.
    PaintShape(c, 0, 0, c.Width(), c.Height(),
               [=](float x, float y) {
                 const float deck = SdBox(x, y, -10, H * 0.44f, W + 10, H * 0.53f);
                 const float body = SdBox(x, y, W * 0.1f, H * 0.44f, W * 0.9f, H * 0.7f);
                 const float arch = -SdEllipse(x, y, W * 0.5f, H * 0.72f, W * 0.3f, H * 0.2f);
                 return std::min(deck, std::max(body, arch));
               },
               Rgba(58, 50, 64));
    // Lanterns and reflections share the same five x positions, 0.16 to 0.84 of the width in steps
    // of 0.17. The reflections start at 0.7 H, the bottom of the bridge body.
    for (int i = 0; i < 5; ++i) Lantern(c, W * (0.16f + 0.17f * i), H * 0.4f, 14 * u, 0.5f);
    for (int i = 0; i < 5; ++i) Reflection(c, W * (0.16f + 0.17f * i), H * 0.7f, 12 * u, 4);
  } else if (stem == "bg05") {
    // The square under strings of lanterns.
    Sky(c, H * 0.7f, Rgba(20, 22, 56), Rgba(60, 46, 100), Rgba(150, 96, 120));
    Ground(c, H * 0.7f, Rgba(92, 74, 80), Rgba(46, 36, 44));
    PaintShape(c, 0, 0, c.Width(), c.Height(),
               [=](float x, float y) {
                 // Two building blocks at the left and right edges, joined by min and painted as
                 // one shape.
                 return std::min(SdBox(x, y, 0, H * 0.36f, W * 0.24f, H * 0.72f), SdBox(x, y, W * 0.76f, H * 0.32f, W, H * 0.72f));
               },
               Rgba(38, 30, 48));
    // The upper string has more sag, more lanterns and larger ones. It is drawn first, so the
    // lower string covers it where they cross.
    LanternString(c, 0, H * 0.16f, W, H * 0.2f, H * 0.14f, 7, 16 * u);
    LanternString(c, 0, H * 0.34f, W, H * 0.3f, H * 0.1f, 5, 12 * u);
  } else {
    // The night sky, a moon over low hills.
    Sky(c, H * 0.85f, Rgba(8, 10, 30), Rgba(22, 28, 66), Rgba(54, 52, 100));
    Stars(c, H * 0.8f, 140, 5, u);
    // The glow goes before the disc so the moon sits on its own halo. The hills come last and
    // cover the lower sky and stars.
    PaintGlow(c, W * 0.76f, H * 0.2f, 90 * u, 90 * u, Rgba(230, 230, 255, 90));
    PaintShape(c, 0, 0, c.Width(), c.Height(), [=](float x, float y) { return SdDisc(x, y, W * 0.76f, H * 0.2f, 30 * u); },
               Rgba(246, 242, 220));
    Hills(c, H * 0.84f, 12 * u, 90 * u, Rgba(14, 14, 30), 2.0f);
  }
}

// An event picture (or its thumbnail: the same scene at its size).
void EventPicture(Canvas& c, const std::string& stem) {
  // Event pictures scale by height (u is H over 600), so a wider picture of the same height draws
  // its shapes at the same size and only spreads the scene sideways.
  const float W = static_cast<float>(c.Width()), H = static_cast<float>(c.Height());
  const float u = H / 600.0f;
  // cg01 and cg01b share one scene. The "b" close-up draws the lantern at 150 u instead of 70 u,
  // centred at half height, and adds the flower.
  if (stem == "cg01" || stem == "cg01b") {
    const bool close = stem == "cg01b";
    Sky(c, H * 0.35f, Rgba(16, 18, 44), Rgba(34, 34, 80), Rgba(70, 58, 110));
    Ground(c, H * 0.35f, Rgba(26, 30, 68), Rgba(8, 10, 26));
    const float s = (close ? 150 : 70) * u;
    const float cx = W * 0.5f, cy = H * (close ? 0.5f : 0.56f);
    Lantern(c, cx, cy, s, 0.6f);
    if (close) {
      // The flower pattern in the paper.
      for (int k = 0; k < 5; ++k) {
        // Five petals 72 degrees apart, starting at -90 degrees, so the first sits straight above
        // the centre at 0.12 s.
        const float a = k * 2 * kPi / 5 - kPi / 2;
        PaintShape(c, 0, 0, c.Width(), c.Height(),
                   [=](float x, float y) { return SdDisc(x, y, cx + std::cos(a) * s * 0.12f, cy + std::sin(a) * s * 0.12f, s * 0.07f); },
                   Rgba(230, 120, 120, 160));
      }
    }
    // The main lantern's light starts half its size below its centre, with strokes scaled to half
    // its size.
    Reflection(c, cx, cy + s * 0.5f, s * 0.5f, 6);
    // Six small lanterns across the width, their heights cycling through 0.42, 0.47 and 0.52 H.
    for (int i = 0; i < 6; ++i) {
      const float x = W * (0.1f + 0.16f * i), y = H * (0.42f + 0.05f * (i % 3));
      Lantern(c, x, y, 16 * u, 0.4f);
      Reflection(c, x, y + 10 * u, 8 * u, 3);
    }
  } else if (stem == "cg02") {
    // The promise: two figures under one lantern, seen from behind.
    Sky(c, H * 0.7f, Rgba(10, 12, 34), Rgba(40, 34, 86), Rgba(110, 74, 120));
    Stars(c, H * 0.6f, 80, 9, u);
    Ground(c, H * 0.7f, Rgba(30, 30, 60), Rgba(12, 12, 28));
    Lantern(c, W * 0.5f, H * 0.3f, 60 * u, 0.7f);
    const Argb shade = Rgba(20, 16, 30);
    // Each figure is head, robe, sleeves and hair joined by min in one shade, so overlaps show no
    // seams. Her rim light is then a thin ring 1.2 u either side of a disc just inside the head,
    // kept only above top + 14 u, so only the crown is lit.
    for (int who = 0; who < 2; ++who) {
      // Two girls seen from behind: hair, shoulders and sleeves against the light.
      const float x = W * (who == 0 ? 0.42f : 0.58f), top = H * 0.5f;
      // The robe runs past the canvas bottom (H + 2), so no lower edge shows. Subtracting 6 u from
      // its distance grows and rounds it.
      const std::vector<Point> robe = {{x - 34 * u, top + 70 * u}, {x + 34 * u, top + 70 * u}, {x + 56 * u, H + 2}, {x - 56 * u, H + 2}};
      PaintShape(c, static_cast<int>(x - 90 * u), static_cast<int>(top - 10 * u), static_cast<int>(x + 90 * u), c.Height(),
                 [&](float px, float py) {
                   const float head = SdDisc(px, py, x, top + 30 * u, 28 * u);
                   const float body = SdPolygon(px, py, robe) - 6 * u;
                   const float sleeves = std::min(SdEllipse(px, py, x - 44 * u, top + 130 * u, 20 * u, 56 * u),
                                                  SdEllipse(px, py, x + 44 * u, top + 130 * u, 20 * u, 56 * u));
                   // The first figure's long hair is a rounded box down her back; the second's is
                   // two tails either side of the head.
                   float hair = who == 0 ? SdRoundBox(px, py, x - 30 * u, top + 28 * u, x + 30 * u, top + 150 * u, 24 * u)
                                         : std::min(SdEllipse(px, py, x - 36 * u, top + 60 * u, 10 * u, 40 * u),
                                                    SdEllipse(px, py, x + 36 * u, top + 60 * u, 10 * u, 40 * u));
                   return std::min({head, body, sleeves, hair});
                 },
                 shade);
      // The lantern's light on their hair.
      PaintShape(c, static_cast<int>(x - 30 * u), static_cast<int>(top), static_cast<int>(x + 30 * u), static_cast<int>(top + 20 * u),
                 [=](float px, float py) { return std::max(std::fabs(SdDisc(px, py, x, top + 30 * u, 27 * u)) - 1.2f * u, py - (top + 14 * u)); },
                 Rgba(255, 190, 120, 160));
    }
  } else {
    // The square seen whole (a wide picture).
    Sky(c, H * 0.62f, Rgba(16, 18, 48), Rgba(50, 40, 96), Rgba(140, 90, 120));
    Stars(c, H * 0.4f, 90, 13, u);
    Ground(c, H * 0.62f, Rgba(84, 66, 76), Rgba(34, 26, 36));
    // Five strings, each spanning one fifth of the width end to end, with four lanterns each.
    for (int i = 0; i < 5; ++i) {
      const float x0 = W * i / 5.0f;
      LanternString(c, x0, H * 0.18f, x0 + W / 5.0f, H * 0.2f, H * 0.12f, 4, 14 * u);
    }
    for (int i = 0; i < 8; ++i) {
      const float x = W * (i + 0.5f) / 8.0f;
      // Each stall is a trapezoid 80 u wide at the ground line, narrowing to 60 u at 0.46 H,
      // slightly transparent.
      const std::vector<Point> stall = {{x - 40 * u, H * 0.62f}, {x + 40 * u, H * 0.62f}, {x + 30 * u, H * 0.46f}, {x - 30 * u, H * 0.46f}};
      PaintShape(c, static_cast<int>(x - 42 * u), static_cast<int>(H * 0.44f), static_cast<int>(x + 42 * u), static_cast<int>(H * 0.64f),
                 [&](float px, float py) { return SdPolygon(px, py, stall); }, Rgba(40, 30, 50, 220));
    }
  }
}

// The gallery frame: a border the picture shows through.
void GalleryFrame(Canvas& c) {
  // Clears to 0 first, so every pixel the frame shapes leave alone has alpha 0. The outer outline
  // is 4 pixels wide on a rounded box of radius 6; the inner line is fainter, 1 pixel wide and
  // inset to 7.
  c.Fill(0);
  const float W = static_cast<float>(c.Width()), H = static_cast<float>(c.Height());
  auto edge = [=](float x, float y) { return SdRoundBox(x, y, 1, 1, W - 1, H - 1, 6); };
  PaintOutline(c, 0, 0, c.Width(), c.Height(), edge, 4.0f, Rgba(232, 196, 128, 230));
  PaintOutline(c, 0, 0, c.Width(), c.Height(), [=](float x, float y) { return SdRoundBox(x, y, 7, 7, W - 7, H - 7, 3); },
               1.0f, Rgba(255, 240, 214, 150));
  // A small disc of radius 3.5 marks each corner, 8 pixels in from both edges.
  for (const Point& corner : {Point{8, 8}, Point{W - 8, 8}, Point{8, H - 8}, Point{W - 8, H - 8}}) {
    const float cx = corner.first, cy = corner.second;
    PaintShape(c, static_cast<int>(cx) - 6, static_cast<int>(cy) - 6, static_cast<int>(cx) + 7, static_cast<int>(cy) + 7,
               [=](float x, float y) { return SdDisc(x, y, cx, cy, 3.5f); }, Rgba(244, 170, 190));
  }
}

void Rule(Canvas& c) {
  // A diagonal ramp with rings: luminance is the order of the transition.
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) {
      // The grey level is the position along the diagonal, (x + y) × 255 / (W + H), plus 8 on
      // alternate 16-pixel squares of a checker, masked to a byte. Worked: on 800 × 600, pixel
      // (400, 300) gives 700 × 255 / 1400 = 127. It lies on an odd square, so it becomes 135.
      const int v = ((x + y) * 255 / (c.Width() + c.Height()) + ((x / 16 + y / 16) % 2) * 8) & 255;
      c.Set(x, y, Rgba(v, v, v));
    }
}

// The skin tone shared by neck, neckline and face.
Argb Skin() { return Rgba(252, 226, 210); }

}  // namespace

// Dispatches on the style listed for StoryPicture: 0 background, 1 event picture, 2 thumbnail, 3
// gallery frame, and any other value the rule.
void DrawStoryPicture(Canvas& c, const StoryPicture& p) {
  const std::string stem = Stem(p.path);
  switch (p.style) {
    case 0:
      Background(c, stem);
      break;
    case 1:
      // ov01 is a lone centred lantern on a cleared canvas, sized at 0.3 of the height.
      if (stem == "ov01") {
        c.Fill(0);
        Lantern(c, c.Width() / 2.0f, c.Height() / 2.0f, c.Height() * 0.3f, 0.8f);
      } else {
        EventPicture(c, stem);
        // Only event pictures flagged with alpha get the 24-pixel fade; style 2 never does.
        if (p.alpha) Fade(c, 24);
      }
      break;
    case 2:
      EventPicture(c, stem);
      break;
    case 3:
      GalleryFrame(c);
      break;
    default:
      Rule(c);
      break;
  }
}

// X and Y map grid units to pixels from (x0, y0) by f.scale, and one box l..r, t..b bounds every
// shape. Order matters: hair behind the head comes first, then sleeves, neck, robe, neckline,
// collar and sash, then face, cheeks, fringe, side locks and flower on top. f.who picks hair style
// and colour, sash colour and flower colour.
void PaintFigureBody(Canvas& c, float x0, float y0, const Figure& f) {
  const float s = f.scale;
  auto X = [=](float v) { return x0 + v * s; };
  auto Y = [=](float v) { return y0 + v * s; };
  const int l = static_cast<int>(x0) - 2, t = static_cast<int>(y0) - 2;
  const int r = static_cast<int>(X(240)) + 3, b = static_cast<int>(Y(420)) + 3;
  const Argb hair = f.who == 0 ? Rgba(78, 48, 44) : Rgba(38, 34, 60);
  // A darker robe tone for the sleeves and the robe's hem: 45 % of the way to a deep blue.
  const Argb robeDark = Mix(f.robe, Rgba(10, 10, 30), 0.45f);
  // Hair behind the head: long for Ena, a bob with two tails for Mina.
  if (f.who == 0) {
    PaintShape(c, l, t, r, b,
               [=](float x, float y) {
                 return std::min(SdDisc(x, y, X(120), Y(84), 53 * s), SdRoundBox(x, y, X(66), Y(84), X(174), Y(256), 36 * s));
               },
               hair);
  } else {
    PaintShape(c, l, t, r, b,
               [=](float x, float y) {
                 const float bob = std::min(SdDisc(x, y, X(120), Y(84), 53 * s), SdRoundBox(x, y, X(68), Y(84), X(172), Y(150), 20 * s));
                 const float tails = std::min(SdEllipse(x, y, X(52), Y(150), 15 * s, 52 * s), SdEllipse(x, y, X(188), Y(150), 15 * s, 52 * s));
                 return std::min(bob, tails);
               },
               hair);
  }
  // Sleeves, then the robe with its collar and sash.
  PaintShape(c, l, t, r, b,
             [=](float x, float y) { return std::min(SdEllipse(x, y, X(60), Y(238), 30 * s, 84 * s), SdEllipse(x, y, X(180), Y(238), 30 * s, 84 * s)); },
             robeDark);
  // The neck is painted before the robe, which covers its lower end; the neckline triangle then
  // shows skin again down to grid row 196.
  PaintShape(c, l, t, r, b, [=](float x, float y) { return SdBox(x, y, X(108), Y(118), X(132), Y(160)); }, Skin());
  const std::vector<Point> robe = {{X(70), Y(152)}, {X(170), Y(152)}, {X(198), Y(421)}, {X(42), Y(421)}};
  // The robe polygon is grown by 4 s to round its corners, and shaded from f.robe at the top to
  // robeDark at the hem.
  PaintShape(c, l, t, r, b, [&](float x, float y) { return SdPolygon(x, y, robe) - 4 * s; },
             VerticalGradient(Y(150), Y(420), f.robe, robeDark));
  const std::vector<Point> neckline = {{X(102), Y(150)}, {X(138), Y(150)}, {X(120), Y(196)}};
  PaintShape(c, l, t, r, b, [&](float x, float y) { return SdPolygon(x, y, neckline); }, Skin());
  const Argb collar = Rgba(246, 238, 224);
  PaintShape(c, l, t, r, b,
             [=](float x, float y) {
               return std::min(SdSegment(x, y, X(98), Y(150), X(121), Y(206), 4 * s), SdSegment(x, y, X(142), Y(150), X(119), Y(206), 4 * s));
             },
             collar);
  const Argb sash = f.who == 0 ? Rgba(236, 196, 120) : Rgba(236, 150, 170);
  PaintShape(c, l, t, r, b, [=](float x, float y) { return SdBox(x, y, X(66), Y(250), X(174), Y(286)); }, sash);
  // A thin darker line across the middle of the sash, half way between the sash and robe shades.
  PaintShape(c, l, t, r, b, [=](float x, float y) { return SdBox(x, y, X(66), Y(264), X(174), Y(268)); }, Mix(sash, robeDark, 0.5f));
  // Face, cheeks, fringe.
  PaintShape(c, l, t, r, b, [=](float x, float y) { return SdDisc(x, y, X(120), Y(88), 44 * s); }, Skin());
  for (float cx : {92.0f, 148.0f})
    PaintShape(c, l, t, r, b, [=](float x, float y) { return SdEllipse(x, y, X(cx), Y(104), 8 * s, 4 * s); }, Rgba(248, 160, 170, 90));
  // Paints hair over the top of the face: points within 49 s of grid (120, 82) and above the
  // fringe line. For who 0 the line waves between 62 and 71 grid units; otherwise it is flat at
  // 68. The box stops at grid row 90.
  PaintInside(
      c, l, t, r, static_cast<int>(Y(90)),
      [=](float x, float y) {
        const float dx = x - X(120), dy = y - Y(82);
        if (dx * dx + dy * dy > 49.0f * 49.0f * s * s) return false;
        const float fringe = f.who == 0 ? 62 + 9 * std::fabs(std::sin((x - X(120)) / (13 * s))) : 68;
        return y < Y(fringe);
      },
      hair, 2);
  // Side locks over the cheeks, only for who 0. They are painted after the face so they lie on
  // top.
  if (f.who == 0) {
    PaintShape(c, l, t, r, b,
               [=](float x, float y) { return std::min(SdEllipse(x, y, X(80), Y(112), 9 * s, 38 * s), SdEllipse(x, y, X(160), Y(112), 9 * s, 38 * s)); },
               hair);
  }
  // A flower in the hair.
  for (int k = 0; k < 5; ++k) {
    // Five petals of radius 4.5 s, 72 degrees apart on a ring of 6 s around grid point (158, 50).
    const float a = k * 2 * kPi / 5;
    PaintShape(c, l, t, r, b,
               [=](float x, float y) { return SdDisc(x, y, X(158) + std::cos(a) * 6 * s, Y(50) + std::sin(a) * 6 * s, 4.5f * s); },
               f.who == 0 ? Rgba(250, 190, 206) : Rgba(255, 226, 150));
  }
}

// Paints two eyes and a mouth at an offset the caller places on the face. lid 2 shuts the eyes,
// lid 0 opens them with a highlight, and any other lid draws them half shut. DrawTitleFigure
// passes the body origin plus (80, 60) s, which puts the eyes at grid x 100 and 140 on row 88, the
// face disc's centre row.
void PaintFigureFace(Canvas& c, float x0, float y0, float s, int lid, int expression) {
  const Argb eye = Rgba(58, 40, 70);
  for (float ex : {20.0f, 60.0f}) {
    const float cx = x0 + ex * s, cy = y0 + 28 * s;
    if (lid == 2) {
      // Shut: a gentle downward arc.
      PaintShape(c, static_cast<int>(cx - 9 * s), static_cast<int>(cy - 6 * s), static_cast<int>(cx + 9 * s) + 1,
                 static_cast<int>(cy + 6 * s) + 1,
                 [=](float x, float y) {
                   // The lower part of a ring centred 6 s above the eye, cut by max to rows below
                   // cy - 2 s, leaving a downward-curving arc.
                   const float ring = std::fabs(SdDisc(x, y, cx, cy - 6 * s, 8 * s)) - 1.1f * s;
                   return std::max(ring, cy - 2 * s - y);
                 },
                 eye);
      continue;
    }
    // A half-shut eye is 3.2 s tall instead of 6.5 s. Its centre drops by half the height lost:
    // 1.65 pixels when s is 1.
    const float ry = (lid == 0 ? 6.5f : 3.2f) * s;
    PaintShape(c, static_cast<int>(cx - 8 * s), static_cast<int>(cy - 8 * s), static_cast<int>(cx + 8 * s) + 1,
               static_cast<int>(cy + 8 * s) + 1, [=](float x, float y) { return SdEllipse(x, y, cx, cy + (6.5f * s - ry) * 0.5f, 5.2f * s, ry); },
               eye);
    if (lid == 0)
      PaintShape(c, static_cast<int>(cx - 4 * s), static_cast<int>(cy - 5 * s), static_cast<int>(cx + 2 * s) + 1,
                 static_cast<int>(cy + 1 * s) + 1, [=](float x, float y) { return SdDisc(x, y, cx - 1.6f * s, cy - 2.2f * s, 1.7f * s); },
                 Rgba(255, 255, 255));
    // The upper lid: the top of a ring around the eye.
    const float ey = cy + (6.5f * s - ry) * 0.5f;
    PaintShape(c, static_cast<int>(cx - 9 * s), static_cast<int>(cy - 10 * s), static_cast<int>(cx + 9 * s) + 1,
               static_cast<int>(cy + 2 * s),
               [=](float x, float y) {
                 const float ring = std::fabs(SdEllipse(x, y, cx, ey, 6.6f * s, ry + 1.2f * s)) - 0.9f * s;
                 return std::max(ring, y - (ey - ry * 0.35f));
               },
               eye);
  }
  const float mx = x0 + 40 * s, my = y0 + 46 * s;
  const Argb mouth = Rgba(196, 86, 96);
  if (expression == 1) {
    // Surprise: a small round mouth.
    PaintShape(c, static_cast<int>(mx - 5 * s), static_cast<int>(my - 5 * s), static_cast<int>(mx + 5 * s) + 1,
               static_cast<int>(my + 5 * s) + 1, [=](float x, float y) { return SdEllipse(x, y, mx, my, 2.6f * s, 3.4f * s); }, mouth);
    return;
  }
  // Expression 1 has already returned. Any other value gets the lower arc of a ring centred above
  // the mouth, with radius 8.5 s for expression 2 and 6 s otherwise; max keeps only rows below my
  // - 2.5 s.
  const float width = expression == 2 ? 8.5f : 6.0f;
  PaintShape(c, static_cast<int>(mx - 10 * s), static_cast<int>(my - 8 * s), static_cast<int>(mx + 10 * s) + 1,
             static_cast<int>(my + 6 * s) + 1,
             [=](float x, float y) {
               const float ring = std::fabs(SdDisc(x, y, mx, my - width * 0.8f * s, width * s)) - 0.9f * s;
               return std::max(ring, my - 2.5f * s - y);
             },
             mouth);
}

void DrawTitleFigure(Canvas& c, int which) {
  c.Fill(0);
  // which 0 is the larger figure, at scale 1.22, and the only one given a lantern (Figure's last
  // field); the other draws at 1.08. x0 centres the 240-unit-wide grid: at scale 1.22 the figure
  // spans 292.8 pixels.
  const float s = which == 0 ? 1.22f : 1.08f;
  const Figure f{which, which == 0 ? Rgba(70, 84, 160) : Rgba(226, 140, 90), s, which == 0};
  const float x0 = (c.Width() - 240 * s) / 2, y0 = 0;
  PaintFigureBody(c, x0, y0, f);
  PaintFigureFace(c, x0 + 80 * s, y0 + 60 * s, s, 0, 0);
  if (f.lantern) {
    // A lantern on a short pole in her hand.
    const float hx = x0 + 176 * s, hy = y0 + 300 * s;
    PaintShape(c, 0, 0, c.Width(), c.Height(),
               [=](float x, float y) { return SdSegment(x, y, hx - 20 * s, hy + 14 * s, hx + 26 * s, hy - 48 * s, 2.2f); },
               Rgba(90, 60, 40));
    PaintShape(c, 0, 0, c.Width(), c.Height(), [=](float x, float y) { return SdDisc(x, y, hx - 14 * s, hy + 8 * s, 10 * s); }, Skin());
    Lantern(c, hx + 26 * s, hy - 14 * s, 48 * s, 0.55f);
  }
}

}  // namespace demo_data
