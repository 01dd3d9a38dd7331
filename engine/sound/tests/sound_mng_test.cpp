#include <gtest/gtest.h>

#include <tuple>

#include "engine/core/glib_window.h"
#include "engine/sound/glib_music_mng.h"
#include "engine/sound/glib_pcm_mem.h"
#include "engine/sound/glib_pcm_stream.h"
#include "engine/sound/glib_se_mng.h"
#include "engine/sound/tests/sound_env.h"
#include "platform/message_box.h"
#include "platform/tests/sound_fixtures.h"
#include "platform/window.h"
#include "platform/window_messages.h"

namespace fx = sound_fixtures;
using sound_env::Files;

namespace {

std::vector<uint8_t> Constant(int16_t value, size_t frames) {
  return fx::PcmWav(std::vector<int16_t>(frames * 2, value), 2, 44100);
}

GLibPcmStream* AsStream(IGPcmStream* s) { return dynamic_cast<GLibPcmStream*>(s); }

struct MusicTest : sound_env::SoundEnvTest {
  ref_ptr<GLibMusicMng> music;
  void SetUp() override {
    SoundEnvTest::SetUp();
    for (const char* name : {"music/a.wav", "music/b.wav", "music/c.wav", "music/d.wav"}) {
      Files()[name] = Constant(1000, 44100 * 3);
    }
    music.New();
    music->SetDevice(device.Get());
  }
  void TearDown() override {
    music.Reset();
    SoundEnvTest::TearDown();
  }
  ref_ptr<IGPcmStream> Front() { return ref_ptr<IGPcmStream>(music->GetFrontStream()); }
};

TEST_F(MusicTest, SameMusicIsLeftAlone) {
  ASSERT_EQ(music->PlayFile("music/a.wav", true, 0, 0, 0), S_OK);
  auto first = Front();
  ASSERT_TRUE(first);
  EXPECT_TRUE(music->IsPlaying());
  EXPECT_EQ(music->PlayFile("MUSIC/A.WAV", false, 900, 900, 500), S_OK);
  EXPECT_EQ(Front().Get(), first.Get());
  EXPECT_EQ(music->GetEntryCount(), 1u);
  EXPECT_EQ(music->GetLengthMs(), 3000);
}

TEST_F(MusicTest, CrossFadeAndTheOldestIsCut) {
  music->PlayFile("music/a.wav", true, 0, 0, 0);
  auto a = Front();
  Tick();
  ASSERT_EQ(music->PlayFile("music/b.wav", true, 700, 700, 0), S_OK);
  auto b = Front();
  EXPECT_EQ(music->GetEntryCount(), 2u);
  EXPECT_TRUE(music->IsPlaying());
  Tick();
  Tick();
  EXPECT_TRUE(a->IsPlaying());
  EXPECT_LT(AsStream(a.Get())->GetAppliedLevel(), 0);  // fading out
  EXPECT_LT(AsStream(b.Get())->GetAppliedLevel(), 0);  // fading in
  for (int i = 0; i < 15; ++i) Tick();
  music->Update();
  EXPECT_FALSE(a->IsPlaying());
  EXPECT_EQ(music->GetEntryCount(), 1u);
  EXPECT_EQ(AsStream(b.Get())->GetAppliedLevel(), 0);

  // Three quick changes: the oldest of three is cut when the fourth starts.
  music->PlayFile("music/c.wav", true, 0, 1000, 0);
  auto c = Front();
  music->PlayFile("music/d.wav", true, 0, 1000, 0);
  EXPECT_EQ(music->GetEntryCount(), 3u);
  Tick();
  EXPECT_TRUE(b->IsPlaying());
  music->PlayFile("music/a.wav", true, 0, 1000, 0);
  EXPECT_FALSE(b->IsPlaying());
  EXPECT_TRUE(c->IsPlaying());
  EXPECT_EQ(music->GetEntryCount(), 3u);
}

TEST_F(MusicTest, StopDisableAndFailures) {
  music->PlayFile("music/a.wav", true, 0, 0, 0);
  auto a = Front();
  Tick();
  music->Stop(0);
  EXPECT_FALSE(music->IsPlaying());  // at once
  music->SetVolume(-3000);  // stored; the fading piece keeps its level
  EXPECT_EQ(music->GetVolume(), -3000);
  EXPECT_EQ(a->GetVolume(), 0);
  Tick();
  EXPECT_TRUE(a->IsPlaying());
  Tick();
  EXPECT_FALSE(a->IsPlaying());
  music->Update();
  EXPECT_EQ(music->GetEntryCount(), 0u);

  // A file that fails: its status; the previous piece still fades out.
  music->PlayFile("music/b.wav", true, 0, 0, 0);
  auto b = Front();
  Tick();
  EXPECT_EQ(music->PlayFile("music/none.wav", true, 0, 500, 0), E_FAIL);
  EXPECT_EQ(music->GetEntryCount(), 1u);
  EXPECT_FALSE(music->IsPlaying());
  EXPECT_TRUE(b->IsPlaying());
  music->Reset();
  EXPECT_FALSE(b->IsPlaying());  // dropped entries stop at once

  // Disabling fades out; enabling within the fade restarts with a new stream.
  music->SetDevice(device.Get());
  music->SetAlias(3, "music/c.wav");
  ASSERT_EQ(music->PlayNamed(3, true, 0, 0, 0), S_OK);
  auto c = Front();
  Tick();
  music->SetEnabled(false);
  EXPECT_TRUE(music->IsPlaying());  // still active while it fades
  Tick();
  Tick();
  music->SetEnabled(true);
  EXPECT_NE(Front().Get(), c.Get());
  EXPECT_TRUE(music->IsPlaying());
  // An identifier without alias stops the music.
  music->PlayNamed(4, true, 0, 0, 0);
  EXPECT_FALSE(music->IsPlaying());
  // While disabled nothing starts and the entry is dropped at once.
  music->SetEnabled(false);
  EXPECT_EQ(music->PlayFile("music/d.wav", true, 0, 0, 0), S_OK);
  EXPECT_FALSE(music->IsPlaying());
}

// A piece a coming page starts, prepared ahead, is opened and decoded before
// the tick that starts it: its stream's prefill comes from that lead, and
// what plays is what the file holds, sample for sample, whatever its coding,
// loop and start, also when the lead needed more of the file than its
// format's stated rate said (then it is decoded from the file as it plays).
TEST_F(MusicTest, APiecePreparedAheadPlaysAsTheFileFromItsLead) {
  const size_t frames = 44100 * 7;
  const auto tone = fx::Tone(frames, 2);
  std::vector<int16_t> ramp(frames * 2);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(static_cast<int32_t>(i % 30011) - 15000);
  const uint16_t align = 1024;
  auto ima = [&](bool statedRate) {
    auto fmt = fx::FmtContent(0x11, 2, 44100, align, 4, {0xF9, 0x03});
    if (!statedRate) {
      const uint8_t oneByteASecond[4] = {1, 0, 0, 0};
      std::copy(oneByteASecond, oneByteASecond + 4, fmt.begin() + 8);
    }
    return fx::Riff({fx::Chunk("fmt ", fmt), fx::Chunk("fact", fx::U32Bytes(frames)),
                     fx::Chunk("data", fx::ImaEncode(tone, 2, align))});
  };
  const struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool loop;
    int32_t start;
    bool lead;  // false: the lead needed more of the file than it was given
  } cases[] = {
      {"music/pcm.wav",
       fx::PcmWav(ramp, 2, 44100, {fx::CueChunk({{1, 12345}}), fx::LabelList({{1, "loop"}})}), true, 3000, true},
      {"music/vorbis.wav",
       fx::Riff({fx::Chunk("fmt ", fx::FmtContent(platform::codec::kFormatVorbis, 2, 44100, 1, 16)),
                 fx::Chunk("data", fx::VorbisEncode(tone, 2, 44100))}),
       false, 0, true},
      {"music/ima.wav", ima(true), true, 0, true},
      {"music/ima_low_rate.wav", ima(false), true, 0, false},
  };
  auto play = [&](const Case& c, bool ahead) {
    music.New();
    music->SetDevice(device.Get());
    ref_ptr<GLibPcmAhead> prepared;
    size_t lead = 0;
    if (ahead) {
      music->PrepareFile(c.name, c.loop, c.start);
      prepared = ref_ptr<GLibPcmAhead>(music->GetPrepared());
      EXPECT_TRUE(prepared) << c.name;
      if (prepared) lead = prepared->LeadLeft();
      EXPECT_EQ(lead > 0, c.lead) << c.name;
    }
    EXPECT_EQ(music->PlayFile(c.name, c.loop, 0, 0, c.start), S_OK) << c.name;
    EXPECT_EQ(music->GetPrepared(), nullptr) << c.name;  // taken
    Tick(50, false);
    if (prepared && c.lead) {
      // The prefill (half the buffer: 2 s) came out of the lead (4 s).
      const uint32_t prefill = AsStream(Front().Get())->GetWritePosition();
      EXPECT_GE(prefill, 352800u) << c.name;
      EXPECT_EQ(lead - prepared->LeadLeft(), prefill) << c.name;
    }
    std::vector<int16_t> heard;
    for (int i = 0; i < 180; ++i) {  // 9 s: past the lead, the end and the loop
      const auto part = Mix(2205);
      heard.insert(heard.end(), part.begin(), part.end());
      Tick(50, false);
    }
    return heard;
  };
  for (const Case& c : cases) {
    Files()[c.name] = c.file;
    const auto plain = play(c, false);
    const auto ahead = play(c, true);
    ASSERT_EQ(ahead.size(), plain.size());
    size_t first = 0;
    while (first < plain.size() && ahead[first] == plain[first]) ++first;
    EXPECT_EQ(first, plain.size()) << c.name << ": first difference at frame " << first / 2;
  }

  // Prepared for another start, loop or file: not taken, and kept for the
  // page it was made for.
  music->PrepareFile("music/pcm.wav", true, 0);
  for (const auto& [file, loop, start] : {std::tuple{"music/pcm.wav", true, 10}, {"music/pcm.wav", false, 0},
                                           {"music/a.wav", true, 0}}) {
    music->PlayFile(file, loop, 0, 0, start);
    EXPECT_NE(music->GetPrepared(), nullptr) << file << loop << start;
    music->Stop(0);
  }
  music->PrepareFile(nullptr, false, 0);
  EXPECT_EQ(music->GetPrepared(), nullptr);
}

TEST_F(MusicTest, VolumesReachTheFrontStream) {
  music->SetVolume(-2000);
  music->SetSubVolume(-5000);
  music->PlayFile("music/a.wav", true, 0, 0, 0);
  EXPECT_EQ(Front()->GetVolume(), GLibMixVolume(-2000, -5000));
  music->SetSubVolume(0);
  EXPECT_EQ(Front()->GetVolume(), -2000);
  Tick();
  EXPECT_EQ(music->GetPosition(), 0);
  Tick();
  Tick();
  EXPECT_GT(music->GetPosition(), 0);
  GLibPcmLevels levels{};
  levels.request = 2;
  EXPECT_EQ(music->GetLevels(&levels), S_OK);
  EXPECT_EQ(levels.channels, 2);
  EXPECT_EQ(music->GetLevels(nullptr), 1);
}

struct SeTest : sound_env::SoundEnvTest {
  ref_ptr<GLibSeMng> se;
  void SetUp() override {
    SoundEnvTest::SetUp();
    Files()["se/long.wav"] = Constant(2000, 44100);
    se.New();
    se->SetDevice(device.Get());
  }
  void TearDown() override {
    se.Reset();
    SoundEnvTest::TearDown();
  }
};

TEST_F(SeTest, InstancesAndPlayIdentifiers) {
  ASSERT_EQ(se->Register(1, "se/long.wav", 2), S_OK);
  int32_t ids[3];
  for (int32_t& id : ids) {
    ASSERT_EQ(se->PlaySound(1, false, &id), S_OK);
    se->Update();
  }
  EXPECT_EQ(ids[0], 0);
  EXPECT_EQ(ids[1], 1);
  EXPECT_EQ(ids[2], 2);
  EXPECT_FALSE(se->IsPlaying(0));  // the oldest was taken for the third play
  EXPECT_TRUE(se->IsPlaying(1));
  EXPECT_TRUE(se->IsPlaying(2));
  EXPECT_TRUE(se->IsSoundPlaying(1));

  // Once per frame.
  int32_t again = 5;
  EXPECT_EQ(se->PlaySound(1, false, &again), S_OK);
  EXPECT_EQ(again, 3);
  EXPECT_EQ(se->PlaySound(1, false, &again), S_OK);
  EXPECT_EQ(again, -1);

  EXPECT_EQ(se->StopSound(1), S_OK);
  EXPECT_FALSE(se->IsSoundPlaying(1));
  EXPECT_EQ(se->GetPlayingCount(), 0u);

  // Zero instances make one: a second play cuts the first.
  se->Register(2, "se/long.wav", 0);
  int32_t p = -1, q = -1;
  se->PlaySound(2, false, &p);
  se->Update();
  se->PlaySound(2, false, &q);
  EXPECT_FALSE(se->IsPlaying(p));
  EXPECT_TRUE(se->IsPlaying(q));

  // Plays end by themselves and Update drops them.
  Mix(44100 + 10);
  se->Update();
  EXPECT_EQ(se->GetPlayingCount(), 0u);
}

TEST_F(SeTest, LoopsStreamAndVolumesMix) {
  se->Register(1, "se/long.wav", 1);
  int32_t loopId = -1;
  ASSERT_EQ(se->PlaySound(1, true, &loopId), S_OK);
  EXPECT_EQ(loopId, 0);
  Tick();
  for (int i = 0; i < 40; ++i) Tick();  // past the end of the file
  se->Update();
  EXPECT_TRUE(se->IsPlaying(loopId));
  EXPECT_EQ(Mix(1)[0], 2000);

  se->SetDefaultPlayVolume(-1000);
  int32_t quiet = -1;
  se->PlaySound(1, false, &quiet);
  se->SetVolume(-2000);
  EXPECT_EQ(se->GetPlayVolume(loopId), -2000);
  EXPECT_EQ(se->GetPlayVolume(quiet), -2800);
  se->SetPlayVolume(quiet, 0);
  EXPECT_EQ(se->GetPlayVolume(quiet), -2000);

  se->Stop(loopId);  // the stream is released: silent at once
  EXPECT_FALSE(se->IsPlaying(loopId));
  se->Stop(quiet);
  EXPECT_EQ(Mix(1)[0], 0);

  // Unknown identifiers.
  EXPECT_EQ(se->PlaySound(9, false, nullptr), E_FAIL);
  EXPECT_EQ(se->StopSound(9), E_FAIL);
  EXPECT_FALSE(se->IsSoundPlaying(9));
  EXPECT_EQ(se->Stop(77), S_OK);
  EXPECT_EQ(se->SetPlayPan(77, 100), S_OK);
  EXPECT_EQ(se->GetPlayVolume(77), 0);
  int32_t none = 3;
  EXPECT_EQ(se->PlayFile("se/none.wav", false, &none), E_FAIL);
  EXPECT_EQ(none, -1);
}

TEST_F(SeTest, DisabledAndUndecodable) {
  Files()["se/junk.wav"] = std::vector<uint8_t>(30, 9);
  se->Register(1, "se/junk.wav", 2);  // registered and silent
  int32_t id = -1;
  EXPECT_EQ(se->PlaySound(1, false, &id), S_OK);
  EXPECT_EQ(id, 0);
  se->Update();
  EXPECT_EQ(se->GetPlayingCount(), 0u);

  se->Register(2, "se/long.wav", 1);
  se->SetEnabled(false);
  EXPECT_EQ(se->PlaySound(2, false, &id), S_OK);
  EXPECT_EQ(id, 1);
  EXPECT_FALSE(se->IsPlaying(id));
  EXPECT_EQ(Mix(1)[0], 0);
  se->Update();
  EXPECT_EQ(se->GetPlayingCount(), 0u);

  se->SetEnabled(true);
  se->PlaySound(2, false, &id);
  se->Reset();  // registered instances play on; the count starts again
  EXPECT_TRUE(se->IsSoundPlaying(2));
  IGPcmDevice* none = nullptr;
  EXPECT_EQ(se->GetDevice(&none), E_FAIL);
}

// The device ticks its job tree from the window's 50 ms timer.
TEST_F(MusicTest, WindowTimerTicksTheSoundTree) {
  ref_ptr<IGWindow> window(new GLibWindow());
  window->Create("t", GLIB_MAIN_WINDOW_STYLE, 0, 0, 320, 240, 0, 0, 0, nullptr);
  ASSERT_NE(window->GetHandle(), 0u);
  ref_ptr<GLibPcmDevice> own;
  own.New();
  ASSERT_EQ(own->Init(window.Get()), S_OK);
  music->SetDevice(own.Get());
  music->PlayFile("music/a.wav", true, 0, 0, 0);
  EXPECT_EQ(Front()->Stop(), S_OK);

  MSG msg{};
  auto pump = [&] {
    int timers = 0;
    while (platform::PeekMessage(&msg, platform::PM_REMOVE)) {
      timers += msg.message == WM_TIMER ? 1 : 0;
      platform::DispatchMessage(&msg);
    }
    return timers;
  };
  pump();
  platform::AdvanceClock(49);
  EXPECT_EQ(pump(), 0);
  platform::AdvanceClock(1);
  EXPECT_EQ(pump(), 1);  // start, and the stop request is seen
  EXPECT_TRUE(music->GetFrontStream()->IsPlaying());
  platform::AdvanceClock(500);
  EXPECT_EQ(pump(), 1);  // missed periods do not pile up
  EXPECT_FALSE(music->GetFrontStream()->IsPlaying());

  music->SetDevice(nullptr);
  own->Shutdown();
  platform::AdvanceClock(100);
  EXPECT_EQ(pump(), 0);  // the timer ends with the device
  window->Destroy();
}

// A message box runs its own loop instead of the message loop: the sound tree
// keeps ticking from it, while other messages wait for the message loop.
TEST_F(MusicTest, ModalBoxLoopKeepsTheSoundTicking) {
  ref_ptr<IGWindow> window(new GLibWindow());
  window->Create("t", GLIB_MAIN_WINDOW_STYLE, 0, 0, 320, 240, 0, 0, 0, nullptr);
  ASSERT_NE(window->GetHandle(), 0u);
  ref_ptr<GLibPcmDevice> own;
  own.New();
  ASSERT_EQ(own->Init(window.Get()), S_OK);
  music->SetDevice(own.Get());
  music->PlayFile("music/a.wav", true, 0, 0, 0);
  EXPECT_EQ(Front()->Stop(), S_OK);
  MSG msg{};
  while (platform::PeekMessage(&msg, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
  ASSERT_TRUE(platform::PostMessage(window->GetHandle(), WM_USER + 7, 0, 0));

  // Stands for a native box: half a second of its loop, served every 10 ms.
  static const platform::MessageBoxDriver kModal{"modal", [](HWND, const char*, const char*, uint32_t) {
                                                   for (int i = 0; i < 50; ++i) {
                                                     platform::AdvanceClock(10);
                                                     platform::ServeModalLoop();
                                                   }
                                                   return platform::IDOK;
                                                 }};
  platform::SetMessageBoxDriver(&kModal);
  EXPECT_EQ(platform::ShowMessageBox(window->GetHandle(), "x", "y", platform::MB_OK), platform::IDOK);
  platform::SetMessageBoxDriver(nullptr);
  EXPECT_FALSE(music->GetFrontStream()->IsPlaying());  // the stop was carried out during the box

  std::vector<uint32_t> left;
  while (platform::PeekMessage(&msg, platform::PM_REMOVE)) left.push_back(msg.message);
  EXPECT_EQ(left, std::vector<uint32_t>{WM_USER + 7});

  music->SetDevice(nullptr);
  own->Shutdown();
  window->Destroy();
}

}  // namespace
