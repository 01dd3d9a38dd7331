// Standing pictures: layout across the screen, entering, leaving, moves of
// the effect column and the B-spline of the paths.
#include "engine/director/glib_stand_mng.h"
#include "engine/director/tests/director_env.h"
#include "engine/storage/glib_cdb.h"

using namespace director_test;

namespace {

class StandMngTest : public DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    BeginDirector();
    stands = director->GetStandMng();
  }
  // Puts character `name` in slot i.
  void Put(int i, const std::string& name) {
    ref_ptr<IGCDBNode> slot = GLibNewCDBNode();
    SetStr(slot.Get(), "name", name.c_str());
    slots.push_back(slot);
    stands->Set(nullptr, i, 0, slot.Get());
    stands->SetSeen(name.c_str());
  }
  int X(int index) { return static_cast<int>(stands->FindStand(index)->GetPositionV()[0]); }
  GLibStandMng* stands = nullptr;
  std::vector<ref_ptr<IGCDBNode>> slots;
};

TEST(BSpline, EndsAndMiddle) {
  const std::vector<float> v{0, 0, 1, 1};
  mv_bspline s(&v);
  EXPECT_FLOAT_EQ(s.Evaluate(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(s.Evaluate(1.0f), 1.0f);
  EXPECT_NEAR(s.Evaluate(0.5f), 0.5f, 1e-6);
  float last = -1;
  for (int i = 0; i <= 20; ++i) {
    const float y = s.Evaluate(i / 20.0f);
    EXPECT_GE(y, last);
    last = y;
  }
}

TEST_F(StandMngTest, FiveCharactersAreLaidOutAcrossTheScreen) {
  for (int i = 0; i < 5; ++i) Put(i, "c" + std::to_string(i));
  stands->CollectRemoved();
  stands->StartMoves();
  EXPECT_TRUE(stands->HasMoves());
  RunFor(800);
  EXPECT_FALSE(stands->HasMoves());
  const int expected[] = {-200, -100, 0, 100, 200};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(X(i), expected[i]) << i;
    EXPECT_EQ(stands->FindStand(i)->GetAlpha(), 255);
  }
}

TEST_F(StandMngTest, TheOnlyOneLeavingFadesToTheCentreAndGoes) {
  Put(0, "solo");
  stands->CollectRemoved();
  stands->StartMoves();
  RunFor(800);
  ASSERT_EQ(stands->GetStands().size(), 1u);
  stands->FindStand(0)->SetPosition(-200, 0, 0);

  stands->ClearSeen();
  stands->CollectRemoved();
  EXPECT_EQ(stands->GetRemoved(), std::vector<std::string>{"solo"});
  stands->StartMoves();
  IGScLayer* layer = stands->FindStand(0);
  ref_ptr<IGScLayer> keep(layer);
  RunFor(350);
  const int x = static_cast<int>(layer->GetPositionV()[0]);
  EXPECT_GT(x, -200);
  EXPECT_LT(x, 0);
  EXPECT_GT(layer->GetAlpha(), 0);
  EXPECT_LT(layer->GetAlpha(), 255);
  RunFor(450);
  EXPECT_EQ(stands->GetStands().size(), 0u);
  EXPECT_TRUE(stands->GetRemoved().empty());
  EXPECT_EQ(static_cast<int>(layer->GetPositionV()[0]), 0);
}

TEST_F(StandMngTest, AMoveOfTheEffectColumnWinsOverTheLayout) {
  Put(0, "a");
  Put(1, "b");
  stands->SetMove("b", "100,50|300,60", "200", 2, 0);
  stands->CollectRemoved();
  stands->StartMoves();
  RunFor(800);
  EXPECT_EQ(X(0), -200);  // laid out
  EXPECT_EQ(X(1), 300);      // its own path
  EXPECT_EQ(static_cast<int>(stands->FindStand(1)->GetPositionV()[1]), 60);

  // Ending moves at once puts characters at their last point.
  stands->SetMove("a", "0,0|-50,0", "5000", 2, 0);
  RunFor(50);
  stands->CompleteMoves(2);
  RunFor(20);
  EXPECT_EQ(X(0), -50);
  EXPECT_FALSE(stands->HasMoves());

  // A move for someone not on the stage stays, but never holds a page.
  stands->SetMove("ghost", "0,0|10,0", "100", 2, 0);
  RunFor(300);
  EXPECT_TRUE(stands->HasMoves());
  EXPECT_FALSE(stands->HasActiveMoves());
}

TEST_F(StandMngTest, SceneModeShowsCharactersAtOnce) {
  stands->SetMode("scene");
  Put(0, "a");
  Put(1, "b");
  stands->CollectRemoved();
  stands->StartMoves();
  EXPECT_EQ(X(0), -200);
  EXPECT_EQ(X(1), 200);
  EXPECT_TRUE(stands->FindStand(1)->IsVisible());
  ref_ptr<IGCDBNode> none = GLibNewCDBNode(), some = GLibNewCDBNode();
  SetStr(some.Get(), "plane/stand/2/name", "x");
  stands->ResetMode();
  stands->CheckSceneChange(none.Get(), some.Get());
  EXPECT_EQ(stands->GetMode(), GLibStandMng::kModeScene);
  stands->ShowStands(true);
  EXPECT_FALSE(stands->FindStand(0)->IsVisible());
}

}  // namespace
