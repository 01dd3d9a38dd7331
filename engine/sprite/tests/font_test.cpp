// The font: glyphs reduced from the box font's 1-bit outlines, registered
// picture glyphs, and the font file written and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/core/glib_if_singleton.h"
#include "engine/sprite/tests/font_test_util.h"
#include "engine/sprite/tests/fuzz/font_fuzz_targets.h"
#include "engine/storage/glib_lzss.h"
#include "engine/storage/glib_stream.h"
#include "tests/support/temp_folder.h"

using namespace font_test;

namespace {

using Bytes = std::vector<uint8_t>;

bool SameMetrics(const GLibGlyphMetrics& a, const GLibGlyphMetrics& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

ref_ptr<GLibFont> LoadBytes(const Bytes& file, HRESULT* hr) {
  ref_ptr<GLibFont> font(new GLibFont());
  ref_ptr<GLibMemStream> stream(new GLibMemStream(const_cast<uint8_t*>(file.data()), uint32_t(file.size())));
  *hr = font->LoadFontFile(stream.Get());
  return font;
}

using FontTest = FontFixture;

TEST_F(FontTest, BoxGlyphsReduceToExactCoverage) {
  ref_ptr<IGFont> font = BoxFont(16, 4);
  EXPECT_EQ(font->GetInfo()->cellWidth, 16);
  EXPECT_EQ(font->GetInfo()->size, 16);
  EXPECT_TRUE(font->IsGdiFont());

  // Full-width: 64 x 48 set sub-pixels from the cell top; every 4 x 4 block
  // sums to 256, stored as 255.
  GLibGlyphMetrics m{};
  Bytes cov = Coverage(font.Get(), 0x82A0, &m);
  ASSERT_EQ(cov.size(), 16u * 16u);
  EXPECT_TRUE(SameMetrics(m, GLibGlyphMetrics{16, 16, 12, 0, 16}));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) ASSERT_EQ(cov[size_t(y * 16 + x)], y < 12 ? 255 : 0) << x << "," << y;
  }
  ref_ptr<IGBg> image;
  ASSERT_EQ(font->GetGlyph(0x82A0, image.PutRef(), nullptr), S_OK);
  EXPECT_EQ(image->GetLines()[0][0], 0xFFFFFFFFu);
  EXPECT_EQ(image->GetLines()[15][15], 0x00FFFFFFu);
  EXPECT_TRUE(image->HasAlpha());

  // Three set sub-pixels in one block: 3 x 16.
  cov = Coverage(font.Get(), 0x7C, &m);
  ASSERT_EQ(cov.size(), 8u * 16u);
  EXPECT_EQ(cov[0], 48);
  EXPECT_EQ(std::count(cov.begin(), cov.end(), 0), 8 * 16 - 1);

  // A blank has an all-zero coverage of advance x size; advance 0 fails.
  cov = Coverage(font.Get(), 0x20, &m);
  EXPECT_EQ(cov, Bytes(8u * 16u, 0));
  EXPECT_EQ(m.height, 16);
  EXPECT_EQ(font->GetGlyphMetrics(0x01, nullptr, &m), S_OK);  // metrics alone never draw
  ref_ptr<IGBuffer> none;
  EXPECT_EQ(font->GetGlyphMetrics(0x01, none.PutRef(), nullptr), E_FAIL);
  EXPECT_FALSE(none);
  EXPECT_EQ(font->GetGlyph(0x7F, image.PutRef(), nullptr), E_FAIL);  // not in the face
}

TEST_F(FontTest, OversamplingFactorsAndOversizedOutlines) {
  // Factor 1: one set bit weighs 256, clamped to 255; factor 2: 4 x 64.
  for (int32_t os : {1, 2}) {
    ref_ptr<IGFont> font = BoxFont(8, os);
    const Bytes cov = Coverage(font.Get(), 0x889F);
    ASSERT_EQ(cov.size(), 64u) << os;
    EXPECT_EQ(cov[0], 255) << os;
    EXPECT_EQ(cov[63], 0) << os;
  }
  // 0x5E's bitmap is wider than the cell and reaches above it: clipped to
  // the cell, never written past the work buffer.
  ref_ptr<IGFont> font = BoxFont(16, 4);
  GLibGlyphMetrics m{};
  const Bytes cov = Coverage(font.Get(), 0x5E, &m);
  ASSERT_EQ(cov.size(), 8u * 16u);
  EXPECT_EQ(std::count(cov.begin(), cov.end(), 255), 8 * 16);
  EXPECT_EQ(m.blackBoxWidth, 32);
  // A factor of 0 would divide by zero: it is taken as 1.
  ref_ptr<IGFont> zero = BoxFont(8, 0);
  EXPECT_EQ(Coverage(zero.Get(), 0x889F).size(), 64u);
  // Sizes no glyph block can have make no font.
  for (int32_t size : {0, -16, 1025, 0x40000000}) {
    ref_ptr<IGFont> bad = GLibNewFont();
    EXPECT_EQ(bad->CreateFromFace(size, nullptr, 4), E_FAIL) << size;
    EXPECT_EQ(bad->GetGlyph(0x889F, nullptr, nullptr), E_FAIL) << size;
  }
}

// Glyphs of random sub-pixels at every offset of the pen (negative ones too),
// with stray bits in the row padding past the black box.
class ScatterFace : public platform::GlyphFace {
 public:
  explicit ScatterFace(int32_t h) {
    m_metrics.tmHeight = h;
    m_metrics.tmAscent = h * 3 / 4;
    m_metrics.tmDescent = h - m_metrics.tmAscent;
    m_metrics.tmAveCharWidth = h / 2;
    m_metrics.tmMaxCharWidth = h;
    m_metrics.tmCharSet = SHIFTJIS_CHARSET;
  }
  const TEXTMETRICA& Metrics() const override { return m_metrics; }
  const std::string& FamilyName() const override { return m_family; }
  uint32_t GetGlyphOutline(uint16_t code, GLYPHMETRICS* gm, uint32_t size, void* buffer) override {
    const int32_t ox = int32_t(code % 11) - 5, w = 9 + int32_t(code % 7) * 3, h = m_metrics.tmHeight - 3;
    GLYPHMETRICS m{};
    m.gmBlackBoxX = uint32_t(w);
    m.gmBlackBoxY = uint32_t(h);
    m.gmptGlyphOrigin = POINT{ox, m_metrics.tmAscent + 2};
    m.gmCellIncX = int16_t(m_metrics.tmHeight);
    const uint32_t pitch = ((uint32_t(w) + 31) >> 3) & ~3u, need = pitch * uint32_t(h);
    if (gm != nullptr) *gm = m;
    if (buffer == nullptr) return need;
    if (size < need) return GDI_ERROR;
    uint32_t seed = code;
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < need; ++i) out[i] = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    return need;
  }

 private:
  TEXTMETRICA m_metrics{};
  std::string m_family = "Scatter";
};

class ScatterDriver : public platform::GlyphDriver {
 public:
  const char* Name() const override { return "scatter"; }
  std::unique_ptr<platform::GlyphFace> CreateFace(const LOGFONTA& request) override {
    return std::make_unique<ScatterFace>(std::abs(request.lfHeight));
  }
  std::vector<platform::FontFamilyInfo> EnumFontFamilies() override { return {}; }
};

class ScatterFontTest : public FontFixture {
 protected:
  platform::GlyphDriver* Driver() override {
    static ScatterDriver driver;
    return &driver;
  }
};

// Each pixel counts the set sub-pixels of its os x os block that lie in the
// black box and at or right of the pen, 256 / os^2 each.
TEST_F(ScatterFontTest, CoverageCountsTheSubPixelsOfEachBlock) {
  for (int32_t os : {4, 3}) {
    ref_ptr<IGFont> font = BoxFont(12, os);
    LOGFONTA asked{};
    asked.lfHeight = -12 * os;
    platform::GlyphFace* face = platform::GetGlyphDriver()->CreateFace(asked).release();
    std::unique_ptr<platform::GlyphFace> owned(face);
    const int32_t ascent = face->Metrics().tmAscent;
    for (uint16_t code = 0x8240; code < 0x8240 + 77; ++code) {
      GLYPHMETRICS gm{};
      std::vector<uint8_t> bits(face->GetGlyphOutline(code, &gm, 0, nullptr));
      face->GetGlyphOutline(code, &gm, uint32_t(bits.size()), bits.data());
      const int32_t pitch = int32_t(((gm.gmBlackBoxX + 31) >> 3) & ~3u);
      const int32_t advance = (gm.gmCellIncX + os / 2) / os;
      const Bytes cov = Coverage(font.Get(), code);
      ASSERT_EQ(cov.size(), size_t(advance) * 12u);
      for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < advance; ++x) {
          int32_t n = 0;
          for (int32_t r = os * y + gm.gmptGlyphOrigin.y - ascent; r < os * (y + 1) + gm.gmptGlyphOrigin.y - ascent; ++r) {
            for (int32_t c = x * os - gm.gmptGlyphOrigin.x; c < (x + 1) * os - gm.gmptGlyphOrigin.x; ++c) {
              if (r < 0 || r >= int32_t(gm.gmBlackBoxY) || c < 0 || c >= int32_t(gm.gmBlackBoxX)) continue;
              n += bits[size_t(r * pitch + c / 8)] >> (7 - c % 8) & 1;
            }
          }
          ASSERT_EQ(cov[size_t(y * advance + x)], std::min(n * (256 / (os * os)), 255))
              << "os " << os << " code " << code << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(FontTest, RegisteredPicturesComeFirstUntilReset) {
  ref_ptr<IGFont> font = BoxFont(16, 4);
  Bytes alpha(20 * 18, 0);
  alpha[0] = 7;
  alpha[20 * 18 - 1] = 200;
  ref_ptr<IGBg> picture = AlphaBg(20, 18, alpha);
  EXPECT_EQ(font->SetGlyph(0x81A1, picture.Get(), nullptr), S_OK);

  ref_ptr<IGBg> got;
  GLibGlyphMetrics m{};
  ASSERT_EQ(font->GetGlyph(0x81A1, got.PutRef(), &m), S_OK);
  EXPECT_EQ(got.Get(), picture.Get());  // the picture itself, not a copy
  EXPECT_TRUE(SameMetrics(m, GLibGlyphMetrics{20, 18, 16, 1, 18}));
  EXPECT_EQ(Coverage(font.Get(), 0x81A1), alpha);

  const GLibGlyphMetrics given{9, 9, 8, 0, 9};
  font->SetGlyph(0x41, picture.Get(), &given);
  ASSERT_EQ(font->GetGlyph(0x41, nullptr, &m), S_OK);
  EXPECT_TRUE(SameMetrics(m, given));
  font->SetGlyph(0x41, nullptr, nullptr);
  ASSERT_EQ(font->GetGlyph(0x41, nullptr, &m), S_OK);  // the face's glyph again
  EXPECT_EQ(m.advance, 8);

  font->Reset();
  EXPECT_EQ(font->GetGlyph(0x81A1, got.PutRef(), nullptr), E_FAIL);
  EXPECT_EQ(font->GetInfo()->size, 0);
  EXPECT_STREQ(font->GetFaceName(), kGothic);
}

TEST_F(FontTest, FontFileRoundTripsGlyphForGlyph) {
  ref_ptr<GLibFont> source(new GLibFont());
  ASSERT_EQ(source->CreateFromFace(6, nullptr, 4), S_OK);
  ref_ptr<IGBg> heart = AlphaBg(5, 6, Bytes{0, 255, 0, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                            0, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0});
  source->SetGlyph(0x81F4, heart.Get(), nullptr);
  const test_support::TempFolder folder("font");  // own folder: runs may overlap
  ASSERT_FALSE(folder.path.empty());
  const std::string dir = folder.path;
  ASSERT_EQ(source->SaveFontFile((dir + "/small.fnt").c_str(), 0, 0), 1);
  std::ifstream in(dir + "/small.fnt", std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(file.size(), 28u);

  // Header: magic, class id in memory layout, count, data length.
  const uint8_t head[20] = {'G',  'F',  'N',  'T',  0x50, 0x31, 0x54, 0x07, 0xE5, 0x28,
                            0xB1, 0x42, 0xAD, 0x29, 0x6E, 0x73, 0xE4, 0x34, 0x49, 0xC5};
  EXPECT_EQ(std::memcmp(file.data(), head, 20), 0);
  uint32_t n = 0, d = 0;
  std::memcpy(&n, &file[20], 4);
  std::memcpy(&d, &file[24], 4);
  EXPECT_EQ(file.size(), 28u + 20u * n + d);
  // Printable single bytes (0x20-0x7E, 0xA0-0xFF) and every lead/trail pair.
  EXPECT_EQ(n, (0x7E - 0x20 + 1) + (0xFF - 0xA0 + 1) + 60u * 188u);

  HRESULT hr = E_FAIL;
  ref_ptr<GLibFont> loaded = LoadBytes(file, &hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_FALSE(loaded->IsGdiFont());
  EXPECT_FALSE(loaded->IsGdiGlyph(0x41));
  EXPECT_EQ(loaded->GetInfo()->size, 0);
  for (uint16_t code : {0x20, 0x41, 0x7C, 0x5E, 0xA1, 0xDF, 0x8140, 0x81F4, 0x82A0, 0x9FFC, 0xFC40, 0xFCFC}) {
    GLibGlyphMetrics a{}, b{};
    const Bytes want = Coverage(source.Get(), code, &a);
    ASSERT_FALSE(want.empty()) << std::hex << code;
    EXPECT_EQ(Coverage(loaded.Get(), code, &b), want) << std::hex << code;
    EXPECT_TRUE(SameMetrics(a, b)) << std::hex << code;
    ref_ptr<IGBg> image;
    ASSERT_EQ(loaded->GetGlyph(code, image.PutRef(), nullptr), S_OK);
    EXPECT_EQ(image->GetLines()[0][0], uint32_t(want[0]) << 24 | 0xFFFFFF);
  }
  for (uint16_t missing : {0x01, 0x7F, 0x8100, 0x817F, 0xFFFF}) {
    EXPECT_EQ(loaded->GetGlyphMetrics(missing, nullptr, nullptr), E_FAIL) << std::hex << missing;
  }

  // Through a path, read by the stream manager.
  IGStreamMng* streams = GLibIfSingleton<IGStreamMng>::Get(GUID_IGStreamMng, GUID_IGStreamMng);
  ASSERT_NE(streams, nullptr);
  streams->SetPath("fonttest", dir.c_str());
  ref_ptr<IGFont> byPath = GLibNewFont();
  EXPECT_EQ(byPath->LoadFontFileByPath("fonttest/small.fnt"), S_OK);
  EXPECT_EQ(Coverage(byPath.Get(), 0x81F4), Coverage(source.Get(), 0x81F4));
  EXPECT_EQ(byPath->LoadFontFileByPath("fonttest/none.fnt"), E_FAIL);
  // Nothing to write: another selection, or a font without glyphs.
  EXPECT_EQ(source->SaveFontFile((dir + "/other.fnt").c_str(), 1, 0), E_FAIL);
  ref_ptr<IGFont> empty(new GLibFont());
  EXPECT_EQ(empty->SaveFontFile((dir + "/empty.fnt").c_str(), 0, 0), E_FAIL);
  EXPECT_FALSE(std::filesystem::exists(dir + "/other.fnt"));
  std::filesystem::remove_all(dir);
}

// The coded form is kept only when it is below eight tenths of the plain one.
TEST_F(FontTest, StoredPlainOrCodedAtTheThreshold) {
  // 64-byte coverages whose coded form is exactly 50 and 51 bytes: a run
  // of zeros followed by distinct bytes, the run's length chosen to fit.
  const auto coverageCodedTo = [](uint32_t target) {
    for (int run = 0; run < 64; ++run) {
      Bytes c(64, 0);
      for (int i = run; i < 64; ++i) c[size_t(i)] = uint8_t(i * 37 + 11);
      ref_ptr<IGBuffer> coded = GLibLZSSCompressToBuffer(c.data(), 64);
      if (coded && coded->GetSize() == target) return c;
    }
    return Bytes();
  };
  for (uint32_t coded : {50u, 51u}) {
    const Bytes cov = coverageCodedTo(coded);
    ASSERT_FALSE(cov.empty()) << coded;
    ref_ptr<GLibFont> font(new GLibFont());
    ref_ptr<IGBg> picture = AlphaBg(8, 8, cov);
    font->SetGlyph(0x41, picture.Get(), nullptr);
    const Bytes file = font->BuildFontFile(0);
    ASSERT_EQ(file.size(), 28u + 20u + (coded == 50 ? 50u : 64u)) << coded;
    EXPECT_EQ(file[28 + 16], coded == 50 ? 50 : 64);        // stored length
    EXPECT_EQ(file[28 + 18], coded == 50 ? 1 : 0) << coded;  // coded flag
    HRESULT hr = E_FAIL;
    ref_ptr<GLibFont> loaded = LoadBytes(file, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(Coverage(loaded.Get(), 0x41), cov);
  }
}

// A small file of three glyphs (one coded, two plain) to damage.
Bytes SmallFontFile() {
  ref_ptr<GLibFont> font(new GLibFont());
  font->SetGlyph(0x41, AlphaBg(4, 4, Bytes(16, 255)).Get(), nullptr);
  Bytes ramp(12);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i * 21);
  font->SetGlyph(0x42, AlphaBg(3, 4, ramp).Get(), nullptr);
  font->SetGlyph(0x889F, AlphaBg(2, 2, Bytes{1, 2, 3, 4}).Get(), nullptr);
  return font->BuildFontFile(0);
}

TEST_F(FontTest, DamagedFontFilesFailAndLeaveTheFontReset) {
  const Bytes good = SmallFontFile();
  const auto put16 = [](Bytes b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
    return b;
  };
  const auto put32 = [](Bytes b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    return b;
  };
  const size_t e0 = 28, e1 = 48;  // index entries: 0x41 (coded), 0x42 (plain)
  ASSERT_EQ(good[e0 + 18], 1);
  ASSERT_EQ(good[e1 + 18], 0);
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"empty", Bytes()},
      {"bad magic", put16(good, 0, 0x4747)},
      {"bad class id", put16(good, 10, 0)},
      {"negative count", put32(good, 20, 0xFFFFFFFFu)},
      {"count beyond the file", put32(good, 20, 4)},
      {"huge count", put32(good, 20, 0x10000000u)},
      {"data length beyond the file", put32(good, 24, 0x7FFFFFFFu)},
      {"offset outside the data", put32(good, e1 + 12, 0x1000)},
      {"offset wrapping", put32(good, e1 + 12, 0xFFFFFFF0u)},
      {"plain length not advance x height", put16(good, e1 + 16, 11)},
      {"advance grown", put16(good, e1 + 2, 4)},
      {"zero height", put16(good, e1 + 4, 0)},
      {"negative advance", put16(good, e0 + 2, 0xFFFC)},
      {"coded size no data can hold", put16(good, e0 + 2, 30000)},
      {"unknown flag", put16(good, e1 + 18, 2)},
  };
  for (const auto& c : cases) {
    HRESULT hr = S_OK;
    ref_ptr<GLibFont> font = LoadBytes(c.file, &hr);
    EXPECT_EQ(hr, E_FAIL) << c.what;
    EXPECT_TRUE(font->IsGdiFont()) << c.what;
    EXPECT_EQ(font->GetGlyphMetrics(0x42, nullptr, nullptr), E_FAIL) << c.what;
  }
  // Every cut of the file fails.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    HRESULT hr = S_OK;
    LoadBytes(Bytes(good.begin(), good.begin() + ptrdiff_t(cut)), &hr);
    EXPECT_EQ(hr, E_FAIL) << cut;
  }
  // Coded bytes that end too early: the file loads, that glyph fails.
  HRESULT hr = E_FAIL;
  ref_ptr<GLibFont> font = LoadBytes(put16(good, e0 + 16, 2), &hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(font->GetGlyph(0x41, nullptr, nullptr), S_OK);  // metrics need no decoding
  ref_ptr<IGBuffer> cov;
  EXPECT_EQ(font->GetGlyphMetrics(0x41, cov.PutRef(), nullptr), E_FAIL);
  EXPECT_EQ(Coverage(font.Get(), 0x42).size(), 12u);
}

TEST_F(FontTest, EveryFlippedBitIsHandled) {
  const Bytes good = SmallFontFile();
  FuzzFontFile(good.data(), good.size());
  for (size_t i = 0; i < good.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes b = good;
      b[i] ^= uint8_t(1 << bit);
      FuzzFontFile(b.data(), b.size());
    }
  }
}

TEST_F(FontTest, IsGdiGlyphFollowsTheCharacterSet) {
  ref_ptr<IGFont> font = BoxFont(8, 4);
  EXPECT_TRUE(font->IsGdiGlyph(0x82A0));  // the box font is Shift-JIS
  LOGFONTA lf = GLibFont::DefaultLogFont();
  lf.lfCharSet = 0;
  EXPECT_EQ(font->CreateFromLogFont(8, &lf, 4), S_OK);
  EXPECT_EQ(font->GetInfo()->size, 8);
  EXPECT_STREQ(font->GetFaceName(), kGothic);
  // A long name keeps 31 bytes at most, and no half character.
  std::string longName(29, 'A');
  longName += "\x83\x53\x83\x56";  // two double-byte characters across byte 31
  EXPECT_EQ(font->CreateFromFace(8, longName.c_str(), 4), S_OK);
  EXPECT_EQ(std::string(font->GetFaceName()), longName.substr(0, 31));
  longName = std::string(30, 'A') + "\x83\x53";
  font->CreateFromFace(8, longName.c_str(), 4);
  EXPECT_EQ(std::string(font->GetFaceName()), longName.substr(0, 30));
  font->CreateFromFace(8, (std::string(28, 'A') + "\x83\x53xyz").c_str(), 4);
  EXPECT_EQ(std::string(font->GetFaceName()), std::string(28, 'A') + "\x83\x53x");
  ref_ptr<IGFont> none(new GLibFont());
  EXPECT_TRUE(none->IsGdiGlyph(0x41));
  EXPECT_FALSE(none->IsGdiGlyph(0x82A0));  // no font made: no character set
}

}  // namespace
