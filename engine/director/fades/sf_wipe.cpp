/*
 * Wipes the new picture in over the old one line by line, each row or column fading in over its
 * own time window. Prepare builds one Line per row or column for the direction word, with the
 * windows staggered across ms. Step sets every line's opacity from the elapsed time and records it
 * per coordinate in m_opacityAt. Draw then blends the two pictures directly when their pixels
 * allow it. Otherwise it blits runs of equal opacity, or each line when there is no per-coordinate
 * table.
 */
#include "engine/director/fades/sf_wipe.h"

#include <algorithm>
#include <cstring>

#include "engine/sprite/glib_tween.h"
#include "engine/surface/glib_surface_view.h"
#include "engine/surface/kernels/blend_row_kernels.h"

namespace {

// A word matching none of the table gives kNone, which Prepare turns into one whole-picture line.
int32_t ModeOf(const char* dir) {
  static const struct {
    const char* word;
    int32_t mode;
  } kWords[] = {{"up", SfWipe::kUp},         {"left", SfWipe::kLeft},     {"right", SfWipe::kRight},
                {"down", SfWipe::kDown},     {"both_h", SfWipe::kBothH},  {"both_v", SfWipe::kBothV},
                {"both_h2", SfWipe::kBothH2}, {"both_v2", SfWipe::kBothV2}};
  for (const auto& w : kWords) {
    if (SfSameWord(dir, w.word)) return w.mode;
  }
  return SfWipe::kNone;
}

}  // namespace

SfWipe::SfWipe(int width, const char* dir, int sudare) : m_width(width), m_sudare(sudare), m_mode(ModeOf(dir)) {}

// With a strip width s above 0, this reverses the order of indices inside each block of s: s = 4
// and c = 5 lie in block 4..7, so c maps to 6. The last block is cut short at n.
int32_t SfWipe::Strip(int32_t c, int32_t n) const {
  const int32_t s = m_sudare;
  if (s <= 0) return c;
  const int32_t v = c / s * s;
  const int32_t m = std::min(n, v + s) - v;
  return v + m - 1 - c % m;
}

void SfWipe::Prepare(int32_t ms, IGBg* oldPicture, IGBg*) {
  m_lines.clear();
  m_opacityAt.clear();
  // m_old, when it holds pixels, is used in place of the passed picture.
  IGBg* old = SfHasPixels(m_old.Get()) ? m_old.Get() : oldPicture;
  if (!SfHasPixels(old)) return;
  const SIZE s = *old->GetSizeV();
  const int32_t W = s.cx, H = s.cy;
  m_size = s;
  auto add = [&](int32_t start, int32_t end, bool column, int32_t c) {
    Line line{};
    line.start = start;
    line.end = end;
    line.startOpacity = 0;
    line.endOpacity = 255;
    if (column) {
      c = Strip(c, W);
      line.src = RECT{c, 0, c + 1, H};
      line.pos = POINT{c, 0};
    } else {
      c = Strip(c, H);
      line.src = RECT{0, c, W, c + 1};
      line.pos = POINT{0, c};
    }
    line.current = line.pos;
    m_lines.push_back(line);
  };
  if (m_mode == kNone) {
    Line line{};
    // Start and end are both at ms, so the new picture appears whole at the end; m_opacityAt stays
    // empty, so Draw takes the per-line path.
    line.start = line.end = ms;
    line.src = RECT{0, 0, W, H};
    line.endOpacity = 255;
    m_lines.push_back(line);
    return;
  }
  const bool columns = m_mode == kLeft || m_mode == kRight || m_mode == kBothH || m_mode == kBothH2;
  // Pair modes, compared by value against kBothH, add two lines for each of half as many indices.
  const bool pairs = m_mode >= kBothH;
  const int32_t axis = columns ? W : H;
  m_byColumn = columns;
  m_opacityAt.assign(size_t(axis), 0);
  const int32_t n = pairs ? axis / 2 : axis;
  // A width below one line would leave nothing to divide by.
  const int32_t g = std::max(m_width, 1);
  // Each line fades over window = ms * g / (n + g), starting 1/g of a window after the previous
  // one. For ms = 1000, g = 10 and n = 90, the window is 100 and line i runs from 10 i to 10 i +
  // 100. The last line ends at 990, and about g lines fade at once.
  const float window = float(ms) * float(g) / float(n + g);
  m_lines.reserve(size_t(pairs ? n * 2 : n));
  for (int32_t i = 0; i < n; ++i) {
    const int32_t start = int32_t(window * float(i) / float(g));
    const int32_t end = int32_t(window + float(start));
    switch (m_mode) {
      case kUp:
        add(start, end, false, H - 1 - i);
        break;
      case kDown:
        add(start, end, false, i);
        break;
      case kLeft:
        add(start, end, true, W - 1 - i);
        break;
      case kRight:
        add(start, end, true, i);
        break;
      case kBothH:
        add(start, end, true, i);
        add(start, end, true, W - 1 - i);
        break;
      case kBothH2:
        add(start, end, true, W / 2 - 1 - i);
        add(start, end, true, W / 2 + i);
        break;
      case kBothV:
        add(start, end, false, i);
        add(start, end, false, H - 1 - i);
        break;
      case kBothV2:
        add(start, end, false, H / 2 - 1 - i);
        add(start, end, false, H / 2 + i);
        break;
      default:
        break;
    }
  }
}

void SfWipe::Step(int32_t, int32_t elapsed, IGBg*) {
  for (Line& line : m_lines) {
    // Each line tweens linearly from startOpacity to endOpacity over its own window, measured from
    // its start.
    line.opacity = GLibTween<uint8_t>(GLIB_TWEEN_LINEAR, line.end - line.start, elapsed - line.start,
                                      line.startOpacity, line.endOpacity);
    line.current = line.pos;
    if (!m_opacityAt.empty()) {
      // The table is indexed by the line's stripped position, the coordinate it is drawn at.
      const int32_t at = m_byColumn ? line.pos.x : line.pos.y;
      if (at >= 0 && size_t(at) < m_opacityAt.size()) m_opacityAt[size_t(at)] = line.opacity;
    }
  }
}

bool SfWipe::DrawInOnePass(IGBg* target, const RECT& r, IGBg* newPicture) {
  // Pictures of the screen's size without alpha, where the blits below come
  // down to copies and GLibLerp2 of the two pictures' pixels.
  const SIZE ts = *target->GetSizeV();
  auto same = [&](IGBg* p) {
    const SIZE s = *p->GetSizeV();
    // The target itself is excluded because its rows are written while the other two pictures'
    // rows are read.
    return s.cx == ts.cx && s.cy == ts.cy && !p->HasAlpha() && p != target;
  };
  // Any mismatch returns false, and Draw falls back to blits.
  if (!m_old || !SfHasPixels(m_old.Get()) || !SfHasPixels(newPicture) || target->HasAlpha() ||
      !same(m_old.Get()) || !same(newPicture) || m_size.cx != ts.cx || m_size.cy != ts.cy ||
      m_opacityAt.size() != size_t(m_byColumn ? ts.cx : ts.cy)) {
    return false;
  }
  uint32_t* const* out = target->GetLines();
  const uint32_t* const* oldLines = m_old->GetLinesConst();
  const uint32_t* const* newLines = newPicture->GetLinesConst();
  if (!m_byColumn) {
    // A row has one opacity.
    for (int y = r.top; y < r.bottom; ++y) {
      const uint8_t o = m_opacityAt[size_t(y)];
      const int n = r.right - r.left;
      // Opacity 0 or 255 is a plain copy of one picture; otherwise the old row is copied and then
      // blended toward the new row by o.
      if (o == 0 || o == 255) {
        std::memcpy(out[y] + r.left, (o == 0 ? oldLines[y] : newLines[y]) + r.left, size_t(n) * 4u);
      } else {
        std::memcpy(out[y] + r.left, oldLines[y] + r.left, size_t(n) * 4u);
        GLibLerp2Row(out[y] + r.left, newLines[y] + r.left, n, o);
      }
    }
    return true;
  }
  // The columns' runs of one kind, the same on every row: the old picture's
  // pixels (opacity 0), the new one's (255), or the two blended column by
  // column at each one's own opacity.
  struct Run {
    int from, to;
    uint8_t kind;  // 0 old, 1 new, 2 blended
  };
  std::vector<Run> runs;
  // Runs are found once over the clip's columns and reused for every row.
  for (int x = r.left; x < r.right;) {
    const uint8_t o = m_opacityAt[size_t(x)];
    const uint8_t kind = o == 0 ? 0 : o == 255 ? 1 : 2;
    int e = x + 1;
    while (e < r.right && (m_opacityAt[size_t(e)] == 0 ? 0 : m_opacityAt[size_t(e)] == 255 ? 1 : 2) == kind) ++e;
    runs.push_back(Run{x, e, kind});
    x = e;
  }
  for (int y = r.top; y < r.bottom; ++y) {
    for (const Run& run : runs) {
      uint32_t* d = out[y] + run.from;
      const int n = run.to - run.from;
      if (run.kind != 2) {
        std::memcpy(d, (run.kind == 0 ? oldLines[y] : newLines[y]) + run.from, size_t(n) * 4u);
      } else {
        GLibLerp2WeightsRow(d, oldLines[y] + run.from, newLines[y] + run.from, m_opacityAt.data() + run.from, n);
      }
    }
  }
  return true;
}

void SfWipe::Draw(IGBg* target, const RECT* clip, IGBg* newPicture) {
  RECT r;
  if (target == nullptr || !SfClip(&r, clip, target)) return;
  if (!m_opacityAt.empty() && DrawInOnePass(target, r, newPicture)) return;
  if (m_old) target->Blt(m_old.Get(), 0, 0, 255, nullptr, nullptr, &r, GLIB_BLT_ALPHA);
  if (!SfHasPixels(newPicture)) return;
  if (!m_opacityAt.empty()) {
    // Lines never overlap, so their order does not matter: one blit per run
    // of neighbours with the same opacity.
    const int32_t n = int32_t(m_opacityAt.size());
    const int32_t lo = m_byColumn ? r.left : r.top, hi = std::min(m_byColumn ? r.right : r.bottom, n);
    // Runs of equal opacity, limited to the table's length; a run at opacity 0 leaves the old
    // picture showing.
    for (int32_t a = std::max(lo, 0); a < hi;) {
      const uint8_t o = m_opacityAt[size_t(a)];
      int32_t b = a + 1;
      while (b < hi && m_opacityAt[size_t(b)] == o) ++b;
      if (o != 0) {
        const RECT run = m_byColumn ? RECT{a, 0, b, m_size.cy} : RECT{0, a, m_size.cx, b};
        target->Blt(newPicture, run.left, run.top, o, &run, nullptr, &r, GLIB_BLT_ALPHA);
      }
      a = b;
    }
    return;
  }
  // With no per-coordinate table, as for kNone, each line is blitted at its own opacity.
  for (const Line& line : m_lines) {
    if (line.opacity == 0) continue;
    const RECT& s = line.src;
    // Lines outside the clip cost nothing.
    if (s.right + line.current.x - s.left <= r.left || line.current.x >= r.right ||
        s.bottom + line.current.y - s.top <= r.top || line.current.y >= r.bottom) {
      continue;
    }
    target->Blt(newPicture, line.current.x, line.current.y, line.opacity, &line.src, nullptr, &r,
                GLIB_BLT_ALPHA);
  }
}
