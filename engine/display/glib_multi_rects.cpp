/*
 * Collects dirty rectangles within a bounding area and hands them back as a short list. SetBounds
 * splits the bounds into a grid of cells; AddRect and its wrappers clip each rectangle to the
 * bounds and widen the dirty part of every cell it touches, storing it relative to the bounds' top
 * left. GetCount, GetRects and GetBoundingRect first run Merge, which rebuilds the output only
 * after a change. A rectangle covering the whole bounds, or a null one, switches to a single
 * all-dirty rectangle until Clear.
 */
#include "engine/display/glib_multi_rects.h"

#include <algorithm>
#include <cmath>

namespace {

// Edges are exclusive, so rectangles that only touch give an empty result, reported as false with
// a zero rectangle.
bool Intersect(RECT* out, const RECT& a, const RECT& b) {
  const RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) {
    *out = RECT{0, 0, 0, 0};
    return false;
  }
  *out = r;
  return true;
}

RECT Union(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// Float to int, toward zero, saturating instead of overflowing.
inline int32_t Trunc(float v) {
  // 2147483520 is the largest float below 2^31, so values in this range convert without overflow;
  // NaN fails both tests and falls through.
  if (v > -2147483648.0f && v < 2147483520.0f) return static_cast<int32_t>(v);
  if (!(v == v)) return 0;
  return v > 0 ? INT32_MAX : INT32_MIN;
}

const RECT kZeroRect{0, 0, 0, 0};

}  // namespace

// With a matrix the area is the bounding box of the four corners; one is added to the right and
// bottom so the pixel holding the largest corner is covered, except when saturated.
bool GLibSpriteStateAreaFull(const GLibSpriteDrawState* s, RECT* out) {
  if (s == nullptr || !s->visible) return false;
  if (!s->matrixEnabled) {
    const float left = s->x - s->originX;
    const float top = s->y - s->originY;
    *out = RECT{Trunc(left), Trunc(top), Trunc(left + float(s->width)), Trunc(top + float(s->height))};
    return true;
  }
  int32_t minX = Trunc(s->corners[0].x), maxX = minX, minY = Trunc(s->corners[0].y), maxY = minY;
  for (int k = 1; k < 4; ++k) {
    minX = std::min(minX, Trunc(s->corners[k].x));
    maxX = std::max(maxX, Trunc(s->corners[k].x));
    minY = std::min(minY, Trunc(s->corners[k].y));
    maxY = std::max(maxY, Trunc(s->corners[k].y));
  }
  *out = RECT{minX, minY, maxX == INT32_MAX ? maxX : maxX + 1, maxY == INT32_MAX ? maxY : maxY + 1};
  return true;
}

GLibMultiRects::GLibMultiRects() = default;

GLibMultiRects::~GLibMultiRects() = default;

// Only rows from m_dirtyRow0 to m_dirtyRow1 were written since the last clear, so only they are
// reset; m_stale makes the next Merge empty the output.
void GLibMultiRects::Clear() {
  if (m_cellsDirty) {
    const auto first = m_cells.begin() + ptrdiff_t(size_t(m_dirtyRow0) * size_t(m_columns));
    const auto last = m_cells.begin() + ptrdiff_t(size_t(m_dirtyRow1 + 1) * size_t(m_columns));
    for (auto c = first; c != last; ++c) {
      c->state = 0;
      c->dirty = kZeroRect;
    }
    m_cellsDirty = 0;
  }
  m_stale = 1;
  m_allDirty = 0;
}

void GLibMultiRects::SetBounds(const RECT* bounds, const SIZE* cell) {
  m_bounds = bounds != nullptr ? *bounds : kZeroRect;
  m_cellWidth = cell != nullptr ? cell->cx : 0;
  m_cellHeight = cell != nullptr ? cell->cy : 0;
  m_cellsDirty = 0;  // the cells are made afresh (or gone)
  const int64_t w = int64_t(m_bounds.right) - m_bounds.left;
  const int64_t h = int64_t(m_bounds.bottom) - m_bounds.top;
  if (m_cellWidth <= 0 || m_cellHeight <= 0 || w <= 0 || h <= 0) {
    m_columns = m_rows = 0;
    m_cells.clear();
    return;
  }
  // Rounded up so a partial cell covers the rest: width 100 with 32-pixel cells gives 4 columns,
  // the last spanning 96 to 100.
  m_columns = static_cast<int32_t>((w + m_cellWidth - 1) / m_cellWidth);
  m_rows = static_cast<int32_t>((h + m_cellHeight - 1) / m_cellHeight);
  m_cells.assign(size_t(m_columns) * size_t(m_rows), Cell{0, kZeroRect, kZeroRect});
  // A merge emits at most one rectangle a cell: room for that many now keeps
  // the frames from growing the list (a fixed ten thousand was a fresh
  // 160 KB mapping for every target made, most of them never read).
  m_output.reserve(m_cells.size());
  for (int32_t i = 0; i < m_rows; ++i) {
    for (int32_t j = 0; j < m_columns; ++j) {
      Cell& c = m_cells[size_t(i) * m_columns + j];
      const RECT r{m_bounds.left + j * m_cellWidth, m_bounds.top + i * m_cellHeight,
                   std::min(m_bounds.left + (j + 1) * m_cellWidth, m_bounds.right),
                   std::min(m_bounds.top + (i + 1) * m_cellHeight, m_bounds.bottom)};
      c.rect = (r.left < r.right && r.top < r.bottom) ? r : kZeroRect;
    }
  }
}

// A null rectangle marks everything dirty.
void GLibMultiRects::AddRect(const RECT* rect) {
  if (rect == nullptr) {
    m_allDirty = 1;
    m_stale = 1;
    return;
  }
  RECT isect;
  if (!Intersect(&isect, *rect, m_bounds)) return;
  m_stale = 1;
  if (isect == m_bounds) {
    m_allDirty = 1;
    return;
  }
  // While all is dirty the cells are not read, and the next clear empties them.
  if (m_allDirty || m_cells.empty()) return;
  // Right and bottom are exclusive, hence the minus one: with the bounds at 0 and 32-pixel cells,
  // left 40 and right 70 touch columns 1 and 2.
  const int32_t c0 = (isect.left - m_bounds.left) / m_cellWidth;
  const int32_t c1 = (isect.right - m_bounds.left - 1) / m_cellWidth;
  const int32_t r0 = (isect.top - m_bounds.top) / m_cellHeight;
  const int32_t r1 = (isect.bottom - m_bounds.top - 1) / m_cellHeight;
  // The dirty row range starts fresh on the first rectangle after a clear and only widens after
  // that.
  if (!m_cellsDirty) {
    m_dirtyRow0 = r0;
    m_dirtyRow1 = r1;
    m_cellsDirty = 1;
  } else {
    m_dirtyRow0 = std::min(m_dirtyRow0, r0);
    m_dirtyRow1 = std::max(m_dirtyRow1, r1);
  }
  for (int32_t i = r0; i <= r1; ++i) {
    for (int32_t j = c0; j <= c1; ++j) {
      Cell& c = m_cells[size_t(i) * m_columns + j];
      RECT part;
      if (!Intersect(&part, isect, c.rect)) continue;
      part.left -= m_bounds.left;
      part.right -= m_bounds.left;
      part.top -= m_bounds.top;
      part.bottom -= m_bounds.top;
      if (c.state == 0) {
        c.dirty = part;
        c.state = 1;
      } else {
        c.dirty = Union(c.dirty, part);
      }
    }
  }
}

void GLibMultiRects::AddRects(IGMultiRects* other) {
  if (other == nullptr) return;
  const int32_t n = other->GetCount();
  const RECT* rects = other->GetRects();
  if (other == this) {
    // Our own output would change under us; nothing new can come of it.
    return;
  }
  for (int32_t i = 0; i < n; ++i) AddRect(&rects[i]);
}

// Takes four points three floats apart, using the first two floats of each as x and y, and adds
// their pixel bounding box.
void GLibMultiRects::AddQuad(const float* p) {
  if (p == nullptr) return;
  int32_t minX = Trunc(p[0]), maxX = minX, minY = Trunc(p[1]), maxY = minY;
  for (int k = 1; k < 4; ++k) {
    const int32_t x = Trunc(p[k * 3]);
    const int32_t y = Trunc(p[k * 3 + 1]);
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  const RECT r{minX, minY, maxX == INT32_MAX ? maxX : maxX + 1, maxY == INT32_MAX ? maxY : maxY + 1};
  AddRect(&r);
}

void GLibMultiRects::AddSprite(const GLibSpriteDrawState* s) {
  RECT r;
  if (!GLibSpriteStateArea(s, &r)) return;
  // A sprite wholly outside its clip adds nothing.
  if (s->clipEnabled) {
    RECT clipped;
    if (!Intersect(&clipped, r, s->clip)) return;
    r = clipped;
  }
  AddRect(&r);
}

// The bounding rectangle restarts with the first rectangle emitted after the output is cleared.
void GLibMultiRects::Emit(const RECT& rel) {
  const RECT r{rel.left + m_bounds.left, rel.top + m_bounds.top, rel.right + m_bounds.left,
               rel.bottom + m_bounds.top};
  m_boundingRect = m_output.empty() ? r : Union(m_boundingRect, r);
  m_output.push_back(r);
}

// Scans each dirty row left to right and joins a cell's dirty part to the open run only when it
// starts where the run ends and has the same top and bottom, so at most one rectangle per cell is
// emitted. Dirty parts spanning full cell heights merge into one strip per row; a gap or a
// differing height starts a new run.
void GLibMultiRects::Merge() {
  if (!m_stale || m_allDirty) return;
  m_output.clear();
  m_stale = 0;
  if (!m_cellsDirty) return;
  for (int32_t i = m_dirtyRow0; i <= m_dirtyRow1; ++i) {
    bool open = false;
    RECT run{};
    for (int32_t j = 0; j < m_columns; ++j) {
      const Cell& c = m_cells[size_t(i) * m_columns + j];
      if (c.state != 0) {
        const RECT& u = c.dirty;
        if (open && run.right == u.left && run.top == u.top && run.bottom == u.bottom) {
          run.right = u.right;
        } else {
          if (open) Emit(run);
          run = u;
          open = true;
        }
      } else if (open) {
        Emit(run);
        open = false;
      }
    }
    if (open) Emit(run);
  }
}

int32_t GLibMultiRects::GetCount() {
  Merge();
  if (m_allDirty) return 1;
  return static_cast<int32_t>(m_output.size());
}

// Never returns null: an empty list points at a zero rectangle while the count is 0.
const RECT* GLibMultiRects::GetRects() {
  Merge();
  if (m_allDirty) return &m_bounds;
  if (!m_output.empty()) return m_output.data();
  return &kZeroRect;
}

// Null when nothing is dirty, unlike GetRects.
const RECT* GLibMultiRects::GetBoundingRect() {
  Merge();
  if (m_allDirty) return &m_bounds;
  if (!m_output.empty()) return &m_boundingRect;
  return nullptr;
}
