// Voices, the key job, the music under voices and the window commands.
#include "engine/core/glib_counter.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/glib_sc_voice_mng.h"
#include "engine/director/tests/director_env.h"
#include "engine/sound/ig_pcm.h"
#include "engine/sound/ig_sound_mng.h"
#include "platform/message_box.h"

using namespace director_test;

namespace {

// "＠" and "その他".
constexpr const char kAt[] = "\x81\x97";
constexpr const char kOthers[] = "sound/name/\x82\xBB\x82\xCC\x91\xBC";

class DirectorVoiceTest : public DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    clock = GLibScFindService<IGCounter>(OBJID_IGCounter);
    BeginDirector();
  }
  IGCounter* clock = nullptr;
};

TEST(VoiceSplit, ListsKeepDoubleByteCharactersAndEmptyItems) {
  using V = std::vector<std::string>;
  EXPECT_EQ(GLibSplitString("", kAt), V{""});
  EXPECT_EQ(GLibSplitString("a.wav", kAt), V{"a.wav"});
  EXPECT_EQ(GLibSplitString((std::string("a") + kAt + kAt + "b").c_str(), kAt), (V{"a", "", "b"}));
  // 0x81 0x81 0x97: the separator's bytes inside another character do not split.
  EXPECT_EQ(GLibSplitString("\x81\x81\x97x", kAt), V{"\x81\x81\x97x"});
}

TEST(VoiceVolume, GlobalPageAndSpeakerSettings) {
  struct Case {
    int32_t page, global;
    bool speaker;
    int32_t own, volume;
  };
  const Case cases[] = {
      {0, -5, false, 0, -1250}, {0, -5, true, -10, -5625}, {0, 0, false, 0, 0},     {-300, 0, true, 0, -300},
      {0, 5, false, 0, 0},      {0, -20, false, 0, -5000}, {0, -5, true, -30, -5625}};
  for (const Case& c : cases) {
    EXPECT_EQ(GLibScVoiceMng::VoiceVolume(c.page, c.global, c.speaker, c.own), c.volume)
        << c.page << " " << c.global << " " << c.own;
  }
}

TEST_F(DirectorVoiceTest, VoicesOpenTheirFilesAtTheirVolumesAndEnd) {
  Files()["voice/a.wav"] = MakeWav(200);
  Files()["voice/ab.wav"] = MakeWav(600);
  Files()["voice/c.wav"] = MakeWav(300);
  SetLong(player->config.Get(), "sound/voice", -5);
  SetLong(player->config.Get(), "sound/name/Hana", -10);
  GLibScVoiceMng voices(player.Get());

  // Two files, two speakers, one file missing: it is left out.
  const std::string list = std::string("a.wav") + kAt + "missing.wav" + kAt + "c.wav";
  const std::string who = std::string("Hana") + kAt + "Nobody";
  voices.Play(list.c_str(), who.c_str(), 0);
  ASSERT_EQ(voices.GetStreamCount(), 2u);
  EXPECT_EQ(voices.GetStream(0)->GetVolume(), -5625);
  EXPECT_EQ(voices.GetStream(1)->GetVolume(), -1250);  // no speaker item for the third file
  EXPECT_NE(player->config->GetData(kOthers), nullptr);  // asked for "Nobody"
  EXPECT_EQ(voices.GetStream(0)->GetLengthMs(), 200);

  // A changed hero name prefers the "b" variant when there is one.
  SetLong(player->local.Get(), "namemod/enable", 1);
  const std::string two = std::string("a.wav") + kAt + "c.wav";
  voices.Play(two.c_str(), "", 0);
  ASSERT_EQ(voices.GetStreamCount(), 2u);
  EXPECT_EQ(voices.GetStream(0)->GetLengthMs(), 600);
  EXPECT_EQ(voices.GetStream(1)->GetLengthMs(), 300);

  // Played on the mixer, the voice ends by itself.
  voices.PlayVoiceList();
  RunFor(50);
  EXPECT_TRUE(voices.IsPlaying());
  RunFor(900);
  EXPECT_FALSE(voices.IsPlaying());
}

TEST_F(DirectorVoiceTest, KeyJobPostsTheFirstKeyOfItsTable) {
  auto frameWith = [&](std::initializer_list<int32_t> keys) {
    for (int32_t k : keys) Press(k);
    Frames(1);
    for (int32_t k : keys) Release(k);
    Frames(1);
  };
  frameWith({GLIB_SC_KEY_WINDOW_HIDE, GLIB_SC_KEY_SYSTEM});
  ASSERT_EQ(player->posted.size(), 1u);
  EXPECT_EQ(player->posted[0], (std::pair<std::string, std::string>{"system", "fix"}));

  // History right after a page-down posts nothing; later it does.
  player->posted.clear();
  frameWith({GLIB_SC_KEY_PAGE_DOWN});
  frameWith({GLIB_SC_KEY_HISTORY});
  EXPECT_TRUE(player->posted.empty());
  RunFor(320);
  frameWith({GLIB_SC_KEY_HISTORY});
  ASSERT_EQ(player->posted.size(), 1u);
  EXPECT_EQ(player->posted[0].first, "history");

  // Skip to menu: its key starts it; any key stops it (and still posts).
  player->posted.clear();
  SetLong(player->system.Get(), "avg/skip_to_menu/enable", 1);
  frameWith({GLIB_SC_KEY_SKIP_TO_MENU});
  ASSERT_EQ(player->posted.size(), 1u);
  EXPECT_EQ(player->posted[0], (std::pair<std::string, std::string>{"skip_to_menu", "start"}));
  SetLong(player->system.Get(), "avg/skip_to_menu/state", 1);
  frameWith({GLIB_SC_KEY_MUTE});
  EXPECT_EQ(player->system->GetLong("avg/skip_to_menu/state")->GetValue(), 0);
  EXPECT_EQ(player->posted.back().first, "mute");
}

TEST_F(DirectorVoiceTest, MusicGoesDownWhileAVoiceSpeaks) {
  Files()["music/m.wav"] = MakeWav(4000);
  Files()["voice/v.wav"] = MakeWav(1000);
  IGMusicMngEx* music = GLibScMusic();
  ASSERT_NE(music, nullptr);
  music->SetVolume(-200);
  music->PlayFile("music/m.wav", true, 0, 0, 0);
  SetStr(player->config.Get(), "sound/music_over_voice", "down");

  struct Sample {
    int32_t t;
    int32_t volume;
    bool voice;
  };
  std::vector<Sample> samples;
  int32_t start = -1;
  app->beforeFrame = [&]() {
    const bool speaking = director->GetVoiceMng()->IsPlaying();
    if (start < 0 && director->GetManagerJob()->GetDuckPhase() != 0) start = clock->GetTime();
    samples.push_back({start < 0 ? -1 : clock->GetTime() - start, music->GetVolume(), speaking});
  };
  director->GetVoiceMng()->Play("v.wav", "", 0);
  director->GetVoiceMng()->PlayVoiceList();
  RunFor(2500);
  app->beforeFrame = nullptr;

  int32_t voiceEnd = -1;
  for (const Sample& s : samples) {
    if (s.t >= 0 && !s.voice && voiceEnd < 0) voiceEnd = s.t;
  }
  ASSERT_GT(voiceEnd, 900);
  for (const Sample& s : samples) {
    if (s.t < 0) continue;
    if (s.t >= 340 && s.t <= 360) {
      EXPECT_NEAR(s.volume, -700, 25) << s.t;  // saved - 500
    }
    if (s.t >= 720 && s.t < voiceEnd) {
      EXPECT_EQ(s.volume, -1200) << s.t;
    }
    if (s.t >= voiceEnd + 740) {
      EXPECT_EQ(s.volume, -200) << s.t;
    }
  }
  EXPECT_EQ(samples.back().volume, -200);
}

TEST_F(DirectorVoiceTest, AReplacingCommandStartsItsOwnTime) {
  text->SetText("abcdefghij");
  text->SetCommand("text_effect");
  RunFor(200);
  ASSERT_GE(text->shown, 3u);
  platform::ClearHeadlessMessageBoxes();
  text->SetCommand("text_effect");  // still running: an error box, then a fresh start
  EXPECT_EQ(platform::HeadlessMessageBoxes().size(), 1u);
  Frames(1);
  EXPECT_LE(text->shown, 1u);

  // A stop asked while idle does not cut the next command short.
  RunFor(600);
  ASSERT_FALSE(text->IsCommandRunning());
  text->StopCommand(3);
  text->SetCommand("text_effect");
  Frames(1);
  EXPECT_TRUE(text->IsCommandRunning());
  // An unknown command ends within its first frame.
  RunFor(600);
  text->SetCommand("unknown");
  Frames(1);
  EXPECT_FALSE(text->IsCommandRunning());
}

}  // namespace
