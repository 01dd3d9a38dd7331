// Dirty-rectangle set: a fixed grid of cells over a bounds rectangle, each
// cell keeping the union of what was dirtied inside it. Reading merges the
// cells row by row into a short list of rectangles.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/glib_object.h"
#include "engine/display/glib_sprite_draw_state.h"
#include "platform/types.h"

// The area a sprite covers in a draw state, before its clip: position minus
// origin and size, or the bounding box of the transformed corners (one more
// on the far sides). False when the state is not visible.
bool GLibSpriteStateAreaFull(const GLibSpriteDrawState* state, RECT* out);
// Every frame asks this of every sprite: the plain case is answered inline.
inline bool GLibSpriteStateArea(const GLibSpriteDrawState* s, RECT* out) {
  if (s != nullptr && s->visible && !s->matrixEnabled) {
    const float left = s->x - s->originX;
    const float top = s->y - s->originY;
    const float right = left + float(s->width);
    const float bottom = top + float(s->height);
    // Within int range (which NaN is not), truncation is a plain cast.
    constexpr float kMin = -2147483648.0f, kMax = 2147483520.0f;
    if ((left > kMin) & (left < kMax) & (top > kMin) & (top < kMax) & (right > kMin) & (right < kMax) &
        (bottom > kMin) & (bottom < kMax)) {
      *out = RECT{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                  static_cast<int32_t>(bottom)};
      return true;
    }
  }
  return GLibSpriteStateAreaFull(s, out);
}

class IGMultiRects : public IUnknown {
 public:
  virtual void Clear() = 0;
  // Null makes the whole bounds dirty.
  virtual void AddRect(const RECT* rect) = 0;
  virtual void AddRects(IGMultiRects* other) = 0;
  // Four points of three floats (x, y, z); the bounding box is added.
  virtual void AddQuad(const float* points) = 0;
  virtual void AddSprite(const GLibSpriteDrawState* state) = 0;
  virtual int32_t GetCount() = 0;
  // Valid until the next change of the set.
  virtual const RECT* GetRects() = 0;
  // Null when the set is clean.
  virtual const RECT* GetBoundingRect() = 0;
  virtual void SetBounds(const RECT* bounds, const SIZE* cell) = 0;
  ~IGMultiRects() override = default;
};

class GLibMultiRects : public IGMultiRects {
  GLIB_IUNKNOWN_IMPL
 public:
  GLibMultiRects();
  ~GLibMultiRects() override;

  void Clear() override;
  void AddRect(const RECT* rect) override;
  void AddRects(IGMultiRects* other) override;
  void AddQuad(const float* points) override;
  void AddSprite(const GLibSpriteDrawState* state) override;
  int32_t GetCount() override;
  const RECT* GetRects() override;
  const RECT* GetBoundingRect() override;
  void SetBounds(const RECT* bounds, const SIZE* cell) override;

  bool IsAllDirty() const { return m_allDirty != 0; }
  const RECT& GetBounds() const { return m_bounds; }
  SIZE GetCellSize() const { return SIZE{m_cellWidth, m_cellHeight}; }

 private:
  struct Cell {
    int16_t state;  // 0 clean, 1 dirty
    RECT rect;
    RECT dirty;     // relative to the bounds' top-left corner
  };

  void Merge();
  void Emit(const RECT& relative);

  uint8_t m_stale = 1;
  uint8_t m_allDirty = 0;
  uint8_t m_cellsDirty = 0;  // some cell may be dirty
  // While some may be: the rows of cells that may be (a frame's clear and
  // merge read no more of the grid than it touched).
  int32_t m_dirtyRow0 = 0;
  int32_t m_dirtyRow1 = -1;
  RECT m_bounds{0, 0, 0, 0};
  int32_t m_cellWidth = 0;
  int32_t m_cellHeight = 0;
  int32_t m_columns = 0;
  int32_t m_rows = 0;
  std::vector<Cell> m_cells;
  std::vector<RECT> m_output;
  RECT m_boundingRect{0, 0, 0, 0};
};
