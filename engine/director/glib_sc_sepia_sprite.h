// A full-screen tint: every pixel drawn below it in its area becomes the
// colour-table entry of its channel average (the sepia and monochrome
// overlaps of a page).
#pragma once

#include <cstdint>

#include "engine/sprite/glib_sprite.h"

class IGBg;

class GLibScSepiaSprite : public GLibSprite {
 public:
  explicit GLibScSepiaSprite(IGBg* palette = nullptr);
  ~GLibScSepiaSprite() override = default;

  void SetMatrix(const float*) override {}
  void Draw(IGBg* surface, const DrawState* state, const RECT* dirty) override;
  bool UpdateDrawState(const DrawState* parent, IGDrawTarget* target) override;

  // The colour table from the first pixels of the picture, a grey ramp
  // for the rest (all of it without a picture).
  HRESULT SetPalette(IGBg* palette);
  uint32_t GetPaletteEntry(int i) const { return m_table[i & 0xFF]; }

 private:
  uint32_t m_table[256] = {};
  bool m_tableChanged = false;
};
