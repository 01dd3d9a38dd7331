// The distortion: its mesh over the screen, its strength fading in and out,
// and its end.
#include "engine/director/glib_effect_distortion.h"
#include "engine/director/tests/director_env.h"
#include "engine/storage/glib_cdb.h"

using namespace director_test;

namespace {

class DistortionTest : public DirectorTest {
 protected:
  // The director is started before each test, so every effect below runs under a live director.
  void SetUp() override {
    DirectorTest::SetUp();
    BeginDirector();
  }
  // Builds a "yugami" command whose six values are all stored as strings under "param/"; the two
  // rates stay at 100 and only the cell sizes and fade times vary.
  ref_ptr<IGCDBNode> Node(const char* lx, const char* ly, const char* fadeIn, const char* fadeOut) {
    ref_ptr<IGCDBNode> n = GLibNewCDBNode();
    SetStr(n.Get(), "command", "yugami");
    const char* keys[] = {"lx", "ly", "rad_rate", "spd_rate", "fadein_time", "fadeout_time"};
    const char* values[] = {lx, ly, "100", "100", fadeIn, fadeOut};
    for (int i = 0; i < 6; ++i) SetStr(n.Get(), (std::string("param/") + keys[i]).c_str(), values[i]);
    return n;
  }
  // The effect is added to the base sprite at order 0 so that the frames run by RunFor reach it.
  ref_ptr<Effect_Yugami> Start(IGCDBNode* node) {
    ref_ptr<Effect_Yugami> e(new Effect_Yugami());
    e->SetCommand("yugami", director.Get());
    e->Start(node, player->page.Get());
    director->GetBaseSprite()->AddChild(e.Get(), 0);
    return e;
  }
};

TEST_F(DistortionTest, MeshOfCellsWithStillCorners) {
  ref_ptr<IGCDBNode> node = Node("200", "200", "0", "0");
  ref_ptr<Effect_Yugami> e = Start(node.Get());
  RunFor(200);
  GLibEffectDistortion* fx = e->GetEffector();
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->GetAlpha(), 255);  // no fade-in: full at once
  const auto* mesh = fx->GetDistortion();
  // The mesh counts points: 200-pixel cells over an 800 by 600 screen give 4 cells and 5 points
  // across, 3 cells and 4 points down, ending at (800, 600).
  EXPECT_EQ(mesh->GetColumns(), 5);
  EXPECT_EQ(mesh->GetRows(), 4);
  bool moved = false;
  // Points fixed on an axis must stay at home on that axis, while at least one point must have
  // moved.
  for (const auto& p : mesh->GetMesh()) {
    if (p.fixedX) {
      EXPECT_EQ(p.x, p.homeX);
    }
    if (p.fixedY) {
      EXPECT_EQ(p.y, p.homeY);
    }
    moved = moved || p.x != p.homeX || p.y != p.homeY;
  }
  EXPECT_TRUE(moved);
  EXPECT_EQ(mesh->GetMesh().back().homeX, 800);
  EXPECT_EQ(mesh->GetMesh().back().homeY, 600);
}

TEST_F(DistortionTest, FadesAndEnds) {
  ref_ptr<IGCDBNode> node = Node("400", "300", "200", "100");
  ref_ptr<Effect_Yugami> e = Start(node.Get());
  // After 100 ms of a 200 ms fade-in, the alpha must lie strictly between 60 and 200, around half
  // of 255.
  RunFor(100);
  const int middle = e->GetEffector()->GetAlpha();
  EXPECT_GT(middle, 60);
  EXPECT_LT(middle, 200);
  RunFor(150);
  EXPECT_EQ(e->GetPhase(), Effect_Yugami::kOn);
  // Calling Start again with a null node begins the 100 ms fade-out; 50 ms in, the effector is
  // still attached.
  e->Start(nullptr, player->page.Get());
  RunFor(50);
  EXPECT_TRUE(e->GetEffector()->HasParent());
  RunFor(80);
  // Faded out: the effector and the effect leave by themselves.
  EXPECT_EQ(e->GetPhase(), Effect_Yugami::kOff);
  EXPECT_EQ(e->GetEffector()->GetAlpha(), 0);
  EXPECT_FALSE(e->HasParent());
  EXPECT_FALSE(e->GetEffector()->HasParent());
}

TEST_F(DistortionTest, CellSizesOfZeroOrBelowTakeTheDefault) {
  ref_ptr<IGCDBNode> node = Node("0", "-5", "0", "0");
  ref_ptr<Effect_Yugami> e = Start(node.Get());
  RunFor(50);
  // Exactly two entries reach the player's log, and the mesh takes its default size of 9 by 7
  // points.
  EXPECT_EQ(player->log.size(), 2u);
  EXPECT_EQ(e->GetEffector()->GetDistortion()->GetColumns(), 9);
  EXPECT_EQ(e->GetEffector()->GetDistortion()->GetRows(), 7);
}

}  // namespace
