/*
 * Paints the themed demo pictures from shapes, gradients and captions. DrawThemedPicture chooses a
 * painter by the picture's path. Paths in the Buttons table are drawn from that table, which pairs
 * a caption per "%parts" region with four cell looks; other known paths have their own painters,
 * and any other path gets a plain panel. Painters read positions from the picture's layer boxes
 * (LayerBox, Regions) and repeat their design across pic.cells side-by-side cells of CellWidth.
 * The shape lambdas given to PaintShape are distances that are negative inside: max keeps the
 * overlap of two shapes, min joins them, and negation cuts one out.
 */
#include "tools/demo_data/theme.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "game/assets/window_icon_art.h"
#include "tools/demo_data/paint.h"
#include "tools/demo_data/scenery.h"
#include "tools/demo_data/text.h"

namespace demo_data {
namespace {

using namespace palette;
using game_assets::LayerDef;
using game_assets::PictureDef;

constexpr float kPi = 3.14159265f;

// How a button cell looks.
enum class Look { kNormal, kHover, kPressed, kDisabled, kSelected, kPressedHover };

// The looks of a four-cell button picture, in cell order (the game's state
// tables decide which cell shows when).
struct ButtonLooks {
  // One look per cell, indexed by cell number 0 to 3.
  Look cells[4];
};

// W and H are plain differences, so an all-zero box has width 0; callers test W() <= 0 to mean "no
// such layer".
struct Box {
  int l, t, r, b;
  int W() const { return r - l; }
  int H() const { return b - t; }
};

// Returns the first layer whose name and index both match, comparing the names as strings. When
// none matches it returns the all-zero box.
Box LayerBox(const PictureDef& pic, const char* name, int index = 0) {
  for (const LayerDef& l : pic.layers)
    if (std::string(l.layer) == name && l.index == index) return {l.left, l.top, l.right, l.bottom};
  return {0, 0, 0, 0};
}

// The divisor is at least 1, so a picture with 0 cells is one whole-width cell. Width 480 with 4
// cells gives 120; any remainder is dropped.
int CellWidth(const PictureDef& pic) { return pic.width / std::max(pic.cells, 1); }

// The "%parts" regions of a picture, in index order; the whole cell without any.
std::vector<Box> Regions(const PictureDef& pic) {
  std::vector<Box> out;
  // The scan stops at the first index without a positive width, so a gap in the indexes ends the
  // list.
  for (int i = 0;; ++i) {
    const Box b = LayerBox(pic, "%parts", i);
    if (b.W() <= 0) break;
    out.push_back(b);
  }
  if (out.empty()) out.push_back({0, 0, CellWidth(pic), pic.height});
  return out;
}

// ---- text ----

void TextOutlined(Canvas& c, int x, int y, int size, const std::string& text, Argb fill, Argb outline) {
  // A transparent outline is skipped. Otherwise the text is drawn at the eight neighbouring
  // offsets, the diagonals at half strength, before the fill. That makes nine DrawText calls, with
  // the fill on top.
  if ((outline >> 24) != 0) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (dx != 0 || dy != 0) DrawText(c, x + dx, y + dy, size, text, Faded(outline, dx != 0 && dy != 0 ? 0.5f : 1));
  }
  DrawText(c, x, y, size, text, fill);
}

void TextCentred(Canvas& c, const Box& b, int size, const std::string& text, Argb fill, Argb outline = 0) {
  const int w = TextWidth(size, text);
  // Vertical centring treats size as the text's height, as DrawTextCentred does.
  TextOutlined(c, b.l + (b.W() - w) / 2, b.t + (b.H() - size) / 2, size, text, fill, outline);
}

// ---- panels and buttons ----

void Panel(Canvas& c, float l, float t, float r, float b, float radius, Argb top, Argb bottom, Argb border,
           float borderWidth) {
  auto shape = [=](float x, float y) { return SdRoundBox(x, y, l, t, r, b, radius); };
  // The painted area is the float rectangle rounded down and widened by one pixel on every side,
  // so the edge pixels fall inside it.
  const int L = static_cast<int>(l) - 1, T = static_cast<int>(t) - 1, R = static_cast<int>(r) + 1,
            B = static_cast<int>(b) + 1;
  PaintShape(c, L, T, R, B, shape, VerticalGradient(t, b, top, bottom));
  if (borderWidth > 0) PaintOutline(c, L, T, R, B, shape, borderWidth, border);
  // A faint light along the inside of the upper edge.
  if (b - t > 16 && borderWidth > 0) {
    auto inner = [=](float x, float y) {
      return SdRoundBox(x, y, l + borderWidth + 1, t + borderWidth + 1, r - borderWidth - 1, b - borderWidth - 1,
                        std::max(0.0f, radius - borderWidth - 1));
    };
    // max(d, -d - 1) is at most 0 only where d lies between -1 and 0: a band one unit thick just
    // inside the inner rounded box. Its alpha is 0.16 at the top edge and falls to 0 halfway down
    // (at y = t + (b - t)/2 the clamp gives 0).
    PaintShape(
        c, L, T, R, B, [&](float x, float y) { const float d = inner(x, y); return std::max(d, -d - 1.0f); },
        [=](int, int y) { return Faded(kCream, 0.16f * std::clamp(1.0f - (y - t) / (b - t) * 2.0f, 0.0f, 1.0f)); });
  }
}

// The theme's standard panel (dialogs, windows).
void StandardPanel(Canvas& c, float l, float t, float r, float b, float radius = 10) {
  Panel(c, l, t, r, b, radius, kPanelTop, kPanelBottom, Faded(kGold, 0.85f), 2.0f);
}

// dy moves the panel and its content down one pixel for the pressed looks. An outline of 0 makes
// TextOutlined skip the outline.
struct LookColours {
  Argb top, bottom, border, text, outline;
  int dy;
};

// The default branch covers kNormal and any value not listed.
LookColours ColoursOf(Look look) {
  switch (look) {
    case Look::kHover:
      return {kAmberTop, kAmberBottom, kCream, kInk, Rgba(255, 244, 220, 140), 0};
    case Look::kPressed:
      return {Rgba(204, 122, 58), Rgba(156, 84, 40), kGold, kCream, Faded(kInk, 0.7f), 1};
    case Look::kDisabled:
      return {Rgba(64, 68, 84, 150), Rgba(50, 54, 68, 150), Rgba(112, 114, 126, 150), Rgba(130, 132, 142), 0, 0};
    case Look::kSelected:
      return {Rgba(252, 238, 204), Rgba(230, 196, 132), kCream, kInk, 0, 0};
    case Look::kPressedHover:
      return {Rgba(236, 162, 86), Rgba(196, 110, 50), kCream, kCream, Faded(kInk, 0.7f), 1};
    case Look::kNormal:
    default:
      return {Rgba(44, 54, 92, 236), Rgba(24, 30, 58, 244), Faded(kGold, 0.9f), kCream, Faded(kInk, 0.8f), 0};
  }
}

enum class Icon { kNone, kStop, kPrev, kNext, kVoice, kUp, kDown };

void PaintIcon(Canvas& c, const Box& b, Icon icon, Argb colour) {
  // s is half the smaller side; a 24×20 box gives s = 10, and each icon is scaled from it around
  // the box centre.
  const float cx = (b.l + b.r) / 2.0f, cy = (b.t + b.b) / 2.0f;
  const float s = std::min(b.W(), b.H()) * 0.5f;
  std::vector<Point> poly;
  switch (icon) {
    case Icon::kStop:
      PaintShape(
          c, b.l, b.t, b.r, b.b,
          [=](float x, float y) { return SdRoundBox(x, y, cx - s * 0.45f, cy - s * 0.45f, cx + s * 0.45f, cy + s * 0.45f, 1.5f); },
          colour);
      // The stop square is painted with its own rounded shape, so it returns before the shared
      // polygon fill at the end.
      return;
    case Icon::kPrev:
      poly = {{cx + s * 0.45f, cy - s * 0.55f}, {cx + s * 0.45f, cy + s * 0.55f}, {cx - s * 0.5f, cy}};
      break;
    case Icon::kNext:
      poly = {{cx - s * 0.45f, cy - s * 0.55f}, {cx - s * 0.45f, cy + s * 0.55f}, {cx + s * 0.5f, cy}};
      break;
    case Icon::kUp:
      poly = {{cx - s * 0.6f, cy + s * 0.35f}, {cx + s * 0.6f, cy + s * 0.35f}, {cx, cy - s * 0.45f}};
      break;
    case Icon::kDown:
      poly = {{cx - s * 0.6f, cy - s * 0.35f}, {cx + s * 0.6f, cy - s * 0.35f}, {cx, cy + s * 0.45f}};
      break;
    case Icon::kVoice: {
      // A speaker with two sound arcs.
      poly = {{cx - s * 0.7f, cy - s * 0.22f}, {cx - s * 0.38f, cy - s * 0.22f}, {cx - s * 0.02f, cy - s * 0.55f},
              {cx - s * 0.02f, cy + s * 0.55f}, {cx - s * 0.38f, cy + s * 0.22f}, {cx - s * 0.7f, cy + s * 0.22f}};
      // The speaker body is a six-point polygon left of the centre; the two arcs are added next at
      // 0.35s and 0.65s.
      PaintShape(c, b.l, b.t, b.r, b.b, [&](float x, float y) { return SdPolygon(x, y, poly); }, colour);
      for (float radius : {s * 0.35f, s * 0.65f}) {
        PaintShape(
            c, b.l, b.t, b.r, b.b,
            [=](float x, float y) {
              // ring is a band one unit either side of the circle. wedge keeps points where |dy| <
              // 0.9·dx, and -dx keeps only x > cx.
              const float ring = std::fabs(SdDisc(x, y, cx, cy, radius)) - 1.0f;
              const float dx = x - cx, dy = y - cy;
              // Only the right-hand arc.
              const float wedge = std::fabs(dy) - dx * 0.9f;
              return std::max(ring, std::max(wedge, -dx));
            },
            colour);
      }
      return;
    }
    case Icon::kNone:
    default:
      return;
  }
  // Subtracting 0.3 grows the triangle slightly past its polygon edges.
  PaintShape(c, b.l, b.t, b.r, b.b, [&](float x, float y) { return SdPolygon(x, y, poly) - 0.3f; }, colour);
}

void PaintButton(Canvas& c, const Box& b, Look look, const std::string& caption, int fontSize, Icon icon = Icon::kNone,
                 float radius = 7) {
  const LookColours k = ColoursOf(look);
  const float inset = 1.0f;
  // The whole panel moves down by dy, and the hover looks get a 2-pixel border instead of 1.5.
  Panel(c, b.l + inset, b.t + inset + k.dy, b.r - inset, b.b - inset + k.dy, radius, k.top, k.bottom, k.border,
        look == Look::kHover || look == Look::kPressedHover ? 2.0f : 1.5f);
  // The content box moves with the panel, so icons and captions sink with a pressed look.
  Box inner{b.l, b.t + k.dy, b.r, b.b + k.dy};
  if (icon != Icon::kNone) {
    PaintIcon(c, inner, icon, k.text);
  } else if (!caption.empty()) {
    int size = fontSize;
    while (size > 9 && TextWidth(size, caption) > b.W() - 8) --size;
    TextCentred(c, inner, size, caption, k.text, k.outline);
  }
}

// ---- button pictures ----

struct ButtonArt {
  // Entry i captions region i; regions past the end get an empty caption.
  std::vector<const char*> captions;  // by "%parts" region
  ButtonLooks looks;
  // The starting caption size, which PaintButton may reduce to fit.
  int fontSize;
  Icon icon;
};

// Cells in order for kStandard: 0 normal, 1 pressed, 2 hover, 3 disabled. The two tables below
// differ only in cell 1 or cell 3.
constexpr ButtonLooks kStandard{{Look::kNormal, Look::kPressed, Look::kHover, Look::kDisabled}};
constexpr ButtonLooks kToggle{{Look::kNormal, Look::kSelected, Look::kHover, Look::kDisabled}};
constexpr ButtonLooks kPressHover{{Look::kNormal, Look::kPressed, Look::kHover, Look::kPressedHover}};
// A save slot shows cell 3 under the pointer; cell 2 is never chosen.
constexpr ButtonLooks kSlot{{Look::kNormal, Look::kPressed, Look::kSelected, Look::kHover}};

const std::map<std::string, ButtonArt>& Buttons() {
  // Built once on the first call and keyed by the exact picture path. The common-buttons entry
  // takes its captions from the game's own list.
  static const std::map<std::string, ButtonArt> table = {
      {"pic/parts/common/cmn_buttons.pgx",
       {*game_assets::ButtonCaptions("pic/parts/common/cmn_buttons.pgx"), kPressHover, 16, Icon::kNone}},
      {"pic/parts/frame/btn_menu.pgx", {{"MENU"}, kStandard, 12, Icon::kNone}},
      {"pic/parts/frame/btn_auto.pgx", {{"AUTO"}, kStandard, 12, Icon::kNone}},
      {"pic/parts/frame/btn_skip.pgx", {{"SKIP"}, kStandard, 12, Icon::kNone}},
      {"pic/parts/frame/btn_log.pgx", {{"LOG"}, kStandard, 12, Icon::kNone}},
      {"pic/parts/frame/btn_stop.pgx", {{""}, kStandard, 12, Icon::kStop}},
      {"pic/parts/frame/btn_left.pgx", {{""}, kStandard, 12, Icon::kPrev}},
      {"pic/parts/frame/btn_right.pgx", {{""}, kStandard, 12, Icon::kNext}},
      {"pic/parts/frame/btn_play.pgx", {{""}, kStandard, 12, Icon::kVoice}},
      {"pic/parts/save/btn_exec.pgx", {{"ロード", "セーブ"}, kStandard, 18, Icon::kNone}},
      {"pic/parts/save/btn_close.pgx", {{"戻る", "戻る"}, kStandard, 16, Icon::kNone}},
      {"pic/parts/save/btn_page.pgx",
       {{"1", "2", "3", "4", "5", "クイック", "オート", "1", "2", "3", "4", "5"}, kToggle, 16, Icon::kNone}},
      {"pic/parts/memory/btn_memories.pgx",
       {{"CG 1", "CG 2", "CG 3", "回想 1", "回想 2", "回想 3"}, kToggle, 16, Icon::kNone}},
      {"pic/parts/memory/btn_memory_return.pgx", {{"戻る"}, kStandard, 16, Icon::kNone}},
      {"pic/parts/history/history_btn_up.pgx", {{""}, kPressHover, 16, Icon::kUp}},
      {"pic/parts/history/history_btn_down.pgx", {{""}, kPressHover, 16, Icon::kDown}},
      {"pic/parts/history/history_btn_exit.pgx", {{"戻る"}, kPressHover, 16, Icon::kNone}},
      {"pic/parts/history/history_btn_play.pgx", {{""}, kPressHover, 16, Icon::kVoice}},
  };
  return table;
}

void DrawButtonPicture(Canvas& c, const PictureDef& pic, const ButtonArt& art) {
  c.Fill(0);
  const int cw = CellWidth(pic);
  const std::vector<Box> regions = Regions(pic);
  for (size_t i = 0; i < regions.size(); ++i) {
    const char* caption = i < art.captions.size() ? art.captions[i] : "";
    // At most four cells are painted, one per entry of looks; further cells stay transparent.
    for (int cell = 0; cell < std::min(pic.cells, 4); ++cell) {
      const Box& r = regions[i];
      // The corner radius is a third of the region height, capped at 7: a region 15 high gives 5.
      PaintButton(c, {cell * cw + r.l, r.t, cell * cw + r.r, r.b}, art.looks.cells[cell], caption, art.fontSize,
                  art.icon, std::min(7.0f, r.H() / 3.0f));
    }
  }
}

// ---- glyphs ----

// A glyph's shape as white coverage: the text style colours and edges it.
void DrawGlyphPicture(Canvas& c, const std::string& name) {
  c.Fill(0);
  // Both the heart's coordinates and the dot are scaled by the canvas width alone.
  const float s = static_cast<float>(c.Width());
  const Argb w = Rgba(255, 255, 255);
  const Box all{0, 0, c.Width(), c.Height()};
  // The heart is the region where (u²+v²−1)³ − u²v³ ≤ 0. Canvas coordinates are scaled by 2.5 and
  // v points up, so x = s/2 gives u = 0 and y = 0.46s gives v = 0.
  auto heart = [s](float x, float y) {
    const float u = (x / s - 0.5f) * 2.5f, v = (0.46f - y / s) * 2.5f;
    const float a = u * u + v * v - 1.0f;
    return a * a * a - u * u * v * v * v <= 0.0f;
  };
  // Any name containing "heart" is caught here, before the exact-name checks below.
  if (name.find("heart") != std::string::npos) {
    PaintInside(c, all.l, all.t, all.r, all.b, heart, Rgba(255, 255, 255));
  } else if (name == game_assets::kGaijiMarks[game_assets::kGaijiMarkCount - 1]) {
    // Two ems long and thin, through the middle of a line, touching both
    // edges so that dashes in a row join into one line.
    const float mid = c.Height() / 2.0f;
    // The band is 0.8 either side of the middle, 1.6 thick, and spans the full width.
    PaintShape(c, 0, 0, c.Width(), c.Height(),
               [&](float x, float y) { return SdBox(x, y, 0.0f, mid - 0.8f, static_cast<float>(c.Width()), mid + 0.8f); },
               w);
  } else if (name == game_assets::kGaijiDot) {
    // High in its cell: the glyph's baseline lies on the top of the line
    // below, and the dot with its outline keeps clear of the kanji there.
    PaintShape(c, 0, 0, c.Width(), c.Height(), [s](float x, float y) { return SdDisc(x, y, s / 2, s * 0.3f, s * 0.23f); }, w);
  } else if (name == game_assets::kGaijiMarks[0]) {
    // Surprise: an exclamation mark.
    PaintShape(c, 0, 0, 24, 24, [](float x, float y) { return SdSegment(x, y, 12.5f, 3.5f, 11.5f, 14.5f, 2.3f); }, w);
    PaintShape(c, 0, 0, 24, 24, [](float x, float y) { return SdDisc(x, y, 11.5f, 19.8f, 2.4f); }, w);
  } else if (name == game_assets::kGaijiMarks[1]) {
    // Anger: four bent strokes around a centre.
    for (int q = 0; q < 4; ++q) {
      // q = 0 gives the top-left centre, 1 top-right, 2 bottom-left and 3 bottom-right, each 7.5
      // from (12, 12) on both axes.
      const float sx = q % 2 == 0 ? -1.0f : 1.0f, sy = q < 2 ? -1.0f : 1.0f;
      const float cx = 12 + sx * 7.5f, cy = 12 + sy * 7.5f;
      PaintShape(
          c, 0, 0, 24, 24,
          [=](float x, float y) {
            const float ring = std::fabs(SdDisc(x, y, cx, cy, 5.0f)) - 1.3f;
            // The quarter of the ring that faces the centre.
            return std::max(ring, std::max((x - cx) * sx, (y - cy) * sy));
          },
          w);
    }
  } else if (name == game_assets::kGaijiMarks[2]) {
    // Sweat: one drop.
    PaintInside(
        c, 0, 0, 24, 24,
        [](float x, float y) {
          // A disc of radius 6 at (12, 15) joined with a cone whose half width grows from 0 at y =
          // 3 to 5.6 at y = 15.
          const float dx = x - 12, dy = y - 15;
          if (dx * dx + dy * dy <= 36) return true;
          return y >= 3 && y <= 15 && std::fabs(dx) <= (y - 3) / 12.0f * 5.6f;
        },
        w);
  } else if (name == game_assets::kGaijiMarks[3]) {
    // Tears: two small drops, one lower than the other.
    for (const Point& drop : {Point{7, 4}, Point{17, 10}}) {
      PaintInside(
          c, 0, 0, 24, 24,
          [cx = drop.first, top = drop.second](float x, float y) {
            // 12.25 is 3.5 squared: a disc 7 below the drop's top, joined with a cone widening to
            // 3.3 down to it.
            const float dx = x - cx, dy = y - (top + 7);
            if (dx * dx + dy * dy <= 12.25f) return true;
            return y >= top && y <= top + 7 && std::fabs(dx) <= (y - top) / 7.0f * 3.3f;
          },
          w);
    }
  } else if (name == game_assets::kGaijiMarks[4]) {
    // Blush: three slanted strokes.
    for (int i = 0; i < 3; ++i) {
      // The strokes start at x0 = 5, 11 and 17, each running from (x0+3, 7) down and left to
      // (x0−1, 17).
      const float x0 = 5.0f + i * 6.0f;
      PaintShape(c, 0, 0, 24, 24, [=](float x, float y) { return SdSegment(x, y, x0 + 3, 7, x0 - 1, 17, 1.4f); }, w);
    }
  } else if (name == game_assets::kGaijiMarks[5]) {
    // Laughter: a note.
    PaintShape(c, 0, 0, 24, 24, [](float x, float y) { return SdEllipse(x, y, 9, 18, 4.2f, 3.2f); }, w);
    PaintShape(c, 0, 0, 24, 24, [](float x, float y) { return SdSegment(x, y, 12.6f, 18, 12.6f, 3.5f, 1.2f); }, w);
    PaintShape(c, 0, 0, 24, 24, [](float x, float y) { return SdSegment(x, y, 12.6f, 3.5f, 18.5f, 9, 1.5f); }, w);
  } else if (name == game_assets::kGaijiMarks[6]) {
    // Gloom: hanging lines of three lengths.
    const float ends[3] = {16, 21, 12};
    for (int i = 0; i < 3; ++i) {
      const float x0 = 6.0f + i * 6.0f, end = ends[i];
      PaintShape(c, 0, 0, 24, 24, [=](float x, float y) { return SdSegment(x, y, x0, 3, x0, end, 1.3f); }, w);
    }
  }
}

// ---- title ----

void DrawTitleBackground(Canvas& c) {
  // Dusk over a river: night above, a warm band at the far bank, water below.
  const int horizon = 430;
  for (int y = 0; y < c.Height(); ++y) {
    Argb col;
    if (y < horizon) {
      // The sky runs from night to violet over its top 70% and from violet to the warm band over
      // the rest. At y = 215, t = 0.5 is about 0.71 of the way to violet.
      const float t = static_cast<float>(y) / horizon;
      col = t < 0.7f ? Mix(Rgba(16, 20, 48), Rgba(74, 52, 104), t / 0.7f)
                     : Mix(Rgba(74, 52, 104), Rgba(214, 138, 120), (t - 0.7f) / 0.3f);
    } else {
      // The water darkens from the horizon colour to the bottom colour.
      col = Mix(Rgba(40, 40, 78), Rgba(12, 16, 36), static_cast<float>(y - horizon) / (c.Height() - horizon));
    }
    for (int x = 0; x < c.Width(); ++x) c.Set(x, y, col);
  }
  // Stars.
  uint32_t seed = 7;
  for (int i = 0; i < 70; ++i) {
    seed = seed * 1103515245u + 12345u;
    const float x = static_cast<float>((seed >> 8) % 800);
    seed = seed * 1103515245u + 12345u;
    const float y = static_cast<float>((seed >> 8) % 300);
    // The radius runs 0.6 to 1.5 from other bits of the same seed, and alpha cycles 150, 170 up to
    // 230.
    const float r = 0.6f + ((seed >> 4) % 10) / 10.0f;
    PaintShape(c, static_cast<int>(x) - 3, static_cast<int>(y) - 3, static_cast<int>(x) + 4, static_cast<int>(y) + 4,
               [=](float px, float py) { return SdDisc(px, py, x, y, r); }, Rgba(255, 248, 230, 150 + (i % 5) * 20));
  }
  // The far bank and its lanterns, with their light on the water.
  PaintShape(
      c, 0, 380, 800, horizon + 2,
      [](float x, float y) { return (412 + 10 * std::sin(x / 90.0f) + 6 * std::sin(x / 31.0f)) - y; },
      Rgba(30, 26, 52));
  for (int i = 0; i < 14; ++i) {
    // The lanterns sit about 57 pixels apart with a small jitter, and their height follows the
    // ridge's slower wave.
    const float x = 30.0f + i * 57.0f + (i % 3) * 9.0f;
    const float y = 416.0f + 8 * std::sin(x / 90.0f);
    PaintGlow(c, x, y, 16, 14, Rgba(255, 196, 110, 170));
    PaintShape(c, static_cast<int>(x) - 4, static_cast<int>(y) - 5, static_cast<int>(x) + 5, static_cast<int>(y) + 6,
               [=](float px, float py) { return SdEllipse(px, py, x, y, 2.6f, 3.4f); }, Rgba(255, 226, 160));
    // Its light broken on the water.
    for (int k = 0; k < 6; ++k) {
      // Six strokes of light every 22 pixels below the horizon, odd lanterns starting 7 lower. The
      // half width shrinks from 13 to 5 and alpha from 170 to 50.
      const float ry = horizon + 10.0f + k * 22.0f + (i % 2) * 7.0f;
      const float half = 13.0f - k * 1.6f;
      const float sway = std::sin(k * 1.9f + i) * 4.0f;
      PaintGlow(c, x + sway, ry, half, 2.2f, Rgba(255, 200, 120, 170 - k * 24));
    }
  }
}

void DrawTitleFrame(Canvas& c) {
  c.Fill(0);
  // The outer line is inset one pixel; the inner one sits 6 further in with a smaller radius.
  const float l = 1, t = 1, r = c.Width() - 1.0f, b = c.Height() - 1.0f;
  PaintOutline(c, 0, 0, c.Width(), c.Height(), [=](float x, float y) { return SdRoundBox(x, y, l, t, r, b, 14); }, 1.5f,
               Faded(kGold, 0.7f));
  PaintOutline(c, 0, 0, c.Width(), c.Height(),
               [=](float x, float y) { return SdRoundBox(x, y, l + 6, t + 6, r - 6, b - 6, 10); }, 1.0f,
               Faded(kGold, 0.35f));
  // A petal at each corner.
  for (const Point& corner : {Point{14, 14}, Point{r - 14, 14}, Point{14, b - 14}, Point{r - 14, b - 14}}) {
    const float cx = corner.first, cy = corner.second;
    PaintGlow(c, cx, cy, 14, 14, Faded(kPetal, 0.5f));
    PaintShape(c, static_cast<int>(cx) - 8, static_cast<int>(cy) - 8, static_cast<int>(cx) + 8, static_cast<int>(cy) + 8,
               [=](float x, float y) { return SdDisc(x, y, cx, cy, 3.5f); }, kPetal);
  }
}

void DrawLogo(Canvas& c) {
  c.Fill(0);
  PaintGlow(c, c.Width() / 2.0f, 54, c.Width() * 0.46f, 56, Rgba(255, 190, 110, 110));
  const Box title{0, 8, c.Width(), 96};
  TextCentred(c, title, 68, "花灯女", kCream, Rgba(120, 60, 40, 200));
  const Box sub{0, 100, c.Width(), 132};
  TextCentred(c, sub, 22, "Petal  Lamp", kGold, Faded(kInk, 0.8f));
  // A rule at y = 97 between title and subtitle, 70 pixels in from each side.
  PaintShape(c, 0, 94, c.Width(), 100, [&](float x, float y) { return SdSegment(x, y, 70, 97, c.Width() - 70.0f, 97, 0.6f); },
             Faded(kGold, 0.6f));
}

// Five petals 72° apart, with turn rotating them all. Each petal is an ellipse centred 0.55·radius
// out, drawn in its own rotated (u, v) frame so that it points away from the centre.
void DrawBlossom(Canvas& c, float cx, float cy, float radius, float turn, Argb petal) {
  for (int k = 0; k < 5; ++k) {
    const float a = turn + k * 2 * kPi / 5;
    const float px = cx + std::cos(a) * radius * 0.55f, py = cy + std::sin(a) * radius * 0.55f;
    PaintShape(c, static_cast<int>(cx - radius) - 2, static_cast<int>(cy - radius) - 2,
               static_cast<int>(cx + radius) + 3, static_cast<int>(cy + radius) + 3,
               [=](float x, float y) {
                 // A petal: an ellipse along its direction, notched at the tip.
                 const float u = (x - px) * std::cos(a) + (y - py) * std::sin(a);
                 const float v = -(x - px) * std::sin(a) + (y - py) * std::cos(a);
                 const float body = SdEllipse(u, v, 0, 0, radius * 0.48f, radius * 0.32f);
                 // The negated small disc at 0.52·radius along the petal cuts the notch out of its
                 // tip.
                 const float notch = -SdDisc(u, v, radius * 0.52f, 0, radius * 0.1f);
                 return std::max(body, notch);
               },
               petal);
  }
  // The yellow centre is a disc of 0.14·radius.
  PaintShape(c, static_cast<int>(cx) - 4, static_cast<int>(cy) - 4, static_cast<int>(cx) + 5, static_cast<int>(cy) + 5,
             [=](float x, float y) { return SdDisc(x, y, cx, cy, radius * 0.14f); }, Rgba(250, 214, 120));
}

void DrawPetalPicture(Canvas& c, int n) {
  c.Fill(0);
  const float s = static_cast<float>(c.Width());
  const Argb tones[4] = {Rgba(248, 190, 206), Rgba(244, 168, 190), Rgba(252, 210, 222), Rgba(238, 156, 182)};
  // n selects tones[n − 1], so n must be 1 to 4. Odd numbers give a full blossom turned by 0.3n;
  // even ones give a single petal.
  if (n % 2 == 1) {
    DrawBlossom(c, s / 2, s / 2, s * 0.42f, 0.3f * n, tones[n - 1]);
  } else {
    // A single falling petal.
    const float a = 0.6f * n;
    PaintShape(
        c, 0, 0, c.Width(), c.Height(),
        [=](float x, float y) {
          const float u = (x - s / 2) * std::cos(a) + (y - s / 2) * std::sin(a);
          const float v = -(x - s / 2) * std::sin(a) + (y - s / 2) * std::cos(a);
          // The same ellipse-and-notch petal as in DrawBlossom, turned by 0.6n radians about the
          // canvas centre.
          return std::max(SdEllipse(u, v, 0, 0, s * 0.3f, s * 0.17f), -SdDisc(u, v, s * 0.32f, 0, s * 0.06f));
        },
        tones[n - 1]);
  }
}

void DrawBranch(Canvas& c) {
  c.Fill(0);
  const Argb bark = Rgba(70, 46, 50);
  struct Twig {
    float ax, ay, bx, by, w;
  };
  // Each twig is a segment with its own thickness; the main limb starts off the left edge and
  // later twigs branch from points on it.
  const Twig twigs[] = {{-10, 20, 150, 70, 7}, {150, 70, 250, 96, 4.5f}, {250, 96, 310, 100, 2.5f},
                        {90, 52, 120, 128, 3}, {190, 82, 214, 142, 2.5f}, {60, 40, 96, 8, 2.5f}};
  for (const Twig& t : twigs) {
    PaintShape(c, 0, 0, c.Width(), c.Height(),
               [=](float x, float y) { return SdSegment(x, y, t.ax, t.ay, t.bx, t.by, t.w); }, bark);
  }
  const Point blossoms[] = {{120, 128}, {214, 142}, {96, 8},   {250, 96}, {306, 100}, {150, 70},
                            {62, 30},   {180, 62},  {232, 114}, {36, 24}, {276, 86}};
  // Eleven blossoms with radii cycling 11, 13, 15, turned 0.5 more each, alternating between two
  // pinks.
  for (size_t i = 0; i < std::size(blossoms); ++i) {
    const auto [x, y] = blossoms[i];
    PaintGlow(c, x, y, 22, 22, Rgba(255, 200, 214, 70));
    DrawBlossom(c, x, y, 11.0f + (i % 3) * 2.0f, 0.5f * i, i % 2 == 0 ? Rgba(250, 196, 210) : Rgba(244, 176, 196));
  }
}

void DrawRipple(Canvas& c) {
  c.Fill(0);
  const float cx = c.Width() / 2.0f, cy = c.Height() / 2.0f;
  for (int k = 1; k <= 4; ++k) {
    // Four rings at k/4.5 of the half width and k/4.8 of the half height. Alpha falls from 122 to
    // 38 outward.
    const float rx = cx * k / 4.5f, ry = cy * k / 4.8f;
    PaintShape(
        c, 0, 0, c.Width(), c.Height(),
        [=](float x, float y) { return std::fabs(SdEllipse(x, y, cx, cy, rx, ry)) - 0.8f; },
        Rgba(200, 220, 255, 150 - k * 28));
  }
}

void DrawTitleButtons(Canvas& c, const PictureDef& pic) {
  c.Fill(0);
  const int cw = CellWidth(pic);
  const std::vector<const char*>& captions = *game_assets::ButtonCaptions(pic.path);
  const std::vector<Box> regions = Regions(pic);
  // Stops at whichever runs out first, regions or captions.
  for (size_t i = 0; i < regions.size() && i < captions.size(); ++i) {
    for (int cell = 0; cell < pic.cells; ++cell) {
      const Box r{cell * cw + regions[i].l, regions[i].t, cell * cw + regions[i].r, regions[i].b};
      // Only cell 0 is drawn enabled; every other cell gets the greyed plate and text.
      const bool enabled = cell == 0;
      // A quiet plate under the words; the focus lantern beside it shows the choice.
      Panel(c, r.l + 1.0f, r.t + 1.0f, r.r - 1.0f, r.b - 1.0f, 8,
            enabled ? Rgba(28, 30, 62, 170) : Rgba(40, 42, 56, 110), enabled ? Rgba(16, 18, 42, 190) : Rgba(30, 32, 44, 110),
            enabled ? Faded(kGold, 0.75f) : Rgba(110, 112, 124, 110), 1.2f);
      TextCentred(c, r, 20, captions[i], enabled ? kCream : Rgba(128, 130, 142, 200),
                  enabled ? Faded(kInk, 0.8f) : 0);
    }
  }
}

void DrawFocusLantern(Canvas& c, const PictureDef& pic) {
  c.Fill(0);
  const int cw = CellWidth(pic);
  for (int cell = 0; cell < pic.cells; ++cell) {
    const float cx = cell * cw + cw / 2.0f, cy = c.Height() / 2.0f;
    // Cells 0, 1 and 2 get brightness 0.5, 0.75 and 1.0 for both the glow and the lantern's colour
    // mix.
    const float bright = 0.5f + 0.25f * cell;
    PaintGlow(c, cx, cy, cw * 0.55f, c.Height() * 0.5f, Faded(Rgba(255, 200, 110), bright * 0.9f));
    PaintShape(c, cell * cw, 0, (cell + 1) * cw, c.Height(),
               [=](float x, float y) { return SdEllipse(x, y, cx, cy, 9.5f, 11.5f); },
               Mix(Rgba(236, 150, 76), Rgba(255, 226, 160), bright));
    PaintShape(c, cell * cw, 0, (cell + 1) * cw, c.Height(),
               [=](float x, float y) {
                 // min joins the dark cap above the lantern and the one below it.
                 return std::min(SdBox(x, y, cx - 5, cy - 14, cx + 5, cy - 10.5f), SdBox(x, y, cx - 5, cy + 10.5f, cx + 5, cy + 14));
               },
               Rgba(60, 40, 50));
  }
}

// ---- message window and its parts ----

void DrawTextWindow(Canvas& c, const PictureDef& pic) {
  c.Fill(0);
  const int cw = CellWidth(pic);
  for (int cell = 0; cell < pic.cells; ++cell) {
    const float l = cell * cw + 6.0f, r = (cell + 1) * cw - 6.0f;
    // Cell 0 is blue; every later cell is plum.
    const Argb top = cell == 0 ? Rgba(30, 38, 70, 214) : Rgba(64, 36, 62, 214);
    const Argb bottom = cell == 0 ? Rgba(14, 18, 38, 232) : Rgba(34, 18, 36, 232);
    Panel(c, l, 6, r, c.Height() - 4.0f, 14, top, bottom, Faded(kGold, 0.8f), 1.5f);
    // A thin line of light under the top edge, fading towards the ends.
    PaintShape(
        c, cell * cw, 0, (cell + 1) * cw, 16, [=](float x, float y) { return SdSegment(x, y, l + 30, 12, r - 30, 12, 0.6f); },
        [=](int x, int) {
          // u runs from 0 at the panel's left to 1 at its right, so the sine gives alpha 0 at the
          // ends and 0.5 in the middle.
          const float u = (x - l) / (r - l);
          return Faded(kGold, 0.5f * std::sin(u * kPi));
        });
  }
}

void DrawNamePlate(Canvas& c, const PictureDef& pic) {
  c.Fill(0);
  const int cw = CellWidth(pic);
  for (int cell = 0; cell < pic.cells; ++cell) {
    const float l = cell * cw + 1.0f, r = (cell + 1) * cw - 1.0f;
    Panel(c, l, 1, r, c.Height() - 1.0f, 10, cell == 0 ? Rgba(58, 50, 96, 240) : Rgba(96, 50, 80, 240),
          cell == 0 ? Rgba(34, 30, 64, 244) : Rgba(62, 30, 52, 244), kGold, 1.5f);
    const float cy = c.Height() / 2.0f;
    PaintGlow(c, l + 8, cy, 7, 7, Rgba(255, 200, 120, 200));
    PaintShape(c, static_cast<int>(l), 0, static_cast<int>(l) + 16, c.Height(),
               [=](float x, float y) { return SdDisc(x, y, l + 8, cy, 2.6f); }, Rgba(255, 228, 170));
  }
}

void DrawToolbar(Canvas& c, const PictureDef& pic, const std::string& label) {
  c.Fill(0);
  Panel(c, 1, 1, c.Width() - 1.0f, c.Height() - 1.0f, 10, Rgba(40, 48, 84, 230), Rgba(22, 28, 54, 236),
        Faded(kGold, 0.85f), 1.5f);
  const Box first = LayerBox(pic, "%btn", 0);
  // The label area ends 4 pixels before the first "%btn" region, or 8 from the right edge when
  // there is none.
  const Box area{8, 0, first.W() > 0 ? first.l - 4 : c.Width() - 8, c.Height()};
  PaintGlow(c, area.l + 8.0f, c.Height() / 2.0f, 7, 7, Rgba(255, 196, 110, 220));
  // The text starts 14 pixels into the area to clear the glow drawn at its left.
  TextCentred(c, {area.l + 14, area.t, area.r, area.b}, 13, label, kCream, Faded(kInk, 0.8f));
}

void DrawWaitCursor(Canvas& c, const PictureDef& pic) {
  c.Fill(0);
  const int cw = CellWidth(pic);
  for (int cell = 0; cell < pic.cells; ++cell) {
    const float cx = cell * cw + cw / 2.0f;
    // Each later cell draws the arrow 2 pixels lower with a brighter glow and a colour nearer
    // cream.
    const float drop = cell * 2.0f;
    const std::vector<Point> tri = {{cx - 8, 5 + drop}, {cx + 8, 5 + drop}, {cx, 17 + drop}};
    PaintGlow(c, cx, 11 + drop, 12, 11, Faded(Rgba(255, 200, 110), 0.4f + 0.2f * cell));
    PaintShape(c, cell * cw, 0, (cell + 1) * cw, c.Height(), [&](float x, float y) { return SdPolygon(x, y, tri); },
               Mix(kGold, kCream, 0.4f * cell));
  }
}

void DrawChoicePlates(Canvas& c, const PictureDef& pic) {
  c.Fill(0);
  const int cw = CellWidth(pic);
  // Cells: off, on, focus, on and focus, (unused), disabled.
  const Look looks[6] = {Look::kNormal, Look::kPressed, Look::kHover, Look::kPressedHover, Look::kSelected,
                         Look::kDisabled};
  // Cells past six, or past pic.cells, are not drawn; cell 4 uses the selected colours.
  for (int cell = 0; cell < pic.cells && cell < 6; ++cell) {
    const LookColours k = ColoursOf(looks[cell]);
    const float l = cell * cw + 3.0f, r = (cell + 1) * cw - 3.0f;
    Panel(c, l, 3, r, c.Height() - 3.0f, 14, k.top, k.bottom, k.border, 1.5f);
    // A lantern mark at the left end.
    PaintGlow(c, l + 13, c.Height() / 2.0f, 8, 8, Faded(Rgba(255, 210, 130), looks[cell] == Look::kDisabled ? 0.2f : 0.7f));
  }
}

// ---- dialogs ----

void DrawSelectBar(Canvas& c) {
  c.Fill(0);
  const float l = 1, t = 1, r = c.Width() - 1.0f, b = c.Height() - 1.0f;
  auto shape = [=](float x, float y) { return SdRoundBox(x, y, l, t, r, b, 8); };
  PaintShape(c, 0, 0, c.Width(), c.Height(), shape, [=](int x, int) {
    // Alpha runs from 0.16 at the ends to 0.38 in the middle.
    const float u = (x + 0.5f - l) / (r - l);
    return Faded(Rgba(255, 196, 110), 0.16f + 0.22f * std::sin(u * kPi));
  });
  PaintOutline(c, 0, 0, c.Width(), c.Height(), shape, 1.2f, Faded(kAmberTop, 0.85f));
}

void DrawDialog(Canvas& c) {
  c.Fill(0);
  StandardPanel(c, 4, 4, c.Width() - 4.0f, c.Height() - 4.0f, 12);
}

// ---- save and load ----

void DrawSaveBackground(Canvas& c, const PictureDef& pic) {
  // Cell 0 is the load screen and every other cell the save screen; each is filled with its own
  // gradient.
  const int cw = CellWidth(pic);
  for (int cell = 0; cell < pic.cells; ++cell) {
    const bool load = cell == 0;
    const Argb top = load ? Rgba(20, 30, 58) : Rgba(44, 26, 52);
    const Argb bottom = load ? Rgba(8, 12, 28) : Rgba(20, 10, 26);
    c.Gradient(cell * cw, 0, (cell + 1) * cw, c.Height(), top, bottom);
    // Soft lights drifting at the edges.
    PaintGlow(c, cell * cw + 720.0f, 60, 160, 110, Faded(load ? Rgba(120, 150, 230) : Rgba(230, 140, 170), 0.18f));
    PaintGlow(c, cell * cw + 60.0f, 580, 200, 120, Faded(Rgba(255, 190, 110), 0.12f));
    // Where the chosen slot's pane opens, a quiet hint until then.
    const Box info = LayerBox(pic, "%info");
    PaintOutline(
        c, cell * cw + info.l, info.t, cell * cw + info.r, info.b,
        [=](float x, float y) { return SdRoundBox(x, y, cell * cw + info.l + 2.0f, info.t + 2.0f, cell * cw + info.r - 2.0f, info.b - 2.0f, 12); },
        1.0f, Faded(kGold, 0.3f));
    // The hint fills the top half of the info pane.
    TextCentred(c, {cell * cw + info.l, info.t, cell * cw + info.r, info.t + info.H() / 2}, 15,
                load ? "ロードするデータを選んでください" : "セーブする場所を選んでください", Rgba(170, 174, 200, 200));
    // The heading and a line under it.
    TextOutlined(c, cell * cw + 24, 22, 30, load ? "ロード" : "セーブ", kCream, Faded(kInk, 0.8f));
    // The English label is placed 10 pixels past the measured width of the heading.
    const int w = TextWidth(30, load ? "ロード" : "セーブ");
    TextOutlined(c, cell * cw + 34 + w, 34, 14, load ? "LOAD" : "SAVE", kGold, 0);
    PaintShape(
        c, cell * cw, 54, (cell + 1) * cw, 64,
        [=](float x, float y) { return SdSegment(x, y, cell * cw + 20.0f, 60, cell * cw + 500.0f, 60, 0.6f); },
        [=](int x, int) { return Faded(kGold, 0.8f * std::clamp(1.0f - (x - cell * cw - 20.0f) / 480.0f, 0.0f, 1.0f)); });
  }
}

void DrawSlot(Canvas& c, const PictureDef& pic, bool filled) {
  c.Fill(0);
  const int cw = CellWidth(pic);
  const Box thumb = LayerBox(pic, "%thumb");
  const Box date = LayerBox(pic, "%info", 0);
  const Box title = LayerBox(pic, "%info", 1);
  const Box num = LayerBox(pic, "%num");
  // Looks come from kSlot: normal, pressed, selected, hover. At most four cells are drawn.
  for (int cell = 0; cell < pic.cells && cell < 4; ++cell) {
    const int x0 = cell * cw;
    const Look look = kSlot.cells[cell];
    // Empty slots get a more transparent plate and a fainter border than filled ones.
    Argb top = Rgba(34, 42, 76, filled ? 236 : 190), bottom = Rgba(20, 26, 50, filled ? 240 : 196);
    Argb border = Faded(kGold, filled ? 0.7f : 0.45f);
    float bw = 1.2f;
    if (look == Look::kHover) {
      top = Rgba(56, 68, 116, 244);
      bottom = Rgba(34, 42, 78, 248);
      border = kAmberTop;
      bw = 2.2f;
    } else if (look == Look::kPressed) {
      top = Rgba(92, 60, 62, 244);
      bottom = Rgba(60, 38, 44, 248);
      border = kAmberBottom;
      bw = 2.2f;
    } else if (look == Look::kSelected) {
      top = Rgba(70, 54, 96, 240);
      bottom = Rgba(42, 32, 66, 244);
      border = kPetal;
      bw = 1.8f;
    }
    Panel(c, x0 + 1.0f, 1, x0 + cw - 1.0f, c.Height() - 1.0f, 8, top, bottom, border, bw);
    // Where the thumbnail goes: a dark inset (the saved scene covers it).
    PaintShape(
        c, x0 + thumb.l - 2, thumb.t - 2, x0 + thumb.r + 2, thumb.b + 2,
        [=](float x, float y) { return SdRoundBox(x, y, x0 + thumb.l - 1.0f, thumb.t - 1.0f, x0 + thumb.r + 1.0f, thumb.b + 1.0f, 2); },
        Rgba(8, 10, 22, 220));
    PaintOutline(
        c, x0 + thumb.l - 2, thumb.t - 2, x0 + thumb.r + 2, thumb.b + 2,
        [=](float x, float y) { return SdRoundBox(x, y, x0 + thumb.l - 1.0f, thumb.t - 1.0f, x0 + thumb.r + 1.0f, thumb.b + 1.0f, 2); },
        1.0f, Faded(kGold, 0.5f));
    // The number label sits one pixel right of and four below the "%num" box's corner.
    TextOutlined(c, x0 + num.l + 1, num.t + 4, 11, "No.", Faded(kGold, 0.9f), 0);
    if (!filled) {
      TextCentred(c, {x0 + thumb.l, thumb.t, x0 + thumb.r, thumb.b}, 11, "NO DATA", Rgba(120, 126, 150), 0);
      // The empty-slot text is centred across both info rows, from the date's left to the title's
      // right.
      TextCentred(c, {x0 + date.l, date.t, x0 + title.r, title.b}, 15, "空きスロット", Rgba(150, 156, 180), 0);
    } else {
      // A rule between the date and the chapter title.
      PaintShape(
          c, x0 + date.l, date.b, x0 + date.r, title.t + 1,
          [=](float x, float y) { return SdSegment(x, y, x0 + date.l + 0.0f, (date.b + title.t) / 2.0f, x0 + date.r - 6.0f, (date.b + title.t) / 2.0f, 0.5f); },
          Faded(kGold, 0.45f));
    }
  }
}

void DrawDigits(Canvas& c, const PictureDef& pic, Argb fill, Argb outline) {
  c.Fill(0);
  const int cw = CellWidth(pic);
  // A figure fills its cell: the font's digits are narrower than their em.
  const int size = std::min(c.Height() + c.Height() / 4, cw * 2 - 4);
  // Digit d goes in cell d, for at most ten cells.
  for (int d = 0; d < 10 && d < pic.cells; ++d) {
    const std::string text(1, static_cast<char>('0' + d));
    TextCentred(c, {d * cw, 0, (d + 1) * cw, c.Height()}, size, text, fill, outline);
  }
}

void DrawInfoFrame(Canvas& c, const PictureDef& pic) {
  c.Fill(0);
  const int cw = CellWidth(pic);
  // Positions inside the pane, from the save screen's layout.
  const PictureDef* layout = nullptr;
  // The save screen's layout is searched without stopping, so the last match wins. Without it the
  // pane falls back to a whole cell and zero boxes.
  for (const PictureDef& p : game_assets::FixedPictures())
    if (std::string(p.path) == "pic/parts/save/load.pgx") layout = &p;
  const Box info = layout ? LayerBox(*layout, "%info") : Box{0, 0, cw, c.Height()};
  const Box thumb = layout ? LayerBox(*layout, "%info_thumb") : Box{0, 0, 0, 0};
  const Box title = layout ? LayerBox(*layout, "%info_title") : Box{0, 0, 0, 0};
  const Box num = layout ? LayerBox(*layout, "%info_num") : Box{0, 0, 0, 0};
  for (int cell = 0; cell < pic.cells; ++cell) {
    const int x0 = cell * cw;
    const bool load = cell == 0;
    Panel(c, x0 + 2.0f, 2, x0 + cw - 2.0f, c.Height() - 2.0f, 12, load ? Rgba(34, 44, 80, 236) : Rgba(60, 36, 70, 236),
          load ? Rgba(18, 24, 48, 242) : Rgba(34, 18, 40, 242), Faded(kGold, 0.85f), 2.0f);
    // Screen positions become pane positions by subtracting the info pane's origin. With info.l =
    // 520 and thumb.l = 540, the thumbnail starts 20 into the cell.
    const int tl = x0 + thumb.l - info.l, tt = thumb.t - info.t, tr = x0 + thumb.r - info.l, tb = thumb.b - info.t;
    PaintShape(c, tl - 2, tt - 2, tr + 2, tb + 2,
               [=](float x, float y) { return SdBox(x, y, tl - 1.0f, tt - 1.0f, tr + 1.0f, tb + 1.0f); }, Rgba(6, 8, 18, 230));
    PaintOutline(c, tl - 3, tt - 3, tr + 3, tb + 3,
                 [=](float x, float y) { return SdBox(x, y, tl - 2.0f, tt - 2.0f, tr + 2.0f, tb + 2.0f); }, 1.0f,
                 Faded(kGold, 0.6f));
    // Seen only while the slot has no picture to show.
    TextCentred(c, {tl, tt, tr, tb}, 14, load ? "" : "新しく記録します", Rgba(130, 134, 160, 200));
    TextOutlined(c, x0 + 14, num.t - info.t + 6, 18, "No.", kGold, 0);
    // The rule lies one pixel below the title box, in pane coordinates.
    const float rule = static_cast<float>(title.b - info.t) + 1;
    PaintShape(c, x0, static_cast<int>(rule) - 2, x0 + cw, static_cast<int>(rule) + 3,
               [=](float x, float y) { return SdSegment(x, y, tl + 4.0f, rule, tr - 4.0f, rule, 0.5f); }, Faded(kGold, 0.5f));
  }
}

// ---- gallery ----

void DrawMemoryBackground(Canvas& c, const PictureDef& pic) {
  c.Gradient(0, 0, c.Width(), c.Height(), Rgba(26, 24, 54), Rgba(8, 10, 26));
  PaintGlow(c, 700, 40, 220, 120, Faded(Rgba(230, 150, 180), 0.16f));
  PaintGlow(c, 100, 590, 240, 120, Faded(Rgba(255, 190, 110), 0.12f));
  // The backing panel extends the "%list" box by 12 at the sides and 10 at the top and bottom.
  const Box list = LayerBox(pic, "%list");
  Panel(c, list.l - 12.0f, list.t - 10.0f, list.r + 12.0f, list.b + 10.0f, 14, Rgba(30, 36, 66, 150),
        Rgba(18, 22, 44, 170), Faded(kGold, 0.45f), 1.2f);
}

void DrawThumbFrame(Canvas& c, const PictureDef& pic, bool full) {
  c.Fill(0);
  const int cw = CellWidth(pic);
  const Box thumb = LayerBox(pic, "%thumb");
  for (int cell = 0; cell < pic.cells && cell < 4; ++cell) {
    const int x0 = cell * cw;
    // Bit 0 of the cell number means on and bit 1 means focus, so cell 3 is both.
    const bool on = (cell & 1) != 0, focus = (cell & 2) != 0;
    Argb border = full ? kGold : Rgba(170, 180, 210);
    if (focus) border = kAmberTop;
    // On sets the border after focus does: amber-bottom alone, cream together with focus.
    if (on) border = focus ? kCream : kAmberBottom;
    Panel(c, x0 + 0.5f, 0.5f, x0 + cw - 0.5f, c.Height() - 0.5f, 6, on ? Rgba(90, 62, 60, 240) : Rgba(30, 36, 66, 236),
          on ? Rgba(60, 40, 44, 240) : Rgba(18, 22, 44, 240), border, focus || on ? 3.0f : 2.0f);
    if (focus) PaintGlow(c, x0 + cw / 2.0f, c.Height() / 2.0f, cw * 0.6f, c.Height() * 0.6f, Faded(kAmberTop, 0.15f));
    // The picture covers the inside; unseen, a lantern not yet lit shows.
    const float cx = x0 + (thumb.l + thumb.r) / 2.0f, cy = (thumb.t + thumb.b) / 2.0f;
    PaintShape(c, x0 + thumb.l, thumb.t, x0 + thumb.r, thumb.b,
               [=](float x, float y) { return SdBox(x, y, x0 + thumb.l + 0.0f, thumb.t + 0.0f, x0 + thumb.r + 0.0f, thumb.b + 0.0f); },
               Rgba(10, 12, 26, 230));
    // An outline of an unlit lantern drawn at the thumbnail's centre.
    PaintOutline(c, static_cast<int>(cx) - 12, static_cast<int>(cy) - 16, static_cast<int>(cx) + 12, static_cast<int>(cy) + 16,
                 [=](float x, float y) { return SdEllipse(x, y, cx, cy, 9, 12); }, 1.2f, Rgba(120, 128, 160, 200));
    if (full) {
      // A small star in the corner: every picture of the group was seen.
      const float sx = x0 + cw - 10.0f, sy = 9;
      std::vector<Point> star;
      for (int k = 0; k < 10; ++k) {
        // Ten points starting straight up and stepping 36°, alternating outer radius 6.5 and inner
        // radius 2.8.
        const float a = -kPi / 2 + k * kPi / 5, r = k % 2 == 0 ? 6.5f : 2.8f;
        star.push_back({sx + std::cos(a) * r, sy + std::sin(a) * r});
      }
      PaintShape(c, x0 + cw - 20, 0, x0 + cw, 20, [&](float x, float y) { return SdPolygon(x, y, star); }, kAmberTop);
    }
  }
}

void DrawCompletionPlate(Canvas& c) {
  c.Fill(0);
  StandardPanel(c, 1, 1, c.Width() - 1.0f, c.Height() - 1.0f, 10);
  // Each label is centred vertically by its own size; the percent sign sits 26 from the right
  // edge.
  TextOutlined(c, 14, (c.Height() - 16) / 2, 16, "達成率", kGold, 0);
  TextOutlined(c, c.Width() - 26, (c.Height() - 20) / 2, 20, "%", kCream, Faded(kInk, 0.8f));
}

// ---- backlog ----

void DrawHistoryBase(Canvas& c, const PictureDef& pic) {
  c.Fill(0);
  const Box text = LayerBox(pic, "%text");
  Panel(c, text.l - 12.0f, text.t - 12.0f, text.r + 12.0f, text.b + 12.0f, 14, Rgba(26, 32, 62, 212),
        Rgba(14, 18, 40, 226), Faded(kGold, 0.6f), 1.5f);
  const Box up = LayerBox(pic, "%pick_up"), down = LayerBox(pic, "%pick_down");
  // The track spans the up and down pick boxes, 10 narrower each side. A radius of half its width
  // rounds both ends.
  const float l = std::min(up.l, down.l) + 10.0f, r = std::max(up.r, down.r) - 10.0f;
  const float t = std::min(up.t, down.t) + 0.0f, b = std::max(up.b, down.b) + 0.0f;
  Panel(c, l, t, r, b, (r - l) / 2, Rgba(8, 10, 24, 200), Rgba(16, 20, 40, 200), Faded(kGold, 0.4f), 1.0f);
  // The heading sits 36 above the text box, held at y 0 if that would go negative.
  TextOutlined(c, text.l, std::max(0, text.t - 36), 16, "バックログ", kGold, Faded(kInk, 0.8f));
}

void DrawSliderKnob(Canvas& c, const PictureDef& pic) {
  c.Fill(0);
  const int cw = CellWidth(pic);
  for (int cell = 0; cell < pic.cells && cell < 4; ++cell) {
    // Cell looks come from kPressHover: normal, pressed, hover, pressed-hover.
    const LookColours k = ColoursOf(kPressHover.cells[cell]);
    Panel(c, cell * cw + 2.0f, 3, (cell + 1) * cw - 2.0f, c.Height() - 3.0f, (c.Height() - 6) / 2.0f, k.top, k.bottom,
          k.border, 1.5f);
    for (int i = -1; i <= 1; ++i) {
      const float x = cell * cw + cw / 2.0f + i * 4.0f;
      PaintShape(c, cell * cw, 0, (cell + 1) * cw, c.Height(),
                 [=](float px, float py) { return SdSegment(px, py, x, c.Height() / 2.0f - 4, x, c.Height() / 2.0f + 4, 0.6f); },
                 Faded(k.text, 0.7f));
    }
  }
}

void DrawHistorySelect(Canvas& c) {
  c.Fill(0);
  const float l = 1, t = 1, r = c.Width() - 1.0f, b = c.Height() - 1.0f;
  auto shape = [=](float x, float y) { return SdRoundBox(x, y, l, t, r, b, 7); };
  PaintShape(c, 0, 0, c.Width(), c.Height(), shape, Rgba(255, 200, 120, 34));
  PaintOutline(c, 0, 0, c.Width(), c.Height(), shape, 1.5f, Faded(kAmberTop, 0.9f));
}

// ---- logo and staff roll ----

void DrawBrandLogo(Canvas& c) {
  c.Gradient(0, 0, c.Width(), c.Height(), Rgba(252, 248, 240), Rgba(238, 230, 218));
  const int size = 96;
  // The icon is read row by row as size × size pixels and blended centred, 150 from the top.
  const std::vector<uint32_t> icon = game_assets::DrawWindowIcon(size);
  const int x0 = (c.Width() - size) / 2, y0 = 150;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) c.Blend(x0 + x, y0 + y, icon[static_cast<size_t>(y) * size + x]);
  TextCentred(c, {0, 264, c.Width(), 314}, 40, "Corvid Hall", Rgba(40, 30, 60));
  TextCentred(c, {0, 320, c.Width(), 344}, 18, "presents", Rgba(130, 120, 140));
}

void DrawStaffRoll(Canvas& c) {
  c.Fill(0);
  struct Credit {
    const char* role;
    const char* name;
  };
  static const Credit kCredits[] = {{"シナリオ", "灯守 ゆう"},
                                    {"原画", "花野 かすみ"},
                                    {"音楽", "川辺 しずく"},
                                    {"プログラム", "Petallamp"},
                                    {"制作", "Corvid Hall"}};
  // The roll moves its whole height in about a minute: the first line enters
  // at once, the credits spread over the way, and the last screen holds the
  // title while the music ends.
  const int last = c.Height() - 600;
  TextCentred(c, {0, 40, c.Width(), 84}, 36, "花灯女", kCream, 0);
  const int step = (last - 260) / static_cast<int>(std::size(kCredits));
  for (size_t i = 0; i < std::size(kCredits); ++i) {
    const int y = 200 + static_cast<int>(i) * step;
    TextCentred(c, {0, y, c.Width(), y + 22}, 16, kCredits[i].role, kGold, 0);
    TextCentred(c, {0, y + 30, c.Width(), y + 62}, 26, kCredits[i].name, kCream, 0);
  }
  PaintGlow(c, c.Width() / 2.0f, last + 270.0f, 260, 110, Rgba(255, 180, 100, 70));
  TextCentred(c, {0, last + 210, c.Width(), last + 290}, 60, "花灯女", kCream, Rgba(120, 60, 40, 200));
  TextCentred(c, {0, last + 296, c.Width(), last + 324}, 20, "Petal Lamp", kGold, 0);
  TextCentred(c, {0, last + 372, c.Width(), last + 396}, 18, "遊んでくれて、ありがとう。", Rgba(220, 214, 230), 0);
}

}  // namespace

// Order matters: the button table is checked first, then prefix and exact matches. Any path not
// handled falls through to the plain panel at the end.
void DrawThemedPicture(Canvas& c, const PictureDef& pic) {
  const std::string path = pic.path;
  auto button = Buttons().find(path);
  if (button != Buttons().end()) return DrawButtonPicture(c, pic, button->second);
  // Matches only paths that begin exactly with "parts/gaiji/".
  if (path.rfind("parts/gaiji/", 0) == 0) return DrawGlyphPicture(c, path);
  if (path == game_assets::kBrandLogo) return DrawBrandLogo(c);
  if (path == game_assets::kStaffRoll) return DrawStaffRoll(c);
  if (path == "pic/parts/title/title.pgx") return DrawTitleBackground(c);
  if (path == "pic/parts/title/frame.pgx") return DrawTitleFrame(c);
  if (path == "pic/parts/title/logo.pgx") return DrawLogo(c);
  if (path == "pic/parts/title/btn.pgx") return DrawTitleButtons(c, pic);
  if (path == "pic/parts/title/focus.pgx") return DrawFocusLantern(c, pic);
  if (path == "pic/parts/title/st.pgx") return DrawTitleFigure(c, 0);
  if (path == "pic/parts/title/sts.pgx") return DrawTitleFigure(c, 1);
  // "pic/parts/title/hana" is 20 characters long, so path[20] is the character right after "hana";
  // "hana3…" gives n = 3.
  if (path.rfind("pic/parts/title/hana", 0) == 0) return DrawPetalPicture(c, path[20] - '0');
  if (path == "pic/parts/title/sakura.pgx") return DrawBranch(c);
  if (path == "pic/parts/title/hamon.pgx") return DrawRipple(c);
  // The text frame is left fully transparent.
  if (path == "pic/parts/frame/textframe.pgx") return c.Fill(0);
  if (path == "pic/parts/frame/textwin.pgx") return DrawTextWindow(c, pic);
  if (path == "pic/parts/frame/namewin.pgx") return DrawNamePlate(c, pic);
  if (path == "pic/parts/frame/auto_win.pgx") return DrawToolbar(c, pic, "オート再生中");
  if (path == "pic/parts/frame/log_win.pgx") return DrawToolbar(c, pic, "履歴");
  if (path == "parts/frame/waitcur.pgx") return DrawWaitCursor(c, pic);
  if (path == "pic/parts/frame/win_menu_base.pgx") return DrawChoicePlates(c, pic);
  // A single translucent dark fill over the whole picture.
  if (path == "pic/parts/frame/his_gray.pgx") return c.Fill(Rgba(10, 14, 30, 200));
  if (path == "pic/parts/common/cmn_select.pgx") return DrawSelectBar(c);
  if (path.rfind("pic/parts/common/cmn_window", 0) == 0) return DrawDialog(c);
  if (path == "pic/parts/save/load.pgx") return DrawSaveBackground(c, pic);
  if (path == "pic/parts/save/data.pgx") return DrawSlot(c, pic, true);
  if (path == "pic/parts/save/data_non.pgx") return DrawSlot(c, pic, false);
  if (path == "pic/parts/save/info_frm.pgx") return DrawInfoFrame(c, pic);
  if (path.rfind("pic/parts/save/dig_", 0) == 0) {
    // "_save" anywhere in the name picks the pink digits with a dark rose outline; otherwise cream
    // with a blue outline.
    const bool save = path.find("_save") != std::string::npos;
    return DrawDigits(c, pic, save ? Rgba(255, 226, 234) : kCream, save ? Rgba(90, 30, 60, 220) : Rgba(20, 30, 70, 220));
  }
  if (path == "pic/parts/memory/digit.pgx") return DrawDigits(c, pic, kAmberTop, Rgba(60, 30, 20, 220));
  if (path == "pic/parts/memory/memory.pgx") return DrawMemoryBackground(c, pic);
  if (path == "pic/parts/memory/btn_light.pgx") {
    c.Fill(0);
    return PaintGlow(c, c.Width() / 2.0f, c.Height() / 2.0f, c.Width() * 0.55f, c.Height() * 0.9f, Rgba(255, 230, 180, 200));
  }
  if (path == "pic/parts/memory/thumb.pgx") return DrawThumbFrame(c, pic, false);
  if (path == "pic/parts/memory/thumb_full.pgx") return DrawThumbFrame(c, pic, true);
  if (path == "pic/parts/memory/win_comp.pgx") return DrawCompletionPlate(c);
  if (path == "pic/parts/history/history_base.pgx") return DrawHistoryBase(c, pic);
  if (path == "pic/parts/history/history_slider_pick.pgx") return DrawSliderKnob(c, pic);
  if (path == "pic/parts/history/history_select.pgx") return DrawHistorySelect(c);
  if (path == game_assets::kMemoryBlack) return c.Fill(Rgba(0, 0, 0));
  if (path == game_assets::kMemoryWhite) return c.Fill(Rgba(255, 255, 255));
  // Anything else: a plain panel of the theme.
  c.Fill(0);
  // The corner radius is 10, or a third of the height when that is smaller.
  StandardPanel(c, 1, 1, c.Width() - 1.0f, c.Height() - 1.0f, std::min(10.0f, c.Height() / 3.0f));
}

}  // namespace demo_data
