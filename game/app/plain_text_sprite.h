// Text for the popups until the engine's text sprite lands: one glyph
// sprite per character from a registered style, lines broken at "\n" and at
// a width; "\" makes the next character plain and "<...>" tags are dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_sprite.h"

class GLibSpriteBg;

class PlainTextSprite : public GLibSprite {
 public:
  PlainTextSprite(const GUID& style, int32_t spacing);
  ~PlainTextSprite() override;

  void SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // 0: no limit (the width follows the text).
  void SetWrapWidth(int32_t width) { m_wrap = width; }
  void SetText(const char* text);
  const std::string& GetText() const { return m_text; }
  // Lays the glyphs out; the sprite's size follows.
  void Layout();

 private:
  GUID m_style;
  int32_t m_spacing;
  int32_t m_margins[4] = {0, 0, 0, 0};
  int32_t m_wrap = 0;
  std::string m_text;
  std::vector<ref_ptr<GLibSpriteBg>> m_glyphs;
};
