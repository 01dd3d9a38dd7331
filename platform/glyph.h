// The glyph service: system fonts looked up by (CP932) face name, their
// metrics, 1-bit bitmaps of single glyphs, and the list of font families.
// Two drivers: FreeType with fontconfig, and a box font whose glyphs are
// plain rectangles with fixed metrics (tests).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/font_types.h"

namespace platform {

// One font made at one pixel size.
class GlyphFace {
 public:
  virtual ~GlyphFace() = default;
  virtual const TEXTMETRICA& Metrics() const = 0;
  // The family that was found for the asked name (UTF-8).
  virtual const std::string& FamilyName() const = 0;
  // The 1-bit bitmap of one character code (a byte, or lead * 256 + trail of
  // CP932): rows top to bottom, each ((gmBlackBoxX + 31) >> 3) & ~3 bytes,
  // most significant bit leftmost. Answers the bytes the bitmap needs (0 for
  // a glyph without visible pixels) and fills *metrics; with a buffer of at
  // least that size also writes the bitmap. GDI_ERROR for a code the font
  // cannot give (no such character, or a character the face lacks) or a
  // buffer that is too small.
  virtual uint32_t GetGlyphOutline(uint16_t code, GLYPHMETRICS* metrics, uint32_t bufferSize, void* buffer) = 0;
};

// One enumerated font: its full name (CP932), a logical font describing it
// (face name, pitch) and its metrics at a cell height of 16 pixels.
struct FontFamilyInfo {
  std::string fullName;
  LOGFONTA logFont;
  TEXTMETRICA metrics;
};

class GlyphDriver {
 public:
  virtual ~GlyphDriver() = default;
  virtual const char* Name() const = 0;
  // A font for the request: face name (CP932), height in pixels (positive:
  // the cell height; for the aliased Japanese faces: the em, so that a
  // full-width glyph is exactly that wide), weight and italic. Null when no
  // font can be made.
  virtual std::unique_ptr<GlyphFace> CreateFace(const LOGFONTA& request) = 0;
  // The fonts that cover Japanese, plus the alias names whose substitute exists.
  virtual std::vector<FontFamilyInfo> EnumFontFamilies() = 0;
};

// The FreeType and fontconfig driver; null when FreeType or fontconfig
// cannot start. Made once, kept for the process.
GlyphDriver* FreeTypeGlyphDriver();
// The box-font driver. For a request of height H (ascent A = 3H/4, descent
// H - A): codes 0x01-0x1F have no pixels and advance 0; 0x20 and 0x8140 have
// no pixels and advance H/2 and H; codes 0x00, 0x7F and 0xFFFF fail; 0x5E is a
// bitmap of 2H x (H + H/2) whose top lies H/2 above the cell (taller and wider
// than any cell); 0x7C is 3 x 1 pixels at the pen position, on the cell's top
// row; every other code of at most 255 is a filled H/2 x A rectangle, every
// code above 255 a filled H x A rectangle, both from the pen position up to
// the cell top, advancing by their width.
GlyphDriver* BoxGlyphDriver();

// The driver fonts are made with: the one set last, else FreeType when it
// starts and finds a font, else the box font.
GlyphDriver* GetGlyphDriver();
// Null returns to the default choice.
void SetGlyphDriver(GlyphDriver* driver);

// Unicode scalar of a CP932 character code (0 when the code is no
// character). The table of code page 932: 0x5C and 0x7E are the ASCII
// characters, 0x815F, 0x8160, 0x8161 and 0x817C are the full-width reverse
// solidus, tilde, parallel and minus, 0xA1-0xDF the half-width katakana.
uint32_t Cp932CodeToUnicode(uint16_t code);

}  // namespace platform
