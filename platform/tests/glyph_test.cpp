// The glyph service. The FreeType cases need Debian's IPA fonts
// (fonts-ipafont-gothic, fonts-ipafont-mincho; scripts/deps.sh installs them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/glyph.h"

namespace {

// CP932 spellings of the faces the data names.
const char kGothic[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";
const char kPGothic[] = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";
const char kPMincho[] = "\x82\x6c\x82\x72\x20\x82\x6f\x96\xbe\x92\xa9";

// Height, normal weight and the Shift-JIS character set are set. The copy stops at LF_FACESIZE-1,
// so the zeroed last byte keeps the name terminated.
LOGFONTA Request(const char* face, int32_t height) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = SHIFTJIS_CHARSET;
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return lf;
}

// A size of 0 with no buffer asks for metrics only. The horizontal advance is returned, and a
// failure is tagged with the code in hex.
int32_t Advance(platform::GlyphFace& face, uint16_t code) {
  GLYPHMETRICS gm{};
  EXPECT_NE(face.GetGlyphOutline(code, &gm, 0, nullptr), GDI_ERROR) << std::hex << code;
  return gm.gmCellIncX;
}

TEST(GlyphCodeTableTest, FollowsCodePage932) {
  const struct {
    uint16_t code;
    uint32_t unicode;
  } cases[] = {
      {0x41, 0x41},     {0x5C, 0x5C},     {0x7E, 0x7E},     {0xA1, 0xFF61},   {0xB1, 0xFF71},
      {0xDF, 0xFF9F},   {0x8140, 0x3000}, {0x815F, 0xFF3C}, {0x8160, 0xFF5E}, {0x8161, 0x2225},
      {0x817C, 0xFF0D}, {0x82A0, 0x3042}, {0x889F, 0x4E9C}, {0x80, 0},        {0xA0, 0},
      {0x8100, 0},      {0x817F, 0},      {0x0000, 0},
  };
  // An expected value of 0 means the code must be reported as having no character.
  for (const auto& c : cases) EXPECT_EQ(platform::Cp932CodeToUnicode(c.code), c.unicode) << std::hex << c.code;
}

TEST(BoxGlyphTest, RectanglesWithFixedMetrics) {
  // The box driver gives the same kind of face whatever name is asked.
  auto face = platform::BoxGlyphDriver()->CreateFace(Request("any", 64));
  ASSERT_NE(face, nullptr);
  // At height 64 the ascent is 48.
  EXPECT_EQ(face->Metrics().tmAscent, 48);
  GLYPHMETRICS gm{};
  const uint32_t need = face->GetGlyphOutline(0x82A0, &gm, 0, nullptr);
  // The bitmap is the full 64-pixel cell wide (8 bytes a row) and ascent-high, 48 rows, so 384
  // bytes.
  EXPECT_EQ(need, 8u * 48u);  // 64 bits a row
  // A double-byte code advances by the full height, and the space below by half of it, 32.
  EXPECT_EQ(gm.gmCellIncX, 64);
  std::vector<uint8_t> bits(need);
  // A buffer one byte short of the size query is refused, not filled in part.
  EXPECT_EQ(face->GetGlyphOutline(0x82A0, &gm, need - 1, bits.data()), GDI_ERROR);
  EXPECT_EQ(face->GetGlyphOutline(0x82A0, &gm, need, bits.data()), need);
  EXPECT_TRUE(std::all_of(bits.begin(), bits.end(), [](uint8_t b) { return b == 0xFF; }));
  // A space has no bitmap, so its size is 0 but it still advances; 0x7F has no glyph at all.
  EXPECT_EQ(face->GetGlyphOutline(0x20, &gm, 0, nullptr), 0u);
  EXPECT_EQ(gm.gmCellIncX, 32);
  EXPECT_EQ(face->GetGlyphOutline(0x7F, &gm, 0, nullptr), GDI_ERROR);
}

// SetUp asserts on the driver, so each test stops at once when FreeType or fontconfig did not
// start.
class FreeTypeGlyphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver = platform::FreeTypeGlyphDriver();
    ASSERT_NE(driver, nullptr) << "FreeType or fontconfig did not start";
  }
  platform::GlyphDriver* driver = nullptr;
};

TEST_F(FreeTypeGlyphTest, AliasedGothicIsIpaWithFullWidthOfTheSize) {
  for (int32_t size : {24, 96}) {
    auto face = driver->CreateFace(Request(kGothic, size));
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(face->FamilyName(), "IPAGothic") << "needs fonts-ipafont-gothic";
    EXPECT_EQ(face->Metrics().tmCharSet, SHIFTJIS_CHARSET);
    // Full-width kana and kanji advance by exactly the requested size at both 24 and 96, and ASCII
    // by half.
    for (uint16_t kana : {0x82A0, 0x8341, 0x889F}) EXPECT_EQ(Advance(*face, kana), size) << std::hex << kana;
    EXPECT_EQ(Advance(*face, 'A'), size / 2);
    // As in GDI, this bit is clear for the monospaced face; the proportional face below has it
    // set.
    EXPECT_EQ(face->Metrics().tmPitchAndFamily & TMPF_FIXED_PITCH, 0);
  }
  // The plain ASCII spelling of the name is also mapped to IPAGothic.
  auto ascii = driver->CreateFace(Request("MS Gothic", 24));
  ASSERT_NE(ascii, nullptr);
  EXPECT_EQ(ascii->FamilyName(), "IPAGothic");
}

TEST_F(FreeTypeGlyphTest, ProportionalFacesAndFallback) {
  auto p = driver->CreateFace(Request(kPGothic, 24));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->FamilyName(), "IPAPGothic");
  // In a proportional face, narrow and wide letters advance differently.
  EXPECT_NE(Advance(*p, 'i'), Advance(*p, 'W'));
  EXPECT_NE(p->Metrics().tmPitchAndFamily & TMPF_FIXED_PITCH, 0);
  auto m = driver->CreateFace(Request(kPMincho, 24));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->FamilyName(), "IPAPMincho") << "needs fonts-ipafont-mincho";

  // An unknown name still gives a face that has Japanese.
  auto other = driver->CreateFace(Request("No Such Face 123", 24));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->Metrics().tmCharSet, SHIFTJIS_CHARSET);

  GLYPHMETRICS gm{};
  // The code maps to no character, so an error comes back; a space has a zero-size bitmap but a
  // positive advance.
  EXPECT_EQ(p->GetGlyphOutline(0x8540, &gm, 0, nullptr), GDI_ERROR);  // no character there
  EXPECT_EQ(p->GetGlyphOutline(0x20, &gm, 0, nullptr), 0u);           // blank, with an advance
  EXPECT_GT(gm.gmCellIncX, 0);
}

TEST_F(FreeTypeGlyphTest, BitmapRowsAreDwordAligned) {
  auto face = driver->CreateFace(Request(kGothic, 96));
  ASSERT_NE(face, nullptr);
  GLYPHMETRICS gm{};
  const uint32_t need = face->GetGlyphOutline(0x82A0, &gm, 0, nullptr);
  ASSERT_GT(need, 0u);
  // Each row is padded to a multiple of 4 bytes: a width of 70 gives (101>>3)&~3 = 12 bytes, and a
  // width of 64 gives (95>>3)&~3 = 8.
  EXPECT_EQ(need, (((gm.gmBlackBoxX + 31) >> 3) & ~3u) * gm.gmBlackBoxY);
  std::vector<uint8_t> bits(need);
  EXPECT_EQ(face->GetGlyphOutline(0x82A0, &gm, need, bits.data()), need);
  // More than 50 nonzero bytes shows that a real glyph was drawn into the buffer.
  EXPECT_GT(std::count_if(bits.begin(), bits.end(), [](uint8_t b) { return b != 0; }), 50);
  // The glyph's top may not rise above the face's ascent.
  EXPECT_LE(gm.gmptGlyphOrigin.y, face->Metrics().tmAscent);
}

// Faces of one font file share it: a size asked between another's size
// query and its bitmap leaves each its own glyph, as separate faces would.
TEST_F(FreeTypeGlyphTest, SizesOfOneFileKeepTheirOwnGlyphs) {
  auto small = driver->CreateFace(Request(kGothic, 24));
  auto big = driver->CreateFace(Request(kGothic, 96));
  ASSERT_NE(small, nullptr);
  ASSERT_NE(big, nullptr);
  // Does the size query and then the fill. A glyph with no bitmap returns an empty vector and
  // skips the second call.
  auto bitmap = [](platform::GlyphFace& f, uint16_t code, GLYPHMETRICS* gm) {
    std::vector<uint8_t> bits(f.GetGlyphOutline(code, gm, 0, nullptr));
    if (!bits.empty()) f.GetGlyphOutline(code, gm, uint32_t(bits.size()), bits.data());
    return bits;
  };
  GLYPHMETRICS smallGm{}, bigGm{}, gm{};
  const std::vector<uint8_t> alone = bitmap(*small, 0x82A0, &smallGm);
  const std::vector<uint8_t> bigAlone = bitmap(*big, 0x82A2, &bigGm);
  ASSERT_FALSE(alone.empty());
  // The size query of one, the other's whole glyph, then the first's bitmap.
  const uint32_t need = small->GetGlyphOutline(0x82A0, &gm, 0, nullptr);
  EXPECT_EQ(bitmap(*big, 0x82A2, &gm), bigAlone);
  std::vector<uint8_t> bits(need);
  ASSERT_EQ(small->GetGlyphOutline(0x82A0, &gm, need, bits.data()), need);
  EXPECT_EQ(bits, alone);
  EXPECT_EQ(gm.gmBlackBoxX, smallGm.gmBlackBoxX);
  // The advance is still the small face's own 24, not the big face's size.
  EXPECT_EQ(gm.gmCellIncX, 24);
  // One of them gone, the other goes on.
  big.reset();
  EXPECT_EQ(bitmap(*small, 0x82A0, &gm), alone);
  // The font file is read as glyphs need it, never mapped whole (every page
  // a game's glyphs touched stayed resident).
  std::ifstream maps("/proc/self/maps");
  // No line of the process's memory map may name a TrueType or OpenType file.
  for (std::string line; std::getline(maps, line);) {
    EXPECT_EQ(line.find(".ttf"), std::string::npos) << line;
    EXPECT_EQ(line.find(".otf"), std::string::npos) << line;
  }
}

TEST_F(FreeTypeGlyphTest, EnumerationListsJapaneseFacesAndAliases) {
  const std::vector<platform::FontFamilyInfo> list = driver->EnumFontFamilies();
  const auto find = [&](const char* name) {
    // Entries are matched by exact full name.
    return std::find_if(list.begin(), list.end(), [&](const auto& f) { return f.fullName == name; });
  };
  const auto gothic = find(kGothic);
  ASSERT_NE(gothic, list.end());
  // In the enumerated LOGFONT the FIXED_PITCH flag is set for the monospaced face and clear for
  // the proportional one.
  EXPECT_EQ(gothic->logFont.lfPitchAndFamily & FIXED_PITCH, FIXED_PITCH);
  EXPECT_GT(gothic->metrics.tmHeight, 0);
  ASSERT_NE(find(kPGothic), list.end());
  EXPECT_EQ(find(kPGothic)->logFont.lfPitchAndFamily & FIXED_PITCH, 0);
  // The font's own family name is listed as well as the CP932 alias.
  EXPECT_NE(find("IPAGothic"), list.end());
}

}  // namespace
