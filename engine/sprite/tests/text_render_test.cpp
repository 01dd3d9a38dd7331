// Text sprite rendering with box glyphs: the image sprites of each glyph, the
// cached and the override paths, the flattened copy, reveal frames and
// reveal effects.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/glib_log.h"
#include "engine/sprite/tests/text_test_util.h"

namespace {

using namespace text_test;

// Puts a root job with a 120 by 40 draw target on top of the font and clock fixture, so glyph
// sprites can be presented and read back pixel by pixel.
class TextRenderTest : public TextFixture {
 protected:
  void SetUp() override {
    // The base runs first because it publishes the font maker and the clock that the text sprites
    // rely on.
    TextFixture::SetUp();
    root = ref_ptr<GLibRootJob>(new GLibRootJob());
    const SIZE screen{120, 40};
    root->CreateDrawTarget(&screen);
  }
  void TearDown() override {
    // The root goes before the base tears down, while the maker and clock are still published.
    root.Reset();
    TextFixture::TearDown();
  }
  // Keys of the text sprite's children that are image sprites.
  static std::vector<int32_t> ImageKeys(GLibTextSprite* text) {
    std::vector<int32_t> keys;
    // Every EnumChildrenBegin is paired with EnumChildrenEnd; children that are not image sprites
    // are passed over.
    GLibJobEnumHandle* h = text->EnumChildrenBegin();
    while (GLibJob* child = text->EnumChildrenNext(h)) {
      if (dynamic_cast<GLibSpriteBg*>(child) != nullptr) keys.push_back(child->GetKey());
    }
    text->EnumChildrenEnd(h);
    return keys;
  }
  // The red channel of the presented pixel.
  int Red(int x, int y) {
    IGBg* bg = root->GetCurrentDrawTarget()->GetBg();
    // The pixel sits at y * width + x in a 32-bit ARGB surface and red is bits 16 to 23, so
    // 0xFF7D0000 gives 125.
    return int((bg->GetBits()[y * bg->GetSizeV()->cx + x] >> 16) & 0xFF);
  }

  ref_ptr<GLibRootJob> root;
};

TEST_F(TextRenderTest, EachGlyphGetsImageSpritesBesideItsContainer) {
  auto text = NewText(100, 30);
  text->AddText("ab");
  GLibTextStyle underlay;
  underlay.Set(kUnderlayStyle, kRubyStyle, 0, 10);
  // Registered with no decoration, the underlay style draws as a plain white box of default size.
  maker->RegisterStyle(&kUnderlayStyle, nullptr, nullptr);
  text->SetUnderlayFont(&underlay);
  text->AddText("c");
  root->AddChild(text.Get(), 0);
  // The first frame lays the text out and the image sprites appear on the second.
  root->RunFrame();
  root->RunFrame();
  // Three main images over one underlay.
  EXPECT_EQ(ImageKeys(text.Get()), (std::vector<int32_t>{1, 2, 2, 2}));
  const auto& g = text->GetGlyphs();
  // 'a' and 'b' were added before the underlay font was set, so only 'c' has an underlay sprite.
  EXPECT_EQ(g[0].container->GetUnderlaySprite(), nullptr);
  ASSERT_NE(g[2].container->GetUnderlaySprite(), nullptr);
  EXPECT_NE(g[2].container->GetImageSprite(), nullptr);

  // Clear takes every glyph sprite away.
  text->Clear();
  root->RunFrame();
  EXPECT_EQ(text->GetChildCount(), 0u);
  text->Detach();
  root->RunFrame();
}

TEST_F(TextRenderTest, OverridesRenderEachTimeWhileOthersComeFromTheCache) {
  auto text = NewText(100, 30);
  text->AddText("a<#ff0000>b");
  // Counters are read after AddText, so the calls made during layout are left out.
  const int fetches = maker->fetches;
  const int renders = maker->renders;
  // RealizeBg takes a mutable glyph while GetGlyphs hands out const ones.
  auto& g = const_cast<GLibTextSprite::Glyph&>(text->GetGlyphs()[0]);
  auto& red = const_cast<GLibTextSprite::Glyph&>(text->GetGlyphs()[1]);
  for (int i = 0; i < 2; ++i) {
    ref_ptr<IGBg> a, b;
    RECT box;
    // Each round the plain glyph goes through GetFont and the red one through RenderGlyph, so two
    // rounds give two of each.
    EXPECT_EQ(text->RealizeBg(&g, a.PutRef(), &box, nullptr), S_OK);
    EXPECT_EQ(text->RealizeBg(&red, b.PutRef(), &box, nullptr), S_OK);
    EXPECT_EQ(b->GetBits()[0], 0xFFFF0000u);
  }
  EXPECT_EQ(maker->fetches - fetches, 2);
  EXPECT_EQ(maker->renders - renders, 2);

  // The same colour through either path gives the same pixels.
  maker->styles[STYLEID_Default].decoration.flags = GLIB_FONTSTYLE_TEXT;
  maker->styles[STYLEID_Default].decoration.textColor1 = GLibFontColor{0x12, 0x34, 0x56, 0xFF};
  auto cached = NewText(100, 30);
  cached->AddText("abc");
  auto overridden = NewText(100, 30);
  overridden->AddText("<#123456>abc");
  ref_ptr<IGBg> x, y;
  ASSERT_EQ(cached->RenderToBg(x.PutRef()), S_OK);
  ASSERT_EQ(overridden->RenderToBg(y.PutRef()), S_OK);
  EXPECT_EQ(std::memcmp(x->GetBits(), y->GetBits(), size_t(100) * 30 * 4), 0);
}

TEST_F(TextRenderTest, RenderToBgDrawsEveryGlyphAndKeepsNoSprites) {
  auto text = NewText(60, 50);
  // RenderToBg is expected to draw every glyph at once despite these reveal settings.
  text->SetRevealInterval(100);
  text->SetRevealEffect(nullptr, 50);
  // 'a' and 'b' are single-byte boxes 10 wide and 20 high on the first line; the double-byte glyph
  // is 20 wide on the second.
  text->AddText((std::string("ab\n") + kA).c_str());
  ref_ptr<IGBg> out;
  ASSERT_EQ(text->RenderToBg(out.PutRef()), S_OK);
  EXPECT_EQ(out->GetSizeV()->cx, 60);
  EXPECT_EQ(out->GetSizeV()->cy, 50);
  EXPECT_TRUE(out->HasAlpha());
  const uint32_t* px = out->GetBits();
  auto at = [&](int x, int y) { return px[y * 60 + x]; };
  EXPECT_EQ(at(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(at(19, 19), 0xFFFFFFFFu);
  // Column 20 lies past 'b', so the surface stays fully transparent there.
  EXPECT_EQ(at(20, 0), 0u);
  EXPECT_EQ(at(0, 30), 0xFFFFFFFFu);  // second line at 20 + 10
  EXPECT_EQ(at(19, 49), 0xFFFFFFFFu);
  // Rows 20 to 29 are the gap between the lines.
  EXPECT_EQ(at(0, 25), 0u);
  EXPECT_EQ(ImageKeys(text.Get()), std::vector<int32_t>{});

  // A size the surface refuses is reported as it stands.
  auto empty = NewText(0, 10);
  ref_ptr<IGBg> none;
  EXPECT_EQ(empty->RenderToBg(none.PutRef()), HRESULT(0x80010001));
}

TEST_F(TextRenderTest, RevealingTextOnScreenAtThreeClockSteps) {
  auto text = NewText(100, 30);
  // Position 10,5 puts the first double-byte glyph at x 10..29, y 5..24 and the second at x
  // 30..49.
  text->SetPosition(10, 5);
  text->SetRevealInterval(100);
  text->SetRevealEffect(nullptr, 50);
  text->AddText((std::string(kA) + kA).c_str());
  root->AddChild(text.Get(), 0);
  struct Step {
    uint32_t advance;
    int first;  // red of the first glyph's pixels, -1 for "not drawn"
    int second;
  };
  // The image sprites appear one frame after the text is laid out. Opacity
  // 127 of white over black blends to 125.
  const Step steps[] = {{0, 0, 0}, {0, 0, 0}, {25, 125, 0}, {100, 255, 125}, {100, 255, 255}};
  // The clock reads 0, 0, 25, 125 and 225 ms after the steps; the second glyph starts its 50 ms
  // fade 100 ms after the first, so at 125 ms it is halfway while the first is done.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.advance);
    Advance(s.advance);
    root->RunFrame();
    EXPECT_NEAR(Red(10, 5), s.first, 1);
    EXPECT_NEAR(Red(29, 24), s.first, 1);
    EXPECT_NEAR(Red(30, 5), s.second, 1);
    // Right of both glyphs and below them the black target shows through.
    EXPECT_EQ(Red(50, 5), 0);
    EXPECT_EQ(Red(10, 25), 0);
  }
  text->Detach();
  root->RunFrame();
}

// Records each progress it is given, then lets the base effector apply it.
class CountingEffect : public GLibTextSpriteEffector {
 public:
  void Apply(GLibTextSpriteContainer* c, float progress) override {
    progresses.push_back(progress);
    GLibTextSpriteEffector::Apply(c, progress);
  }
  std::vector<float> progresses;
};

TEST_F(TextRenderTest, RevealEffectPlacesTheImages) {
  ref_ptr<CountingEffect> effect(new CountingEffect());
  auto text = NewText(100, 30);
  text->SetRevealInterval(100);
  text->SetRevealEffect(effect.Get(), 50);
  text->AddText("a");
  root->AddChild(text.Get(), 0);
  root->RunFrame();
  // 25 ms is half the 50 ms fade: alpha 127, and the effector sees 127/255 as its progress.
  Advance(25);
  root->RunFrame();
  ASSERT_GE(effect->progresses.size(), 2u);
  EXPECT_NEAR(effect->progresses.back(), 127.0f / 255.0f, 1e-6);
  GLibSpriteBg* image = text->GetGlyphs()[0].container->GetImageSprite();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetAlpha(), 127);

  // This effector starts each image 8 pixels down and brings it to 0 by the end of its fade.
  ref_ptr<GLibTextSpriteRiseEffector> rise(new GLibTextSpriteRiseEffector(8));
  text->SetRevealEffect(rise.Get(), 50);
  text->AddText("b");
  root->RunFrame();
  root->RunFrame();
  GLibSpriteBg* risen = text->GetGlyphs()[1].container->GetImageSprite();
  ASSERT_NE(risen, nullptr);
  EXPECT_EQ(risen->GetPositionV()[1], 8.0f);  // at the start of its fade
  // Moving well past the 50 ms fade leaves the image settled at 0 with full alpha.
  Advance(100);
  root->RunFrame();
  EXPECT_EQ(risen->GetPositionV()[1], 0.0f);
  EXPECT_EQ(risen->GetAlpha(), 255);
  text->Detach();
  root->RunFrame();
}

TEST_F(TextRenderTest, UnregisteredStylesWithOverridesAreFatal) {
  // The handler throws the message, so a fatal error unwinds to the catch below.
  GLibSetFatalErrorHandler([](const std::string& message) { throw message; });
  // The fixed part of the message; the two calls below show suffix (1) for the unknown text style
  // and (2) for the unknown ruby style.
  const std::string prefix =
      "GLibTextSprite::RealizeBg \x92\xe8\x8b\x60\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xc8\x82\xa2\x83\x74\x83\x48"
      "\x83\x93\x83\x67\x83\x5a\x83\x62\x83\x67\x82\xc5\x82\xb7";
  auto expectFatal = [&](const char* markup, const GUID& text, const GUID& ruby, const std::string& suffix) {
    auto sprite = NewText(100, 30);
    GLibTextStyle style;
    style.Set(text, ruby, 0, 10);
    sprite->SetFont(&style);
    try {
      sprite->AddText(markup);
      // Reached only if AddText returned without a fatal error.
      ADD_FAILURE() << markup;
    } catch (const std::string& message) {
      EXPECT_EQ(message, prefix + suffix);
    }
  };
  // An id the maker never registered, so GetStyle and GetFont fail for it.
  const GUID unknown = GuidFromText("{8F1B2C3D-0000-4000-8000-000000000001}");
  expectFatal("<#ff0000>a", unknown, kRubyStyle, "(1)");
  expectFatal("<#ff0000><a=b>", STYLEID_Default, unknown, "(2)");
  GLibSetFatalErrorHandler(nullptr);

  // Without overrides an unknown style only measures as nothing.
  auto quiet = NewText(100, 30);
  GLibTextStyle style;
  style.Set(unknown, kRubyStyle, 0, 10);
  quiet->SetFont(&style);
  quiet->AddText("a");
  // Unknown text style and no override: the glyph is kept with zero advance.
  EXPECT_EQ(quiet->GetGlyphs()[0].metrics.advance, 0);
}

}  // namespace
