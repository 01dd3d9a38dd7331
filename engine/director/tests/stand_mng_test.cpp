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

// A character's picture is a screen-sized rectangle: the layer carries the
// layout place or the path of a move, the picture inside it is offset by the
// slot's position, and its bottom stands on the screen's bottom edge.
TEST_F(StandMngTest, AFigureStandsAtItsLayoutPlacePlusItsPosition) {
  struct Case {
    std::vector<int> pos;       // the slots' x positions
    const char* move;           // a path for the last one, or none
    std::vector<int> expected;  // left edges of the pictures on the screen
  };
  const Case cases[] = {
      {{0}, nullptr, {0}},
      {{-150}, nullptr, {-150}},
      {{150}, nullptr, {150}},
      {{0, 0}, nullptr, {-200, 200}},
      {{-150, 150}, nullptr, {-350, 350}},
      {{-150, 150}, "150,0|100,0", {-350, 250}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.pos) + (c.move ? c.move : ""));
    stands->Clear();
    std::vector<ref_ptr<GLibSprite>> pictures;
    for (size_t i = 0; i < c.pos.size(); ++i) {
      ref_ptr<IGCDBNode> slot = GLibNewCDBNode();
      const std::string name = "c" + std::to_string(i);
      SetStr(slot.Get(), "name", name.c_str());
      IGCDBDataLongArray* pos = slot->GetLongArray("plane_info/pos");
      pos->SetValue(c.pos[i], 0);
      pos->SetValue(0, 1);
      slots.push_back(slot);
      pictures.emplace_back(new GLibSprite());
      pictures.back()->SetSize(800, 600);
      stands->Set(pictures.back().Get(), static_cast<int32_t>(i), 0, slot.Get());
      stands->SetSeen(name.c_str());
    }
    if (c.move != nullptr) stands->SetMove(("c" + std::to_string(c.pos.size() - 1)).c_str(), c.move, "300", 2, 0);
    stands->CollectRemoved();
    stands->StartMoves();
    RunFor(800);
    ASSERT_FALSE(stands->HasMoves());
    for (size_t i = 0; i < c.pos.size(); ++i) {
      GLibSprite* picture = stands->FindStand(static_cast<int>(i))->GetContent();
      ASSERT_EQ(picture, pictures[i].Get());
      EXPECT_EQ(X(static_cast<int>(i)) + static_cast<int>(picture->GetPositionV()[0]), c.expected[i]) << i;
      EXPECT_EQ(static_cast<int>(picture->GetPositionV()[1]), 0) << i;
    }
  }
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
