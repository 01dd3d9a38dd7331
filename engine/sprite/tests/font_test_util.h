// Set-up shared by the font tests: an interface manager with the classes the
// fonts and the font maker create, and the box-font glyph driver, so that
// the glyph arithmetic is exact without a system font.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_if_cash.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/sprite/glib_font.h"
#include "engine/sprite/glib_font_maker.h"
#include "engine/storage/glib_cdb_node.h"
#include "engine/storage/glib_stream_mng.h"
#include "engine/surface/glib_bg.h"
#include "platform/glyph.h"

namespace font_test {

// CP932 face names.
inline const char kGothic[] = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";
inline const char kPGothic[] = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";

inline void RegisterFontClasses() {
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  mng->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
  mng->RegisterFactory(CLSID_GLibBuffer, new GLibFactory<GLibBuffer>());
  mng->RegisterFactory(CLSID_GLibIfCash2, new GLibFactory<GLibIfCash2>());
  mng->RegisterFactory(CLSID_GLibCDBNode, new GLibFactory<GLibCDBNode>());
  mng->RegisterFactory(GUID_IGStreamMng, new GLibFactory<GLibStreamMng>());
  mng->RegisterFactory(CLSID_GLibFont, new GLibFactory<GLibFont>());
  mng->RegisterFactory(CLSID_GLibFontMaker, new GLibFactory<GLibFontMaker>());
}

class FontFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetGlyphDriver(Driver());
    ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
    RegisterFontClasses();
  }
  void TearDown() override {
    GLibReleaseInterfaceMng();
    platform::SetGlyphDriver(nullptr);
  }
  virtual platform::GlyphDriver* Driver() { return platform::BoxGlyphDriver(); }

  // A font of the box driver: at size 16 and four-fold oversampling a
  // full-width glyph is 16 x 12 pixels of full coverage above 4 empty rows.
  static ref_ptr<IGFont> BoxFont(int32_t size = 16, int32_t oversampling = 4) {
    ref_ptr<IGFont> font = GLibNewFont();
    EXPECT_TRUE(font);
    if (font) {
      EXPECT_EQ(font->CreateFromFace(size, nullptr, oversampling), S_OK);
    }
    return font;
  }
};

inline std::vector<uint8_t> Coverage(IGFont* font, uint16_t code, GLibGlyphMetrics* metrics = nullptr) {
  ref_ptr<IGBuffer> cov;
  if (FAILED(font->GetGlyphMetrics(code, cov.PutRef(), metrics)) || !cov) return {};
  return std::vector<uint8_t>(cov->GetData(), cov->GetData() + cov->GetSize());
}

// A surface with alpha whose alpha bytes are the given ones, row by row.
inline ref_ptr<IGBg> AlphaBg(int w, int h, const std::vector<uint8_t>& alpha, uint32_t rgb = 0xFFFFFF) {
  ref_ptr<IGBg> bg(new GLibBg());
  bg->Create(w, h, true, false);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) bg->GetLines()[y][x] = uint32_t(alpha[size_t(y * w + x)]) << 24 | rgb;
  }
  return bg;
}

}  // namespace font_test
