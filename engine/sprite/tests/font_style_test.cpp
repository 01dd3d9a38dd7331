/*
 * Checks that text-style markup is parsed into the font style record and that the default style
 * has fixed values. It also checks that the registration helpers hand parsed styles to the font
 * maker published in the interface manager. Each parse result is compared field by field through
 * ExpectStyle, with colours given as 0xRRGGBBAA. The registration tests publish a maker that only
 * records what RegisterStyle receives, so they can count and inspect the calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/sprite/glib_font_style.h"
#include "engine/sprite/ig_font.h"

namespace {

// The top byte is red and the lowest byte is alpha: 0x1D3663FF gives r 0x1D, g 0x36, b 0x63 and a
// 0xFF.
bool SameColor(const GLibFontColor& c, uint32_t rrggbbaa) {
  return c.r == uint8_t(rrggbbaa >> 24) && c.g == uint8_t(rrggbbaa >> 16) && c.b == uint8_t(rrggbbaa >> 8) &&
         c.a == uint8_t(rrggbbaa);
}

// Expected record written field by field; colours as 0xRRGGBBAA.
struct Expected {
  uint32_t flags;
  uint32_t text1, text2;
  int32_t shadowDx, shadowDy;
  uint32_t shadow1, shadow2;
  int32_t edgeSize;
  uint32_t edge1, edge2;
  int32_t blurX, blurY;
};

// Has no expected values for the second shadow because every case must leave its offsets and
// colours at zero. SCOPED_TRACE names the markup in any failure.
void ExpectStyle(const GLibFontStyle& s, const Expected& e, const char* markup) {
  SCOPED_TRACE(markup);
  EXPECT_EQ(s.flags, e.flags);
  EXPECT_TRUE(SameColor(s.textColor1, e.text1));
  EXPECT_TRUE(SameColor(s.textColor2, e.text2));
  EXPECT_EQ(s.shadowDx, e.shadowDx);
  EXPECT_EQ(s.shadowDy, e.shadowDy);
  EXPECT_TRUE(SameColor(s.shadowColor1, e.shadow1));
  EXPECT_TRUE(SameColor(s.shadowColor2, e.shadow2));
  EXPECT_EQ(s.shadow2Dx, 0);
  EXPECT_EQ(s.shadow2Dy, 0);
  EXPECT_TRUE(SameColor(s.shadow2Color1, 0));
  EXPECT_TRUE(SameColor(s.shadow2Color2, 0));
  EXPECT_EQ(s.edgeSize, e.edgeSize);
  EXPECT_TRUE(SameColor(s.edgeColor1, e.edge1));
  EXPECT_TRUE(SameColor(s.edgeColor2, e.edge2));
  EXPECT_EQ(s.blurX, e.blurX);
  EXPECT_EQ(s.blurY, e.blurY);
}

TEST(FontStyleTest, MarkupFillsTheRecord) {
  struct Case {
    const char* markup;
    Expected expected;
  };
  // A tag given one colour repeats it as the second colour. A bare shadow gets zero offsets and
  // 0x0000007F. An unreadable colour leaves the text white, and an unreadable offset such as dy=x
  // becomes 0.
  const std::vector<Case> cases = {
      {"<font color=F2F8F9FF><edge size=1 color=1D3663FF>",
       {0x00001001, 0xF2F8F9FF, 0xF2F8F9FF, 0, 0, 0, 0, 1, 0x1D3663FF, 0x1D3663FF, 0, 0}},
      {"<font color=FFFFFFFF color2=A5AAC5FF><edge size=1 color=969BB77F><shadow dx=1 dy=1 color=62769B7F>",
       {0x00001013, 0xFFFFFFFF, 0xA5AAC5FF, 1, 1, 0x62769B7F, 0x62769B7F, 1, 0x969BB77F, 0x969BB77F, 0, 0}},
      {"<font color=FFFFFFFF color2=FFFFFFFF><edge color=000000d0 color2=000000a0 size=1>",
       {0x00003001, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 0, 1, 0x000000D0, 0x000000A0, 0, 0}},
      {"<edge color=80304030 size=1><blur x=4 y=2>",
       {0x00011000, 0, 0, 0, 0, 0, 0, 1, 0x80304030, 0x80304030, 4, 2}},
      {"<shadow>", {0x00000010, 0, 0, 0, 0, 0x0000007F, 0x0000007F, 0, 0, 0, 0, 0}},
      {"<font color=zz>", {0x00000001, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // A later tag of the same kind replaces the earlier one; other tags are ignored.
      {"<font color=11223344 color2=55667788><unknown a=1><font color=AABBCCDD>",
       {0x00000001, 0xAABBCCDD, 0xAABBCCDD, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"<shadow dx=-3 dy=x color2=01020304>", {0x00000030, 0, 0, -3, 0, 0x0000007F, 0x01020304, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    GLibFontStyle s;
    // Filling the record with 0xAB first means any field the parser leaves unwritten fails the
    // check, zeros included.
    std::memset(&s, 0xAB, sizeof(s));
    ASSERT_TRUE(GLibParseTextStyle(c.markup, &s)) << c.markup;
    ExpectStyle(s, c.expected, c.markup);
  }
}

TEST(FontStyleTest, DefaultStyleIsWhiteWithAHalfBlackEdge) {
  GLibFontStyle s;
  // The default has an edge of 1 in 0x0000007F, white text, and no shadow or blur.
  GLibMakeDefaultTextStyle(&s);
  ExpectStyle(s, {0x00003003, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, 0, 1, 0x0000007F, 0x0000007F, 0, 0}, "default");
}

class RecordingMaker : public IGFontMaker {
  GLIB_IUNKNOWN_IMPL
 public:
  // Keeps copies of the id and the style, and stores the font as a plain pointer.
  HRESULT RegisterStyle(const GUID* id, IGFont* font, const GLibFontStyle* style) override {
    ids.push_back(*id);
    fonts.push_back(font);
    styles.push_back(*style);
    return S_OK;
  }
  // Every other method does nothing or fails, so only registration can be observed.
  HRESULT UnregisterStyle(const GUID*) override { return S_OK; }
  HRESULT GetStyle(const GUID*, IGFont**, GLibFontStyle*) override { return E_FAIL; }
  void ClearCache() override {}
  void SetCacheLimit(uint32_t) override {}
  uint32_t GetCacheLimit() override { return 0; }
  HRESULT RenderGlyph(uint16_t, IGFont*, const GLibFontStyle*, IGBg**, RECT*, GLibGlyphMetrics*) override {
    return E_FAIL;
  }
  HRESULT GetFont(uint16_t, const GUID*, IGBg**, RECT*, GLibGlyphMetrics*) override { return E_FAIL; }
  HRESULT DecorateGlyph(IGBg*, const GLibFontStyle*, IGBg**, RECT*) override { return E_FAIL; }
  IGCDBNode* GetFontList() override { return nullptr; }
  HRESULT CalcDecoratedBox(const SIZE*, const GLibFontStyle*, RECT*) override { return E_FAIL; }
  std::vector<GUID> ids;
  std::vector<IGFont*> fonts;
  std::vector<GLibFontStyle> styles;
};

class RegisterTextStyleTest : public ::testing::Test {
 protected:
  // Creates the interface manager and publishes the recording maker as the font maker, which is
  // where GLibRegisterTextStyle finds it.
  void SetUp() override {
    ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
    maker = ref_ptr<RecordingMaker>(new RecordingMaker());
    GLibGetInterfaceMng()->SetObject(OBJID_IGFontMaker, maker.Get());
  }
  void TearDown() override {
    GLibReleaseInterfaceMng();
    maker.Reset();
  }
  ref_ptr<RecordingMaker> maker;
};

TEST_F(RegisterTextStyleTest, RegistersWithThePublishedFontMaker) {
  const GUID id = GuidFromText("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  // A null font is accepted, and the maker receives the same flags as the first parse case.
  EXPECT_EQ(GLibRegisterTextStyle(&id, nullptr, "<font color=F2F8F9FF><edge size=1 color=1D3663FF>"), S_OK);
  ASSERT_EQ(maker->ids.size(), 1u);
  EXPECT_EQ(maker->ids[0], id);
  EXPECT_EQ(maker->styles[0].flags, 0x00001001u);
  // Empty markup, text without tags, and text after the tags are all refused.
  for (const char* bad : {"", "plain text", "<font color=FFFFFFFF> trailing"}) {
    EXPECT_EQ(GLibRegisterTextStyle(&id, nullptr, bad), E_FAIL) << bad;
  }
  EXPECT_EQ(GLibRegisterTextStyle(&id, nullptr, nullptr), E_FAIL);
  // Refused markup never reaches the maker, which still holds one call.
  EXPECT_EQ(maker->ids.size(), 1u);
}

TEST_F(RegisterTextStyleTest, DefaultStylesGoUnderTheirTwoIds) {
  // Registers straight into the given maker, Default first and then Ruby, both with the default
  // style's flags.
  GLibRegisterDefaultTextStyles(maker.Get());
  ASSERT_EQ(maker->ids.size(), 2u);
  EXPECT_EQ(maker->ids[0], STYLEID_Default);
  EXPECT_EQ(maker->ids[1], STYLEID_DefaultRuby);
  EXPECT_EQ(maker->styles[0].flags, 0x00003003u);
  EXPECT_EQ(maker->styles[1].flags, 0x00003003u);
}

}  // namespace
