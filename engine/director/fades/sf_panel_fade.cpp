/*
 * Cuts the old picture into a grid of at most eight by six square panels and turns them away one
 * after another. SetImage pads the picture into a grid picture, gives each panel a start time from
 * the chosen order table and sorts the panels by it. Step turns elapsed time into each panel's
 * corners and opacity. Draw paints the new picture where no opaque panel hides it, then draws the
 * panels on top in start order.
 */
#include "engine/director/fades/sf_panel_fade.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592;
constexpr double kTurn = 0.5235987;  // 30 degrees

// Order of the cells, eight columns by six rows, top row first.
constexpr uint8_t kOrders[8][48] = {
    {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
     25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48},
    {7,  1,  7,  13, 18, 22, 25, 27, 13, 8,  2,  8,  14, 19, 23, 26, 18, 14, 9,  3,  9,  15, 20, 24,
     22, 19, 15, 10, 4,  10, 16, 21, 25, 23, 20, 16, 11, 5,  11, 17, 27, 26, 24, 21, 17, 12, 6,  12},
    {47, 46, 45, 44, 43, 42, 41, 40, 24, 23, 22, 21, 20, 19, 18, 39, 25, 8,  7,  6,  5,  4,  17, 38,
     26, 9,  0,  1,  2,  3,  16, 37, 27, 10, 11, 12, 13, 14, 15, 36, 28, 29, 30, 31, 32, 33, 34, 35},
    {0,  1,  2,  3,  4,  5,  6,  7,  23, 24, 25, 26, 27, 28, 29, 8,  22, 39, 40, 41, 42, 43, 30, 9,
     21, 38, 47, 46, 45, 44, 31, 10, 20, 37, 36, 35, 34, 33, 32, 11, 19, 18, 17, 16, 15, 14, 13, 12},
    {1, 7,  13, 19, 25, 31, 37, 43, 2, 8,  14, 20, 26, 32, 38, 44, 3, 9,  15, 21, 27, 33, 39, 45,
     4, 10, 16, 22, 28, 34, 40, 46, 5, 11, 17, 23, 29, 35, 41, 47, 6, 12, 18, 24, 30, 36, 42, 48},
    {6, 12, 18, 24, 30, 36, 42, 48, 5, 11, 17, 23, 29, 35, 41, 47, 4, 10, 16, 22, 28, 34, 40, 46,
     3, 9,  15, 21, 27, 33, 39, 45, 2, 8,  14, 20, 26, 32, 38, 44, 1, 7,  13, 19, 25, 31, 37, 43},
    {48, 47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25,
     24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1},
    {16, 22, 16, 11, 7,  4,  2,  1,  11, 17, 23, 17, 12, 8,  5,  3,  7,  12, 18, 24, 18, 13, 9,  6,
     4,  8,  13, 19, 25, 19, 14, 10, 2,  5,  9,  14, 20, 26, 20, 15, 1,  3,  6,  10, 15, 21, 27, 21},
};

int32_t CeilDiv(int32_t a, int32_t b) { return (a + b - 1) / b; }

}  // namespace

SfPanelFade::SfPanelFade(int pattern) : m_pattern(pattern >= 0 && pattern <= 7 ? pattern : 0) {}

int SfPanelFade::Order(int pattern, int row, int column) {
  if (pattern < 0 || pattern > 7) pattern = 0;
  return kOrders[pattern][row * 8 + column];
}

void SfPanelFade::SetImage(int32_t ms, IGBg* oldPicture) {
  SfFaderBase::SetImage(ms, oldPicture);
  m_panels.clear();
  m_grid.Reset();
  // Half the time is each panel's own animation and the other half spreads the starts, so a panel
  // that starts before m_spread ends before ms. For ms = 1 the window is 0.
  m_window = int32_t(ms * 0.5);
  m_spread = ms - m_window;
  if (!SfHasPixels(oldPicture)) return;
  const SIZE s = *oldPicture->GetSizeV();
  const int32_t W = s.cx, H = s.cy;
  // The panel size fits eight columns across and six rows down. At 1280 x 720 it is max(120, 160)
  // = 160, which gives 8 columns and 5 rows, and padY = (800 - 720) / 2 = 40 centres the picture
  // in a 1280 x 800 grid.
  m_size = std::max(CeilDiv(H, 6), CeilDiv(W, 8));
  const int32_t T = m_size;
  const int32_t columns = CeilDiv(W, T), rows = CeilDiv(H, T);
  const int32_t padX = (columns * T - W) / 2, padY = (rows * T - H) / 2;
  m_grid = ref_ptr<IGBg>(new GLibBg());
  m_grid->Create(columns * T, rows * T, false, false);
  m_grid->Blt(oldPicture, padX, padY, 255, nullptr, nullptr, nullptr, GLIB_BLT_ALPHA);
  const uint8_t* order = kOrders[m_pattern];
  int32_t top = 0;
  for (int i = 0; i < rows * columns; ++i) top = std::max<int32_t>(top, order[i]);
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      Panel p{};
      // Dividing by top + 1 keeps the largest entry below m_spread. With a spread of 500 and top
      // 48, entry 48 starts at 489 and entry 1 starts at 10.
      p.start = order[r * 8 + c] * m_spread / (top + 1);
      // The centre is in screen coordinates, so the padding is taken off again.
      p.cx = c * T + T / 2 - padX;
      p.cy = r * T + T / 2 - padY;
      p.opacity = 255;
      p.src[0] = POINT{c * T, r * T};
      p.src[1] = POINT{(c + 1) * T, r * T};
      p.src[2] = POINT{c * T, (r + 1) * T};
      p.src[3] = POINT{(c + 1) * T, (r + 1) * T};
      m_panels.push_back(p);
    }
  }
  // Draw paints in this order, so later panels lie on top. The stable sort keeps grid order among
  // equal starts.
  std::stable_sort(m_panels.begin(), m_panels.end(),
                   [](const Panel& a, const Panel& b) { return a.start < b.start; });
}

void SfPanelFade::Step(int32_t, int32_t elapsed, IGBg*) {
  const int32_t b = m_size / 2;
  const int32_t ox[4] = {-b, b, 1 - b, b};
  const int32_t oy[4] = {-b, -b, b, b + 1};
  const int32_t w = m_window;
  for (Panel& p : m_panels) {
    const int32_t e = elapsed - p.start;
    double theta, scale;
    // Testing e >= w first also catches a window of 0, so the ratio below never divides by zero.
    if (e >= w) {
      theta = kTurn;
      scale = 1.2;
      p.opacity = 0;
    } else if (e < 0) {
      theta = 0;
      scale = 1;
      p.opacity = 255;
    } else {
      const int32_t u = std::clamp(e, 0, w);
      // r runs from -1 to 0, so q = 1 - r x r eases from 0 to 1. At e = w / 2, q = 0.75, the turn
      // is 22.5 degrees, the scale is 1 + 0.2 sin(45 degrees), about 1.14, and the opacity is 63.
      const double r = double(u - w) / double(w);
      const double q = 1 - r * r;
      theta = kTurn * q;
      scale = 1 + 0.2 * std::sin(kPi / 2 * double(u) / double(w));
      p.opacity = uint8_t(255 * (1 - q));
    }
    const double c = std::cos(theta), s = std::sin(theta);
    for (int k = 0; k < 4; ++k) {
      p.dst[k].x = int32_t(scale * (c * ox[k] - s * oy[k]) + p.cx);
      p.dst[k].y = int32_t(scale * (c * oy[k] + s * ox[k]) + p.cy);
    }
  }
}

// The new picture where no panel replaces it: a panel at full opacity copies
// its pixels over whatever lay there (neither the grid nor the screen has
// alpha), so under those the new picture is not drawn.
void SfPanelFade::DrawNewPicture(IGBg* target, const RECT& r, IGBg* newPicture) {
  auto draw = [&](const RECT& area) { target->Blt(newPicture, 0, 0, 255, nullptr, nullptr, &area, GLIB_BLT_ALPHA); };
  m_covered.clear();
  // A fully opaque panel replaces what lies under it only when neither picture has alpha, so
  // coverage is gathered only then.
  if (m_grid && !target->HasAlpha() && !m_grid->HasAlpha()) {
    const SIZE grid = *m_grid->GetSizeV();
    for (const Panel& p : m_panels) {
      if (p.opacity != 255) continue;
      GLibQuadCoverage(grid, p.src, p.dst, r, false, [this](int y, int x0, int x1) {
        m_covered.push_back({y, x0, x1});
      });
    }
  }
  if (m_covered.empty()) {
    draw(r);
    return;
  }
  // The runs by row (counted, then placed), each row's few by left end.
  const int32_t rows = r.bottom - r.top;
  // Runs are counted one slot ahead, the prefix sum turns the counts into each row's first index,
  // and m_rowFill advances as runs are placed. Runs in rows 0, 0 and 2 of three rows give counts
  // 0, 2, 0, 1 and starts 0, 2, 2, 3. The indexing needs every run to lie in a row of r.
  m_rowStart.assign(size_t(rows) + 1, 0);
  for (const auto& run : m_covered) ++m_rowStart[size_t(run[0] - r.top) + 1];
  for (int32_t y = 0; y < rows; ++y) m_rowStart[size_t(y) + 1] += m_rowStart[size_t(y)];
  m_byRow.resize(m_covered.size());
  m_rowFill.assign(m_rowStart.begin(), m_rowStart.end() - 1);
  for (const auto& run : m_covered) m_byRow[size_t(m_rowFill[size_t(run[0] - r.top)]++)] = {run[1], run[2]};
  // The gaps of each row between its covered runs; rows with the gaps of the
  // row above extend its rectangles.
  std::vector<std::pair<int32_t, int32_t>> gaps, open;
  int32_t top = r.top;
  auto flush = [&](int32_t bottom) {
    for (const auto& [left, right] : open) draw(RECT{left, top, right, bottom});
  };
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const auto first = m_byRow.begin() + m_rowStart[size_t(y - r.top)];
    const auto last = m_byRow.begin() + m_rowStart[size_t(y - r.top) + 1];
    std::sort(first, last);
    gaps.clear();
    int32_t x = r.left;
    for (auto run = first; run != last; ++run) {
      if (run->first > x) gaps.emplace_back(x, run->first);
      // The max lets overlapping runs from neighbouring panels merge.
      x = std::max(x, run->second);
    }
    if (x < r.right) gaps.emplace_back(x, r.right);
    // A row whose gaps differ from the row above closes the open rectangles at y and opens new
    // ones. A run over x 100..200 in rows 10..19 of a 640-wide clip gives one rectangle above it,
    // two beside it and one below it.
    if (gaps != open) {
      flush(y);
      open.swap(gaps);
      top = y;
    }
  }
  flush(r.bottom);
}

void SfPanelFade::Draw(IGBg* target, const RECT* clip, IGBg* newPicture) {
  RECT r;
  if (target == nullptr || !SfClip(&r, clip, target)) return;
  if (newPicture != nullptr) DrawNewPicture(target, r, newPicture);
  // Without a grid, which happens when the old picture had no pixels, only the new picture is
  // drawn.
  if (!m_grid) return;
  for (const Panel& p : m_panels) {
    if (p.opacity != 0) target->BltQuad(m_grid.Get(), p.src, p.dst, p.opacity, &r, false, 0);
  }
}
