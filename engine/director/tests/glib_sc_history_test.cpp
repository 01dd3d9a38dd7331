/*
 * Checks the history list job and the director's history screen against pictures built in memory
 * rather than read from files. The fixture puts a base picture, whose layer rectangles place the
 * text area and the buttons, into the picture cache together with button, slider and selection
 * pictures, and History builds the record tree the job reads. Some tests attach a HisotryTextJob
 * to the root job and step frames by hand. Others call ShowHistory, which runs frames itself until
 * cancel; input is injected from the application's before-frame hook.
 */
#include "engine/director/glib_sc_history.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_input.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/tests/director_env.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/storage/glib_cdb_node.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_bg_helpers.h"
#include "engine/sprite/glib_ui_button.h"
#include "platform/window.h"

namespace director_test {
namespace {

// Writes the rectangle as a four-long array at path, in left, top, right, bottom order at indices
// 0 to 3.
void Rect(IGCDBNode* n, const std::string& path, RECT r) {
  IGCDBDataLongArray* a = n->GetLongArray(path.c_str());
  a->SetValue(r.left, 0);
  a->SetValue(r.top, 1);
  a->SetValue(r.right, 2);
  a->SetValue(r.bottom, 3);
}

// A picture with named layer rectangles, put in the picture cache under its name.
void CachePicture(const char* name, int w, int h, std::initializer_list<std::pair<const char*, RECT>> layers) {
  ref_ptr<IGBg> bg = GLibCreateBg(w, h, true, false);
  ref_ptr<IGCDBNode> info = GLibNewCDBNode();
  info->GetLong("PgxInfo/width")->SetValue(w);
  info->GetLong("PgxInfo/height")->SetValue(h);
  // One rect per layer under LayerInfo/<name>/0/rect; an empty list gives a picture that carries
  // only its size.
  for (const auto& [layer, r] : layers) Rect(info.Get(), std::string("LayerInfo/") + layer + "/0/rect", r);
  ref_ptr<IGBuffer> buffer;
  // The tree is attached to the picture as serialized "info" data, so it is saved to a buffer
  // first.
  info->SaveToBuffer(buffer.PutRef());
  bg->SetData("info", buffer.Get());
  IGBgMng* mng = GLibIfSingleton<IGBgMng>::Get(OBJID_IGBgMng);
  // ASSERT_NE in a void helper only returns from CachePicture; the calling test goes on without
  // this picture cached.
  ASSERT_NE(mng, nullptr);
  mng->AddToCache(name, bg.Get(), 5);
}

// The %text layer, which is the list area: 600 wide and 500 tall.
constexpr RECT kList{100, 50, 700, 550};

class HistoryListTest : public DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    CachePicture("pic/parts/history/history_base.pgx", 800, 600,
                 {{"%text", kList},
                  {"%up", RECT{720, 50, 760, 70}},
                  {"%down", RECT{720, 530, 760, 550}},
                  {"%exit", RECT{720, 560, 760, 580}},
                  {"%play", RECT{660, 560, 700, 580}},
                  {"%pick_up", RECT{730, 80, 750, 90}},
                  {"%pick_down", RECT{730, 500, 750, 510}}});
    for (const char* b : {"up", "down", "exit", "play"})
      CachePicture((std::string("pic/parts/history/history_btn_") + b + ".pgx").c_str(), 40, 20, {});
    CachePicture("pic/parts/history/history_slider_pick.pgx", 20, 10, {});
    CachePicture("pic/parts/history/history_select.pgx", 40, 40, {{"%zoom", RECT{10, 10, 30, 30}}});
    // Both replays are off for these tests; the redraw test turns screen_replay back on so it can
    // count scene draws.
    SetStr(player->config.Get(), "control/screen_replay", "disable");
    SetStr(player->config.Get(), "control/voice_auto_replay", "disable");
  }

  // A history of n entries, with info/max and info/num both set to n; entry i has the text "page
  // i" and the speaker "who". An n of 0 leaves only the two counts and no entries.
  static ref_ptr<IGCDBNode> History(int n) {
    ref_ptr<IGCDBNode> tree = GLibNewCDBNode();
    tree->GetLong("info/max")->SetValue(n);
    tree->GetLong("info/num")->SetValue(n);
    for (int i = 0; i < n; ++i) {
      char path[64];
      std::snprintf(path, sizeof(path), "history/%d/text/text", i);
      tree->GetString(path)->SetString(("page " + std::to_string(i)).c_str());
      std::snprintf(path, sizeof(path), "history/%d/text/name", i);
      tree->GetString(path)->SetString("who");
    }
    return tree;
  }

  // Down and up go in on separate frames, so the job sees the key held for one frame and released
  // on the next.
  void Tap(int32_t vk) {
    platform::InjectKey(vk, true);
    Frames(1);
    platform::InjectKey(vk, false);
    Frames(1);
  }
};

// Loading is spread over frames: 12 entries on the first frame, then 3 a frame. That gives 15
// after two frames, and 15 + 6 x 3 = 33, capped at 30, after eight. Entry 29 then sits at y = -30
// h.
TEST_F(HistoryListTest, LoadsTwelveThenThreeAFrameAndScrollsOnlyTheEndOfALongJump) {
  ref_ptr<IGCDBNode> tree = History(30);
  ref_ptr<HisotryTextJob> job(new HisotryTextJob(player.Get(), tree.Get()));
  const int32_t h = job->GetEntryHeight();
  ASSERT_GT(h, 0);
  GLibScRootJob()->AddChild(job.Get(), 900);
  Frames(1);
  EXPECT_EQ(job->GetLoadedCount(), 12);
  Frames(1);
  EXPECT_EQ(job->GetLoadedCount(), 15);
  Frames(6);
  EXPECT_EQ(job->GetLoadedCount(), 30);
  EXPECT_EQ(job->GetEntries()[29].y, -30 * h);

  RunFor(450);
  // At rest the scroll centres entry 0, at its y plus half an entry height.
  EXPECT_EQ(job->GetScrollPosition(), job->GetEntries()[0].y + h / 2);
  // Entry 20 is 20 entry heights away. The scroll therefore starts only 30 units short of its
  // target rather than at entry 0's centre, and the settle time is non-negative once it stops.
  job->Select(20);
  Frames(2);
  const int32_t target = job->GetEntries()[20].y + h / 2;
  EXPECT_EQ(job->GetScrollTarget(), target);
  EXPECT_EQ(job->GetScrollStart(), target + 30);  // 20 h away: only the last 30 units
  RunFor(450);
  EXPECT_EQ(job->GetScrollPosition(), target);
  EXPECT_GE(job->GetSettleTime(), 0);

  Tap(VK_DOWN);  // the newer neighbour: the whole distance
  EXPECT_EQ(job->GetSelected(), 19);
  EXPECT_EQ(job->GetScrollStart(), target);
  // A fresh scroll sets the settle time below zero until the move ends.
  EXPECT_LT(job->GetSettleTime(), 0);
  RunFor(450);
  EXPECT_EQ(job->GetScrollPosition(), job->GetEntries()[19].y + h / 2);
  // Only entries near the scroll band have sprites.
  EXPECT_TRUE(job->GetEntries()[19].sprite);
  EXPECT_FALSE(job->GetEntries()[0].sprite);
  // The extra frame lets the root job run once after the detach.
  job->Detach();
  Frames(1);
}

TEST_F(HistoryListTest, OlderEntriesStopAtTheLastLoadedAndLeftCloses) {
  ref_ptr<IGCDBNode> tree = History(30);
  ref_ptr<HisotryTextJob> job(new HisotryTextJob(player.Get(), tree.Get()));
  GLibScRootJob()->AddChild(job.Get(), 900);
  Frames(1);
  // Only 12 entries are loaded after the first frame, so the up key from entry 11 must not pass
  // the last loaded entry.
  job->Select(11);
  Frames(1);
  Tap(VK_UP);
  EXPECT_LE(job->GetSelected(), job->GetLoadedCount() - 1);
  job->Select(3);
  Frames(1);
  // Holding button 1 over three frames moves the selection a single step, from 3 to 4.
  job->GetButton(1)->SetOn(true);  // up: one older entry per click
  Frames(3);
  EXPECT_EQ(job->GetSelected(), 4);
  EXPECT_FALSE(job->IsFinished());
  // The left key finishes the job.
  Tap(VK_LEFT);
  EXPECT_TRUE(job->IsFinished());
  job->Detach();
  Frames(1);
}

TEST_F(HistoryListTest, ShowHistoryRunsUntilEscapeAndShowsTheWindowsAgain) {
  BeginDirector();
  app->SetFrameInterval(50);
  // Zero pages checks that a blank history still opens and closes.
  for (int pages : {0, 5}) {  // an empty history stays blank and still closes
    ref_ptr<IGCDBNode> tree = History(pages);
    int frames = 0;
    bool hiddenMeanwhile = false;
    // ShowHistory blocks while it runs its own frames, so the hook records whether the text window
    // was ever hidden and presses cancel at frame 40, releasing it at frame 42.
    app->beforeFrame = [&] {
      if (!text->IsVisible()) hiddenMeanwhile = true;
      if (++frames == 40) Press(GLIB_SC_KEY_CANCEL);
      if (frames == 42) Release(GLIB_SC_KEY_CANCEL);
    };
    EXPECT_EQ(director->ShowHistory(tree.Get(), 0), S_OK);
    app->beforeFrame = nullptr;
    EXPECT_TRUE(hiddenMeanwhile);
    EXPECT_TRUE(text->IsVisible());
    // Between 40 and 99 frames: the screen lasted until the cancel and ended soon after it.
    EXPECT_GE(frames, 40);
    EXPECT_LT(frames, 100);
  }
}

TEST_F(HistoryListTest, SceneRedrawOfTheSelectedPageSkipsEqualPlanes) {
  // The director is replaced before BeginDirector, so every scene draw of the history goes through
  // the counting one.
  auto* counting = new CountingDirector();
  director = ref_ptr<GLibScDirector>(counting);
  BeginDirector();
  app->SetFrameInterval(50);
  SetStr(player->config.Get(), "control/screen_replay", "enable");
  ref_ptr<IGCDBNode> tree = History(3);
  int frames = 0;
  int drawsAtRest = -1, drawsAfterMove = -1;
  app->beforeFrame = [&] {
    ++frames;
    // Forty frames give the first scroll time to settle before the count is taken and the up key
    // goes down.
    if (frames == 40) {
      drawsAtRest = counting->draws;
      platform::InjectKey(VK_UP, true);
    }
    if (frames == 41) platform::InjectKey(VK_UP, false);
    if (frames == 80) {
      drawsAfterMove = counting->draws;
      Press(GLIB_SC_KEY_CANCEL);
    }
    if (frames == 82) Release(GLIB_SC_KEY_CANCEL);
  };
  director->ShowHistory(tree.Get(), 0);
  app->beforeFrame = nullptr;
  EXPECT_EQ(drawsAtRest, 1);           // entry 0, once it came to rest
  EXPECT_EQ(drawsAfterMove, 1);        // entry 1 has the same (empty) planes
  EXPECT_EQ(counting->draws, 2);       // and the page on screen again at the end
}

}  // namespace
}  // namespace director_test
