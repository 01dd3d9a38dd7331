// Text sprite costs on one 300-glyph page with ruby: the layout alone (with a
// last line that no rule can break, so that every layout runs a second pass
// without the rules), and the frame-by-frame reveal at 60 frames per second
// with the glyphs already cached.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/display/glib_draw_target.h"
#include "engine/sprite/glib_font_style.h"
#include "engine/sprite/glib_root_job.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_text_container.h"
#include "engine/sprite/glib_text_sprite.h"
#include "engine/sprite/ig_font.h"
#include "engine/surface/glib_bg.h"
#include "platform/clock.h"

namespace {

// Cached box glyphs: 24-pixel squares for double-byte characters, 12 for
// single bytes, half of that for ruby. One surface per size, as a warm cache
// hands out.
class BoxFontMaker : public IGFontMaker {
  GLIB_IUNKNOWN_IMPL
 public:
  BoxFontMaker() {
    for (int i = 0; i < 4; ++i) {
      const int w = (i & 1) ? 12 : 24;
      const int h = (i & 2) ? 12 : 24;
      m_images[i] = ref_ptr<IGBg>(new GLibBg());
      m_images[i]->Create((i & 2) ? w / 2 : w, h, true, false);
      std::memset(m_images[i]->GetBits(), 0xFF, size_t(m_images[i]->GetSizeV()->cx) * size_t(h) * 4);
    }
  }
  HRESULT RegisterStyle(const GUID*, IGFont*, const GLibFontStyle*) override { return S_OK; }
  HRESULT UnregisterStyle(const GUID*) override { return S_OK; }
  HRESULT GetStyle(const GUID*, IGFont** font, GLibFontStyle* style) override {
    if (font != nullptr) *font = nullptr;
    if (style != nullptr) style->Clear();
    return S_OK;
  }
  void ClearCache() override {}
  void SetCacheLimit(uint32_t) override {}
  uint32_t GetCacheLimit() override { return 1000; }
  HRESULT RenderGlyph(uint16_t code, IGFont*, const GLibFontStyle*, IGBg** out, RECT* box,
                      GLibGlyphMetrics* metrics) override {
    return Get(code, false, out, box, metrics);
  }
  HRESULT GetFont(uint16_t code, const GUID* id, IGBg** out, RECT* box, GLibGlyphMetrics* metrics) override {
    return Get(code, *id == STYLEID_DefaultRuby, out, box, metrics);
  }
  HRESULT DecorateGlyph(IGBg*, const GLibFontStyle*, IGBg**, RECT*) override { return E_FAIL; }
  IGCDBNode* GetFontList() override { return nullptr; }
  HRESULT CalcDecoratedBox(const SIZE*, const GLibFontStyle*, RECT*) override { return E_FAIL; }

 private:
  HRESULT Get(uint16_t code, bool ruby, IGBg** out, RECT* box, GLibGlyphMetrics* metrics) {
    const int i = (code > 0xFF ? 0 : 1) | (ruby ? 2 : 0);
    IGBg* image = m_images[i].Get();
    const int w = image->GetSizeV()->cx;
    const int h = image->GetSizeV()->cy;
    if (metrics != nullptr) *metrics = GLibGlyphMetrics{int16_t(w), int16_t(h), int16_t(h - h / 6), 0, int16_t(w)};
    if (box != nullptr) *box = RECT{0, 0, w, h};
    if (out != nullptr) m_images[i].CopyTo(out);
    return S_OK;
  }
  ref_ptr<IGBg> m_images[4];
};

// About 300 base glyphs with a ruby group every 40 characters, ending in a
// line that the rules cannot break.
std::string Page() {
  const char* kana = "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9\x82\xab\x82\xad\x82\xaf\x82\xb1";
  std::string page;
  int glyphs = 0;
  while (glyphs < 260) {
    if (glyphs % 40 == 20) {
      page += "<\x8a\xbf\x8e\x9a=\x82\xa9\x82\xf1\x82\xb6>";  // two kanji with three kana of ruby
      glyphs += 2;
      continue;
    }
    page.append(kana + (glyphs % 10) * 2, 2);
    if (glyphs % 30 == 29) page += "\x81\x42";  // a period now and then
    ++glyphs;
  }
  page += "\n\x82\xa0";
  for (int i = 0; i < 39; ++i) page += "\x81\x42";  // nothing here may begin a line
  return page;
}

struct Engine {
  Engine() {
    GLibCreateInterfaceMng();
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    mng->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
    mng->RegisterFactory(CLSID_GLibDrawTarget2D, new GLibFactory<GLibDrawTarget2D>());
    mng->RegisterFactory(CLSID_GLibSpriteBg, new GLibFactory<GLibSpriteBg>());
    platform::SetVirtualClock(true);
    clock = ref_ptr<GLibCounter>(new GLibCounter());
    clock->Update();
    mng->SetObject(OBJID_IGCounter, clock.Get());
    maker = ref_ptr<BoxFontMaker>(new BoxFontMaker());
    mng->SetObject(OBJID_TextSpriteFontMaker, maker.Get());
  }
  ~Engine() {
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    mng->SetObject(OBJID_TextSpriteFontMaker, nullptr);
    mng->SetObject(OBJID_IGCounter, nullptr);
    maker.Reset();
    clock.Reset();
    platform::SetVirtualClock(false);
    GLibReleaseInterfaceMng();
  }
  ref_ptr<GLibCounter> clock;
  ref_ptr<BoxFontMaker> maker;
};

void BM_TextLayoutPage(benchmark::State& state) {
  Engine engine;
  {
    ref_ptr<GLibTextSprite> text(new GLibTextSprite());
    text->SetSize(720, 400);
    text->AddText(Page().c_str());
    for (auto _ : state) {
      benchmark::DoNotOptimize(text->Layout());
    }
    state.counters["glyphs"] = double(text->GetGlyphTotal());
    state.counters["lines"] = double(text->GetLines().size());
  }
}
BENCHMARK(BM_TextLayoutPage)->Unit(benchmark::kMicrosecond);

// One iteration is one frame: 16 or 17 ms of clock and a root frame with the
// text sprite; a new page is appended when the previous one is revealed.
void BM_TextRevealFrame(benchmark::State& state) {
  Engine engine;
  {
    ref_ptr<GLibRootJob> root(new GLibRootJob());
    const SIZE screen{800, 600};
    root->CreateDrawTarget(&screen);
    ref_ptr<GLibTextSprite> text(new GLibTextSprite());
    text->SetSize(720, 400);
    text->SetPosition(40, 100);
    text->SetRevealInterval(30);
    text->SetRevealEffect(nullptr, 100);
    text->StoreDefaultAttrib();
    root->AddChild(text.Get(), 0);
    const std::string page = Page();
    text->AddText(page.c_str());
    int frame = 0;
    int pages = 1;
    for (auto _ : state) {
      platform::AdvanceClock((frame++ % 3 == 0) ? 16 : 17);
      engine.clock->Update();
      if (text->IsRevealComplete()) {
        text->Clear();
        text->AddText(page.c_str());
        ++pages;
      }
      root->RunFrame();
    }
    state.counters["pages"] = double(pages);
    text->Detach();
    root->RunFrame();
  }
}
BENCHMARK(BM_TextRevealFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
