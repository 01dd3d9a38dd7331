// Text styles: a font plus a decoration (glyph colours, up to two drop
// shadows, an edge and a blur), registered with the font maker under a style
// GUID. The decoration can be written as a short markup text such as
// "<font color=F2F8F9FF><edge size=1 color=1D3663FF>".
#pragma once

#include <cstdint>

#include "platform/types.h"

class IGFont;
class IUnknown;

// Colour bytes in the order red, green, blue, alpha.
struct GLibFontColor {
  uint8_t r;
  uint8_t g;
  uint8_t b;
  uint8_t a;
};

// Flag groups: 0 off, 1 on with one colour, 3 on with two colours.
constexpr uint32_t GLIB_FONTSTYLE_TEXT = 0x00000001;
constexpr uint32_t GLIB_FONTSTYLE_TEXT_GRADIENT = 0x00000002;
constexpr uint32_t GLIB_FONTSTYLE_SHADOW = 0x00000010;
constexpr uint32_t GLIB_FONTSTYLE_SHADOW_GRADIENT = 0x00000020;
constexpr uint32_t GLIB_FONTSTYLE_SHADOW2 = 0x00000100;
constexpr uint32_t GLIB_FONTSTYLE_SHADOW2_GRADIENT = 0x00000200;
constexpr uint32_t GLIB_FONTSTYLE_EDGE = 0x00001000;
constexpr uint32_t GLIB_FONTSTYLE_EDGE_GRADIENT = 0x00002000;
constexpr uint32_t GLIB_FONTSTYLE_BLUR = 0x00010000;

struct GLibFontStyle {
  uint32_t flags;
  GLibFontColor textColor1;
  GLibFontColor textColor2;
  int32_t shadowDx;
  int32_t shadowDy;
  GLibFontColor shadowColor1;
  GLibFontColor shadowColor2;
  int32_t shadow2Dx;
  int32_t shadow2Dy;
  GLibFontColor shadow2Color1;
  GLibFontColor shadow2Color2;
  int32_t edgeSize;
  GLibFontColor edgeColor1;
  GLibFontColor edgeColor2;
  int32_t blurX;
  int32_t blurY;

  // Everything off, colours transparent black.
  void Clear();
};
static_assert(sizeof(GLibFontStyle) == 64, "sixteen 32-bit fields");

// A colour written as 0xRRGGBBAA.
GLibFontColor GLibFontColorFromValue(uint32_t rrggbbaa);

// Fills a style from markup; false when the markup holds no tag.
bool GLibParseTextStyle(const char* markup, GLibFontStyle* style);

// Builds the style from the markup and registers it with the published font
// maker. E_FAIL (nothing registered) when the markup holds no tag.
HRESULT GLibRegisterTextStyle(const GUID* styleId, IGFont* font, const char* markup);

// The application's default decoration: white text and a black half-transparent
// edge of one pixel, both in two-colour mode.
void GLibMakeDefaultTextStyle(GLibFontStyle* style);

// Registers STYLEID_Default and STYLEID_DefaultRuby with the given font maker
// (fonts of 16 and 10 pixels of the default proportional gothic face).
void GLibRegisterDefaultTextStyles(IUnknown* fontMaker);
