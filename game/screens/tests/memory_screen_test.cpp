// The memory screen over tables the tests write: CG groups and their
// completion rate, thumbnails decoded one a frame, the CG viewer, scene
// replay and leaving.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/glib_input.h"
#include "engine/core/glib_job.h"
#include "engine/core/glib_menubar.h"
#include "engine/core/glib_window.h"
#include "engine/director/fades/sf_cross_fade.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/tests/director_env.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/sprite/glib_scene_helpers.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "game/screens/memory_cg.h"
#include "game/screens/memory_event.h"
#include "game/screens/memory_screen.h"
#include "game/screens/screen_util.h"
#include "engine/sound/ig_sound_mng.h"
#include "game/screens/tests/screens_test_util.h"
#include "platform/window.h"

using namespace director_test;
using screens_test::Layer;
using screens_test::MakeLayoutPgx;

namespace {

// Records scene replays instead of running them: the labels played, the flag passed, the ismemory
// value seen during play, and how often ResetGame was called.
class ReplayPlayer : public FakePlayer {
 public:
  HRESULT ResetGame(const char*) override {
    ++resets;
    return S_OK;
  }
  HRESULT PlayMemory(IGScDirector*, const char* label, bool flag) override {
    played.push_back(label != nullptr ? label : "");
    flagDuring = flag;
    // Read during play; the replay test expects 1 here and 0 after the screen ends.
    memoryDuring = system->GetLong("avg/memory/ismemory")->GetValue();
    return S_OK;
  }
  std::vector<std::string> played;
  bool flagDuring = false;
  int32_t memoryDuring = -1;
  int resets = 0;
};

// Logs each SetMode before passing it on, so the test can check the modes a replay goes through.
class RecordingMenubar : public GLibMenubar {
 public:
  void SetMode(int32_t mode) override {
    modes.push_back(mode);
    GLibMenubar::SetMode(mode);
  }
  std::vector<int32_t> modes;
};

class MemoryScreenTest : public DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    // 33 ms frames: the time scripts in RunScreen advance in these steps.
    app->SetFrameInterval(33);
    replay = ref_ptr<ReplayPlayer>(new ReplayPlayer());
    SetScreenPlayer(replay.Get());
    // The main layout: window, close button, percent and completion boxes, list area, and six page
    // buttons 110 pixels apart from x 60.
    std::vector<Layer> layout = {{"win", 0, {50, 50, 750, 550}},
                                 {"%btn_close", 0, {640, 520, 740, 550}},
                                 {"%percent", 0, {600, 100, 660, 130}},
                                 {"%comp_win", 0, {560, 90, 700, 140}},
                                 {"%list", 0, {100, 150, 700, 500}}};
    for (int i = 0; i < 6; ++i) layout.push_back({"%btn_common", i, {60 + i * 110, 60, 160 + i * 110, 90}});
    Files()["pic/parts/memory/memory.pgx"] = MakeLayoutPgx(800, 600, 0xFF202040, 1, layout);
    std::vector<Layer> regions;
    // Six 30-pixel-high regions, one button image per page.
    for (int i = 0; i < 6; ++i) regions.push_back({"%parts", i, {0, i * 30, 100, i * 30 + 30}});
    Files()["pic/parts/memory/btn_memories.pgx"] = MakeLayoutPgx(100, 180, 0xFFFFFFFF, 1, regions);
    Files()["pic/parts/memory/btn_memory_return.pgx"] =
        MakeLayoutPgx(100, 30, 0xFFFFFFFF, 1, {{"%parts", 0, {0, 0, 100, 30}}});
    Files()["pic/parts/memory/btn_light.pgx"] = MakeLayoutPgx(100, 30, 0xFFFFFF00);
    const std::vector<Layer> thumb = {{"%thumb", 0, {5, 5, 95, 55}}};
    // Four frames, each with a %thumb region from x 5 to 95, which is why a loaded thumbnail
    // picture is 90 wide.
    Files()["pic/parts/memory/thumb.pgx"] = MakeLayoutPgx(400, 60, 0xFF808080, 4, thumb);
    Files()["pic/parts/memory/thumb_full.pgx"] = MakeLayoutPgx(400, 60, 0xFFFFD700, 4, thumb);
    Files()["pic/parts/memory/win_comp.pgx"] = MakeLayoutPgx(140, 50, 0xFF404040);
    // Digits narrower than their pitch of 20, as in the game.
    Files()["pic/parts/memory/digit.pgx"] = MakeLayoutPgx(180, 28, 0xFFFFFFFF, 10);
    // Music that the replay test expects to be playing after it comes back.
    Files()["music/BGM01.wav"] = MakeWav(5000);
  }
  void TearDown() override {
    // The hook is cleared first, since it may capture locals of the finished test.
    app->beforeFrame = nullptr;
    SetScreenPlayer(nullptr);
    AVGMemoryScreen::SetDirectorMaker(nullptr);
    replay.Reset();
    DirectorTest::TearDown();
  }

  // A CG of the table with its picture (w wide) and seen flag.
  void AddCg(int32_t n, const char* type, bool seen, int w = 160, const char* conceal = nullptr) {
    // The table entry is cg/<n>; its picture is registered under both a single- and a double-slash
    // pic path, with a colour carrying n.
    const std::string base = "cg/" + std::to_string(n);
    SetStr(replay->table.Get(), (base + "/type").c_str(), type);
    const std::string file = "cg/c" + std::to_string(n) + ".pgx";
    SetStr(replay->table.Get(), (base + "/filename").c_str(), file.c_str());
    if (conceal != nullptr) SetStr(replay->table.Get(), (base + "/conceal").c_str(), conceal);
    Files()["pic/" + file] = Files()["pic//" + file] = MakeLayoutPgx(w, 120, 0xFF000000u | uint32_t(n));
    // A CG counts as seen when global has /cg/<n>.
    if (seen) SetLong(replay->global.Get(), ("/cg/" + std::to_string(n)).c_str(), 1);
  }
  void AddEvent(int32_t n, const char* type, const char* label, int32_t cg, bool seen) {
    const std::string base = "event/" + std::to_string(n);
    SetStr(replay->table.Get(), (base + "/type").c_str(), type);
    SetStr(replay->table.Get(), (base + "/label").c_str(), label);
    SetLong(replay->table.Get(), (base + "/cg").c_str(), cg);
    // An event counts as seen when global has an entry at labels/<label>.
    if (seen) SetLong(replay->global.Get(), (std::string("labels/") + label).c_str(), 12);
  }

  // Runs the screen with a script step before every frame; a screen that
  // does not end within 30 s fails.
  void RunScreen(AVGMemoryScreen& screen, const std::function<void(int32_t)>& script) {
    const int32_t start = Now();
    // start is captured by value; t is the milliseconds since RunScreen began.
    app->beforeFrame = [&, start] {
      const int32_t t = Now() - start;
      // The exception leaves screen.Run through the frame hook and is caught below as a test
      // failure, so a stuck screen ends the test instead of hanging it.
      if (t > 30000) throw std::runtime_error("the screen did not end");
      script(t);
    };
    try {
      screen.Run();
    } catch (const std::runtime_error& e) {
      ADD_FAILURE() << e.what();
    }
    // Cleared here because the hook refers to script, which is only valid during this call.
    app->beforeFrame = nullptr;
  }

  // Presses and releases a key on two frames.
  struct Tap {
    int32_t vk;
    int phase = 0;
    // Phase 1 presses, phase 2 releases, and phase 3 stays idle until Go, so each key change lands
    // on its own frame; phase 0 means never started, and tests check phase 3 to know a tap
    // finished.
    void Step() {
      if (phase == 1) platform::InjectKey(vk, true);
      if (phase == 2) platform::InjectKey(vk, false);
      if (phase > 0 && phase < 3) ++phase;
    }
    void Go() { phase = 1; }
  };

  ref_ptr<ReplayPlayer> replay;
};

TEST_F(MemoryScreenTest, CgGroupsCompletionAndThumbnailFrames) {
  // Group 123: 1230 and 1239 (one seen); 124: 1240 (seen); 125: 1250-1252
  // (all seen); 126: 1260, unseen; 127: 1270 of another category.
  AddCg(1230, "A", true);
  AddCg(1239, "A", false);
  AddCg(1240, "A", true);
  AddCg(1250, "A", true);
  AddCg(1251, "", true);  // listed in every category
  AddCg(1252, "A", true);
  AddCg(1260, "A", false);
  AddCg(1270, "B", true);
  AddCg(1280, "A", true);
  AddCg(1281, "A", true);
  // Category 0 takes type "A" and untyped CGs, giving groups 123, 124, 125, 126 and 128; 1270 is
  // type B.
  MemoryCgWin list;
  list.BuildList(MemoryCategoryKey(0), replay.Get());
  const auto& groups = list.GetGroups();
  ASSERT_EQ(groups.size(), 5u);
  EXPECT_EQ(groups[0].cg[0], 1230);
  EXPECT_EQ(groups[0].cg[1], 1239);
  // seen is a bit mask over cg[]: 0x1 has only the first of group 123 seen, 0x7 all three of group
  // 125.
  EXPECT_EQ(groups[0].seen, 0x1u);
  EXPECT_EQ(groups[1].cg[0], 1240);
  EXPECT_EQ(groups[1].cg[1], 0);
  EXPECT_EQ(groups[2].seen, 0x7u);
  EXPECT_EQ(groups[3].seen, 0x0u);
  // 7 of 9 seen: 77, by integer division; right-aligned in "%percent" (60
  // wide): the ones digit ends at its edge, the tens digit 20 pixels before.
  NumberSprite* percent = list.GetPercent();
  EXPECT_EQ(percent->GetValue(), 77);
  EXPECT_EQ(percent->GetPositionV()[0], 600.0f);
  EXPECT_EQ(percent->GetPositionV()[1], 100.0f);
  percent->Update();
  ASSERT_EQ(percent->GetShownDigits(), 2);
  // Digits are 180 / 10 = 18 wide, so the ones digit starts at 60 - 18 = 42 and the tens 20 before
  // it at 22, relative to the sprite.
  EXPECT_EQ(percent->GetDigits()[0]->GetPositionV()[0], 42.0f);
  EXPECT_EQ(percent->GetDigits()[1]->GetPositionV()[0], 22.0f);

  const auto& thumbs = list.GetThumbs();
  // A thumbnail shows its group's first CG; group 126, with nothing seen, stays closed and takes
  // no input.
  EXPECT_EQ(thumbs[0]->GetShownCg(), 1230);
  EXPECT_FALSE(thumbs[0]->IsAllSeen());
  EXPECT_TRUE(thumbs[2]->IsAllSeen());
  EXPECT_FALSE(thumbs[3]->IsOpen());
  EXPECT_TRUE(thumbs[3]->IsInputBlocked());
  EXPECT_FALSE(thumbs[0]->IsInputBlocked());

  MemoryCgWin other;
  // Category 1 holds untyped 1251 and type B 1270, both seen, so the rate is 100.
  other.BuildList(MemoryCategoryKey(1), replay.Get());
  ASSERT_EQ(other.GetGroups().size(), 2u);  // 1251 (no type) and 1270
  EXPECT_EQ(other.GetPercent()->GetValue(), 100);

  MemoryCgWin empty;
  // Category 2 lists only the untyped 1251.
  empty.BuildList(MemoryCategoryKey(2), replay.Get());
  EXPECT_EQ(empty.GetGroups().size(), 1u);
  // With no cg table there are no groups and the rate is 0.
  replay->table->RemoveChild("cg");
  MemoryCgWin none;
  none.BuildList(MemoryCategoryKey(0), replay.Get());
  EXPECT_TRUE(none.GetGroups().empty());
  EXPECT_EQ(none.GetPercent()->GetValue(), 0);
}

TEST_F(MemoryScreenTest, OneThumbnailPerFrameAndNoneWhileAFadeRuns) {
  // CG 20 names a conceal overlay that does not exist; CG 70 is added unseen.
  for (int n = 10; n < 70; n += 10) AddCg(n, "A", true, 160, n == 20 ? "missing_conceal.pgx" : nullptr);
  AddCg(70, "A", false);
  ref_ptr<MemoryCgWin> list(new MemoryCgWin());
  list->BuildList(MemoryCategoryKey(0), replay.Get());
  const auto count = [&] {
    int loaded = 0;
    for (auto& t : list->GetThumbs()) loaded += t->IsLoaded() ? 1 : 0;
    return loaded;
  };
  // Frozen and attached to the root job, the list decodes thumbnails on its own frames.
  GLibFreezeScene();
  GLibScRootJob()->AddChild(list.Get(), 100);
  {
    ref_ptr<SfCrossFade> fade(new SfCrossFade(4));
    GLibWaitFrame();
    GLibScSceneFader()->Start(fade.Get(), 300);
    // None of the thumbnails loads during the 300 ms cross fade.
    for (int i = 0; i < 5; ++i) {
      GLibWaitFrame();
      EXPECT_EQ(count(), 0) << "frame " << i << " of the fade";
    }
    while (GLibScSceneFader()->IsRunning()) GLibWaitFrame();
  }
  int before = count();
  for (int frame = 0; frame < 10; ++frame) {
    GLibWaitFrame();
    const int now = count();
    EXPECT_LE(now - before, frame == 5 ? 2 : 1) << frame;  // the unseen last one costs no decode
    before = now;
  }
  // All seven end up loaded once the fade is over.
  EXPECT_EQ(count(), 7);
  int32_t w = 0, h = 0;
  list->GetThumbs()[1]->GetPicture()->GetSize(&w, &h);
  EXPECT_EQ(w, 90);  // the picture, although its overlay is missing
  list->Detach();
}

TEST_F(MemoryScreenTest, ViewerShowsTheSeenVariantsAndEscapeLeavesAtOnce) {
  AddCg(1230, "A", true, 800);
  // 1231 is unseen, so the viewer steps 800, 1600 then 600 wide.
  AddCg(1231, "A", false, 800);
  AddCg(1232, "A", true, 1600);
  AddCg(1233, "A", true, 600);
  AVGMemoryScreen screen;
  screen.Create(0);
  std::vector<int> widths;
  std::vector<float> xs;
  int stage = 0;
  Tap click{VK_SPACE}, escape{VK_ESCAPE}, right{VK_RIGHT}, cancel{KeyFor(GLIB_SC_KEY_CANCEL)};
  RunScreen(screen, [&](int32_t t) {
    click.Step();
    escape.Step();
    right.Step();
    cancel.Step();
    GLibSpriteBg* viewer = screen.GetViewer();
    if (stage == 0 && t > 500) {
      // Turning on the first thumbnail opens the viewer on its group.
      screen.GetCgList(0)->GetThumbs()[0]->SetOn(true);
      stage = 1;
    } else if (viewer != nullptr && viewer->IsVisible() && !GLibScSceneFader()->IsRunning() && stage < 4) {
      int w = 0, h = 0;
      viewer->GetSize(&w, &h);
      if (w == 0) return;  // made, no picture yet
      if (widths.empty() || widths.back() != w) {
        widths.push_back(w);
        xs.push_back(viewer->GetPositionV()[0]);
        if (w == 1600) {
          right.Go();  // one pan step: 1600 / 20 to the left
          stage = 2;
        } else if (w == 600) {
          right.Go();  // too narrow to pan
          stage = 3;
        } else {
          click.Go();
        }
      } else if (stage == 2 && t % 1000 < 40 && right.phase == 3) {
        xs.push_back(viewer->GetPositionV()[0]);
        click.Go();
        stage = 1;
      } else if (stage == 3 && right.phase == 3) {
        xs.push_back(viewer->GetPositionV()[0]);
        escape.Go();
        stage = 4;
      }
    } else if (stage == 4 && viewer == nullptr && cancel.phase == 0) {
      cancel.Go();
    }
  });
  EXPECT_EQ(widths, (std::vector<int>{800, 1600, 600}));
  ASSERT_EQ(xs.size(), 5u);
  EXPECT_EQ(xs[0], 0);
  // 800 wide sits at 0; 1600 wide is centred at (800 - 1600) / 2 = -400 and one right step moves
  // it 80 to -480; 600 wide is centred at (800 - 600) / 2 = 100 and does not move.
  EXPECT_EQ(xs[1], -400);
  EXPECT_EQ(xs[2], -480);
  EXPECT_EQ(xs[3], 100);
  EXPECT_EQ(xs[4], 100);
  EXPECT_EQ(screen.GetCgList(0), nullptr) << "the screen was taken down";
}

TEST_F(MemoryScreenTest, ReplayRunsASeenSceneAndComesBack) {
  AddCg(500, "A", true);
  AddEvent(1, "A", "ev_one", 500, true);
  AddEvent(2, "A", "ev_two", 500, false);
  AddEvent(3, "", "ev_three", 500, true);
  auto* menubar = new RecordingMenubar();  // the window keeps it
  GLibScFindService<IGWindow>(OBJID_IGWindow)->SetMenubar(menubar, nullptr);
  AVGMemoryScreen screen;
  // Creates the screen on page 3, the event list page, which is still current at the end.
  screen.Create(3);
  MemoryEventWin* list = screen.GetEventList(0);
  ASSERT_EQ(list->GetItems().size(), 3u);
  EXPECT_TRUE(list->GetItems()[1]->IsInputBlocked()) << "unseen from the start";
  EXPECT_EQ(screen.GetEventList(1)->GetItems().size(), 1u) << "an empty type lists everywhere";
  int stage = 0;
  Tap cancel{KeyFor(GLIB_SC_KEY_CANCEL)};
  RunScreen(screen, [&](int32_t t) {
    cancel.Step();
    if (stage == 0 && t > 300) {
      list->GetItems()[1]->SetOn(true);  // unseen: its entry is gone after loading
      stage = 1;
    } else if (stage == 1 && t > 600) {
      // Selecting the unseen entry played nothing.
      EXPECT_TRUE(replay->played.empty());
      list->GetItems()[1]->SetOn(false);
      list->GetItems()[0]->SetOn(true);
      stage = 2;
    } else if (stage == 2 && !replay->played.empty() && !GLibScSceneFader()->IsRunning() && t > 6000) {
      cancel.Go();
      stage = 3;
    }
  });
  // Only the seen event played, with flag true and ismemory 1, which is back at 0 afterwards;
  // ResetGame ran once and the menubar went to mode 6, then 2.
  EXPECT_EQ(replay->played, std::vector<std::string>{"ev_one"});
  EXPECT_TRUE(replay->flagDuring);
  EXPECT_EQ(replay->memoryDuring, 1);
  EXPECT_EQ(replay->system->GetLong("avg/memory/ismemory")->GetValue(), 0);
  EXPECT_EQ(replay->resets, 1);
  EXPECT_EQ(menubar->modes, (std::vector<int32_t>{6, 2}));
  EXPECT_EQ(screen.GetCurrentPage(), 3u);
  EXPECT_TRUE(GLibScMusic()->IsPlaying());
}

TEST_F(MemoryScreenTest, PageButtonsSwitchListsAndTheCurrentOneChangesNothing) {
  AddCg(10, "A", true);
  AddCg(20, "B", true);
  AVGMemoryScreen screen;
  screen.Create(0);
  const HWND hwnd = GLibScFindService<IGWindow>(OBJID_IGWindow)->GetHandle();
  // Page button i stands at (60 + 110 i, 60), 100 x 30.
  const auto click = [&](int page, bool down) {
    // The centre of button p: x = 60 + 110p + 50 = 110 + 110p, y = 60 + 15 = 75.
    const int x = 110 + page * 110, y = 75;
    // Before each press the pointer moves to (0, 0), then onto the button.
    if (down) platform::InjectMouseMove(hwnd, 0, 0);
    platform::InjectMouseMove(hwnd, x, y);
    platform::InjectMouseButton(hwnd, 0, down, x, y);
  };
  int stage = 0;
  int32_t fadesAfterSecond = 0;
  Tap cancel{KeyFor(GLIB_SC_KEY_CANCEL)};
  RunScreen(screen, [&](int32_t t) {
    cancel.Step();
    if (stage == 0 && t > 300) {
      click(1, true);
      stage = 1;
    } else if (stage == 1) {
      // The release comes on the next frame.
      click(1, false);
      stage = 2;
    } else if (stage == 2 && t > 2500) {
      // By 2.5 s the switch has finished: page 1's list is shown and its button is on.
      EXPECT_EQ(screen.GetCurrentPage(), 1u);
      EXPECT_TRUE(screen.GetCgList(1)->IsVisible());
      EXPECT_FALSE(screen.GetCgList(0)->IsVisible());
      EXPECT_FALSE(screen.GetPageButton(0)->IsOn());
      EXPECT_TRUE(screen.GetPageButton(1)->IsOn());
      // Clicks the button of the page already shown.
      click(1, true);
      stage = 3;
    } else if (stage == 3) {
      click(1, false);
      stage = 4;
    } else if (stage >= 4 && stage < 30) {
      if (GLibScSceneFader()->IsRunning()) ++fadesAfterSecond;
      ++stage;
    } else if (stage == 30) {
      EXPECT_EQ(screen.GetCurrentPage(), 1u);
      EXPECT_TRUE(screen.GetCgList(1)->IsVisible());
      cancel.Go();
      stage = 31;
    }
  });
  // Reaching stage 31 shows that the script ran to its end before the screen closed.
  EXPECT_EQ(stage, 31);
  EXPECT_EQ(fadesAfterSecond, 0);
}

}  // namespace
