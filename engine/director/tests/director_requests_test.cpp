// The director's stage and requests: lifecycle, layer table, the eight
// requests and hiding the windows.
#include <cmath>
#include <cstring>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_input.h"
#include "engine/director/glib_sc_layer.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/glib_stand_mng.h"
#include "engine/director/tests/director_env.h"

using namespace director_test;

namespace {

class DirectorRequestsTest : public DirectorTest {};

TEST_F(DirectorRequestsTest, BeginRegistersTheEightRequestsInOrder) {
  BeginDirector();
  const std::vector<std::string> expected = {"win_hide",       "quit",         "skip_to_menu", "autoplay",
                                             "autoplay_begin", "autoplay_end", "history",      "mute"};
  EXPECT_EQ(player->registered, expected);
  EXPECT_TRUE(director->IsInitialized());
  EXPECT_NE(director->GetBaseSprite(), nullptr);
  EXPECT_TRUE(director->GetBaseSprite()->HasParent());
}

TEST_F(DirectorRequestsTest, RequestsChangeTheirStateAndAnswer) {
  BeginDirector();
  IGCDBNode* sys = player->system.Get();
  auto state = [&](const char* path) { return sys->GetLong(path)->GetValue(); };

  EXPECT_EQ(player->Call("quit"), GLIB_SC_SEQ_EXIT);

  // Skip to menu: exact words only, and only while enabled.
  struct SkipCase {
    int32_t enable;
    const char* param;
    int32_t before, after;
  };
  const SkipCase skips[] = {{1, "start", 0, 1}, {1, "stop", 1, 0}, {1, "Start", 0, 0}, {0, "start", 0, 0}};
  for (const SkipCase& c : skips) {
    SetLong(sys, "avg/skip_to_menu/enable", c.enable);
    SetLong(sys, "avg/skip_to_menu/state", c.before);
    EXPECT_EQ(player->Call("skip_to_menu", c.param), GLIB_SC_SEQ_CONTINUE) << c.param;
    EXPECT_EQ(state("avg/skip_to_menu/state"), c.after) << c.param << " enable " << c.enable;
  }

  // Auto play: begin only while enabled; "autoplay" toggles.
  SetLong(sys, "avg/auto_play/enable", 0);
  EXPECT_EQ(player->Call("autoplay_begin"), GLIB_SC_SEQ_CONTINUE);
  EXPECT_EQ(state("avg/auto_play/state"), 0);
  SetLong(sys, "avg/auto_play/enable", 1);
  EXPECT_EQ(player->Call("autoplay"), GLIB_SC_SEQ_CONTINUE);
  EXPECT_EQ(state("avg/auto_play/state"), 1);
  EXPECT_EQ(player->Call("autoplay"), GLIB_SC_SEQ_CONTINUE);
  EXPECT_EQ(state("avg/auto_play/state"), 0);

  // Mute twice leaves the setting as it was.
  for (int32_t start : {0, 1}) {
    SetLong(player->config.Get(), "sound/mute", start);
    player->Call("mute");
    EXPECT_EQ(player->config->GetLong("sound/mute")->GetValue(), start == 0 ? 1 : 0);
    player->Call("mute");
    EXPECT_EQ(player->config->GetLong("sound/mute")->GetValue(), start);
  }

  EXPECT_EQ(player->Call("history"), GLIB_SC_SEQ_CONTINUE);
  EXPECT_EQ(player->showHistoryCalls, 1);
}

// A stand manager that tells which standing picture was asked for.
class AskedStands : public GLibStandMng {
 public:
  explicit AskedStands(IGScPlayer* p) : GLibStandMng(p) {}
  IGScLayer* FindStand(int32_t index) override {
    asked.push_back(index);
    return nullptr;
  }
  std::vector<int32_t> asked;
};

TEST_F(DirectorRequestsTest, LayerTable) {
  BeginDirector();
  ASSERT_EQ(director->GetLayerCount(), 3);
  EXPECT_STREQ(director->GetLayerName(0), "bg");
  EXPECT_STREQ(director->GetLayerName(1), "cg");
  EXPECT_STREQ(director->GetLayerName(2), "ov");
  EXPECT_EQ(director->GetLayerName(-1), nullptr);
  EXPECT_EQ(director->GetLayerName(3), nullptr);
  EXPECT_EQ(director->GetLayerAt(3), nullptr);
  EXPECT_EQ(director->FindLayer("bg"), director->GetLayerAt(0));
  EXPECT_EQ(director->FindLayer("xx"), nullptr);

  ref_ptr<AskedStands> stands(new AskedStands(player.Get()));
  director->SetStandMng(stands.Get());
  director->FindLayer("st3");
  director->FindLayer("st");
  director->FindLayer("stand");
  EXPECT_EQ(stands->asked, (std::vector<int32_t>{3, 0, 0}));

  // A new layer under an old name takes the entry; the old one stays on the stage.
  IGScLayer* old = director->FindLayer("cg");
  ref_ptr<IGScLayer> keep(old);
  director->CreateLayer("cg", 12);
  EXPECT_NE(director->FindLayer("cg"), old);
  EXPECT_TRUE(old->HasParent());
  EXPECT_EQ(director->GetLayerCount(), 3);

  director->RemoveLayer("ov");
  EXPECT_EQ(director->GetLayerCount(), 2);
  EXPECT_EQ(director->FindLayer("ov"), nullptr);
}

// Samples of the text window per frame: engine time, visibility, alpha.
struct Sample {
  int32_t time;
  bool visible;
  int alpha;
};

TEST_F(DirectorRequestsTest, WinHideFadesOutWaitsForAFreshPressAndFadesBackIn) {
  BeginDirector();
  menu->SetVisible(false);  // hidden before: stays hidden
  app->SetFrameInterval(5);
  IGCounter* clock = GLibScFindService<IGCounter>(OBJID_IGCounter);
  std::vector<Sample> samples;
  int32_t start = 0;
  Press(GLIB_SC_KEY_DECIDE);  // held when the hiding begins
  RunFor(50);
  start = clock->GetTime();
  bool released = false, pressed = false;
  app->beforeFrame = [&]() {
    const int32_t t = clock->GetTime();
    samples.push_back({t, text->IsVisible(), text->GetAlpha()});
    if (!released && t - start >= 400) {
      Release(GLIB_SC_KEY_DECIDE);
      released = true;
    }
    if (!pressed && t - start >= 600) {
      Press(GLIB_SC_KEY_DECIDE);
      pressed = true;
    }
  };
  EXPECT_EQ(player->Call("win_hide"), GLIB_SC_SEQ_CONTINUE);
  app->beforeFrame = nullptr;

  // The fade starts with the first sample below 255; 50 ms on it is at 127.
  size_t first = 0;
  while (first < samples.size() && samples[first].alpha == 255) ++first;
  ASSERT_LT(first, samples.size());
  const int32_t t0 = samples[first - 1].time;
  bool saw127 = false;
  for (const Sample& s : samples) {
    if (s.time == t0 + 50) {
      EXPECT_EQ(s.alpha, 127);
      saw127 = true;
    }
    if (s.time >= t0 + 105 && s.time - start < 600) {
      EXPECT_FALSE(s.visible) << s.time - start;
    }
  }
  EXPECT_TRUE(saw127);
  // Ended only after the fresh press, then faded back in.
  EXPECT_GE(samples.back().time - start, 600);
  EXPECT_TRUE(text->IsVisible());
  EXPECT_EQ(text->GetAlpha(), 255);
  EXPECT_FALSE(menu->IsVisible());
  EXPECT_EQ(player->system->GetLong("avg/window_hide/state")->GetValue(), 0);
  EXPECT_GE(player->clearPendingCalls, 1);
}

TEST_F(DirectorRequestsTest, ADirectorReleasedWithoutTerminateLeavesNoJobBehindThatReachesIt) {
  BeginDirector();
  IGCDBNode* page = player->page.Get();
  IGCDBNode* line = page->CreateNode("effect/line/0");
  SetStr(line, "command", "shake");
  SetStr(line, "param/id", "quake");
  SetStr(line, "param/target", "bg");
  SetStr(line, "param/x", "5,100,0");
  director->UpdateContinualEffects(page);
  RunFor(50);
  director->End();
  director.Reset();  // no Terminate
  RunFor(100);       // the shake and the key job are gone or inert
  SUCCEED();
}

}  // namespace
