// The system menu run modally on the virtual clock, with input scripted
// frame by frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_window.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/tests/director_env.h"
#include "game/app/avg_common_menu.h"
#include "game/app/tests/avg_text_window_env.h"
#include "platform/window.h"

namespace {

using avg_test::PutPicture;
using P = std::pair<std::string, std::string>;

// A player whose %memory% variable the test sets, and which counts Abort calls so the test can
// check that none happen.
class ReplayPlayer : public director_test::FakePlayer {
 public:
  int32_t GetVariable(const char* name) override { return std::string(name) == "%memory%" ? memory : 0; }
  HRESULT Abort() override {
    ++aborts;
    return S_OK;
  }
  int32_t memory = 0;
  int aborts = 0;
};

class SystemMenuTest : public director_test::DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    PutPicture("pic/parts/common/cmn_window.pgx", 200, 100, 1,
               {{"%text", 0, {20, 20, 180, 80}, nullptr}, {"%zoom", 0, {30, 30, 170, 70}, nullptr}});
    PutPicture("pic/parts/common/cmn_select.pgx", 160, 24, 1, {{"%text", 0, {4, 2, 156, 22}, nullptr}});
    avg_test::RegisterGameStyles();
    replay = ref_ptr<ReplayPlayer>(new ReplayPlayer());
    hwnd = GLibScFindService<IGWindow>(OBJID_IGWindow)->GetHandle();
    // Each frame records the open menu's position, size and labels before the scripted input runs,
    // so the assertions see the last frame the menu was open.
    app->beforeFrame = [this] {
      ++frame;
      if (AvgCommonMenu* m = Menu()) {
        seen = true;
        pos[0] = static_cast<int>(m->GetPositionV()[0]);
        pos[1] = static_cast<int>(m->GetPositionV()[1]);
        size[0] = m->GetSizeV()[0];
        size[1] = m->GetSizeV()[1];
        labels.clear();
        for (const auto& item : m->GetItems()) labels.push_back(item.text);
        if (script) script(*m);
      }
    };
  }
  void TearDown() override {
    app->beforeFrame = nullptr;
    replay.Reset();
    DirectorTest::TearDown();
  }
  // Walks the root job's children and returns the last AvgCommonMenu found, or null once the menu
  // has detached.
  static AvgCommonMenu* Menu() {
    GLibJob* root = GLibScRootJob();
    GLibJobEnumHandle* it = root->EnumChildrenBegin();
    AvgCommonMenu* found = nullptr;
    for (GLibJob* j = root->EnumChildrenNext(it); j != nullptr; j = root->EnumChildrenNext(it)) {
      if (auto* m = dynamic_cast<AvgCommonMenu*>(j)) found = m;
    }
    root->EnumChildrenEnd(it);
    return found;
  }
  // Presses the key in the first idle frame, releases it in the next.
  void PressWhenOpen(int32_t vk) {
    // Step stays 0 while the menu is busy with a command; after that the key goes down one frame
    // and up the next.
    script = [vk, step = 0](AvgCommonMenu& m) mutable {
      if (m.IsCommandRunning() && step == 0) return;
      if (step == 1) platform::InjectKey(vk, true);
      if (step == 2) platform::InjectKey(vk, false);
      ++step;
    };
  }
  // A left click at (x, y) once the menu is idle.
  void ClickWhenOpen(int x, int y, int button = 0) {
    script = [this, x, y, button, step = 0](AvgCommonMenu& m) mutable {
      if (m.IsCommandRunning() && step == 0) return;
      // The pointer comes onto the point from one pixel below, and the button goes down and then
      // up at the point itself.
      if (step == 1) platform::InjectMouseMove(hwnd, x, y + 1);
      if (step == 2) platform::InjectMouseMove(hwnd, x, y);
      if (step == 3) platform::InjectMouseButton(hwnd, button, true, x, y);
      if (step == 4) platform::InjectMouseButton(hwnd, button, false, x, y);
      ++step;
    };
  }
  // Every question is recorded and answered yes, so a choice that asks first always goes ahead.
  void Run(bool atCorner) {
    RunSystemMenu(replay.Get(), atCorner, [this](const char* q) {
      questions.push_back(q);
      return true;
    });
    script = nullptr;
    Frames(1);  // the detach takes effect
  }

  ref_ptr<ReplayPlayer> replay;
  HWND hwnd{};
  int frame = 0;
  bool seen = false;
  int pos[2] = {0, 0};
  int size[2] = {0, 0};
  std::vector<std::string> labels;
  std::vector<std::string> questions;
  std::function<void(AvgCommonMenu&)> script;
};

TEST_F(SystemMenuTest, StaysOnScreenAndEscapeClosesWithoutAction) {
  // With the pointer near the bottom-right corner and no corner placement, the menu must still fit
  // inside the 800 × 600 window.
  platform::InjectMouseMove(hwnd, 790, 595);
  Frames(2);
  PressWhenOpen(VK_ESCAPE);
  Run(false);
  ASSERT_TRUE(seen);
  EXPECT_GT(size[0], 0);
  EXPECT_LE(pos[0] + size[0], 800);
  EXPECT_LE(pos[1] + size[1], 600);
  EXPECT_TRUE(replay->posted.empty());
  EXPECT_EQ(Menu(), nullptr);
  EXPECT_EQ(labels.size(), 8u);
  // At the corner it keeps a 10-pixel margin.
  PressWhenOpen(VK_ESCAPE);
  Run(true);
  EXPECT_EQ(pos[0] + size[0], 790);
  EXPECT_EQ(pos[1] + size[1], 590);
}

TEST_F(SystemMenuTest, ReplayDropsSaveAndLoadAndKeepsTheInterruptedGame) {
  // A %memory% value of 1 makes the menu treat the game as a replay.
  replay->memory = 1;
  // The first row is item 0.
  script = nullptr;
  PressWhenOpen(VK_ESCAPE);
  Run(true);
  // Six labels here, against eight in the ordinary run.
  EXPECT_EQ(labels, (std::vector<std::string>{"\x83\x56\x81\x5B\x83\x93\x8D\xC4\x90\xB6\x92\x86\x92\x66", "\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x8F\xC1\x8B\x8E", "\x83\x58\x83\x4C\x83\x62\x83\x76\x8A\x4A\x8E\x6E", "\x90\xDD\x92\xE8", "\x83\x51\x81\x5B\x83\x80\x8F\x49\x97\xB9", "\x95\xC2\x82\xB6\x82\xE9"}));
  // Choosing item 0 asks the replay question and writes no interrupted-game save.
  ClickWhenOpen(790 - size[0] + 20 + 10, 590 - size[1] + 20 + 5);
  Run(true);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "\x89\xF1\x91\x7A\x82\xF0\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81\x42\n\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5\x82\xB7\x82\xA9\x81\x48");
  EXPECT_EQ(replay->aborts, 0);
  // In a replay the player is told to return, and nothing is aborted.
  EXPECT_EQ(replay->posted, (std::vector<P>{{"return", ""}}));
}

TEST_F(SystemMenuTest, ClicksOutsideAndRightClicksCancel) {
  // A left click outside.
  ClickWhenOpen(10, 10);
  Run(true);
  EXPECT_TRUE(replay->posted.empty());
  // A right click anywhere.
  ClickWhenOpen(700, 500, 1);
  Run(true);
  EXPECT_TRUE(replay->posted.empty());
  // A click on the second row hides the window.
  ClickWhenOpen(790 - size[0] + 20 + 10, 590 - size[1] + 20 + 24 + 5);
  Run(true);
  EXPECT_EQ(replay->posted, (std::vector<P>{{"win_hide", ""}}));
}

}  // namespace
