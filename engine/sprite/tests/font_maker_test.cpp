// The font maker: style registry, the decorated-glyph cache and the font list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/glib_cdb.h"
#include "engine/sprite/glib_glyph_decoration.h"
#include "engine/sprite/tests/font_test_util.h"

using namespace font_test;

namespace {

// Two style ids built from text, used only as keys into the maker.
const GUID kStyleA = GuidFromText("{11111111-2222-3333-4444-555555555555}");
const GUID kStyleB = GuidFromText("{66666666-7777-8888-9999-AAAAAAAAAAAA}");

// Edge 1 and a shadow of (1, 1): the body lies at (1, 1) in the decorated
// surface, while the margins are {1, 1, 2, 2}.
GLibFontStyle ShadowedStyle() {
  GLibFontStyle s;
  // Edge and shadow each widen the decorated surface, which the cache tests below measure.
  GLibParseTextStyle("<font color=FFFFFFFF><edge size=1 color=000000FF><shadow dx=1 dy=1 color=00000080>", &s);
  return s;
}

class FontMakerTest : public FontFixture {
 protected:
  void SetUp() override {
    FontFixture::SetUp();
    maker = ref_ptr<GLibFontMaker>(new GLibFontMaker());
    // A box font of size 8 with oversampling 4, giving the 8-pixel body that the boxes below
    // measure.
    font = BoxFont(8, 4);
    style = ShadowedStyle();
  }
  void TearDown() override {
    maker.Reset();
    font.Reset();
    FontFixture::TearDown();
  }
  ref_ptr<GLibFontMaker> maker;
  ref_ptr<IGFont> font;
  GLibFontStyle style;
};

TEST_F(FontMakerTest, RegisteringAgainGivesTheNextIndex) {
  uint16_t first = 0, second = 0;
  EXPECT_EQ(maker->RegisterStyle(&kStyleA, font.Get(), &style), S_OK);
  // Registering the same id again moves it to the next index, and GetStyle then answers with the
  // later font and style.
  ASSERT_TRUE(maker->GetStyleIndex(&kStyleA, &first));
  ref_ptr<IGFont> other = BoxFont(10, 4);
  GLibFontStyle plain;
  plain.Clear();
  plain.flags = GLIB_FONTSTYLE_TEXT;
  EXPECT_EQ(maker->RegisterStyle(&kStyleA, other.Get(), &plain), S_OK);
  ASSERT_TRUE(maker->GetStyleIndex(&kStyleA, &second));
  EXPECT_EQ(second, first + 1);

  ref_ptr<IGFont> got;
  GLibFontStyle gotStyle;
  ASSERT_EQ(maker->GetStyle(&kStyleA, got.PutRef(), &gotStyle), S_OK);
  EXPECT_EQ(got.Get(), other.Get());
  // Compared byte for byte, so the style must come back exactly as it was registered.
  EXPECT_EQ(std::memcmp(&gotStyle, &plain, sizeof(plain)), 0);

  EXPECT_EQ(maker->GetStyle(&kStyleB, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(maker->GetFont(0x41, &kStyleB, nullptr, nullptr, nullptr), E_FAIL);
  // Unregistering an id that is already gone still succeeds.
  EXPECT_EQ(maker->UnregisterStyle(&kStyleA), S_OK);
  EXPECT_EQ(maker->UnregisterStyle(&kStyleA), S_OK);
  EXPECT_EQ(maker->GetStyle(&kStyleA, nullptr, nullptr), E_FAIL);
}

TEST_F(FontMakerTest, GetFontCachesTheDecoratedGlyph) {
  // Indices 0 to 3: the fourth registration is cached under code << 16 | 3.
  for (int i = 0; i < 3; ++i) maker->RegisterStyle(&kStyleB, font.Get(), &style);
  maker->RegisterStyle(&kStyleA, font.Get(), &style);

  // Uncached and without a surface: the margins box, nothing cached.
  RECT box{};
  GLibGlyphMetrics m{};
  ASSERT_EQ(maker->GetFont(0x82A0, &kStyleA, nullptr, &box, &m), S_OK);
  EXPECT_EQ(box, (RECT{1, 1, 10, 10}));
  EXPECT_EQ(m.advance, 8);
  // With A at index 3, glyph 0x82A0 is keyed 0x82A00003; a request without a surface puts nothing
  // into the cache.
  EXPECT_FALSE(maker->GetCache()->Exists(0x82A00003u));

  ref_ptr<IGBg> first, second;
  ASSERT_EQ(maker->GetFont(0x82A0, &kStyleA, first.PutRef(), &box, &m), S_OK);
  EXPECT_TRUE(maker->GetCache()->Exists(0x82A00003u));
  EXPECT_EQ(box, (RECT{1, 1, 9, 9}));  // the body inside the 11 x 11 surface
  // The surface is 11 x 11: 8 body pixels plus a margin of 1 on the left and 2 on the right, and
  // the same vertically.
  EXPECT_EQ(*first->GetSizeV(), (SIZE{11, 11}));
  ASSERT_EQ(maker->GetFont(0x82A0, &kStyleA, second.PutRef(), nullptr, nullptr), S_OK);
  // The second request returns the cached surface itself.
  EXPECT_EQ(first.Get(), second.Get());
  // Cached: the stored box, also without a surface.
  ASSERT_EQ(maker->GetFont(0x82A0, &kStyleA, nullptr, &box, nullptr), S_OK);
  EXPECT_EQ(box, (RECT{1, 1, 9, 9}));

  // A glyph the font cannot give: failure, nothing cached.
  ref_ptr<IGBg> none;
  EXPECT_EQ(maker->GetFont(0x7F, &kStyleA, none.PutRef(), nullptr, nullptr), E_FAIL);
  EXPECT_FALSE(maker->GetCache()->Exists(0x007F0003u));
}

TEST_F(FontMakerTest, CacheKeepsTheThousandMostRecentGlyphs) {
  maker->RegisterStyle(&kStyleA, font.Get(), &style);
  EXPECT_EQ(maker->GetCacheLimit(), 1000u);
  ref_ptr<IGBg> oldest;
  // With only A registered the index is 0, so 0x8800 is keyed 0x88000000.
  ASSERT_EQ(maker->GetFont(0x8800, &kStyleA, oldest.PutRef(), nullptr, nullptr), S_OK);
  ref_ptr<IGBg> kept;
  // Reusing kept through PutRef leaves the test holding only the latest surface. The loop brings
  // the cache to exactly 1000 entries, so nothing is dropped yet.
  for (uint16_t code = 0x8801; code < 0x8800 + 1000; ++code) {
    ASSERT_EQ(maker->GetFont(code, &kStyleA, kept.PutRef(), nullptr, nullptr), S_OK);
  }
  EXPECT_TRUE(maker->GetCache()->Exists(0x88000000u));
  ASSERT_EQ(maker->GetFont(0x8800 + 1000, &kStyleA, kept.PutRef(), nullptr, nullptr), S_OK);
  // The least recently used went, although the test still holds its surface.
  EXPECT_FALSE(maker->GetCache()->Exists(0x88000000u));
  // 0x8801, the next oldest, is still there after one eviction.
  EXPECT_TRUE(maker->GetCache()->Exists(0x88010000u));
  ref_ptr<IGBg> again;
  // Asking for the evicted glyph renders a new surface and, since the cache is full, pushes out
  // 0x8801.
  ASSERT_EQ(maker->GetFont(0x8800, &kStyleA, again.PutRef(), nullptr, nullptr), S_OK);
  EXPECT_NE(again.Get(), oldest.Get());
  EXPECT_FALSE(maker->GetCache()->Exists(0x88010000u));

  // Cleared: limit 0, every request renders anew until a limit is set.
  maker->ClearCache();
  EXPECT_EQ(maker->GetCacheLimit(), 0u);
  ref_ptr<IGBg> a, b;
  // With limit 0 each request renders anew, so the two surfaces differ.
  maker->GetFont(0x41, &kStyleA, a.PutRef(), nullptr, nullptr);
  maker->GetFont(0x41, &kStyleA, b.PutRef(), nullptr, nullptr);
  EXPECT_NE(a.Get(), b.Get());
  EXPECT_FALSE(maker->GetCache()->Exists(0x00410000u));
  // A limit above 0 turns caching back on.
  maker->SetCacheLimit(10);
  maker->GetFont(0x41, &kStyleA, a.PutRef(), nullptr, nullptr);
  maker->GetFont(0x41, &kStyleA, b.PutRef(), nullptr, nullptr);
  EXPECT_EQ(a.Get(), b.Get());
}

// A driver listing a vertical-writing variant beside an ordinary font.
class ListDriver : public platform::GlyphDriver {
 public:
  const char* Name() const override { return "list"; }
  // Faces come from the box driver; only the family list is made up here.
  std::unique_ptr<platform::GlyphFace> CreateFace(const LOGFONTA& r) override {
    return platform::BoxGlyphDriver()->CreateFace(r);
  }
  std::vector<platform::FontFamilyInfo> EnumFontFamilies() override {
    platform::FontFamilyInfo a{}, b{};
    a.fullName = "@Tate";
    b.fullName = kGothic;
    // Fixed pitch is what makes the list report isfixed 1 for this face.
    b.logFont.lfPitchAndFamily = FIXED_PITCH;
    b.metrics.tmHeight = 16;
    b.metrics.tmAveCharWidth = 8;
    b.metrics.tmMaxCharWidth = 16;
    return {a, b};
  }
};

TEST_F(FontMakerTest, FontListSkipsVerticalVariants) {
  ListDriver driver;
  // The glyph driver is set globally, so the maker made next builds its list from ListDriver.
  platform::SetGlyphDriver(&driver);
  ref_ptr<GLibFontMaker> listed(new GLibFontMaker());
  IGCDBNode* root = listed->GetFontList();
  ASSERT_NE(root, nullptr);
  IGCDBNode* gothic = root->GetNode((std::string("fontlist/") + kGothic).c_str());
  ASSERT_NE(gothic, nullptr);
  EXPECT_EQ(gothic->GetLong("isfixed")->GetValue(), 1);
  EXPECT_EQ(gothic->GetLong("height")->GetValue(), 16);
  EXPECT_EQ(gothic->GetLong("width_ave")->GetValue(), 8);
  EXPECT_EQ(gothic->GetLong("width_max")->GetValue(), 16);
  // The name starting with @ is left out of the list.
  EXPECT_EQ(root->GetNode("fontlist/@Tate"), nullptr);
  listed.Reset();
  // Puts the box driver back so later tests do not see ListDriver.
  platform::SetGlyphDriver(platform::BoxGlyphDriver());
}

}  // namespace
