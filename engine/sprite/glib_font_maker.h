// The font maker: the registered text styles (a font and a decoration under a
// style GUID), decorated glyphs on request, a cache of the 1000 most recently
// used decorated glyphs, and the list of the system's fonts.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "engine/core/glib_if_cash.h"
#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_font_style.h"
#include "engine/sprite/ig_font.h"

class IGBg;
class IGCDBNode;

// The cached value: a decorated surface with its box and the glyph metrics.
class IGFontMakerCashData : public IUnknown {
 public:
  virtual HRESULT Set(IGBg* image, const RECT* box, const GLibGlyphMetrics* metrics) = 0;
  // Box and metrics must be given; the image comes with a reference.
  virtual HRESULT Get(IGBg** image, RECT* box, GLibGlyphMetrics* metrics) = 0;
  ~IGFontMakerCashData() override = default;
};

class GLibFontMakerCashData : public IGFontMakerCashData {
  GLIB_IUNKNOWN_IMPL
 public:
  GLibFontMakerCashData() = default;
  ~GLibFontMakerCashData() override = default;
  HRESULT Set(IGBg* image, const RECT* box, const GLibGlyphMetrics* metrics) override;
  HRESULT Get(IGBg** image, RECT* box, GLibGlyphMetrics* metrics) override;

 private:
  ref_ptr<IGBg> m_image;
  RECT m_box{};
  GLibGlyphMetrics m_metrics{};
};

class GLibFontMaker : public IGFontMaker {
  GLIB_IUNKNOWN_IMPL
 public:
  struct StyleEntry {
    uint16_t index;
    GLibFontStyle style;
    ref_ptr<IGFont> font;
  };

  static constexpr uint32_t kCacheLimit = 1000;
  static constexpr int32_t kCacheTag = 5;

  GLibFontMaker();
  ~GLibFontMaker() override;
  GLibFontMaker(const GLibFontMaker&) = delete;
  GLibFontMaker& operator=(const GLibFontMaker&) = delete;

  HRESULT RegisterStyle(const GUID* styleId, IGFont* font, const GLibFontStyle* style) override;
  HRESULT UnregisterStyle(const GUID* styleId) override;
  HRESULT GetStyle(const GUID* styleId, IGFont** font, GLibFontStyle* style) override;
  void ClearCache() override;
  void SetCacheLimit(uint32_t limit) override;
  uint32_t GetCacheLimit() override;
  HRESULT RenderGlyph(uint16_t code, IGFont* font, const GLibFontStyle* style, IGBg** out, RECT* box,
                      GLibGlyphMetrics* metrics) override;
  HRESULT GetFont(uint16_t code, const GUID* styleId, IGBg** out, RECT* box, GLibGlyphMetrics* metrics) override;
  HRESULT DecorateGlyph(IGBg* glyph, const GLibFontStyle* style, IGBg** out, RECT* box) override;
  // Built when first asked for: enumerating the system's faces takes tens
  // of milliseconds that the start of the game need not wait for.
  IGCDBNode* GetFontList() override;
  HRESULT CalcDecoratedBox(const SIZE* glyphSize, const GLibFontStyle* style, RECT* box) override;

  // The cache key of a code in a style of the given index.
  static constexpr uint32_t CacheKey(uint16_t code, uint16_t styleIndex) { return uint32_t(code) << 16 | styleIndex; }
  // The glyph cache (borrowed; for inspection).
  IGIfCash2* GetCache() { return m_cache.Get(); }
  // The index of a registered style; false when the id is not registered.
  bool GetStyleIndex(const GUID* styleId, uint16_t* index) const;

 private:
  void BuildFontList();

  ref_ptr<IGIfCash2> m_cache;
  uint16_t m_styleCounter = 0;
  std::unordered_map<GLibGUID, StyleEntry> m_styles;
  ref_ptr<IGCDBNode> m_fontList;
  bool m_fontListBuilt = false;
};
