// Planes: what changed between two pages, and the pictures on the stage.
#include "engine/core/glib_string.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/tests/director_env.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/display/glib_display.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/storage/glib_cdb.h"
#include "engine/surface/glib_bg.h"

using namespace director_test;

namespace {

class DirectorPlanesTest : public DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    BeginDirector();
    IGCDBNode* t = player->table.Get();
    Files()["pic/bg1.bmp"] = MakeBmp(800, 600, [](int x, int y) {
      return (x >= 190 && x < 210 && y >= 140 && y < 160) ? 0xFF0000u : 0x0000FFu;
    });
    Files()["pic/bg2.bmp"] = MakeBmp(800, 600, 0x00FF00);
    Files()["pic/cg3.bmp"] = MakeBmp(800, 600, 0x808080);
    Files()["pic/cg3_b.bmp"] = MakeBmp(800, 600, 0x404040);
    Files()["pic/mark.bmp"] = MakeBmp(20, 10, 0xFFFF00);
    SetStr(t, "bg/1/filename", "bg1.bmp");
    SetStr(t, "bg/2/filename", "bg2.bmp");
    SetStr(t, "bg/2/defzoom", "2.0");
    SetStr(t, "cg/3/filename", "cg3.bmp");
  }
  ref_ptr<IGCDBNode> NewPage(int32_t bg, int32_t cg = 0) {
    ref_ptr<IGCDBNode> p = GLibNewCDBNode();
    SetLong(p.Get(), "plane/bg/no", bg);
    SetLong(p.Get(), "plane/cg/no", cg);
    return p;
  }
  uint32_t Screen(int x, int y) {
    auto* display = dynamic_cast<GLibDisplayDx9*>(app->GetDisplay());
    return display->GetScreenPixels()[y * 800 + x] & 0xFFFFFF;
  }
};

TEST_F(DirectorPlanesTest, ChangeMasks) {
  ref_ptr<IGCDBNode> a = NewPage(1), b = NewPage(1);
  EXPECT_EQ(director->SetupPlanes(b.Get(), a.Get()), 0);
  // Without a previous page everything counts as new (its close-up mode too).
  EXPECT_EQ(director->SetupPlanes(b.Get(), nullptr), GLIB_SC_PLANE_CG | GLIB_SC_PLANE_BG | GLIB_SC_PLANE_STAND);

  // The same CG with another variant changes the CG only.
  ref_ptr<IGCDBNode> c1 = NewPage(1, 3), c2 = NewPage(2, 3);
  SetStr(c2.Get(), "plane/cg/view_postfix", "_b");
  SetStr(c2.Get(), "plane/stand/0/name", "aki");
  EXPECT_EQ(director->SetupPlanes(c2.Get(), c1.Get()), GLIB_SC_PLANE_CG);
  // A shown CG hides changes of the background and the stands.
  SetStr(c1.Get(), "plane/cg/view_postfix", "_b");
  EXPECT_EQ(director->SetupPlanes(c2.Get(), c1.Get()), 0);

  // Close-up: background and stands; a new overlap; the text window's state.
  ref_ptr<IGCDBNode> z = NewPage(1);
  SetLong(z.Get(), "plane/zoom/mode", 1);
  EXPECT_EQ(director->SetupPlanes(z.Get(), a.Get()), GLIB_SC_PLANE_BG | GLIB_SC_PLANE_STAND);
  SetStr(z.Get(), "plane/overlap/name", "#sep");
  SetLong(z.Get(), "page_setting/window/hide", 1);
  EXPECT_EQ(director->SetupPlanes(z.Get(), a.Get()),
            GLIB_SC_PLANE_BG | GLIB_SC_PLANE_STAND | GLIB_SC_PLANE_OVERLAP | GLIB_SC_PLANE_WINDOW);
}

TEST_F(DirectorPlanesTest, BackgroundsCgsAndOverlapsOnScreen) {
  // defzoom 2: the picture doubled about the screen centre.
  Files()["pic/bg2.bmp"] = Files()["pic/bg1.bmp"];
  ref_ptr<IGCDBNode> p = NewPage(2);
  EXPECT_EQ(director->DrawPlanes(p.Get()) & GLIB_SC_PLANE_BG, GLIB_SC_PLANE_BG);
  RunFor(20);
  EXPECT_EQ(Screen(0, 0), 0xFF0000u);
  EXPECT_EQ(Screen(10, 10), 0xFF0000u);
  EXPECT_EQ(Screen(30, 30), 0x0000FFu);

  // An overlap picture "file,10": centred 10 pixels right of the centre.
  SetStr(p.Get(), "plane/overlap/name", "mark.bmp,10");
  director->DrawPlanes(p.Get());
  RunFor(20);
  EXPECT_EQ(Screen(410, 300), 0xFFFF00u);
  EXPECT_EQ(Screen(401, 296), 0xFFFF00u);
  EXPECT_NE(Screen(399, 300), 0xFFFF00u);
  EXPECT_NE(Screen(420, 300), 0xFFFF00u);

  // "#mono" without its table: a grey tint of everything below.
  SetStr(p.Get(), "plane/overlap/name", "#mono");
  director->DrawPlanes(p.Get());
  RunFor(20);
  EXPECT_EQ(Screen(0, 0), 0x555555u);

  // A CG covers the stage; its variant is loaded and marked seen.
  ref_ptr<IGCDBNode> c = NewPage(1, 3);
  SetStr(c.Get(), "plane/cg/view_postfix", "_b");
  director->DrawPlanesBody(c.Get(), p.Get(), 0);
  RunFor(20);
  EXPECT_EQ(Screen(100, 100), 0x404040u);
  EXPECT_EQ(player->global->GetLong("/cg/3")->GetValue(), 1);
  EXPECT_EQ(director->FindLayer("bg")->GetContent(), nullptr);
}

// A picture the table names but the data lacks is shown as nothing, however
// it is placed: plain, zoomed, blurred for a close-up, as a CG or an overlap.
TEST_F(DirectorPlanesTest, MissingPicturesShowNothing) {
  IGCDBNode* t = player->table.Get();
  SetStr(t, "bg/5/filename", "gone.bmp");
  SetStr(t, "bg/6/filename", "gone.bmp");
  SetStr(t, "bg/6/defzoom", "2.0");
  SetStr(t, "cg/7/filename", "gone.bmp");
  ref_ptr<IGCDBNode> shown = NewPage(2);
  director->DrawPlanes(shown.Get());
  RunFor(20);
  ASSERT_EQ(Screen(100, 100), 0x00FF00u);

  struct Case {
    const char* name;
    int32_t bg, cg, zoom;
    const char* overlap;
  } cases[] = {{"plain", 5, 0, 0, ""},
               {"zoomed", 6, 0, 0, ""},
               {"close-up", 5, 0, 1, ""},
               {"cg", 1, 7, 0, ""},
               {"overlap", 5, 0, 0, "gone.bmp,10"}};
  ref_ptr<IGCDBNode> prev = shown;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ref_ptr<IGCDBNode> p = NewPage(c.bg, c.cg);
    SetLong(p.Get(), "plane/zoom/mode", c.zoom);
    SetStr(p.Get(), "plane/overlap/name", c.overlap);
    director->DrawPlanesBody(p.Get(), prev.Get(), 0);
    RunFor(20);
    EXPECT_NE(Screen(100, 100), 0x00FF00u);  // the old picture went; nothing took its place
    prev = p;
  }
}

TEST_F(DirectorPlanesTest, TableScaleFactorsOutsideTheirRangeAreHeldOrIgnored) {
  // bg1 is blue with a red square at (190, 140)-(210, 160).
  const struct {
    const char* defzoom;
    int x, y;
    uint32_t colour;
  } cases[] = {{"0.5", 300, 225, 0xFF0000u},   // halved about the centre
               {"1e300", 0, 0, 0x0000FFu},     // held to 16 times: the square is far off screen
               {"1e300", 400, 300, 0x0000FFu},
               {"inf", 200, 150, 0xFF0000u},   // no number: as written 1
               {"nan", 200, 150, 0xFF0000u},
               {"-3", 200, 150, 0xFF0000u}};
  int32_t n = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.defzoom);
    SetStr(player->table.Get(), GLibFormatString("bg/%d/filename", n).c_str(), "bg1.bmp");
    SetStr(player->table.Get(), GLibFormatString("bg/%d/defzoom", n).c_str(), c.defzoom);
    ref_ptr<IGCDBNode> p = NewPage(n++);
    director->DrawPlanes(p.Get());
    RunFor(20);
    EXPECT_EQ(Screen(c.x, c.y), c.colour);
  }
}

TEST_F(DirectorPlanesTest, CloseUpBlursTheBackgroundOnceAndAddsBands) {
  ref_ptr<GLibSpriteBg> first, second;
  director->CreateBgSprite(first, 1, 1);
  director->CreateBgSprite(second, 1, 1);
  IGBg* a = nullptr;
  IGBg* b = nullptr;
  RECT r{};
  ASSERT_EQ(first->GetImage(&a, &r), S_OK);
  ASSERT_EQ(second->GetImage(&b, &r), S_OK);
  EXPECT_EQ(a, b);  // from the cache the second time
  EXPECT_EQ(a->GetSizeV()->cx, 800);
  ref_ptr<IGBg> cached;
  auto* mng = GLibScFindService<IGBgMng>(OBJID_IGBgMng);
  EXPECT_EQ(mng->GetFromCache("boke_bg:1:1", cached.PutRef()), S_OK);
  a->Release();
  b->Release();

  ref_ptr<IGCDBNode> plain = NewPage(1), close = NewPage(1);
  SetLong(close.Get(), "plane/zoom/mode", 1);
  director->DrawPlanes(plain.Get());
  const int32_t mask = director->DrawPlanesBody(close.Get(), plain.Get(), 0);
  EXPECT_EQ(mask & (GLIB_SC_PLANE_BG | GLIB_SC_PLANE_STAND | GLIB_SC_PLANE_OVERLAP),
            GLIB_SC_PLANE_BG | GLIB_SC_PLANE_STAND | GLIB_SC_PLANE_OVERLAP);
  EXPECT_STREQ(close->GetString("plane/overlap/name")->GetString(), "#obi");
  RunFor(20);
  EXPECT_EQ(Screen(400, 10), 0u);   // band
  EXPECT_EQ(Screen(400, 590), 0u);  // band
  EXPECT_NE(Screen(400, 300), 0u);
}

}  // namespace
