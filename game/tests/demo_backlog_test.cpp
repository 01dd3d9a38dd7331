// The demo game's backlog under the runner with the real scenario player:
// opened over the fifth waiting page, stepped through, a voice replayed from
// the tool bar, closed by Page Down back onto the page.
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_voice_mng.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sound/ig_pcm.h"
#include "engine/sprite/glib_text_sprite.h"
#include "game/app/avg_name_window.h"
#include "game/app/avg_text_window.h"
#include "game/app/avg_text_window_controls.h"
#include "game/app_class.h"
#include "game/screens/backlog.h"
#include "game/tests/game_test_env.h"

namespace game_test {
namespace {

using game_runner::GameRunner;

constexpr int32_t VK_RET = 0x0D;
constexpr int32_t VK_PRIOR = 0x21;
constexpr int32_t VK_NEXT = 0x22;
constexpr int32_t VK_UP = 0x26;
constexpr int32_t VK_DOWN = 0x28;

int32_t Local(const char* key) { return GLibScReadLong(AppClass::GetPlayer()->GetLocalCDB(), key); }

// One look at the backlog: its entry, the tool bar's flags and its page.
std::string Seen(HistoyScreenJob* job) {
  auto* window = dynamic_cast<AVG_TextWindow*>(job->GetWindow());
  return std::to_string(job->GetCurrentIndex()) + " prev " + std::to_string(Local("/system/history/enable/prev")) +
         " next " + std::to_string(Local("/system/history/enable/next")) + " voice " +
         std::to_string(Local("/system/history/enable/voice")) + " " +
         GameRunner::GlyphText(window->GetNameText()) + (window->GetNameWindow()->IsOpen() ? " [plate] " : " [] ") +
         GameRunner::GlyphText(window->GetMessageText());
}

// Clicks the backlog tool bar's button of that name.
void ClickBar(GameRunner& runner, HistoyScreenJob* job, const std::string& name) {
  AVG_TextwinToolbar* bar = dynamic_cast<AVG_TextWindow*>(job->GetWindow())->GetLogBar();
  for (size_t i = 0; i < bar->GetButtonNames().size(); ++i) {
    if (bar->GetButtonNames()[i] != name) continue;
    const POINT at = GameRunner::SpriteCentre(bar->GetButton(i));
    runner.ClickAt(runner.Now() + 96, at.x, at.y);
  }
}

class DemoBacklogTest : public DemoGameTest {};

TEST_F(DemoBacklogTest, OpensOnTheEntryBeforeThePageStepsPlaysAVoiceAndClosesBackOntoThePage) {
  auto& runner = DemoRunner();
  runner.ClickTitle(0);
  runner.EnterName("山田", "太郎");

  std::vector<std::string> pageTexts, seen;
  size_t pressed = 0;
  bool waiting = false, closed = false;
  int32_t opened = -1, step = 0;
  // The backlog's voice streams at some steps; those playing as it closed.
  std::vector<std::string> voices;
  std::vector<ref_ptr<IGPcmStream>> lastStreams;
  int32_t pairShown = 0, closedAfter = 0, playingAtClose = -1;
  std::string restored;
  int32_t activeAfter = -1;
  runner.OnFrame([&] {
    const int32_t now = runner.Now();
    if (HistoyScreenJob* job = GameRunner::Backlog()) {
      // Open once it stands above the fader, after its cross fade.
      if (opened < 0 && job->GetKey() == 10001) opened = now;
      if (opened < 0) return;
      GLibScVoiceMng* voice = job->GetVoiceJob()->GetVoiceMng();
      // The voice streams loaded, each "P" while it plays.
      auto streams = [&] {
        std::string st;
        for (size_t i = 0; i < voice->GetStreamCount(); ++i) st += voice->GetStream(i)->IsPlaying() ? "P" : "-";
        return st;
      };
      if (now < opened + step * 320) return;
      switch (step++) {
        case 0: seen.push_back(Seen(job)); voices.push_back(streams()); break;
        case 5: voices.push_back(streams()); ClickBar(runner, job, "play"); break;
        case 8: voices.push_back(streams()); runner.KeyAt(now, VK_UP); break;
        case 9: seen.push_back(Seen(job)); voices.push_back(streams()); runner.KeyAt(now, VK_PRIOR); break;
        case 10: seen.push_back(Seen(job)); runner.KeyAt(now, VK_UP); break;
        case 11: seen.push_back(Seen(job)); runner.KeyAt(now, VK_DOWN); break;
        case 12: runner.KeyAt(now, VK_DOWN); break;
        case 13:
          seen.push_back(Seen(job));
          voices.push_back(streams());
          for (size_t i = 0; i < voice->GetStreamCount(); ++i) lastStreams.emplace_back(voice->GetStream(i));
          pairShown = now;
          runner.KeyAt(now, VK_NEXT);
          break;
        default: break;
      }
      return;
    }
    if (opened >= 0 && !closed) {
      closed = true;
      activeAfter = Local("/system/history/active");
      closedAfter = now - pairShown;
    }
    // Silent within a few frames of leaving, well before the pair's end.
    if (closed && playingAtClose < 0 && now - pairShown >= closedAfter + 96) {
      playingAtClose = 0;
      for (auto& stream : lastStreams) playingAtClose += stream->IsPlaying() ? 1 : 0;
    }
    AVG_TextWindow* window = GameRunner::MessageWindow();
    if (window == nullptr) return;
    if (closed && restored.empty()) {
      restored = GameRunner::GlyphText(window->GetMessageText()) + (window->IsVisible() ? " visible" : " hidden");
    }
    const bool wait = window->GetWaitMark();
    if (wait && !waiting) pageTexts.push_back(GameRunner::GlyphText(window->GetMessageText()));
    waiting = wait;
    if (!wait || pressed == pageTexts.size()) return;
    pressed = pageTexts.size();
    if (pageTexts.size() == 4) {
      runner.KeyAt(now + 64, VK_PRIOR);
    } else if (pageTexts.size() == 6) {
      runner.At(now, [] { GLibGetApp()->RequestQuit(0); });
    } else {
      runner.KeyAt(now + 32, VK_RET);
    }
  });
  EXPECT_EQ(runner.Run(), 0);

  // It opened on the page before the one on screen: the pair's page, which
  // ran on by itself, with the text it kept from the two pages before. Older
  // entries end at the first page; the arrows and Page Up step and stop.
  ASSERT_EQ(seen.size(), 5u);
  const std::string pair =
      "1 prev 1 next 0 voice 1 エナ・ミナ [plate] 「ああ、毎年この季節になると｜灯《あかり》がともるんだ」"
      "「{9880}山田 太郎くん、だよね？」\n「やっぱり！{9885}{9887}久しぶり。＜これは括弧＞も書けるよ」「「せーの、こんばんは！」」";
  EXPECT_EQ(seen[0], pair);
  EXPECT_EQ(seen[1], "2 prev 1 next 1 voice 1 エナ [plate] 「きれいな灯り……。｜花灯《はなあかり》って言うんだって」");
  EXPECT_EQ(seen[2], "3 prev 0 next 1 voice 0  [] 春の夕暮れ、川沿いの道に花灯がともる。");
  EXPECT_EQ(seen[3], seen[2]);
  EXPECT_EQ(seen[4], "1 prev 1 next 1 voice 1" + pair.substr(std::string("1 prev 1 next 0 voice 1").size()));
  // Voices (replayed on showing by default): the pair's two files together,
  // to their end; the tool bar's play starts them again; another entry
  // replaces them; closing silences what plays.
  EXPECT_EQ(voices, (std::vector<std::string>{"PP", "--", "PP", "P", "PP"}));
  ASSERT_EQ(lastStreams.size(), 2u);
  EXPECT_LT(closedAfter + 96, 1100);
  EXPECT_EQ(playingAtClose, 0);
  // Page Down at entry 1 closed it back onto the page, which goes on.
  EXPECT_EQ(activeAfter, 0);
  ASSERT_EQ(pageTexts.size(), 6u);
  EXPECT_EQ(restored, pageTexts[3] + " visible");
  EXPECT_EQ(pageTexts[4], pageTexts[3]);
  EXPECT_EQ(pageTexts[5], "遠くで鐘が鳴った。");
  EXPECT_TRUE(Trace({"box", "msgbox", "question", "limit"}).empty());
}

}  // namespace
}  // namespace game_test
