// Text sprite markup: colour and ruby tags, escapes, errors, line-break
// classes, shared attributes, fixed pitch and missing glyphs.
#include <string>
#include <vector>

#include "engine/core/glib_log.h"
#include "engine/sprite/tests/text_test_util.h"

namespace {

using namespace text_test;

// "タグの閉じ忘れです" and "ルビ指定が異常です"
const std::string kUnclosedTag = "\x83\x5e\x83\x4f\x82\xcc\x95\xc2\x82\xb6\x96\x59\x82\xea\x82\xc5\x82\xb7";
const std::string kBadRuby = "\x83\x8b\x83\x72\x8e\x77\x92\xe8\x82\xaa\x88\xd9\x8f\xed\x82\xc5\x82\xb7";

// Adds helpers that read back the code list and the flag list of the parsed glyphs.
class TextMarkupTest : public TextFixture {
 protected:
  // Codes of the glyph entries (line breaks as -1).
  static std::vector<int32_t> Codes(GLibTextSprite* text) {
    std::vector<int32_t> codes;
    // Line-break entries become -1, so newlines can be checked in the same list as the codes.
    for (const auto& g : text->GetGlyphs()) codes.push_back(g.flags & GLIB_GLYPH_NEWLINE ? -1 : g.code);
    return codes;
  }
  static std::vector<int32_t> Flags(GLibTextSprite* text) {
    std::vector<int32_t> flags;
    for (const auto& g : text->GetGlyphs()) flags.push_back(g.flags);
    return flags;
  }
};

// Each markup has three glyphs before the tag and one after it. The tag itself must add no glyph,
// and the glyph after it is the one checked.
TEST_F(TextMarkupTest, ColourTagFormsSetTheColourOfLaterGlyphs) {
  struct Case {
    const char* markup;
    uint32_t colour;  // bytes R, G, B, A; 0 with flags 0: unchanged
    bool changes;
  };
  // "<#fff>" gives R 0, G 0x0F, B 0xFF, as if read as the number 0x000FFF. An empty or non-hex
  // value gives opaque white. Seven or nine digits change nothing.
  const Case cases[] = {
      {"abc<#ff0000>d", GLibTextColorBytes(0xFF, 0, 0, 0xFF), true},
      {"abc\x81\x83\x81\x94" "ff0000\x81\x84" "d", GLibTextColorBytes(0xFF, 0, 0, 0xFF), true},  // ＜＃ff0000＞
      {"abc<#FF0000>d", GLibTextColorBytes(0xFF, 0, 0, 0xFF), true},
      {"abc<#ff000080>d", GLibTextColorBytes(0xFF, 0, 0, 0x80), true},
      {"abc<#fff>d", GLibTextColorBytes(0, 0x0F, 0xFF, 0xFF), true},
      {"abc<#>d", GLibTextColorBytes(0xFF, 0xFF, 0xFF, 0xFF), true},
      {"abc<#zz>d", GLibTextColorBytes(0xFF, 0xFF, 0xFF, 0xFF), true},
      {"abc<#1234567>d", 0, false},
      {"abc<#123456789>d", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    auto text = NewText();
    ASSERT_EQ(text->AddText(c.markup), S_OK);
    const auto& glyphs = text->GetGlyphs();
    ASSERT_EQ(glyphs.size(), 4u);
    EXPECT_EQ(glyphs[0].attrib->flags, 0);
    const GLibTextAttrib& d = *glyphs[3].attrib;
    if (c.changes) {
      // A colour tag sets both colour pairs, for text and for ruby.
      EXPECT_EQ(d.flags, GLIB_TEXTATTR_TEXT_COLOR | GLIB_TEXTATTR_RUBY_COLOR);
      EXPECT_EQ(d.textColor1, c.colour);
      EXPECT_EQ(d.textColor2, c.colour);
      EXPECT_EQ(d.rubyColor1, c.colour);
      EXPECT_EQ(d.rubyColor2, c.colour);
      // A changed colour needs a new attribute object; an unchanged one keeps sharing the first
      // glyph's object.
      EXPECT_NE(glyphs[0].attrib.Get(), glyphs[3].attrib.Get());
    } else {
      EXPECT_EQ(d.flags, 0);
      EXPECT_EQ(glyphs[0].attrib.Get(), glyphs[3].attrib.Get());
    }
  }
  EXPECT_TRUE(Boxes().empty());
}

// Every mix of ASCII or full-width brackets with either separator must give the same two base and
// three ruby entries.
TEST_F(TextMarkupTest, RubyTagMakesOneGroupWithItsRuby) {
  const std::string forms[] = {
      std::string("<") + kKanji + "=" + kKana3 + ">",
      std::string("<") + kKanji + "\x81\x81" + kKana3 + ">",
      std::string("\x81\x83") + kKanji + "\x81\x81" + kKana3 + "\x81\x84",
      std::string("\x81\x83") + kKanji + "=" + kKana3 + "\x81\x84",
  };
  for (const std::string& markup : forms) {
    auto text = NewText();
    ASSERT_EQ(text->AddText(markup.c_str()), S_OK);
    EXPECT_EQ(Flags(text.Get()), (std::vector<int32_t>{0x2300, 0x1600, 0x30, 0x10, 0x50}));
    EXPECT_EQ(Codes(text.Get()), (std::vector<int32_t>{0x8ABF, 0x8E9A, 0x82A9, 0x82F1, 0x82B6}));
    // Ruby glyphs are measured with the ruby style.
    EXPECT_EQ(text->GetGlyphs()[2].metrics.advance, 10);
  }
  auto single = NewText();
  // AppendText builds the base and ruby pair directly, without parsing a tag.
  single->AppendText(kA, "a");
  EXPECT_EQ(Flags(single.Get()), (std::vector<int32_t>{0x0700, 0x70}));
}

// Each case gives the result, the codes that survive and the one message box expected, if any. An
// unclosed tag keeps only the text before it.
TEST_F(TextMarkupTest, BadMarkupNeverReadsPastTheText) {
  struct Case {
    const char* markup;
    HRESULT result;
    std::vector<int32_t> codes;
    const std::string* box;
  };
  const Case cases[] = {
      {"ab<cd", E_FAIL, {'a', 'b'}, &kUnclosedTag},
      {"ab\x81\x83" "cd", E_FAIL, {'a', 'b'}, &kUnclosedTag},
      {"ab\\", E_FAIL, {}, &kUnclosedTag},  // the pending text is dropped
      {"a\\<b\\\\", S_OK, {'a', '<', 'b', '\\'}, nullptr},
      {"a\x82", S_OK, {'a'}, nullptr},        // a lone lead byte at the end
      {"a<\x82", E_FAIL, {'a'}, &kUnclosedTag},
      {"a<b>c", S_OK, {'a', 'c'}, &kBadRuby},  // a tag that is neither colour nor ruby
      {"a\r\nb", S_OK, {'a', -1, 'b'}, nullptr},
      {"a\tb\x7f" "c", S_OK, {'a', 'b', 'c'}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    // The list is cleared for each case, so Boxes sees only this case's messages.
    platform::ClearHeadlessMessageBoxes();
    auto text = NewText();
    EXPECT_EQ(text->AddText(c.markup), c.result);
    EXPECT_EQ(Codes(text.Get()), c.codes);
    const auto boxes = Boxes();
    if (c.box == nullptr) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], *c.box);
    }
  }
  // A very long tag is read whole.
  auto text = NewText();
  // The colour tag of 100000 digits is too long to be valid, so glyph 1, the 'b', keeps flags 0.
  // The ruby group gives 300 + 1 entries, and 'a' and 'b' bring the total to 303.
  const std::string longTag = "a<#" + std::string(100000, '0') + ">b<" + std::string(300, 'x') + "=y>";
  EXPECT_EQ(text->AddText(longTag.c_str()), S_OK);
  EXPECT_EQ(text->GetGlyphs().size(), 303u);
  EXPECT_EQ(text->GetGlyphs()[1].attrib->flags, 0);
}

// Scripts are data: any mix of tag characters, escapes, cut double-byte
// characters and line feeds is parsed, laid out and drawn without reading
// past the text (run under the address sanitizer).
TEST_F(TextMarkupTest, ArbitraryMarkupIsSafe) {
  // The pieces include lone lead bytes and the full-width tag characters, so random joins cut
  // double-byte characters and tags.
  const char* pieces[] = {"<", ">", "\\", "=", "#", "\x81\x83", "\x81\x84", "\x81\x81", "\x81\x94", "\x82",
                          "\xa0", "\n", "\r", "a", "f", "\x82\xa0", "\x81\x42", "\x81\x75", "\x8a\xbf"};
  // A fixed seed for this linear congruential step makes the same 300 markups on every run. next
  // yields 15 bits, from 0 to 32767.
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  // Echo is off because bad markup raises message boxes on purpose.
  platform::SetHeadlessMessageBoxEcho(false);
  for (int round = 0; round < 300; ++round) {
    std::string markup;
    const int length = int(next() % 24);
    for (int i = 0; i < length; ++i) markup += pieces[next() % (sizeof(pieces) / sizeof(pieces[0]))];
    // Widths range from 0 to 79, so the width-zero error path is hit as well; height growth is on
    // in about half the rounds.
    auto text = NewText(int(next() % 80), 60);
    text->SetAutoSize(false, next() % 2 == 0);
    text->AddText(markup.c_str());
    text->Layout();
    ref_ptr<IGBg> flat;
    text->RenderToBg(flat.PutRef());
    for (const auto& g : text->GetGlyphs()) {
      if (g.flags & GLIB_GLYPH_NEWLINE) continue;
      // Control bytes are dropped and a code takes at most two bytes, so each code lies between
      // 0x20 and 0xFFFF.
      EXPECT_GE(g.code, 0x20) << markup;
      EXPECT_LE(g.code, 0xFFFF) << markup;
    }
  }
}

TEST_F(TextMarkupTest, LineBreakClasses) {
  auto text = NewText();
  const std::string markup = std::string(kOpen) + kA + kClose + kPeriod + "(!";
  text->AddText(markup.c_str());
  // Opening brackets, '(' among them, get 0x2000; closing brackets, periods and '!' get 0x1000;
  // kana and 'A' get 0.
  EXPECT_EQ(Flags(text.Get()), (std::vector<int32_t>{0x2000, 0, 0x1000, 0x1000, 0x2000, 0x1000}));
  // Half-width katakana small tsu and the yen sign.
  EXPECT_EQ(text->GetLineBreakClass(0xAF), 0x1000);
  EXPECT_EQ(text->GetLineBreakClass(0x5C), 0x2000);
  EXPECT_EQ(text->GetLineBreakClass('A'), 0);
}

// Attribute objects are shared across separate AddText calls until the colour changes, then shared
// again from there on.
TEST_F(TextMarkupTest, GlyphsWithEqualAttributesShareOneObject) {
  auto text = NewText();
  text->AddText("ab");
  text->AddText("cd");
  text->AddText("<#00ff00>e");
  text->AddText("f");
  const auto& g = text->GetGlyphs();
  EXPECT_EQ(g[0].attrib.Get(), g[3].attrib.Get());
  EXPECT_NE(g[3].attrib.Get(), g[4].attrib.Get());
  EXPECT_EQ(g[4].attrib.Get(), g[5].attrib.Get());

  // Clear returns to the default attribute; StoreDefaultAttrib moves it.
  text->Clear();
  EXPECT_TRUE(text->GetGlyphs().empty());
  EXPECT_EQ(text->GetCurrentAttrib().flags, 0);
  // StoreDefaultAttrib takes the current setting, 40, as the state that Clear goes back to, so the
  // later 10 is undone.
  text->SetRevealInterval(40);
  text->StoreDefaultAttrib();
  text->SetRevealInterval(10);
  text->Clear();
  EXPECT_EQ(text->GetRevealInterval(), 40);
}

TEST_F(TextMarkupTest, MissingCharacterAdvancesLikeAFullWidthSpace) {
  // The fixture's maker reports this code as missing. Its glyph becomes 0x8140 with the
  // double-byte width of 20, and 'a' keeps its 10.
  maker->missing.insert(0x889F);
  auto text = NewText();
  text->AddText("\x88\x9f" "a");
  const auto& g = text->GetGlyphs();
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].code, 0x8140);
  EXPECT_EQ(g[0].metrics.advance, 20);
  EXPECT_EQ(g[1].metrics.advance, 10);
}

// With a pitch of 24, the 20-wide glyph is shifted by (20 - 24) / 2 = -2. The 10-wide 'a' sits in
// a half cell of 12, so its shift is (10 - 12) / 2 = -1.
TEST_F(TextMarkupTest, FixedPitchCentresGlyphsInTheirCells) {
  auto text = NewText();
  GLibTextStyle style;
  style.pitch = 24;
  text->SetFont(&style);
  text->AddText(std::string(std::string(kA) + "a").c_str());
  const auto& g = text->GetGlyphs();
  EXPECT_EQ(g[0].metrics.advance, 24);
  EXPECT_EQ(g[0].pitchShift, -2);
  EXPECT_EQ(g[0].metrics.originX, -2);
  EXPECT_EQ(g[1].metrics.advance, 12);
  EXPECT_EQ(g[1].pitchShift, -1);
  // A colour override turns the fixed pitch off.
  text->AddText("<#ff0000>b");
  EXPECT_EQ(g[2].metrics.advance, 10);
  EXPECT_EQ(g[2].pitchShift, 0);
}

TEST_F(TextMarkupTest, AddTextFFormatsWholeText) {
  auto text = NewText();
  const std::string big(600, 'z');
  // "42" gives 2 glyphs and the 600 'z' characters give 600, so 602 in all. The tag adds none, and
  // the formatted text is not cut short.
  EXPECT_EQ(text->AddTextF("%d<#ff0000>%s", 42, big.c_str()), S_OK);
  EXPECT_EQ(text->GetGlyphs().size(), 602u);
}

// With no font maker stored, constructing a sprite calls the fatal handler. This handler throws,
// so the test can catch the message and the code after it never runs.
TEST_F(TextMarkupTest, WithoutFontMakerConstructionIsFatal) {
  GLibGetInterfaceMng()->SetObject(OBJID_TextSpriteFontMaker, nullptr);
  GLibSetFatalErrorHandler([](const std::string& message) { throw message; });
  try {
    GLibTextSprite text;
    ADD_FAILURE() << "constructed";
  } catch (const std::string& message) {
    EXPECT_EQ(message, "IGFontMaker\x82\xcc\x8e\xe6\x93\xbe\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42");
  }
  // Resets the handler so later tests do not throw.
  GLibSetFatalErrorHandler(nullptr);
}

}  // namespace
