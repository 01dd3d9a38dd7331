/*
 * Provides the text sprite fuzz entry points. TextFuzzEnvironment publishes a clock and a
 * box-glyph font maker in the interface manager, and the sprite reaches them there, so it must run
 * before any sprite is built. TextFuzzSprite turns the first input byte into the sprite's shape
 * and keeps the rest as text. TextFuzzShow then drives layout, reveal and rendering, and
 * TextFuzzMarkup chains the two over one input.
 */
#include "engine/sprite/tests/fuzz/text_fuzz_targets.h"

#include "engine/core/glib_counter.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/sprite/glib_font_style.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_text_sprite.h"
#include "engine/sprite/ig_font.h"
#include "engine/surface/glib_bg.h"
#include "tests/support/fuzz_support.h"

namespace {

// Every glyph a box: double-byte codes 20 x 20, others 10 x 20; ruby and
// other registered styles the same.
class BoxFontMaker : public IGFontMaker {
  GLIB_IUNKNOWN_IMPL
 public:
  HRESULT RegisterStyle(const GUID*, IGFont*, const GLibFontStyle*) override { return S_OK; }
  HRESULT UnregisterStyle(const GUID*) override { return S_OK; }
  HRESULT GetStyle(const GUID*, IGFont** font, GLibFontStyle* style) override {
    if (font != nullptr) *font = nullptr;
    if (style != nullptr) *style = GLibFontStyle{};
    return S_OK;
  }
  void ClearCache() override {}
  void SetCacheLimit(uint32_t) override {}
  uint32_t GetCacheLimit() override { return 1000; }
  HRESULT RenderGlyph(uint16_t code, IGFont*, const GLibFontStyle*, IGBg** out, RECT* box,
                      GLibGlyphMetrics* metrics) override {
    return Make(code, out, box, metrics);
  }
  HRESULT GetFont(uint16_t code, const GUID*, IGBg** out, RECT* box, GLibGlyphMetrics* metrics) override {
    return Make(code, out, box, metrics);
  }
  // Decoration and its box are refused with E_FAIL; only plain glyphs come from this maker.
  HRESULT DecorateGlyph(IGBg*, const GLibFontStyle*, IGBg**, RECT*) override { return E_FAIL; }
  IGCDBNode* GetFontList() override { return nullptr; }
  HRESULT CalcDecoratedBox(const SIZE*, const GLibFontStyle*, RECT*) override { return E_FAIL; }

 private:
  static HRESULT Make(uint16_t code, IGBg** out, RECT* box, GLibGlyphMetrics* metrics) {
    // Codes above 0xFF are 20 pixels wide and the rest 10, all 20 high: 0x41 gives a 10 x 20 box,
    // 0x8140 a 20 x 20 one.
    const int16_t advance = code > 0xFF ? 20 : 10;
    if (metrics != nullptr) *metrics = GLibGlyphMetrics{advance, 20, 16, 0, advance};
    if (box != nullptr) *box = RECT{0, 0, advance, 20};
    if (out != nullptr) {
      auto* bg = new GLibBg();
      bg->AddRef();
      bg->Create(advance, 20, true, false);
      bg->Fill(0xFFFFFFFFu, nullptr);
      *out = bg;
    }
    return S_OK;
  }
};

}  // namespace

void TextFuzzEnvironment() {
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  // With no manager in place nothing is published, and later sprites find neither clock nor font
  // maker.
  if (mng == nullptr) return;
  // Held here as well: a class the table registered already keeps its own.
  ref_ptr<IGFactory> pictures(new GLibFactory<GLibSpriteBg>());
  mng->RegisterFactory(CLSID_GLibSpriteBg, pictures.Get());
  ref_ptr<GLibCounter> clock(new GLibCounter());
  clock->Update();
  mng->SetObject(OBJID_IGCounter, clock.Get());
  ref_ptr<BoxFontMaker> maker(new BoxFontMaker());
  mng->SetObject(OBJID_TextSpriteFontMaker, maker.Get());
}

ref_ptr<GLibTextSprite> TextFuzzSprite(const uint8_t* data, size_t size, std::string* text) {
  // An empty input gives shape 0: width 16, no justification, no growth, reveal interval 0.
  const uint8_t shape = size > 0 ? data[0] : 0;
  text->assign(size > 1 ? reinterpret_cast<const char*>(data) + 1 : "", size > 1 ? size - 1 : 0);
  ref_ptr<GLibTextSprite> sprite(new GLibTextSprite());
  // The low six bits set the width: 0x05 gives 16 + 5 * 8 = 56 pixels, 0x3F gives 520; the low
  // three bits also set the reveal interval.
  sprite->SetSize(16 + (shape & 0x3F) * 8, 120);
  sprite->SetJustify((shape & 0x40) != 0);
  sprite->SetAutoSize(false, (shape & 0x80) != 0);
  sprite->SetRevealInterval(shape & 0x7);
  return sprite;
}

void TextFuzzShow(GLibTextSprite* sprite) {
  sprite->Layout();
  // Updating before and after RevealAll exercises both the partly and the fully revealed states;
  // the query results are discarded.
  sprite->Update();
  sprite->RevealAll();
  sprite->Update();
  sprite->IsOverflowed();
  sprite->GetCaretPos();
  ref_ptr<IGBg> picture;
  sprite->RenderToBg(picture.PutRef());
}

void TextFuzzMarkup(const uint8_t* data, size_t size) {
  fuzz_support::Input input;
  std::string text;
  ref_ptr<GLibTextSprite> sprite = TextFuzzSprite(data, size, &text);
  // The same text is added, then appended after a new line, with the second argument also the
  // text.
  sprite->AddText(text.c_str());
  sprite->AppendNewLine();
  sprite->AppendText(text.c_str(), text.c_str());
  TextFuzzShow(sprite.Get());
}
