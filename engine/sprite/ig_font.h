// Fonts and the font maker, as the rest of the engine calls them. A font turns
// one character code (a single byte, or lead byte * 256 + trail byte) into a
// glyph: an 8-bit coverage block, a white surface carrying that coverage as
// alpha, and five metrics. The font maker keeps the registered text styles (a
// font plus a decoration) under their style GUIDs and hands out decorated
// glyphs from a cache.
#pragma once

#include <cstdint>

#include "engine/core/glib_app_services.h"  // CLSID_GLibFont, CLSID_GLibFontMaker, OBJID_IGFontMaker
#include "engine/core/glib_object.h"
#include "platform/font_types.h"
#include "platform/types.h"

struct GLibFontStyle;
class IGBg;
class IGBuffer;
class IGStream;
class IGCDBNode;

constexpr GUID STYLEID_Default = GuidFromText("{583F21A5-7F69-4ECB-A57D-B6EB6EC4EC6C}");
constexpr GUID STYLEID_DefaultRuby = GuidFromText("{9DC84D2E-3D74-4B61-ACA5-3227AF9A97E1}");

// The five metrics of a glyph, in this order (also the order in font files).
// The glyph's bitmap is advance wide and height high.
struct GLibGlyphMetrics {
  int16_t advance;
  int16_t height;       // the font's pixel size
  int16_t ascent;
  int16_t originX;
  int16_t blackBoxWidth;
};
static_assert(sizeof(GLibGlyphMetrics) == 10);

// What IGFont::GetInfo answers; both 0 for a font read from a file.
struct GLibFontInfo {
  int32_t cellWidth;
  int32_t size;
};

class IGFont : public IUnknown {
 public:
  // Reset, then a system font of that face (at most 31 bytes are kept; null
  // selects the default face) and pixel size, rendered at `oversampling`
  // times the size and reduced to coverage.
  virtual HRESULT CreateFromFace(int32_t size, const char* face, int32_t oversampling) = 0;
  // The same from a whole logical-font record (null keeps the default one).
  virtual HRESULT CreateFromLogFont(int32_t size, const LOGFONTA* logFont, int32_t oversampling) = 0;
  // Reads a font file; on failure the font is left reset.
  virtual HRESULT LoadFontFile(IGStream* stream) = 0;
  virtual HRESULT LoadFontFileByPath(const char* path) = 0;
  // Drops the system font, the file data and the registered glyphs.
  virtual void Reset() = 0;
  virtual const GLibFontInfo* GetInfo() = 0;
  virtual bool IsGdiGlyph(uint16_t code) = 0;
  virtual bool IsGdiFont() = 0;
  virtual const char* GetFaceName() = 0;
  // Registers a picture for one code (null image removes it). Without
  // metrics they are derived from the picture's size.
  virtual HRESULT SetGlyph(uint16_t code, IGBg* image, const GLibGlyphMetrics* metrics) = 0;
  // Writes every glyph the font can give to a font file; 1 when written.
  virtual HRESULT SaveFontFile(const char* path, int32_t selection, int32_t reserved) = 0;
  // The white glyph surface (alpha = coverage), with a reference.
  virtual HRESULT GetGlyph(uint16_t code, IGBg** image, GLibGlyphMetrics* metrics) = 0;
  // The coverage block (advance * height bytes), with a reference.
  virtual HRESULT GetGlyphMetrics(uint16_t code, IGBuffer** coverage, GLibGlyphMetrics* metrics) = 0;
  ~IGFont() override = default;
};

class IGFontMaker : public IUnknown {
 public:
  // Stores a copy of the style and a counted reference to the font under the
  // id, with the next style index; a later registration under the same id
  // replaces the earlier one (and gets a new index).
  virtual HRESULT RegisterStyle(const GUID* styleId, IGFont* font, const GLibFontStyle* style) = 0;
  virtual HRESULT UnregisterStyle(const GUID* styleId) = 0;
  // E_FAIL when the id is not registered. The font comes with a reference.
  virtual HRESULT GetStyle(const GUID* styleId, IGFont** font, GLibFontStyle* style) = 0;
  // Drops every cached glyph; the cache limit becomes 0 until set again.
  virtual void ClearCache() = 0;
  virtual void SetCacheLimit(uint32_t limit) = 0;
  virtual uint32_t GetCacheLimit() = 0;
  // Renders and decorates one glyph of the font (no caching). With `out` the
  // box is the glyph body inside the decorated surface; without it the box
  // is the one CalcDecoratedBox gives.
  virtual HRESULT RenderGlyph(uint16_t code, IGFont* font, const GLibFontStyle* style, IGBg** out, RECT* box,
                              GLibGlyphMetrics* metrics) = 0;
  // The decorated glyph of a registered style, from the cache when there.
  virtual HRESULT GetFont(uint16_t code, const GUID* styleId, IGBg** out, RECT* box, GLibGlyphMetrics* metrics) = 0;
  // A new surface with the glyph coloured, outlined, shadowed and blurred as
  // the style asks; the box is where the glyph body lies in it.
  virtual HRESULT DecorateGlyph(IGBg* glyph, const GLibFontStyle* style, IGBg** out, RECT* box) = 0;
  // The root of the "fontlist/" tree of the system's fonts (borrowed).
  virtual IGCDBNode* GetFontList() = 0;
  ~IGFontMaker() override = default;
  // The decoration margins around a glyph of the given size.
  virtual HRESULT CalcDecoratedBox(const SIZE* glyphSize, const GLibFontStyle* style, RECT* box) = 0;
};
