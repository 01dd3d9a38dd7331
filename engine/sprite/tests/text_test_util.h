// Test doubles of the text sprite tests: a font maker of box glyphs with exact
// metrics (double-byte characters 20 pixels wide, single bytes 10, ruby half
// of that), an engine clock on the virtual platform clock, and a fixture that
// publishes both.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/sprite/glib_font_style.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_text_container.h"
#include "engine/sprite/glib_text_sprite.h"
#include "engine/sprite/ig_font.h"
#include "engine/sprite/tests/sprite_test_util.h"
#include "engine/surface/glib_bg.h"
#include "platform/clock.h"
#include "platform/message_box.h"

namespace text_test {

// Ruby glyphs come from a style registered under this id.
constexpr GUID kRubyStyle = STYLEID_DefaultRuby;
constexpr GUID kUnderlayStyle = GuidFromText("{3C1D86B0-5E57-4A55-9E2B-0D9C1F5E7A11}");

// Box glyphs: a filled rectangle of the decoration's text colour (white when
// the style sets none), exactly advance x height, ascent 16 of 20 (ruby 8 of
// 10). The box is the whole image.
class BoxFontMaker : public IGFontMaker {
  GLIB_IUNKNOWN_IMPL
 public:
  struct Style {
    int32_t wide = 20;
    int32_t height = 20;
    int32_t ascent = 16;
    GLibFontStyle decoration{};
  };

  BoxFontMaker() {
    styles[STYLEID_Default] = Style{};
    Style ruby;
    ruby.wide = 10;
    ruby.height = 10;
    ruby.ascent = 8;
    styles[kRubyStyle] = ruby;
  }

  HRESULT RegisterStyle(const GUID* id, IGFont*, const GLibFontStyle* style) override {
    Style s;
    if (style != nullptr) s.decoration = *style;
    styles[*id] = s;
    return S_OK;
  }
  HRESULT UnregisterStyle(const GUID* id) override {
    styles.erase(*id);
    return S_OK;
  }
  HRESULT GetStyle(const GUID* id, IGFont** font, GLibFontStyle* style) override {
    auto it = styles.find(*id);
    if (it == styles.end()) return E_FAIL;
    if (font != nullptr) *font = nullptr;
    if (style != nullptr) *style = it->second.decoration;
    return S_OK;
  }
  void ClearCache() override {}
  void SetCacheLimit(uint32_t) override {}
  uint32_t GetCacheLimit() override { return 1000; }
  HRESULT RenderGlyph(uint16_t code, IGFont*, const GLibFontStyle* style, IGBg** out, RECT* box,
                      GLibGlyphMetrics* metrics) override {
    ++renders;
    // An overriding render has no style id: measure it as the base style.
    return Make(code, styles[STYLEID_Default], style, out, box, metrics);
  }
  HRESULT GetFont(uint16_t code, const GUID* id, IGBg** out, RECT* box, GLibGlyphMetrics* metrics) override {
    ++fetches;
    auto it = styles.find(*id);
    if (it == styles.end()) return E_FAIL;
    return Make(code, it->second, &it->second.decoration, out, box, metrics);
  }
  HRESULT DecorateGlyph(IGBg*, const GLibFontStyle*, IGBg**, RECT*) override { return E_FAIL; }
  IGCDBNode* GetFontList() override { return nullptr; }
  HRESULT CalcDecoratedBox(const SIZE*, const GLibFontStyle*, RECT*) override { return E_FAIL; }

  std::map<GUID, Style, bool (*)(const GUID&, const GUID&)> styles{
      [](const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }};
  std::set<int32_t> missing;
  int fetches = 0;
  int renders = 0;
  int images = 0;

 private:
  HRESULT Make(uint16_t code, const Style& s, const GLibFontStyle* deco, IGBg** out, RECT* box,
               GLibGlyphMetrics* metrics) {
    if (missing.count(code) != 0) return E_FAIL;
    const int32_t advance = code > 0xFF ? s.wide : s.wide / 2;
    if (metrics != nullptr) {
      *metrics = GLibGlyphMetrics{int16_t(advance), int16_t(s.height), int16_t(s.ascent), 0, int16_t(advance)};
    }
    if (box != nullptr) *box = RECT{0, 0, advance, s.height};
    if (out != nullptr) {
      ++images;
      auto* bg = new GLibBg();
      bg->AddRef();
      bg->Create(advance, s.height, true, false);
      uint32_t colour = 0xFFFFFFFFu;
      if (deco != nullptr && (deco->flags & GLIB_FONTSTYLE_TEXT)) {
        const GLibFontColor& c = deco->textColor1;
        colour = (uint32_t(c.a) << 24) | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
      }
      uint32_t* bits = bg->GetBits();
      for (int i = 0; i < advance * s.height; ++i) bits[i] = colour;
      *out = bg;
    }
    return S_OK;
  }
};

// Publishes a box font maker and an engine clock on the virtual platform
// clock; records error boxes.
class TextFixture : public sprite_test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    mng->RegisterFactory(CLSID_GLibSpriteBg, new GLibFactory<GLibSpriteBg>());
    platform::SetVirtualClock(true);
    platform::SetClockTime(1000);
    clock = ref_ptr<GLibCounter>(new GLibCounter());
    clock->Update();
    mng->SetObject(OBJID_IGCounter, clock.Get());
    maker = ref_ptr<BoxFontMaker>(new BoxFontMaker());
    mng->SetObject(OBJID_TextSpriteFontMaker, maker.Get());
    platform::SetHeadlessMessageBoxEcho(false);
    platform::ClearHeadlessMessageBoxes();
  }
  void TearDown() override {
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    mng->SetObject(OBJID_TextSpriteFontMaker, nullptr);
    mng->SetObject(OBJID_IGCounter, nullptr);
    maker.Reset();
    clock.Reset();
    platform::SetVirtualClock(false);
    platform::SetHeadlessMessageBoxEcho(true);
    EngineFixture::TearDown();
  }

  // A text sprite of the given size.
  ref_ptr<GLibTextSprite> NewText(int width = 100, int height = 100) {
    ref_ptr<GLibTextSprite> text(new GLibTextSprite());
    text->SetSize(width, height);
    return text;
  }
  // Moves the engine clock on.
  void Advance(uint32_t ms) {
    platform::AdvanceClock(ms);
    clock->Update();
  }
  // Texts of the error boxes shown so far.
  static std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (const auto& b : platform::HeadlessMessageBoxes()) texts.push_back(b.text);
    return texts;
  }
  // Number of base glyphs on each line.
  static std::vector<int32_t> LineCounts(GLibTextSprite* text) {
    std::vector<int32_t> counts;
    for (const auto& line : text->GetLines()) counts.push_back(line.count);
    return counts;
  }
  // Left edges of the base glyphs, in text order.
  static std::vector<int32_t> Lefts(GLibTextSprite* text) {
    std::vector<int32_t> lefts;
    for (const auto& g : text->GetGlyphs()) {
      if ((g.flags & (GLIB_GLYPH_NEWLINE | GLIB_GLYPH_RUBY)) == 0) lefts.push_back(g.rect.left);
    }
    return lefts;
  }

  ref_ptr<GLibCounter> clock;
  ref_ptr<BoxFontMaker> maker;
};

// CP932 texts of the tests.
inline constexpr char kA[] = "\x82\xa0";            // あ
inline constexpr char kOpen[] = "\x81\x75";         // 「
inline constexpr char kClose[] = "\x81\x76";        // 」
inline constexpr char kPeriod[] = "\x81\x42";       // 。
inline constexpr char kKanji[] = "\x8a\xbf\x8e\x9a";  // 漢字
inline constexpr char kKana3[] = "\x82\xa9\x82\xf1\x82\xb6";  // かんじ

inline std::string Repeat(const char* s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace text_test
