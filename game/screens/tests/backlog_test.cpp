/*
 * Tests the backlog screen on a DirectorTest fixture. RunGameBacklog is driven frame by frame,
 * with keys injected from the app's beforeFrame hook. HistoyScreenJob is also built directly and
 * hung under the root job. History builds a tree of n pages whose texts read "page i", with an
 * optional voice list on page 1. Local reads the flags the screen publishes in the player's local
 * tree.
 */
#include "game/screens/backlog.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_input.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/glib_sc_voice_mng.h"
#include "engine/director/tests/director_env.h"
#include "engine/storage/glib_cdb.h"
#include "platform/window.h"

namespace {

using director_test::CountingDirector;
using director_test::Files;
using director_test::MakeWav;
using director_test::RecordingTextWindow;
using director_test::SetStr;

class BacklogTest : public director_test::DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    // Scene replay starts disabled; the replay test enables it after BeginDirector.
    SetStr(player->config.Get(), "control/screen_replay", "disable");
    SetStr(player->config.Get(), "control/voice_auto_replay", "enable");
  }
  void TearDown() override {
    // Drops the hook so its captures, which are locals of the finished test, are not called again.
    app->beforeFrame = nullptr;
    DirectorTest::TearDown();
  }
  static ref_ptr<IGCDBNode> History(int n, const char* voiceOfPage1 = "") {
    ref_ptr<IGCDBNode> tree = GLibNewCDBNode();
    tree->GetLong("info/max")->SetValue(n);
    tree->GetLong("info/num")->SetValue(n);
    for (int i = 0; i < n; ++i) {
      char path[64];
      std::snprintf(path, sizeof(path), "history/%d/text/text", i);
      tree->GetString(path)->SetString(("page " + std::to_string(i)).c_str());
      std::snprintf(path, sizeof(path), "history/%d/text/voice", i);
      tree->GetString(path)->SetString(i == 1 ? voiceOfPage1 : "");
    }
    return tree;
  }
  int32_t Local(const char* key) { return GLibScReadLong(player->local.Get(), key); }
  // One press and one release, each given a frame.
  void Tap(int32_t vk) {
    platform::InjectKey(vk, true);
    Frames(1);
    platform::InjectKey(vk, false);
    Frames(1);
  }
};

// With five pages the screen opens showing "page 1" and hides the text layer. A down arrow moves
// it to "page 0" without closing, and page down there closes it within 80 frames. Closing restores
// the text layer and detaches the window.
TEST_F(BacklogTest, OpensOnThePageBeforeAndPageDownThereCloses) {
  BeginDirector();
  ref_ptr<IGCDBNode> tree = History(5);
  ref_ptr<RecordingTextWindow> window(new RecordingTextWindow());
  int frames = 0;
  std::string firstText, afterDown;
  int32_t prev = -1, next = -1, active = -1;
  bool pageShownHidden = false;
  app->beforeFrame = [&] {
    ++frames;
    // By frame 30 the screen has settled: record what it shows and its flags, then press down.
    if (frames == 30) {
      firstText = window->text;
      prev = Local("/system/history/enable/prev");
      next = Local("/system/history/enable/next");
      active = Local("/system/history/active");
      pageShownHidden = !text->IsVisible();
      platform::InjectKey(VK_DOWN, true);
    }
    if (frames == 31) platform::InjectKey(VK_DOWN, false);
    // Two frames after the release, time for the move to show.
    if (frames == 33) {
      afterDown = window->text;
      Press(GLIB_SC_KEY_PAGE_DOWN);
    }
    if (frames == 34) Release(GLIB_SC_KEY_PAGE_DOWN);
  };
  EXPECT_EQ(RunGameBacklog(director.Get(), tree.Get(), window.Get()), 0);
  EXPECT_EQ(firstText, "page 1");
  EXPECT_EQ(prev, 1);
  EXPECT_EQ(next, 0);
  EXPECT_EQ(active, 1);
  EXPECT_TRUE(pageShownHidden);
  EXPECT_EQ(afterDown, "page 0");  // the arrow moves, it does not close
  EXPECT_LT(frames, 80);
  EXPECT_EQ(Local("/system/history/active"), 0);
  EXPECT_TRUE(text->IsVisible());
  EXPECT_FALSE(window->HasParent());
}

// With two voices on page 1, the screen opens there with voice enabled. The queue plays a and then
// b, and detaching the job stops playback.
TEST_F(BacklogTest, VoiceListPlaysInTurnAndClosingSilencesIt) {
  Files()["voice/a.wav"] = MakeWav(200);
  Files()["voice/b.wav"] = MakeWav(200);
  ref_ptr<IGCDBNode> tree = History(3, "a.wav|b.wav");
  ref_ptr<HistoyScreenJob> job(new HistoyScreenJob(player.Get(), tree.Get(), new RecordingTextWindow()));
  EXPECT_EQ(job->GetCurrentIndex(), 1);
  EXPECT_EQ(Local("/system/history/enable/voice"), 1);
  HistoryVoiceJob* voices = job->GetVoiceJob();
  ASSERT_EQ(voices->GetQueue().size(), 2u);
  GLibScRootJob()->AddChild(job.Get(), 900);
  Frames(2);
  EXPECT_EQ(voices->GetQueue().size(), 1u);  // a plays, b waits
  EXPECT_TRUE(voices->GetVoiceMng()->IsPlaying());
  int waited = 0;
  // Waits up to 60 frames for the queue to empty, that is for b to start.
  for (; waited < 60 && !voices->GetQueue().empty(); ++waited) Frames(1);
  EXPECT_GT(waited, 8);  // a lasts 200 ms
  EXPECT_EQ(voices->GetQueue().size(), 0u);  // then b, once a has ended
  EXPECT_TRUE(voices->GetVoiceMng()->IsPlaying());
  job->Detach();
  Frames(1);
  EXPECT_FALSE(voices->GetVoiceMng()->IsPlaying());

  // An empty list queues one empty voice; the tool bar's play takes the shown page.
  voices->QueueVoices("", "", 0);
  EXPECT_EQ(voices->GetQueue().size(), 1u);
  EXPECT_EQ(voices->GetQueue().front().voice, "");
}

// A single page opens at index 0, and up cannot move past it. Setting the tool bar's stop flag
// finishes the job and clears the flag.
TEST_F(BacklogTest, OnePageOpensOnItAndToolBarStopCloses) {
  ref_ptr<IGCDBNode> tree = History(1);
  ref_ptr<HistoyScreenJob> job(new HistoyScreenJob(player.Get(), tree.Get(), new RecordingTextWindow()));
  GLibScRootJob()->AddChild(job.Get(), 900);
  Frames(1);
  EXPECT_EQ(job->GetCurrentIndex(), 0);
  Tap(VK_UP);
  EXPECT_EQ(job->GetCurrentIndex(), 0);
  player->local->GetLong("/system/history/input/stop")->SetValue(1);
  Frames(1);
  EXPECT_TRUE(job->IsFinished());
  EXPECT_EQ(Local("/system/history/input/stop"), 0);
  job->Detach();
  Frames(1);
}

TEST_F(BacklogTest, SceneReplayRedrawsOnlyChangedLines) {
  // Swapped in before BeginDirector, so draws counts the scene redraws.
  auto* counting = new CountingDirector();
  director = ref_ptr<GLibScDirector>(counting);
  BeginDirector();
  SetStr(player->config.Get(), "control/screen_replay", "enable");
  ref_ptr<IGCDBNode> tree = History(3);
  const int lines[3] = {10, 10, 20};
  for (int i = 0; i < 3; ++i)
    tree->GetLong(("history/" + std::to_string(i) + "/exec_ptr/line").c_str())->SetValue(lines[i]);
  int frames = 0;
  std::vector<int> drawsAt;
  // From entry 1, down then up and up walks 0, 1 and 2.
  const int32_t keys[] = {VK_DOWN, VK_UP, VK_UP};
  app->beforeFrame = [&] {
    ++frames;
    // A key every 40 frames, and the count of redraws just before each.
    if (frames % 40 == 0 && frames / 40 <= 3) {
      drawsAt.push_back(counting->draws);
      platform::InjectKey(keys[frames / 40 - 1], true);
    }
    if (frames % 40 == 1 && frames / 40 >= 1 && frames / 40 <= 3) platform::InjectKey(keys[frames / 40 - 1], false);
    if (frames == 160) {
      drawsAt.push_back(counting->draws);
      Press(GLIB_SC_KEY_CANCEL);
    }
    if (frames == 162) Release(GLIB_SC_KEY_CANCEL);
  };
  RunGameBacklog(director.Get(), tree.Get(), new RecordingTextWindow());
  // Entry 1 at once; 0 and then 1 again share its line and planes; 2 is another line.
  EXPECT_EQ(drawsAt, (std::vector<int>{1, 1, 1, 2}));
  EXPECT_EQ(counting->draws, 3);  // and the page on screen at the end
}

}  // namespace
