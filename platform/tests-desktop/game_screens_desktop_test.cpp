// The title after its entrance, a gallery page and a staff-roll frame drawn
// by the real display on a virtual X screen; the screenshots are kept as
// artifacts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/glib_job.h"
#include "engine/director/glib_sc_services.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_sprite_box.h"
#include "game/app/tests/avg_text_window_env.h"
#include "game/screens/memory_cg.h"
#include "game/screens/staff_roll_sprite.h"
#include "game/screens/title_screen.h"
#include "tests/support/desktop_app.h"

namespace {

using avg_test::PutPicture;

// Every test starts its own desktop named "screens" and builds its screens on the root job one
// after another. Each screen is detached before the next one is built.
class GameScreensDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(desktop.Start("screens")); }
  void Frames(int n) { desktop.Frames(n); }
  // Saves the client area; answers how many distinct colours the samples hold.
  int Capture(const char* name) {
    // Ten frames let pending changes reach the display before the shot is read.
    Frames(10);
    const test_support::Picture shot = desktop.Shot(name);
    EXPECT_FALSE(shot.empty());
    return test_support::CountColours(shot, 5);
  }

  test_support::DesktopApp desktop;
};

TEST_F(GameScreensDesktopTest, TitleGalleryAndStaffRoll) {
  // The title after its (short) entrance.
  PutPicture("pic/parts/title/title.pgx", 800, 600, 1,
             {{"%frame", 0, {20, 20, 780, 580}, nullptr},   {"%logo", 0, {420, 50, 780, 190}, nullptr},
              {"%st", 0, {40, 80, 340, 580}, nullptr},      {"%sts", 0, {180, 120, 460, 580}, nullptr},
              {"%hana1", 0, {100, 40, 164, 104}, nullptr},  {"%hana2", 0, {300, 90, 364, 154}, nullptr},
              {"%hana3", 0, {520, 220, 584, 284}, nullptr}, {"%hana4", 0, {680, 140, 744, 204}, nullptr},
              {"%sakura", 0, {480, 0, 800, 180}, nullptr},  {"%hamon", 0, {300, 500, 700, 580}, nullptr},
              {"%btn", 0, {560, 280, 760, 316}, nullptr},   {"%btn", 1, {560, 324, 760, 360}, nullptr},
              {"%cursor", 0, {520, 280, 552, 316}, nullptr}},
             0xFF6080A0);
  std::vector<avg_test::Layer> regions;
  // Six button regions stacked 40 px apart, each 36 px high; for example i = 2 gives {0, 80, 200,
  // 116}, and the last ends at 236 inside the 240 px picture.
  for (int i = 0; i < 6; ++i) regions.push_back({"%parts", i, {0, i * 40, 200, i * 40 + 36}, nullptr});
  PutPicture("pic/parts/title/btn.pgx", 200, 240, 2, regions, 0xFFE0E0F0);
  PutPicture("pic/parts/title/focus.pgx", 32, 36, 3, {}, 0xFFFF4060);
  PutPicture("pic/parts/title/logo.pgx", 360, 140, 1, {}, 0xFFF0C040);
  PutPicture("pic/parts/title/st.pgx", 300, 500, 1, {}, 0xFFC08070);
  PutPicture("pic/parts/title/sts.pgx", 280, 460, 1, {}, 0xFF806070);
  PutPicture("pic/parts/title/frame.pgx", 760, 560, 1, {}, 0x40FFFFFF);
  for (int i = 1; i <= 4; ++i) {
    PutPicture(("pic/parts/title/hana" + std::to_string(i) + ".pgx").c_str(), 64, 64, 1, {}, 0xFFFFB0C0);
  }
  PutPicture("pic/parts/title/sakura.pgx", 320, 180, 1, {}, 0xC0FF90B0);
  PutPicture("pic/parts/title/hamon.pgx", 400, 80, 1, {}, 0x8090C0FF);
  {
    // Loaded only so that parts can read their home rectangles from its named regions.
    ref_ptr<IGBg> layout = GLibLoadBg("pic/parts/title/title.pgx", 5);
    std::vector<ref_ptr<TitleParts>> parts;
    parts.emplace_back(new TitleBg());
    parts.emplace_back(new TitleParts("pic/parts/title/frame.pgx"));
    parts.back()->SetHomeFromLayout(layout.Get(), "%frame", 0);
    parts.emplace_back(new TitleLogo());
    parts.back()->SetHomeFromLayout(layout.Get(), "%logo", 0);
    parts.emplace_back(new TitleStand(0, layout.Get()));
    for (int i = 1; i <= 4; ++i) {
      parts.emplace_back(new TitleMoveObject(("pic/parts/title/hana" + std::to_string(i) + ".pgx").c_str(), -80));
      parts.back()->SetHomeFromLayout(layout.Get(), ("%hana" + std::to_string(i)).c_str(), 0);
    }
    parts.emplace_back(new TitleButtonManager(layout.Get()));
    // One key per part, in the order the parts were added: 1 background, frame, logo, stand, 4
    // moving objects and the button manager make 9. A new part needs a matching key here.
    const int keys[] = {100, 110, 400, 300, 150, 150, 150, 150, 500};
    for (size_t i = 0; i < parts.size(); ++i) {
      GLibScRootJob()->AddChild(parts[i].Get(), keys[i]);
      parts[i]->Start(200, 0);
    }
    // 120 frames give the entrance time to finish before the capture, which runs ten more.
    for (int i = 0; i < 120; ++i) Frames(1);
    // More than five distinct colours shows that several title parts were drawn, not just one flat
    // fill.
    EXPECT_GT(Capture("title.png"), 5);
    // Detached so the gallery is drawn without any title parts behind it.
    for (auto& p : parts) p->Detach();
  }

  // A gallery page: window and a row of thumbnails, one of them all seen.
  PutPicture("pic/parts/memory/thumb.pgx", 136, 80, 4, {{"%thumb", 0, {4, 4, 132, 76}, nullptr}}, 0xFF808090);
  PutPicture("pic/parts/memory/thumb_full.pgx", 136, 80, 4, {{"%thumb", 0, {4, 4, 132, 76}, nullptr}},
             0xFFFFD700);
  PutPicture("pic/cg/a.pgx", 800, 600, 1, {}, 0xFF3070C0);
  PutPicture("pic/cg/veil.pgx", 160, 120, 1, {}, 0x60FFFFFF);
  {
    ref_ptr<GLibSpriteBox> window(new GLibSpriteBox());
    window->SetSize(800, 600);
    window->SetColor(GLibBoxColor(30, 30, 60, 255));
    GLibScRootJob()->AddChild(window.Get(), 0);
    // Three groups cover each case: group 0 is seen with one CG, group 1 is seen with two, and
    // group 2 is not seen. Only seen groups get a picture.
    MemoryCgGroup groups[3];
    groups[0].cg[0] = 10;
    groups[0].seen = 1;
    groups[1].cg[0] = 20;
    groups[1].cg[1] = 21;
    groups[1].seen = 1;
    groups[2].cg[0] = 30;
    std::vector<ref_ptr<MemoryCgThumb>> thumbs;
    for (int k = 0; k < 3; ++k) {
      thumbs.emplace_back(new MemoryCgThumb());
      thumbs.back()->Init(&groups[k], nullptr);
      // Thumbnails land at x = 40, 190 and 340; each is 136 px wide, so 14 px lie between them.
      thumbs.back()->SetPosition(40 + k * 150, 100, 0);
      if (groups[k].seen != 0) {
        // 128x72 is the size of the %thumb region, 132 - 4 by 76 - 4. Only the second thumbnail
        // passes the veil picture.
        ref_ptr<IGBg> picture = MemoryMakeThumbnailOf("cg/a.pgx", k == 1 ? "cg/veil.pgx" : "", 128, 72);
        ASSERT_TRUE(picture.IsValid());
        thumbs.back()->GetPicture()->SetImage(picture.Get());
      }
      window->AddChild(thumbs.back().Get(), 0);
    }
    // More than three colours: the box fill, the two thumbnail frames and the CG picture are
    // expected to show.
    EXPECT_GT(Capture("gallery.png"), 3);
    window->Detach();
  }

  // A staff-roll frame: credits half way up over black.
  PutPicture("pic/parts/staffroll/staffroll.pgx", 800, 1800, 1, {}, 0xFFE0E0E0);
  {
    ref_ptr<GLibSpriteBox> black(new GLibSpriteBox());
    black->SetSize(800, 600);
    black->SetColor(GLibBoxColor(0, 0, 0, 255));
    GLibScRootJob()->AddChild(black.Get(), 9);
    ref_ptr<EDTextSprite> credits(new EDTextSprite());
    GLibScRootJob()->AddChild(credits.Get(), 600);
    // Puts the credits straight into the scrolling phase at 10000, so two frames are enough to
    // draw them partway through the roll.
    credits->clock.Set(10000, EDTextSprite::kScrolling);
    Frames(2);
    // More than one colour means something besides the black box was drawn.
    EXPECT_GT(Capture("staff_roll.png"), 1);
    credits->Detach();
    black->Detach();
  }
}

}  // namespace
