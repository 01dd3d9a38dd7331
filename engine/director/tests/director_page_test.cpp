// Page playback: how pages end (flags, skip, auto play), the backlog entry,
// the background on the stage, and the choice wait.
#include <cstring>

#include "engine/core/glib_counter.h"
#include "engine/display/glib_display.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/glib_sc_voice_mng.h"
#include "engine/sound/ig_pcm.h"
#include "engine/sound/glib_music_mng.h"
#include "engine/sound/ig_sound_mng.h"
#include "engine/director/tests/director_env.h"
#include "engine/storage/glib_cdb.h"

using namespace director_test;

namespace {

// "あ"
constexpr const char kA[] = "\x82\xA0";

// SetUp already begins the director, so each test can build pages and play them. clock is the
// engine counter service, used to time when text appears and when it is cleared.
class DirectorPageTest : public DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    clock = GLibScFindService<IGCounter>(OBJID_IGCounter);
    BeginDirector();
  }

  // Pages carry the name "N" and readflag 1, so they count as read unless a test overrides the
  // flag; a null flag leaves pageflag unset.
  IGCDBNode* Page(const char* message, const char* flag = nullptr) {
    IGCDBNode* p = player->NextPage();
    SetStr(p, "text/text", message);
    SetStr(p, "text/name", "N");
    if (flag != nullptr) SetStr(p, "page_setting/page_skip/pageflag", flag);
    SetLong(p, "page_setting/page_skip/readflag", 1);
    return p;
  }

  // Plays the page; the hook sees every frame with the engine time since
  // the text was set (-1 before).
  GLIB_SC_SEQ_RESULT Play(const std::function<void(int32_t)>& hook = nullptr) {
    // textTime is the first frame's counter value with text in the window, and clearTime the first
    // at which the clear count differs from its value at the start.
    textTime = -1;
    clearTime = -1;
    const int clearsBefore = text->clears;
    // The lambda holds hook by reference, so beforeFrame is reset before Play returns, and no
    // frame after that calls into it.
    app->beforeFrame = [&, clearsBefore]() {
      const int32_t t = clock->GetTime();
      if (textTime < 0 && !text->text.empty()) textTime = t;
      if (clearTime < 0 && text->clears != clearsBefore) clearTime = t;
      if (hook) hook(textTime < 0 ? -1 : t - textTime);
    };
    const GLIB_SC_SEQ_RESULT r = director->PlayPage();
    app->beforeFrame = nullptr;
    return r;
  }

  IGCounter* clock = nullptr;
  int32_t textTime = -1;
  int32_t clearTime = -1;
};

TEST_F(DirectorPageTest, TimedPagesEndByThemselvesWhateverTheKeys) {
  struct Case {
    const char* flag;
    const char* message;
    int32_t speed;
    int32_t ms;
  };
  // "w,1500" expects 1500 ms, a bare "w" expects 700, and "a" with kA at speed 0 expects 1770, the
  // same value AutoPlayDelay checks. Each case allows 60 ms over.
  const Case cases[] = {{"w,1500", "abc", 0, 1500}, {"w", "abc", 0, 700}, {"a", kA, 0, 1770}};
  for (const Case& c : cases) {
    Page(c.message, c.flag);
    SetLong(player->config.Get(), "control/autoplay_speed", c.speed);
    bool down = false;
    Play([&](int32_t t) {
      // Advance keys come and go: they do not end these pages.
      if (t >= 0 && t % 200 < 100 && !down) {
        Press(GLIB_SC_KEY_DECIDE);
        down = true;
      } else if (t >= 0 && t % 200 >= 100 && down) {
        Release(GLIB_SC_KEY_DECIDE);
        down = false;
      }
    });
    // A page that ended with the key down leaves it released, so the next case starts clean.
    if (down) Release(GLIB_SC_KEY_DECIDE);
    ASSERT_GE(textTime, 0) << c.flag;
    ASSERT_GE(clearTime, 0) << c.flag;
    EXPECT_GE(clearTime - textTime, c.ms) << c.flag;
    EXPECT_LE(clearTime - textTime, c.ms + 60) << c.flag;
    RunFor(20);
  }
}

TEST_F(DirectorPageTest, AClickEndsAPageAndItsFlagDecidesTheBacklogEntry) {
  struct Case {
    const char* flag;
    int clears;
    bool endsEntry;
  };
  // No flag and "page" clear the text once and close the backlog entry; "pause" and "p" keep the
  // text and leave the entry open.
  const Case cases[] = {{nullptr, 1, true}, {"page", 1, true}, {"pause", 0, false}, {"p", 0, false}};
  for (const Case& c : cases) {
    Page("hello", c.flag);
    const int clears = text->clears;
    bool pressed = false;
    Play([&](int32_t t) {
      // The click comes 500 ms after the text appears.
      if (!pressed && t >= 500) {
        Press(GLIB_SC_KEY_DECIDE);
        pressed = true;
      }
    });
    Release(GLIB_SC_KEY_DECIDE);
    RunFor(20);
    EXPECT_TRUE(pressed) << (c.flag ? c.flag : "none");
    EXPECT_EQ(text->clears - clears, c.clears) << (c.flag ? c.flag : "none");
    ASSERT_FALSE(player->history.empty());
    EXPECT_EQ(player->history.back().text, "hello");
    EXPECT_EQ(player->history.back().endsEntry, c.endsEntry) << (c.flag ? c.flag : "none");
  }
  // A page without text adds nothing to the backlog and ends once the stage is still.
  const size_t entries = player->history.size();
  Page("");
  const int32_t start = clock->GetTime();
  EXPECT_EQ(Play(), GLIB_SC_SEQ_CONTINUE);
  EXPECT_EQ(player->history.size(), entries);
  // Under 300 ms of engine time shows it did not wait for input.
  EXPECT_LT(clock->GetTime() - start, 300);
}

TEST_F(DirectorPageTest, AnUnskippablePauseShowsItsTextUnderSkipButNeverEndsBySkipping) {
  // Per the flag table below, "p,false,..." is not skippable; skipMode 3 is a skip setting the
  // page must not end under.
  Page("abcdefghij", "p,false");
  player->skipMode = 3;
  size_t shownEarly = 0;
  bool pressed = false;
  Play([&](int32_t t) {
    if (t >= 0 && t <= 40) shownEarly = text->shown;
    if (!pressed && t >= 1000) {
      Press(GLIB_SC_KEY_DECIDE);
      pressed = true;
    }
  });
  Release(GLIB_SC_KEY_DECIDE);
  // All ten characters are shown within 40 ms, where the 50 ms-per-character reveal would show
  // none yet.
  EXPECT_EQ(shownEarly, 10u);
  EXPECT_TRUE(pressed);  // it waited for the click
  // A pause keeps its text, so nothing was cleared.
  EXPECT_EQ(text->clears, 0);

  // A skippable page under the same skip ends by itself at once.
  player->skipMode = 3;
  Page("abc");
  const int32_t start = clock->GetTime();
  Play();
  EXPECT_LT(clock->GetTime() - start, 200);
}

TEST_F(DirectorPageTest, AnAutoPageWaitsForItsVoiceAndItsMusicPlays) {
  // The voice lasts 2500 ms and the music 3000 ms; the player's table maps music 3 to bgm.wav.
  Files()["voice/long.wav"] = MakeWav(2500);
  Files()["music/bgm.wav"] = MakeWav(3000);
  SetStr(player->table.Get(), "music/3/filename", "bgm.wav");
  IGCDBNode* p = Page(kA, "a");
  SetStr(p, "text/voice", "long.wav");
  SetLong(p, "page_setting/voice_setting/volume", -500);
  SetLong(p, "music/no", 3);
  player->hasPrevPage = false;
  auto* music = dynamic_cast<GLibMusicMng*>(GLibScMusic());
  ASSERT_NE(music, nullptr);
  bool voiceHeard = false;
  bool prepared = false;
  Play([&](int32_t t) {
    // prepared latches true if, at any frame, the prepared track matches bgm.wav.
    if (GLibPcmAhead* ahead = music->GetPrepared()) prepared = prepared || ahead->Matches("music/bgm.wav", false, 0);
    // The volume is checked while one stream plays, between 100 and 200 ms after the text.
    if (t >= 100 && t < 200 && director->GetVoiceMng()->GetStreamCount() == 1) {
      voiceHeard = director->GetVoiceMng()->IsPlaying();
      EXPECT_EQ(director->GetVoiceMng()->GetStream(0)->GetVolume(), -500);
    }
  });
  EXPECT_TRUE(voiceHeard);
  // The 1770 ms of auto play are over before the voice is: the page ends with
  // the voice (the stream reports its end a buffer later).
  EXPECT_GE(clearTime - textTime, 2500);
  EXPECT_LE(clearTime - textTime, 2900);
  EXPECT_EQ(director->GetVoiceMng()->GetStreamCount(), 0u);  // stopped at the page end
  EXPECT_TRUE(GLibScMusic()->IsPlaying());
  // Its music was opened and decoded before the frame that started it.
  EXPECT_TRUE(prepared);
  // Once the music has started, nothing is left prepared.
  EXPECT_EQ(music->GetPrepared(), nullptr);
}

TEST_F(DirectorPageTest, TheEffectColumnRunsBeforeThePlanesAndTheVoice) {
  Files()["voice/v.wav"] = MakeWav(400);
  Files()["pic/bg.bmp"] = MakeBmp(800, 600, 0x336699);
  SetStr(player->table.Get(), "bg/1/filename", "bg.bmp");
  player->hasPrevPage = false;
  IGCDBNode* p = Page("abc", "w,200");
  SetStr(p, "text/voice", "v.wav");
  SetLong(p, "plane/bg/no", 1);
  IGCDBNode* line = p->CreateNode("effect/line/0");
  SetStr(line, "command", "voice_volume");
  SetStr(line, "param/vol", "-300");
  // volume starts at 1 and takes the first volume seen with one stream; reading -300 shows the
  // effect line was applied before the voice began.
  int32_t volume = 1;
  Play([&](int32_t t) {
    if (t >= 0 && volume == 1 && director->GetVoiceMng()->GetStreamCount() == 1) {
      volume = director->GetVoiceMng()->GetStream(0)->GetVolume();
    }
  });
  EXPECT_EQ(volume, -300);

  // Close-up on the next page: the bands come with it (no transition runs
  // while they would move, so they are there at once).
  IGCDBNode* close = Page("");
  SetLong(close, "plane/bg/no", 1);
  SetLong(close, "plane/zoom/mode", 1);
  Play();
  RunFor(20);
  auto* display = dynamic_cast<GLibDisplayDx9*>(app->GetDisplay());
  // The screen is 800 wide, indexed as y * 800 + x: row 10 in the middle is black band, row 300 is
  // not.
  EXPECT_EQ(display->GetScreenPixels()[10 * 800 + 400] & 0xFFFFFF, 0u);
  EXPECT_NE(display->GetScreenPixels()[300 * 800 + 400] & 0xFFFFFF, 0u);
  EXPECT_NE(director->FindLayer("ov")->GetContent(), nullptr);
  EXPECT_TRUE(text->HasParent());
}

TEST_F(DirectorPageTest, AutoPlayDelay) {
  struct Case {
    const char* message;
    int32_t speed;
    int32_t ms;
  };
  // The waits are checked directly with GetAutoPlayWait, without playing a page; speeds 5 and 9
  // give the same 3320.
  const Case cases[] = {{kA, 0, 1770}, {kA, 5, 3320}, {kA, 9, 3320}, {"ab", 0, 1880}, {"", 0, 1700},
                        {"\x96\xBC", 0, 1840}, {"\x81\x40", 0, 1750}, {"\x82\x60", -5, 215}};
  for (const Case& c : cases) {
    SetLong(player->config.Get(), "control/autoplay_speed", c.speed);
    EXPECT_EQ(director->GetAutoPlayWait(c.message), c.ms) << c.message << " at " << c.speed;
  }
}

TEST_F(DirectorPageTest, PageEndSettingsFromTheFlag) {
  struct Case {
    const char* flag;
    bool readonlyUnread;
    bool skippable;
    int32_t skipLimit;
    bool autoWait;
    int32_t waitTime;
    bool clearText;
    bool acceptInput;
  };
  // "page,800" gives a wait of 800 with skip limit 6. Plain "page" on an unread page under
  // read-only skip gives limit 2.
  const Case cases[] = {
      {"page,800", false, true, 6, false, 800, true, true},
      {"STOP", false, true, 1, false, 0, true, true},
      {"p,false,auto", false, false, 1, true, 0, false, true},
      {"w,x", false, false, 0, false, 0, true, false},
      {"a,true", false, true, 6, true, 0, true, false},
      {"page", true, true, 2, false, 0, true, true},
      {"unknown", false, true, 6, false, 0, true, true},
  };
  for (const Case& c : cases) {
    IGCDBNode* p = Page("x", c.flag);
    // Only the readonly cases make the page unread, with message_skip set to "readonly".
    SetStr(player->config.Get(), "control/message_skip", c.readonlyUnread ? "readonly" : "always");
    SetLong(p, "page_setting/page_skip/readflag", c.readonlyUnread ? 0 : 1);
    director->SetupPageEnd(p);
    const auto& s = director->GetPageEndSettings();
    EXPECT_EQ(s.skippable, c.skippable) << c.flag;
    EXPECT_EQ(s.skipLimit, c.skipLimit) << c.flag;
    EXPECT_EQ(s.autoWait, c.autoWait) << c.flag;
    EXPECT_EQ(s.waitTime, c.waitTime) << c.flag;
    EXPECT_EQ(s.clearText, c.clearText) << c.flag;
    EXPECT_EQ(s.acceptInput, c.acceptInput) << c.flag;
  }
  // Auto play turns on the delay of pages that take input and have no time.
  SetLong(player->system.Get(), "avg/auto_play/state", 1);
  director->SetupPageEnd(Page("x"));
  EXPECT_TRUE(director->GetPageEndSettings().autoWait);
  director->SetupPageEnd(Page("x", "page,500"));
  EXPECT_FALSE(director->GetPageEndSettings().autoWait);
}

TEST_F(DirectorPageTest, ThePageBackgroundReachesTheScreen) {
  Files()["pic/bg_red.bmp"] = MakeBmp(800, 600, 0xC02010);
  SetStr(player->table.Get(), "bg/1/filename", "bg_red.bmp");
  IGCDBNode* p = Page("");
  SetLong(p, "plane/bg/no", 1);
  player->hasPrevPage = false;
  EXPECT_EQ(Play(), GLIB_SC_SEQ_CONTINUE);
  RunFor(20);
  auto* display = dynamic_cast<GLibDisplayDx9*>(app->GetDisplay());
  ASSERT_NE(display, nullptr);
  // The pixel at (10, 10) is masked to its colour bits and must be the picture's red.
  EXPECT_EQ(display->GetScreenPixels()[10 * 800 + 10] & 0xFFFFFF, 0xC02010u);
  EXPECT_NE(director->FindLayer("bg")->GetContent(), nullptr);
}

TEST_F(DirectorPageTest, SelectMenuOpensWaitsForAChoiceAndCloses) {
  // The items tree is empty; the decide key goes down 200 ms after the call starts.
  ref_ptr<IGCDBNode> items = GLibNewCDBNode();
  bool pressed = false;
  const int32_t start = clock->GetTime();
  app->beforeFrame = [&]() {
    if (!pressed && clock->GetTime() - start >= 200) {
      Press(GLIB_SC_KEY_DECIDE);
      pressed = true;
    }
  };
  EXPECT_EQ(director->SelectMenu(items.Get()), GLIB_SC_SEQ_CONTINUE);
  app->beforeFrame = nullptr;
  Release(GLIB_SC_KEY_DECIDE);
  EXPECT_EQ(menu->commands, (std::vector<std::string>{"open", "close"}));
  EXPECT_FALSE(menu->HasParent());

  // A request that leaves the scenario ends the wait with 2.
  player->PostRequest("quit", nullptr);
  // quit is already pending when SelectMenu starts.
  EXPECT_EQ(director->SelectMenu(items.Get()), GLIB_SC_SEQ_EXIT);
  EXPECT_FALSE(menu->HasParent());
}

}  // namespace
