// Text sprite layout and reveal, with box glyphs of exact metrics: double-byte
// characters 20 pixels wide and high (ascent 16), ruby 10.
#include <string>
#include <vector>

#include "engine/sprite/tests/text_test_util.h"

namespace {

using namespace text_test;

// "テキストスプライトの幅が設定されていません"
const std::string kNoWidth =
    "\x83\x65\x83\x4c\x83\x58\x83\x67\x83\x58\x83\x76\x83\x89\x83\x43\x83\x67\x82\xcc\x95\x9d\x82\xaa\x90\xdd"
    "\x92\xe8\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1";

using TextLayoutTest = TextFixture;

TEST_F(TextLayoutTest, LineBreaksFollowTheClasses) {
  struct Case {
    const char* name;
    std::string markup;
    int width;
    std::vector<int32_t> counts;
  };
  const Case cases[] = {
      {"five kana", Repeat(kA, 5), 100, {4, 1}},
      {"period may not start a line", Repeat(kA, 4) + kPeriod, 100, {3, 2}},
      {"opening bracket may not end a line", Repeat(kA, 3) + kOpen + kA, 100, {3, 2}},
      {"five fit below 101", Repeat(kA, 5), 101, {5}},
      {"ruby group stays whole", Repeat(kA, 3) + "<" + kKanji + "=" + kKana3 + ">", 100, {3, 2}},
      {"line feed", std::string(kA) + "\n\n" + kA, 100, {1, 0, 1}},
      // Nowhere to break by the rules: laid out again without them.
      {"rules give up", std::string(kA) + Repeat(kPeriod, 5), 50, {2, 2, 2}},
      // A width below one glyph: every line still takes one.
      {"narrower than a glyph", Repeat(kA, 3), 10, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = NewText(c.width, 100);
    text->AddText(c.markup.c_str());
    ASSERT_EQ(text->Layout(), S_OK);
    EXPECT_EQ(LineCounts(text.Get()), c.counts);
    for (const auto& line : text->GetLines()) {
      if (line.count > 1) {
        EXPECT_LT(line.width, c.width);
      }
    }
  }
}

TEST_F(TextLayoutTest, AlignmentAndJustification) {
  // A centred line of 60 in 100 moves by 20, a right one by 40.
  auto centred = NewText(100, 100);
  centred->SetAlignment(GLIB_TEXT_ALIGN_CENTER);
  centred->AddText(Repeat(kA, 3).c_str());
  centred->Layout();
  EXPECT_EQ(Lefts(centred.Get()), (std::vector<int32_t>{20, 40, 60}));
  auto right = NewText(100, 100);
  right->SetAlignment(GLIB_TEXT_ALIGN_RIGHT);
  right->SetMargins(5, 0, 5, 0);
  right->AddText(Repeat(kA, 3).c_str());
  right->Layout();
  EXPECT_EQ(Lefts(right.Get()), (std::vector<int32_t>{35, 55, 75}));

  // A wrapped line of four with slack 10: 0, 3, 6 and 8.
  auto justified = NewText(90, 100);
  justified->AddText(Repeat(kA, 5).c_str());
  justified->Layout();
  EXPECT_EQ(Lefts(justified.Get()), (std::vector<int32_t>{0, 23, 46, 68, 0}));
  justified->SetJustify(false);
  justified->Layout();
  EXPECT_EQ(Lefts(justified.Get()), (std::vector<int32_t>{0, 20, 40, 60, 0}));

  // A justified line that ends with a ruby group moves its base glyphs only.
  auto ruby = NewText(90, 100);
  ruby->AddText((Repeat(kA, 2) + "<" + kKanji + "=" + kKana3 + ">" + kA).c_str());
  ruby->Layout();
  EXPECT_EQ(Lefts(ruby.Get()), (std::vector<int32_t>{0, 23, 46, 68, 0}));
  const auto& g = ruby->GetGlyphs();
  // The ruby stands over its (moved) base: centre of 46..88 minus 15.
  EXPECT_EQ(g[4].rect.left, 52);
  EXPECT_EQ(g[5].rect.left, 62);
}

TEST_F(TextLayoutTest, RubyStandsCentredAboveItsBase) {
  auto text = NewText(200, 100);
  text->SetMargins(0, 12, 0, 0);
  text->AddText((std::string(kA) + "<" + kKanji + "=" + kKana3 + ">").c_str());
  text->Layout();
  const auto& g = text->GetGlyphs();
  // Base 20..60, ruby 30 wide: starts 5 right of the base.
  EXPECT_EQ(g[3].rect.left, 25);
  EXPECT_EQ(g[4].rect.left, 35);
  EXPECT_EQ(g[5].rect.left, 45);
  // Its baseline lies on the line's top edge.
  EXPECT_EQ(g[3].rect.top, 12 - 8);
  EXPECT_EQ(g[3].rect.bottom, 12 - 8 + 10);
  EXPECT_EQ(g[1].rect.top, 12);

  // Ruby wider than its base at the left edge stays inside the sprite.
  auto wide = NewText(200, 100);
  wide->AddText((std::string("<") + kA + "=" + Repeat(kA, 4) + ">").c_str());
  wide->Layout();
  EXPECT_EQ(wide->GetGlyphs()[1].rect.left, 0);
  // And at the right edge.
  auto edge = NewText(60, 100);
  edge->SetAlignment(GLIB_TEXT_ALIGN_RIGHT);
  edge->AddText((std::string("<") + kA + "=" + Repeat(kA, 4) + ">").c_str());
  edge->Layout();
  EXPECT_EQ(edge->GetGlyphs()[0].rect.left, 40);
  EXPECT_EQ(edge->GetGlyphs()[1].rect.left, 20);
}

TEST_F(TextLayoutTest, HeightOverflowAndGrowth) {
  auto text = NewText(100, 40);
  text->AddText((std::string(kA) + "\n" + kA + "\n" + kA).c_str());
  text->Layout();
  EXPECT_TRUE(text->IsOverflowed());
  EXPECT_EQ(text->GetFittedGlyphCount(), 1);
  EXPECT_EQ(text->GetGlyphTotal(), 3);
  EXPECT_EQ(text->GetTextHeight(), 80);
  EXPECT_EQ(text->GetGlyphs()[4].rect.top, 60 + 0);
  int w = 0, h = 0;
  text->GetSize(&w, &h);
  EXPECT_EQ(h, 40);

  text->SetAutoSize(false, true);
  text->SetMargins(0, 3, 0, 7);
  text->Layout();
  text->GetSize(&w, &h);
  EXPECT_EQ(h, 80 + 10);
  EXPECT_EQ(text->GetTextHeight(), 90);

  // Grow width: one line as long as the text.
  auto line = NewText(0, 30);
  line->SetAutoSize(true, false);
  line->AddText(Repeat(kA, 12).c_str());
  ASSERT_EQ(line->Layout(), S_OK);
  EXPECT_EQ(LineCounts(line.Get()), (std::vector<int32_t>{12}));
  line->GetSize(&w, &h);
  EXPECT_EQ(w, 240);

  // Centred lines of a growing width are centred in the final width.
  auto names = NewText(0, 30);
  names->SetAutoSize(true, false);
  names->SetAlignment(GLIB_TEXT_ALIGN_CENTER);
  names->AddText((Repeat(kA, 2) + "\n" + Repeat(kA, 4)).c_str());
  names->Layout();
  EXPECT_EQ(Lefts(names.Get()), (std::vector<int32_t>{20, 40, 0, 20, 40, 60}));
}

TEST_F(TextLayoutTest, WidthZeroIsAnError) {
  auto text = NewText(0, 100);
  text->AddText(kA);
  EXPECT_EQ(text->Layout(), E_FAIL);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], kNoWidth);
  // Nothing to lay out: no error.
  auto empty = NewText(0, 100);
  EXPECT_EQ(empty->Layout(), S_OK);
}

TEST_F(TextLayoutTest, Caret) {
  auto text = NewText(100, 100);
  text->SetMargins(4, 6, 0, 0);
  text->AddText(Repeat(kA, 2).c_str());
  text->Layout();
  EXPECT_EQ(text->GetCaretPos()->x, 40);
  EXPECT_EQ(text->GetCaretPos()->y, 6);
  // A full last line puts the caret at the start of the next one.
  text->AddText(Repeat(kA, 2).c_str());
  text->Layout();
  EXPECT_EQ(text->GetCaretPos()->x, 4);
  EXPECT_EQ(text->GetCaretPos()->y, 6 + 20 + 10);
  // After a line break: the start of the new line.
  text->Clear();
  text->AddText((std::string(kA) + "\n").c_str());
  text->Layout();
  EXPECT_EQ(text->GetCaretPos()->x, 4);
  EXPECT_EQ(text->GetCaretPos()->y, 6 + 30);
  // After ruby: behind its base.
  text->Clear();
  text->AddText((std::string("<") + kA + "=" + kA + ">").c_str());
  text->Layout();
  EXPECT_EQ(text->GetCaretPos()->x, 20);
  EXPECT_EQ(text->GetCaretPos()->y, 6);
}

class TextRevealTest : public TextFixture {
 protected:
  // Visibility and opacity of each base glyph's container: -1 hidden.
  static std::vector<int> Shown(GLibTextSprite* text) {
    std::vector<int> out;
    for (const auto& g : text->GetGlyphs()) {
      if (!g.container || (g.flags & GLIB_GLYPH_RUBY)) continue;
      out.push_back(g.container->IsVisible() ? g.container->GetGlyphAlpha() : -1);
    }
    return out;
  }
};

TEST_F(TextRevealTest, GlyphsStartOneAfterAnotherAndFadeIn) {
  auto text = NewText(200, 100);
  text->SetRevealEffect(nullptr, 50);
  text->SetRevealInterval(100);
  // 20, 10 and 20 pixels wide: start at 0, 100 and 150 ms.
  text->AddText((std::string(kA) + "a" + kA).c_str());
  text->UpdateReveal();
  const auto& g = text->GetGlyphs();
  EXPECT_EQ(g[0].revealDelay, 0);
  EXPECT_EQ(g[1].revealDelay, 100);
  EXPECT_EQ(g[2].revealDelay, 150);
  EXPECT_EQ(Shown(text.Get()), (std::vector<int>{0, -1, -1}));

  struct Step {
    uint32_t at;
    std::vector<int> shown;
    bool complete;
  };
  const Step steps[] = {
      {25, {127, -1, -1}, false}, {50, {255, -1, -1}, false},  {110, {255, 51, -1}, false},
      {160, {255, 255, 51}, false}, {199, {255, 255, 249}, false}, {200, {255, 255, 255}, true},
  };
  uint32_t now = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    Advance(s.at - now);
    now = s.at;
    text->UpdateReveal();
    EXPECT_EQ(Shown(text.Get()), s.shown);
    EXPECT_EQ(text->IsRevealComplete(), s.complete);
  }

  // Text appended to a fully revealed sprite reveals from its own start.
  Advance(1000);
  text->UpdateReveal();
  text->AddText("b");
  text->UpdateReveal();
  EXPECT_EQ(Shown(text.Get()), (std::vector<int>{255, 255, 255, 0}));
  Advance(50);
  text->UpdateReveal();
  EXPECT_TRUE(text->IsRevealComplete());
}

TEST_F(TextRevealTest, RevealAllAndInstantText) {
  auto text = NewText(200, 100);
  text->SetRevealEffect(nullptr, 50);
  text->SetRevealInterval(100);
  text->AddText((Repeat(kA, 3) + "<" + kKanji + "=" + kKana3 + ">").c_str());
  text->UpdateReveal();
  EXPECT_FALSE(text->IsRevealComplete());
  // Ruby appears halfway between its first and last base glyph.
  const auto& g = text->GetGlyphs();
  EXPECT_EQ(g[5].revealDelay, 300 + 50);
  text->RevealAll();
  EXPECT_TRUE(text->IsRevealComplete());
  text->UpdateReveal();
  EXPECT_EQ(Shown(text.Get()), (std::vector<int>{255, 255, 255, 255, 255}));

  auto instant = NewText(200, 100);
  instant->AddText(Repeat(kA, 3).c_str());
  EXPECT_FALSE(instant->IsRevealComplete());
  instant->UpdateReveal();
  EXPECT_TRUE(instant->IsRevealComplete());
  EXPECT_EQ(Shown(instant.Get()), (std::vector<int>{255, 255, 255}));
}

TEST_F(TextRevealTest, LayoutRunsInTheFrameAfterAChange) {
  ref_ptr<GLibRootJob> root(new GLibRootJob());
  const SIZE screen{200, 100};
  root->CreateDrawTarget(&screen);
  auto text = NewText(100, 100);
  root->AddChild(text.Get(), 0);
  text->AddText(Repeat(kA, 5).c_str());
  EXPECT_TRUE(text->GetLines().empty());
  root->RunFrame();
  EXPECT_EQ(LineCounts(text.Get()), (std::vector<int32_t>{4, 1}));
  text->SetSize(200, 100);
  root->RunFrame();
  EXPECT_EQ(LineCounts(text.Get()), (std::vector<int32_t>{5}));
  text->Detach();
  root->RunFrame();
}

}  // namespace
