// The whole demo game headless: logo, title, a new game through the choice
// to the first ending and its full staff roll, the title again with the
// gallery open, a seen CG in the viewer, the scene list and a replay, back
// to the title and out.
#include <memory>

#include "engine/scenario/ig_sc_player.h"
#include "engine/storage/glib_cdb.h"
#include "game/app_class.h"
#include "game/screens/memory_cg.h"
#include "game/screens/memory_event.h"
#include "game/screens/title_screen.h"
#include "game/tests/demo_steps.h"
#include "game/tests/game_test_env.h"

namespace game_test {
namespace {

using game_runner::GameRunner;

constexpr int32_t VK_RET = 0x0D;
constexpr int32_t VK_ESC = 0x1B;

class DemoGalleryTest : public DemoGameTest {
 protected:
  size_t Count(const std::string& kind) const { return Trace({kind}).size(); }
};

// The title buttons' enabled states (new game ... exit), once they stand.
std::vector<bool> TitleEnabled() {
  std::vector<bool> out;
  if (TitleButtonManager* buttons = RunningTitleButtons()) {
    for (int i = 0; i < 6; ++i) out.push_back(buttons->GetButton(i)->IsEnabled());
  }
  return out;
}

// Clicks the first scene page's button until its list shows: a press made
// while the screen is still closing the viewer goes unseen.
demo_steps::Step ScenePage(GameRunner& runner) {
  auto next = std::make_shared<int32_t>(0);
  return [&runner, next] {
    if (GameRunner::MemoryEventList() != nullptr) return true;
    const POINT at = GameRunner::MemoryPageButtonCentre(3);
    if (at.x >= 0 && GameRunner::SceneSettled() && runner.Now() >= *next) {
      runner.ClickAt(runner.Now() + 96, at.x, at.y);
      *next = runner.Now() + 800;
    }
    return false;
  };
}

TEST_F(DemoGalleryTest, PlaysToTheEndingThenViewsAGalleryCgAndReplaysAScene) {
  auto& runner = DemoRunner();
  runner.ClickTitle(0);  // new game
  runner.ClickTitle(3);  // the gallery after the ending
  runner.ClickTitle(5);  // exit
  std::vector<bool> firstTitle, secondTitle;
  int32_t cgPercent = -1;
  std::vector<bool> cgGroupsSeen;
  bool sceneSeen = false;
  int32_t nextKey = 0;
  // Return every half second (never while the name question stands).
  auto pressOn = [&] {
    const int32_t now = runner.Now();
    if (now < nextKey || GameRunner::NamePromptButtonCentre(0).x >= 0) return;
    runner.KeyAt(now, VK_RET);
    nextKey = now + 500;
  };
  demo_steps::Steps steps(runner);
  steps
      .Add("first title",
           [&] {
             if (GameRunner::TitleButtonCentre(0).x < 0) return false;
             firstTitle = TitleEnabled();
             return true;
           })
      .Add("to the choice",
           [&] {
             if (Count("play") == 0) return false;
             const POINT name = GameRunner::NamePromptButtonCentre(0);
             if (name.x >= 0 && GameRunner::SceneSettled()) {
               runner.ClickAt(runner.Now() + 96, name.x, name.y);  // keep the name
               nextKey = runner.Now() + 800;
               return false;
             }
             if (GameRunner::ChoiceCentre(0).x >= 0) return true;
             pressOn();
             return false;
           })
      .Add("choose", demo_steps::Click(runner, [] { return GameRunner::ChoiceCentre(0); }))
      .Add("to the ending",
           [&] {
             if (Count("ending") > 0) return true;
             pressOn();
             return false;
           })
      .Add("second title",
           [&] {
             if (Count("title") < 2 || GameRunner::TitleButtonCentre(3).x < 0) return false;
             secondTitle = TitleEnabled();
             return true;
           })
      .Add("gallery",
           [&] {
             MemoryCgWin* list = GameRunner::MemoryCgList();
             if (list == nullptr || GameRunner::MemoryCgCentre(0).x < 0 || !GameRunner::SceneSettled()) return false;
             cgPercent = list->GetPercent() != nullptr ? list->GetPercent()->GetValue() : -1;
             for (const auto& g : list->GetGroups()) cgGroupsSeen.push_back(g.seen != 0);
             return true;
           })
      .Add("open cg", demo_steps::Click(runner, [] { return GameRunner::MemoryCgCentre(0); }))
      .Add("viewer", [] { return GameRunner::MemoryViewerOpen() && GameRunner::SceneSettled(); })
      .Add("next variant", demo_steps::Click(runner, [] { return POINT{400, 300}; }))
      .Add("variant shown", [&] { return Count("viewer") == 2 && GameRunner::SceneSettled(); })
      .Add("leave by click", demo_steps::Click(runner, [] { return POINT{400, 300}; }))
      .Add("list again", [] { return !GameRunner::MemoryViewerOpen() && GameRunner::MemoryCgCentre(0).x >= 0; })
      .Add("open cg again", demo_steps::Click(runner, [] { return GameRunner::MemoryCgCentre(0); }))
      .Add("viewer again", [] { return GameRunner::MemoryViewerOpen() && GameRunner::SceneSettled(); })
      .Add("escape", demo_steps::Key(runner, VK_ESC))
      .Add("left at once", [&] { return !GameRunner::MemoryViewerOpen() && GameRunner::MemoryCgCentre(0).x >= 0; })
      // The scenes of category A: the story passed through its scene.
      .Add("scene page", ScenePage(runner))
      .Add("scene list",
           [&] {
             MemoryEventWin* list = GameRunner::MemoryEventList();
             if (list == nullptr || GameRunner::MemoryEventCentre(0).x < 0 || !GameRunner::SceneSettled()) {
               return false;
             }
             sceneSeen = list->GetEntries().at(0).seen;
             return true;
           })
      .Add("replay", demo_steps::Click(runner, [] { return GameRunner::MemoryEventCentre(0); }))
      .Add("replay page", [] { return !GameRunner::PageText().empty() && GameRunner::SceneSettled(); })
      .Add("end of replay",
           [&] {
             if (GameRunner::MemoryEventList() != nullptr && GameRunner::SceneSettled()) return true;
             pressOn();
             return false;
           })
      .Add("leave gallery again", demo_steps::Key(runner, VK_ESC));
  EXPECT_EQ(runner.Run(), 0);
  EXPECT_TRUE(steps.Done()) << steps.Stuck();

  // Without an "abort" save continue is off; before any ending the gallery is.
  EXPECT_EQ(firstTitle, (std::vector<bool>{true, false, true, false, true, true}));
  EXPECT_EQ(secondTitle, (std::vector<bool>{true, false, true, true, true, true}));
  EXPECT_EQ(Trace({"logo", "title", "code", "play", "exit", "ending", "replay"}),
            (std::vector<std::string>{"logo", "title 0", "code 1", "play", "exit ending_a", "ending ending_a first",
                                      "title 1", "code 8", "replay ev01", "title 8", "code 14"}));
  // The first ending's roll ran its full length before the title came back.
  const int32_t roll = TimeOf("title", "1") - TimeOf("ending");
  EXPECT_GE(roll, 70000);
  // The left road showed CGs 10, 11 (one group) and 30, the scene its 20.
  EXPECT_EQ(cgGroupsSeen, (std::vector<bool>{true}));
  EXPECT_EQ(cgPercent, 100);
  // The viewer showed both seen variants of the group, then once more.
  EXPECT_EQ(Trace({"viewer"}), (std::vector<std::string>{"viewer 10", "viewer 11", "viewer 10"}));
  EXPECT_TRUE(sceneSeen);
  for (const auto& e : runner.Events()) {
    EXPECT_NE(e.kind, "box") << Utf8(e.text);
    EXPECT_NE(e.kind, "limit");
  }
}

}  // namespace
}  // namespace game_test
