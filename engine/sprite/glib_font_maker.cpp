/*
 * Keeps text styles under GUIDs, each holding a font, a decoration and a running index, and hands
 * out decorated glyph surfaces. GetFont finds the style and keys the cache by code and style
 * index. On a miss it renders through RenderGlyph (the plain glyph from the font, then
 * GLibDecorateGlyph), stores the image, box and metrics as one record, and returns the image.
 * Calls without an image output bypass the cache. The cache is made in the constructor with a
 * limit of 1000, and the system font list is filled the first time it is asked for.
 */
#include "engine/sprite/glib_font_maker.h"

#include <string>

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_helpers.h"
#include "engine/core/glib_log.h"
#include "engine/sprite/glib_glyph_decoration.h"
#include "engine/storage/glib_cdb.h"
#include "engine/surface/glib_bg.h"
#include "platform/glyph.h"

namespace {

constexpr const char kCacheBuildFailed[] =
    "GLibFontMaker::GLibFontMaker\x81\x40\x83\x43\x83\x93\x83\x5E\x81\x5B\x83\x74\x83\x46\x83\x43\x83\x58\x83\x4C"
    "\x83\x83\x83\x62\x83\x56\x83\x85\x82\xCC\x8D\x5C\x92\x7A\x8E\xB8\x94\x73";
constexpr const char kCacheSetFailed[] =
    "GLibFontMaker::GetFont \x83\x4C\x83\x83\x83\x62\x83\x56\x83\x85\x93\x6F\x98\x5E\x83\x47\x83\x89\x81\x5B";

}  // namespace

// Either pointer may be null, which keeps the box or metrics already stored; the image is always
// replaced, even by null.
HRESULT GLibFontMakerCashData::Set(IGBg* image, const RECT* box, const GLibGlyphMetrics* metrics) {
  m_image = ref_ptr<IGBg>(image);
  if (box != nullptr) m_box = *box;
  if (metrics != nullptr) m_metrics = *metrics;
  return S_OK;
}

HRESULT GLibFontMakerCashData::Get(IGBg** image, RECT* box, GLibGlyphMetrics* metrics) {
  if (image != nullptr) m_image.CopyTo(image);
  if (box != nullptr) *box = m_box;
  if (metrics != nullptr) *metrics = m_metrics;
  return S_OK;
}

// When the cache cannot be made, an error box is shown and m_cache stays null. GetFont then fails
// on every miss that asks for an image, while the other cache calls do nothing.
GLibFontMaker::GLibFontMaker() {
  if (FAILED(GLibCreateInstance(CLSID_GLibIfCash2, m_cache)) || !m_cache) {
    GLibDefaultErrorBox.Printf("%s", kCacheBuildFailed);
  } else {
    m_cache->SetLimit(kCacheLimit);
  }
  m_fontList = GLibNewCDBNode();
}

IGCDBNode* GLibFontMaker::GetFontList() {
  // The flag is set before building, so the list is filled at most once, even when it comes out
  // empty.
  if (!m_fontListBuilt) {
    m_fontListBuilt = true;
    BuildFontList();
  }
  return m_fontList.Get();
}

GLibFontMaker::~GLibFontMaker() {
  m_fontList.Reset();
  m_styles.clear();
  m_cache.Reset();
}

// Each family becomes a node at fontlist/<full name> holding isfixed (1 for FIXED_PITCH), height,
// width_ave and width_max from the family's text metrics.
void GLibFontMaker::BuildFontList() {
  if (!m_fontList) return;
  for (const platform::FontFamilyInfo& f : platform::GetGlyphDriver()->EnumFontFamilies()) {
    // Names with the at sign are the vertical-writing variants.
    if (f.fullName.empty() || f.fullName[0] == '@') continue;
    IGCDBNode* node = m_fontList->CreateNode(("fontlist/" + f.fullName).c_str());
    if (node == nullptr) continue;
    node->GetLong("isfixed")->SetValue((f.logFont.lfPitchAndFamily & FIXED_PITCH) ? 1 : 0);
    node->GetLong("height")->SetValue(f.metrics.tmHeight);
    node->GetLong("width_ave")->SetValue(f.metrics.tmAveCharWidth);
    node->GetLong("width_max")->SetValue(f.metrics.tmMaxCharWidth);
  }
}

HRESULT GLibFontMaker::RegisterStyle(const GUID* styleId, IGFont* font, const GLibFontStyle* style) {
  if (styleId == nullptr) return E_FAIL;
  // Each call takes a new index, also when the GUID is already registered, so glyphs cached under
  // the replaced style's key are no longer found for it. A null style registers with everything
  // off.
  StyleEntry entry{m_styleCounter++, GLibFontStyle{}, ref_ptr<IGFont>(font)};
  if (style != nullptr) entry.style = *style;
  else entry.style.Clear();
  m_styles[GLibGUID(*styleId)] = entry;
  return S_OK;
}

HRESULT GLibFontMaker::UnregisterStyle(const GUID* styleId) {
  if (styleId != nullptr) m_styles.erase(GLibGUID(*styleId));
  return S_OK;
}

HRESULT GLibFontMaker::GetStyle(const GUID* styleId, IGFont** font, GLibFontStyle* style) {
  if (styleId == nullptr) return E_FAIL;
  auto it = m_styles.find(GLibGUID(*styleId));
  if (it == m_styles.end()) return E_FAIL;
  if (style != nullptr) *style = it->second.style;
  // The output is cleared first, so a style registered with a null font yields null.
  if (font != nullptr) {
    *font = nullptr;
    it->second.font.CopyTo(font);
  }
  return S_OK;
}

bool GLibFontMaker::GetStyleIndex(const GUID* styleId, uint16_t* index) const {
  if (styleId == nullptr) return false;
  auto it = m_styles.find(GLibGUID(*styleId));
  if (it == m_styles.end()) return false;
  if (index != nullptr) *index = it->second.index;
  return true;
}

void GLibFontMaker::ClearCache() {
  if (m_cache) m_cache->Clear();
}

void GLibFontMaker::SetCacheLimit(uint32_t limit) {
  if (m_cache) m_cache->SetLimit(limit);
}

uint32_t GLibFontMaker::GetCacheLimit() { return m_cache ? m_cache->GetLimit() : 0; }

HRESULT GLibFontMaker::RenderGlyph(uint16_t code, IGFont* font, const GLibFontStyle* style, IGBg** out, RECT* box,
                                   GLibGlyphMetrics* metrics) {
  if (font == nullptr || style == nullptr) return E_FAIL;
  if (out != nullptr) {
    ref_ptr<IGBg> plain;
    if (FAILED(font->GetGlyph(code, plain.PutRef(), metrics)) || !plain) return E_FAIL;
    return DecorateGlyph(plain.Get(), style, out, box);
  }
  GLibGlyphMetrics local{};
  // Metrics only: the box comes from the advance and height. For example, an advance of 16, a
  // height of 16 and an edge of 1 give a box from (1,1) to (17,17).
  if (FAILED(font->GetGlyph(code, nullptr, &local))) return E_FAIL;
  const SIZE size{local.advance, local.height};
  CalcDecoratedBox(&size, style, box);
  if (metrics != nullptr) *metrics = local;
  return S_OK;
}

HRESULT GLibFontMaker::GetFont(uint16_t code, const GUID* styleId, IGBg** out, RECT* box,
                               GLibGlyphMetrics* metrics) {
  if (styleId == nullptr) return E_FAIL;
  auto it = m_styles.find(GLibGUID(*styleId));
  if (it == m_styles.end()) return E_FAIL;
  StyleEntry& entry = it->second;
  // Code in the high 16 bits, style index in the low ones: code 0x3042 in style 2 gives
  // 0x30420002.
  const uint32_t key = CacheKey(code, entry.index);

  RECT boxRecord{};
  GLibGlyphMetrics metricsRecord{};
  // The record is read through a plain pointer and given back here: a
  // ref_ptr's out slot would allocate a count block for every glyph drawn.
  IUnknown* cached = nullptr;
  // A failed lookup that still returned an object has it released, so the miss path below runs.
  if (m_cache && FAILED(m_cache->Get(key, &cached)) && cached != nullptr) {
    cached->Release();
    cached = nullptr;
  }
  // A hit fills out, box and metrics from the record; a record that is not of the cached-data
  // interface fails the call.
  if (cached != nullptr) {
    auto* data = GLibCastInterface<IGFontMakerCashData>(cached);
    if (data != nullptr) data->Get(out, &boxRecord, &metricsRecord);
    cached->Release();
    if (data == nullptr) return E_FAIL;
  } else if (out == nullptr) {
    return RenderGlyph(code, entry.font.Get(), &entry.style, nullptr, box, metrics);
  } else {
    ref_ptr<IGBg> image;
    const HRESULT hr = RenderGlyph(code, entry.font.Get(), &entry.style, image.PutRef(), &boxRecord, &metricsRecord);
    if (FAILED(hr)) return hr;
    // Only the cache holds the record, so that the trim inside Set counts it
    // among the entries it may drop (a cache limit of 0 keeps nothing).
    auto* data = new GLibFontMakerCashData();
    data->Set(image.Get(), &boxRecord, &metricsRecord);
    // When storing fails, the record is deleted, an error box is shown and no image is handed out.
    if (!m_cache || FAILED(m_cache->Set(key, data, 1, kCacheTag))) {
      delete data;
      GLibDefaultErrorBox.Printf("%s", kCacheSetFailed);
      return E_FAIL;
    }
    image.CopyTo(out);
  }
  if (box != nullptr) *box = boxRecord;
  if (metrics != nullptr) *metrics = metricsRecord;
  return S_OK;
}

HRESULT GLibFontMaker::DecorateGlyph(IGBg* glyph, const GLibFontStyle* style, IGBg** out, RECT* box) {
  return GLibDecorateGlyph(glyph, style, out, box);
}

HRESULT GLibFontMaker::CalcDecoratedBox(const SIZE* glyphSize, const GLibFontStyle* style, RECT* box) {
  GLibCalcDecoratedBox(glyphSize, style, box);
  return S_OK;
}
