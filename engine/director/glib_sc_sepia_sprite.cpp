/*
 * Turns every pixel below it into a table colour. SetPalette fills a 256-entry table.
 * UpdateDrawState reports a changed table once, so the area gets redrawn. Draw replaces each pixel
 * in the clipped dirty area with the entry at its channel average.
 */
#include "engine/director/glib_sc_sepia_sprite.h"

#include <algorithm>

#include "engine/sprite/glib_sprite_bg.h"
#include "engine/surface/glib_bg.h"

GLibScSepiaSprite::GLibScSepiaSprite(IGBg* palette) {
  SetFlags(GLIB_JOB_DRAWN | GLIB_JOB_DRAWS);
  SetPalette(palette);
}

HRESULT GLibScSepiaSprite::SetPalette(IGBg* palette) {
  // Grey ramp: entry i is (i, i, i), so 128 gives 0x808080.
  for (uint32_t i = 0; i < 256; ++i) m_table[i] = i * 0x010101u;
  if (palette != nullptr) {
    int w = 0, h = 0;
    palette->GetSize(&w, &h);
    const uint32_t* const* lines = palette->GetLinesConst();
    // Pixels are taken in row order, at most 256. A picture with zero width or height gives none,
    // so the division below never meets w = 0.
    const int64_t n = std::min<int64_t>(256, int64_t(w) * h);
    for (int64_t i = 0; i < n && lines != nullptr; ++i) {
      m_table[i] = lines[i / w][i % w] & 0x00FFFFFFu;
    }
  }
  m_tableChanged = true;
  return S_OK;
}

bool GLibScSepiaSprite::UpdateDrawState(const DrawState* parent, IGDrawTarget* target) {
  const bool changed = GLibSprite::UpdateDrawState(parent, target);
  if (m_tableChanged) {
    m_tableChanged = false;
    return true;
  }
  return changed;
}

void GLibScSepiaSprite::Draw(IGBg* surface, const DrawState* state, const RECT* dirty) {
  if (surface == nullptr || state == nullptr || dirty == nullptr || !state->visible) return;
  RECT r;
  if (!GLibSpriteDrawClip(state, dirty, &r)) return;
  int w = 0, h = 0;
  surface->GetSize(&w, &h);
  r.left = std::max<int32_t>(r.left, 0);
  r.top = std::max<int32_t>(r.top, 0);
  r.right = std::min<int32_t>(r.right, w);
  r.bottom = std::min<int32_t>(r.bottom, h);
  uint32_t* const* lines = surface->GetLines();
  if (lines == nullptr) return;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    uint32_t* row = lines[y];
    for (int32_t x = r.left; x < r.right; ++x) {
      const uint32_t p = row[x];
      const uint32_t sum = (p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF);
      // The average is always 0..255. For example, 0x00FF8040 sums 255 + 128 + 64 = 447 and takes
      // entry 149.
      row[x] = m_table[sum / 3];
    }
  }
}
