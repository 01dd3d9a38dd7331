// Glyph decoration: a plain glyph (white, coverage in alpha) becomes a new
// surface with coloured text, a vertical gradient, an outline, up to two drop
// shadows and a blur, under a text style.
#pragma once

#include "engine/sprite/glib_font_style.h"
#include "platform/types.h"

class IGBg;

// Flag of the style record: draw the plain glyph itself under the text colour.
constexpr uint32_t GLIB_FONTSTYLE_GLYPH = 0x10000000;

// The margins a style adds around a glyph of the given size; blur is not
// counted. The box is {left, top, right + width, bottom + height}.
void GLibCalcDecoratedBox(const SIZE* glyphSize, const GLibFontStyle* style, RECT* box);
// Draws the decorated glyph into a new surface handed to *out with a
// reference; the box is where the glyph body lies in it. E_FAIL (nothing
// handed out) when the glyph has no pixels or the surface cannot be made.
HRESULT GLibDecorateGlyph(IGBg* glyph, const GLibFontStyle* style, IGBg** out, RECT* box);

// 0xAARRGGBB of a colour record.
constexpr uint32_t GLibFontColorToArgb(const GLibFontColor& c) {
  return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
}
