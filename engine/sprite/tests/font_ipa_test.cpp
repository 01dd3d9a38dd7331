// Fonts on Debian's IPA fonts through FreeType and fontconfig. Needs the
// packages fonts-ipafont-gothic and fonts-ipafont-mincho (scripts/deps.sh).
// The decorated glyph is compared with a reference picture kept beside the
// tests; run with PETALLAMP_UPDATE_GOLDEN=1 to write it anew after an
// intended change.
#include <gtest/gtest.h>
#include <string>

#include "engine/core/glib_cdb.h"
#include "engine/sprite/tests/font_test_util.h"
#include "tests/support/picture_bg.h"

using namespace font_test;

namespace {

// Reference picture for the decorated glyph, looked up in the sprite test data folder.
const std::string kReference = std::string(PETALLAMP_SPRITE_TEST_DATA) + "/decorated_glyph.png";
// Allowed difference, handed to the golden comparison as its first setting.
constexpr int kTolerance = 1;

class IpaFontTest : public FontFixture {
 protected:
  // Uses the FreeType and fontconfig driver. If it did not start, the test is marked failed, but
  // the box driver is returned so the fixture is never handed null.
  platform::GlyphDriver* Driver() override {
    platform::GlyphDriver* d = platform::FreeTypeGlyphDriver();
    EXPECT_NE(d, nullptr) << "FreeType or fontconfig did not start";
    return d != nullptr ? d : platform::BoxGlyphDriver();
  }
  // Makes a font from a named face with the oversampling factor 4 used across the font tests. A
  // failure is recorded, but the font is still returned.
  static ref_ptr<GLibFont> Font(const char* face, int32_t size) {
    ref_ptr<GLibFont> font(new GLibFont());
    EXPECT_EQ(font->CreateFromFace(size, face, 4), S_OK);
    return font;
  }
  // Gives an empty name when the font has no glyph face, so a missing font fails the comparison
  // instead of dereferencing null.
  static std::string Family(GLibFont* font) {
    return font->GetGlyphFace() != nullptr ? font->GetGlyphFace()->FamilyName() : std::string();
  }
};

TEST_F(IpaFontTest, AliasedFacesResolveToIpaFonts) {
  ref_ptr<GLibFont> gothic = Font(kGothic, 24);
  ASSERT_EQ(Family(gothic.Get()), "IPAGothic") << "needs fonts-ipafont-gothic";
  EXPECT_TRUE(gothic->IsGdiGlyph(0x82A0));
  // Full-width characters are exactly the size wide.
  for (uint16_t code : {0x82A0, 0x82F1, 0x8341, 0x889F, 0x8140}) {
    GLibGlyphMetrics m{};
    const std::vector<uint8_t> cov = Coverage(gothic.Get(), code, &m);
    EXPECT_EQ(m.advance, 24) << std::hex << code;
    EXPECT_EQ(m.height, 24) << std::hex << code;
    EXPECT_EQ(cov.size(), 24u * 24u) << std::hex << code;
  }
  GLibGlyphMetrics m{};
  // Half-width characters advance half the size: 12 at size 24.
  ASSERT_EQ(gothic->GetGlyph('A', nullptr, &m), S_OK);
  EXPECT_EQ(m.advance, 12);
  ASSERT_EQ(gothic->GetGlyph(0xB1, nullptr, &m), S_OK);  // half-width katakana
  EXPECT_EQ(m.advance, 12);
  EXPECT_EQ(gothic->GetGlyph(0x8540, nullptr, &m), E_FAIL);  // no character

  // The proportional face gives each character its own advance, so 'i' must come out narrower than
  // 'W'.
  ref_ptr<GLibFont> proportional = Font(kPGothic, 24);
  EXPECT_EQ(Family(proportional.Get()), "IPAPGothic");
  GLibGlyphMetrics i{}, w{};
  ASSERT_EQ(proportional->GetGlyph('i', nullptr, &i), S_OK);
  ASSERT_EQ(proportional->GetGlyph('W', nullptr, &w), S_OK);
  EXPECT_LT(i.advance, w.advance);
}

TEST_F(IpaFontTest, DefaultStylesHoldRealFonts) {
  ref_ptr<GLibFontMaker> maker(new GLibFontMaker());
  // Registers the two default styles into a real maker, which then hands back fonts built from the
  // installed faces.
  GLibRegisterDefaultTextStyles(maker.Get());
  const struct {
    const GUID* id;
    int32_t size;
  } styles[] = {{&STYLEID_Default, 16}, {&STYLEID_DefaultRuby, 10}};
  for (const auto& s : styles) {
    ref_ptr<IGFont> font;
    ASSERT_EQ(maker->GetStyle(s.id, font.PutRef(), nullptr), S_OK);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->GetInfo()->size, s.size);
    EXPECT_STREQ(font->GetFaceName(), kPGothic);
    ref_ptr<IGBg> glyph;
    RECT box{};
    ASSERT_EQ(maker->GetFont(0x82A0, s.id, glyph.PutRef(), &box, nullptr), S_OK);
    // The default style's edge of 1 places the body one pixel in, so at size 16 the box runs from
    // 1 down to 17.
    EXPECT_EQ(box.top, 1);
    EXPECT_EQ(box.bottom, 1 + s.size);
    EXPECT_GT(box.right, s.size / 2);  // proportional kana: not always the full size
  }
  // The font list names the aliased faces in CP932.
  IGCDBNode* list = maker->GetFontList();
  ASSERT_NE(list, nullptr);
  // Both aliased faces appear under fontlist/, and the fixed face also reports isfixed 1 and a
  // positive height.
  EXPECT_NE(list->GetNode((std::string("fontlist/") + kGothic).c_str()), nullptr);
  EXPECT_NE(list->GetNode((std::string("fontlist/") + kPGothic).c_str()), nullptr);
  IGCDBNode* gothic = list->GetNode((std::string("fontlist/") + kGothic).c_str());
  ASSERT_NE(gothic, nullptr);
  EXPECT_EQ(gothic->GetLong("isfixed")->GetValue(), 1);
  EXPECT_GT(gothic->GetLong("height")->GetValue(), 0);
}

TEST_F(IpaFontTest, DecoratedGlyphMatchesTheReference) {
  ref_ptr<GLibFont> gothic = Font(kGothic, 24);
  ASSERT_EQ(Family(gothic.Get()), "IPAGothic") << "needs fonts-ipafont-gothic";
  GLibFontStyle style;
  ASSERT_TRUE(GLibParseTextStyle("<font color=FFFFFFFF color2=A5AAC5FF><edge size=1 color=1D3663FF>"
                                 "<shadow dx=2 dy=2 color=0000007F>",
                                 &style));
  ref_ptr<GLibFontMaker> maker(new GLibFontMaker());
  ref_ptr<IGBg> decorated;
  RECT box{};
  ASSERT_EQ(maker->RenderGlyph(0x82A0, gothic.Get(), &style, decorated.PutRef(), &box, nullptr), S_OK);
  // Edge 1 moves the body to (1, 1), so the 24-pixel glyph ends at 25; the shadow of (2, 2) is not
  // part of this box.
  EXPECT_EQ(box, (RECT{1, 1, 25, 25}));

  // Colour channels of (nearly) transparent pixels do not show.
  EXPECT_TRUE(test_support::MatchesGolden(test_support::PictureOf(decorated.Get(), true), kReference,
                                          {kTolerance, 0, true}));
}

}  // namespace
