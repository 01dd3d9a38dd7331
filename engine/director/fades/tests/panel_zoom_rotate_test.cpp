// The panel, zoom and rotate fades: panel order and timing, plane motion,
// turning and zooming.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/director/fades/sf_panel_fade.h"
#include "engine/director/fades/sf_rotate_fade.h"
#include "engine/director/fades/sf_zoom_fade.h"
#include "engine/director/fades/tests/fades_test_util.h"

namespace {

using namespace fades_test;

class PanelZoomRotateTest : public FadesFixture {};

const SfPanelFade::Panel* PanelAt(const SfPanelFade& fade, int cx, int cy) {
  for (const auto& p : fade.GetPanels()) {
    if (p.cx == cx && p.cy == cy) return &p;
  }
  return nullptr;
}

TEST_F(PanelZoomRotateTest, PanelsStartInTheirPatternsOrder) {
  ref_ptr<IGBg> old = MakeBg(800, 600);
  struct Case {
    int pattern, ms, row, column, start;
  };
  const Case cases[] = {
      {0, 600, 0, 0, 6},    {0, 600, 5, 7, 293},  {0, 1000, 0, 0, 10}, {0, 1000, 5, 7, 489},
      {9, 600, 5, 7, 293},  {-1, 600, 0, 0, 6},   {6, 600, 0, 0, 293}, {2, 600, 3, 2, 0},
  };
  for (const Case& c : cases) {
    ref_ptr<SfPanelFade> fade(new SfPanelFade(c.pattern));
    fade->SetImage(c.ms, old.Get());
    ASSERT_EQ(fade->GetPanelSize(), 100);
    ASSERT_EQ(fade->GetPanels().size(), 48u);
    const SfPanelFade::Panel* p = PanelAt(*fade, c.column * 100 + 50, c.row * 100 + 50);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->start, c.start) << "pattern " << c.pattern << " cell " << c.row << "," << c.column;
  }
}

TEST_F(PanelZoomRotateTest, PanelsSortByStartKeepingRowOrderAmongEquals) {
  ref_ptr<IGBg> old = MakeBg(800, 600);
  ref_ptr<SfPanelFade> fade(new SfPanelFade(1));
  fade->SetImage(1000, old.Get());
  const auto& panels = fade->GetPanels();
  for (size_t i = 1; i < panels.size(); ++i) {
    ASSERT_LE(panels[i - 1].start, panels[i].start);
    if (panels[i - 1].start == panels[i].start) {
      ASSERT_TRUE(panels[i - 1].cy < panels[i].cy || (panels[i - 1].cy == panels[i].cy && panels[i - 1].cx < panels[i].cx));
    }
  }
  // Pattern 1 holds two cells of order 7 in its top row.
  const auto* a = PanelAt(*fade, 50, 50);
  const auto* b = PanelAt(*fade, 250, 50);
  ASSERT_TRUE(a != nullptr && b != nullptr);
  EXPECT_EQ(a->start, b->start);
}

TEST_F(PanelZoomRotateTest, PanelsTurnGrowAndFadeOverTheirWindow) {
  ref_ptr<IGBg> old = OldPicture(80, 60);
  ref_ptr<IGBg> neu = NewPicture(80, 60);
  ref_ptr<SfPanelFade> fade(new SfPanelFade(0));
  fade->SetImage(1000, old.Get());
  EXPECT_EQ(fade->GetWindow(), 500);
  fade->Step(1000, 0, neu.Get());
  const SfPanelFade::Panel& first = fade->GetPanels()[0];
  // Still: the square with its two lower corners one pixel off.
  EXPECT_EQ(first.opacity, 255);
  EXPECT_EQ(first.dst[0].x, 0);
  EXPECT_EQ(first.dst[0].y, 0);
  EXPECT_EQ(first.dst[1].x, 10);
  EXPECT_EQ(first.dst[2].x, 1);
  EXPECT_EQ(first.dst[2].y, 10);
  EXPECT_EQ(first.dst[3].y, 11);
  fade->Step(1000, 1000, neu.Get());
  const SfPanelFade::Panel& done = fade->GetPanels()[0];
  EXPECT_EQ(done.opacity, 0);
  // 30 degrees and 1.2 times: the top-left corner (-5, -5) from the centre (5, 5).
  const double c = std::cos(0.5235987), s = std::sin(0.5235987);
  EXPECT_EQ(done.dst[0].x, int(1.2 * (c * -5 - s * -5) + 5));
  EXPECT_EQ(done.dst[0].y, int(1.2 * (c * -5 + s * -5) + 5));
  ref_ptr<IGBg> target = MakeBg(80, 60);
  fade->Draw(target.Get(), nullptr, neu.Get());
  EXPECT_EQ(Pixels(target.Get()), Pixels(neu.Get()));
}

// The new picture is drawn only where no opaque panel replaces it: every
// frame equals the new picture drawn whole with every panel over it, on a
// screen that held anything before (the skewed still panels leave a pixel
// column of the new picture between them), within a clip too.
TEST_F(PanelZoomRotateTest, PanelsDrawOverTheNewPictureWhereTheyLeaveIt) {
  ref_ptr<IGBg> old = OldPicture(83, 61);
  ref_ptr<IGBg> neu = NewPicture(83, 61);
  ref_ptr<SfPanelFade> fade(new SfPanelFade(3));
  fade->SetImage(1000, old.Get());
  ref_ptr<IGBg> grid = MakeBg(88, 66);
  grid->Blt(old.Get(), 2, 2, 255, nullptr, nullptr, nullptr, GLIB_BLT_ALPHA);
  const RECT clips[] = {{0, 0, 83, 61}, {7, 13, 52, 40}};
  for (int elapsed : {0, 40, 250, 520, 1000}) {
    fade->Step(1000, elapsed, neu.Get());
    for (const RECT& clip : clips) {
      SCOPED_TRACE(testing::Message() << "elapsed " << elapsed << ", clip left " << clip.left);
      ref_ptr<IGBg> target = MakeBg(83, 61, Rgb(1, 2, 3));
      ref_ptr<IGBg> expected = MakeBg(83, 61, Rgb(1, 2, 3));
      fade->Draw(target.Get(), &clip, neu.Get());
      expected->Blt(neu.Get(), 0, 0, 255, nullptr, nullptr, &clip, GLIB_BLT_ALPHA);
      for (const SfPanelFade::Panel& p : fade->GetPanels()) {
        expected->BltQuad(grid.Get(), p.src, p.dst, p.opacity, &clip, false, 0);
      }
      EXPECT_EQ(Pixels(target.Get()), Pixels(expected.Get()));
    }
  }
}

TEST_F(PanelZoomRotateTest, ZoomMovesThePlaneAndFadesTheNewPictureIn) {
  ref_ptr<IGBg> screen = MakeBg(800, 600);
  SfZoomPlane from, to;
  from.x = -200;
  to.x = 200;
  from.zoomX = from.zoomY = 0.25f;
  to.zoomX = to.zoomY = 0.25f;
  from.image = MakeBg(40, 30, Rgb(200, 0, 0));
  to.image = MakeBg(40, 30, Rgb(0, 0, 200));
  ref_ptr<SfZoomFade> fade(new SfZoomFade(&from, &to, 0));
  ref_ptr<IGBg> target = MakeBg(800, 600, Rgb(5, 5, 5));
  fade->Step(1000, 500, screen.Get());
  fade->Draw(target.Get(), nullptr, screen.Get());
  // Halfway the plane is 200 x 150 about the centre, both pictures on it.
  const uint32_t mid = target->GetLines()[300][400] & 0xFFFFFF;
  EXPECT_GT(Channel(mid, 0), 60);
  EXPECT_GT(Channel(mid, 2), 60);
  EXPECT_EQ(target->GetLines()[300][280] & 0xFFFFFF, 0u) << "the rest is black";
  fade->Step(1000, 1000, screen.Get());
  fade->Draw(target.Get(), nullptr, screen.Get());
  EXPECT_EQ(target->GetLines()[300][600] & 0xFFFFFF, Rgb(0, 0, 200));
  EXPECT_EQ(target->GetLines()[300][400] & 0xFFFFFF, 0u);

  // Without a picture for the new page the screen stays black.
  SfZoomPlane none;
  ref_ptr<SfZoomFade> blind(new SfZoomFade(&none, &none, 0));
  blind->Step(1000, 1000, screen.Get());
  blind->Draw(target.Get(), nullptr, screen.Get());
  for (uint32_t p : Pixels(target.Get())) ASSERT_EQ(p & 0xFFFFFF, 0u);
}

TEST_F(PanelZoomRotateTest, RotateTurnsAndZoomsAboutTheCentre) {
  ref_ptr<SfRotateFade> fade(new SfRotateFade(0x11, 0.5f));
  double angle, scale;
  fade->Pose(true, 0, &angle, &scale);
  EXPECT_NEAR(angle, 3.141592, 1e-6);
  EXPECT_DOUBLE_EQ(scale, 2.0);
  POINT corners[4];
  SfRotateFade::Corners(800, 600, angle, scale, corners);
  // Doubled and upside down: the top-left corner lands past the bottom right.
  EXPECT_EQ(corners[0].x, 1200);
  EXPECT_EQ(corners[0].y, 900);
  EXPECT_EQ(corners[3].x, -399);
  EXPECT_EQ(corners[3].y, -299);
  fade->Pose(true, 1000, &angle, &scale);
  EXPECT_EQ(angle, 0.0);
  EXPECT_EQ(scale, 1.0);

  ref_ptr<SfRotateFade> old(new SfRotateFade(0x22 | 0x4, 0.5f));
  old->Pose(false, 1000, &angle, &scale);
  EXPECT_NEAR(angle * 180 / 3.141592, -133.4, 0.1) << "t / 1200 stops at 5/6, reversed";
  EXPECT_NEAR(scale, 2.0, 1e-6);
}

TEST_F(PanelZoomRotateTest, RotateEndsOnTheNewPicture) {
  ref_ptr<IGBg> old = OldPicture(60, 40);
  ref_ptr<IGBg> neu = NewPicture(60, 40);
  // The new picture drawn straight (a turned one is the quad blit's business).
  for (int flags : {0x0, 0x2, 0x22}) {
    ref_ptr<SfRotateFade> fade(new SfRotateFade(flags, 0.5f));
    fade->SetImage(1000, old.Get());
    ref_ptr<IGBg> target = MakeBg(60, 40);
    fade->Step(1000, 0, neu.Get());
    fade->Draw(target.Get(), nullptr, neu.Get());
    if ((flags & 0x22) == 0) {
      EXPECT_EQ(Pixels(target.Get()), Pixels(old.Get())) << flags;
    }
    fade->Step(1000, 1000, neu.Get());
    fade->Draw(target.Get(), nullptr, neu.Get());
    EXPECT_EQ(Pixels(target.Get()), Pixels(neu.Get())) << flags;
  }
}

}  // namespace
