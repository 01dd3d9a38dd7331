// Text sprites drawn with the system's Japanese fonts through the real font
// maker: a marked-up line flattened into a surface, and a revealing line on
// screen at three clock steps, each compared with a reference picture kept in
// tests/data. Run with PETALLAMP_UPDATE_GOLDEN=1 to write the references anew
// after an intended change. Skipped when no font can be found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_counter.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_if_cash.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/display/glib_draw_target.h"
#include "engine/sprite/glib_font.h"
#include "engine/sprite/glib_font_maker.h"
#include "engine/sprite/glib_font_style.h"
#include "engine/sprite/glib_root_job.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_text_container.h"
#include "engine/sprite/glib_text_sprite.h"
#include "engine/storage/glib_cdb_node.h"
#include "engine/storage/glib_stream_mng.h"
#include "engine/surface/glib_bg.h"
#include "platform/clock.h"
#include "platform/glyph.h"
#include "platform/message_box.h"
#include "tests/support/picture_bg.h"

namespace {

// Channel difference allowed against a reference.
constexpr int kTolerance = 1;

// "ＭＳ Ｐゴシック" (mapped to the proportional IPA gothic).
constexpr char kPGothic[] = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";

// 「こんにちは」, a red run and a word with ruby.
constexpr char kLine[] =
    "\x81\x75\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd\x81\x76"  // 「こんにちは」
    "<#ff4040>\x90\xd4\x82\xa2<#ffffff>"                        // 赤い, in red
    "<\x8a\xbf\x8e\x9a=\x82\xa9\x82\xf1\x82\xb6>";              // 漢字 with かんじ

// Builds a reference picture's path by joining the data directory, fixed at build time through the
// PETALLAMP_SPRITE_TEST_DATA macro, with the file name.
std::string Reference(const char* name) { return std::string(PETALLAMP_SPRITE_TEST_DATA) + "/" + name; }

// Fixture that puts real fonts, a fixed clock and a font maker into the interface manager before
// each test, and removes them again afterwards.
class TextFontTest : public ::testing::Test {
 protected:
  // The order matters: the glyph driver comes first, so a missing FreeType skips the test before
  // anything is set up, and `ready` is set only as the last step.
  void SetUp() override {
    platform::GlyphDriver* driver = platform::FreeTypeGlyphDriver();
    if (driver == nullptr) GTEST_SKIP() << "no FreeType";
    platform::SetGlyphDriver(driver);
    // Any failed ASSERT here returns from SetUp early and leaves `ready` false, so TearDown then
    // does nothing.
    ASSERT_EQ(GLibCreateInterfaceMng(), S_OK);
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    mng->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
    mng->RegisterFactory(CLSID_GLibBuffer, new GLibFactory<GLibBuffer>());
    mng->RegisterFactory(CLSID_GLibIfCash2, new GLibFactory<GLibIfCash2>());
    mng->RegisterFactory(CLSID_GLibCDBNode, new GLibFactory<GLibCDBNode>());
    mng->RegisterFactory(GUID_IGStreamMng, new GLibFactory<GLibStreamMng>());
    mng->RegisterFactory(CLSID_GLibFont, new GLibFactory<GLibFont>());
    mng->RegisterFactory(CLSID_GLibFontMaker, new GLibFactory<GLibFontMaker>());
    mng->RegisterFactory(CLSID_GLibSpriteBg, new GLibFactory<GLibSpriteBg>());
    mng->RegisterFactory(CLSID_GLibDrawTarget2D, new GLibFactory<GLibDrawTarget2D>());
    // On the virtual clock, time moves only through AdvanceClock, so the reveal frames come out
    // the same on every run.
    platform::SetVirtualClock(true);
    platform::SetClockTime(5000);
    // The counter reads the platform time only in Update, so the reveal test calls Update after
    // each AdvanceClock.
    clock = ref_ptr<GLibCounter>(new GLibCounter());
    clock->Update();
    mng->SetObject(OBJID_IGCounter, clock.Get());

    IUnknown* made = nullptr;
    ASSERT_EQ(mng->CreateInstance(CLSID_GLibFontMaker, &made), S_OK);
    // The same maker is stored under both ids; Release then gives back the reference that
    // CreateInstance returned.
    mng->SetObject(OBJID_TextSpriteFontMaker, made);
    mng->SetObject(OBJID_IGFontMaker, made);
    made->Release();

    // Two styles, both on the same face: 24 pixels for base text and 12 for ruby. Each gets white
    // text with a one-pixel edge.
    const struct {
      const GUID* id;
      int size;
    } styles[] = {{&STYLEID_Default, 24}, {&STYLEID_DefaultRuby, 12}};
    for (const auto& s : styles) {
      ref_ptr<IGFont> font = GLibNewFont();
      ASSERT_TRUE(font);
      ASSERT_EQ(font->CreateFromFace(s.size, kPGothic, 4), S_OK);
      ASSERT_EQ(GLibRegisterTextStyle(s.id, font.Get(), "<font color=FFFFFFFF><edge size=1 color=203050FF>"), S_OK);
    }
    // Echo is off and the list is cleared, so a test can check that no message box was raised.
    platform::SetHeadlessMessageBoxEcho(false);
    platform::ClearHeadlessMessageBoxes();
    ready = true;
  }
  // Undoes SetUp in reverse order: the objects are cleared before the manager is released, then
  // the virtual clock and the glyph driver are turned off.
  void TearDown() override {
    if (!ready) return;
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    mng->SetObject(OBJID_TextSpriteFontMaker, nullptr);
    mng->SetObject(OBJID_IGFontMaker, nullptr);
    mng->SetObject(OBJID_IGCounter, nullptr);
    clock.Reset();
    GLibReleaseInterfaceMng();
    platform::SetVirtualClock(false);
    platform::SetGlyphDriver(nullptr);
    platform::SetHeadlessMessageBoxEcho(true);
  }

  ref_ptr<GLibCounter> clock;
  bool ready = false;
};

// Flattens the full marked-up line into one surface 320 wide. The line must fit on a single line
// and raise no message box.
TEST_F(TextFontTest, MarkedUpLineMatchesItsReference) {
  ref_ptr<GLibTextSprite> text(new GLibTextSprite());
  text->SetSize(320, 44);
  text->SetMargins(4, 14, 4, 2);
  ASSERT_EQ(text->AddText(kLine), S_OK);
  ref_ptr<IGBg> flat;
  ASSERT_EQ(text->RenderToBg(flat.PutRef()), S_OK);
  EXPECT_EQ(text->GetLines().size(), 1u);
  EXPECT_TRUE(test_support::MatchesGolden(test_support::PictureOf(flat.Get(), true), Reference("text_line.png"),
                                          {kTolerance}));
  EXPECT_TRUE(platform::HeadlessMessageBoxes().empty());
}

// Renders the same text twice, the second time behind an explicit white colour tag. White is
// already the style's colour, so both surfaces must match byte for byte.
TEST_F(TextFontTest, OverrideAndCachedPathsDrawTheSamePixels) {
  const char* kHello = "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd";
  ref_ptr<IGBg> flat[2];
  for (int i = 0; i < 2; ++i) {
    ref_ptr<GLibTextSprite> text(new GLibTextSprite());
    text->SetSize(160, 30);
    if (i == 1) text->AddText("<#ffffff>");
    text->AddText(kHello);
    ASSERT_EQ(text->RenderToBg(flat[i].PutRef()), S_OK);
  }
  // The surfaces are 160 by 30 pixels at 4 bytes each, so 19200 bytes are compared.
  EXPECT_EQ(std::memcmp(flat[0]->GetBits(), flat[1]->GetBits(), size_t(160) * 30 * 4), 0);

  // A code the font cannot give advances like the full-width space.
  ref_ptr<GLibTextSprite> text(new GLibTextSprite());
  text->SetSize(160, 30);
  // The code the font cannot give is stored as 0x8140 and advances 24, the size of the default
  // style.
  text->AddText("\x85\x40" "a");
  EXPECT_EQ(text->GetGlyphs()[0].code, 0x8140);
  EXPECT_EQ(text->GetGlyphs()[0].metrics.advance, 24);
}

// The screen is 320 by 48, and the sprite is 312 by 44 at (4, 2). A glyph starts every 60 ms and
// fades in over 90 ms.
TEST_F(TextFontTest, RevealingLineMatchesItsReferenceFrames) {
  ref_ptr<GLibRootJob> root(new GLibRootJob());
  const SIZE screen{320, 48};
  root->CreateDrawTarget(&screen);
  ref_ptr<GLibTextSprite> text(new GLibTextSprite());
  text->SetSize(312, 44);
  text->SetPosition(4, 2);
  text->SetMargins(4, 14, 4, 2);
  text->SetRevealInterval(60);
  text->SetRevealEffect(nullptr, 90);
  ASSERT_EQ(text->AddText(kLine), S_OK);
  root->AddChild(text.Get(), 0);
  // Two frames run at the starting time, so the sprite is laid out and its reveal has begun before
  // the clock moves.
  root->RunFrame();
  root->RunFrame();
  const struct {
    uint32_t advance;
    const char* reference;
  } steps[] = {{150, "text_reveal_150.png"}, {300, "text_reveal_450.png"}, {600, "text_reveal_1050.png"}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.reference);
    platform::AdvanceClock(s.advance);
    clock->Update();
    root->RunFrame();
    IGBg* frame = root->GetCurrentDrawTarget()->GetBg();
    EXPECT_TRUE(test_support::MatchesGolden(test_support::PictureOf(frame, false), Reference(s.reference), {kTolerance}));
  }
  // By 1050 ms every glyph has had its start and its 90 ms fade.
  EXPECT_TRUE(text->IsRevealComplete());
  // One more frame runs after Detach, so the root drops the sprite before TearDown releases the
  // manager.
  text->Detach();
  root->RunFrame();
}

}  // namespace
