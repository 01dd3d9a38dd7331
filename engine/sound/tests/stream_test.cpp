#include <gtest/gtest.h>

#include "engine/sound/glib_pcm_stream.h"
#include "engine/sound/tests/sound_env.h"
#include "platform/tests/sound_fixtures.h"

namespace fx = sound_fixtures;
using sound_env::Files;

namespace {

// Stereo samples that never repeat within the sound, so any slip shows.
std::vector<int16_t> Ramp(size_t frames) {
  std::vector<int16_t> s(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    s[2 * i] = static_cast<int16_t>(static_cast<int32_t>(i % 30011) - 15000);
    s[2 * i + 1] = static_cast<int16_t>(static_cast<int32_t>((i * 7) % 29989) - 14000);
  }
  return s;
}

struct StreamTest : sound_env::SoundEnvTest {
  ref_ptr<GLibPcmStream> Opened(const std::vector<uint8_t>& wav) {
    Files()["s.wav"] = wav;
    ref_ptr<IGPcmStream> s;
    EXPECT_EQ(device->CreatePcmStream(s.PutRef()), S_OK);
    EXPECT_EQ(s->OpenFile("s.wav", nullptr), S_OK);
    return ref_ptr<GLibPcmStream>(dynamic_cast<GLibPcmStream*>(s.Get()));
  }
};

TEST_F(StreamTest, ShortSoundPlaysOnceThenEnds) {
  const auto pcm = Ramp(11025);
  auto s = Opened(fx::PcmWav(pcm, 2, 44100));
  ASSERT_EQ(s->PlayEx(false, -1), S_OK);
  EXPECT_TRUE(s->IsPlaying());
  Tick(50, false);  // the job attaches: buffer, prefill, full level (no fade-in time)
  EXPECT_EQ(s->GetAppliedLevel(), 0);
  EXPECT_EQ(Mix(11025), pcm);
  EXPECT_EQ(Mix(3000), std::vector<int16_t>(6000, 0));
  Tick(50, false);  // the cursor passed the decoded bytes
  EXPECT_FALSE(s->IsPlaying());
  EXPECT_EQ(s->GetBuffer(), nullptr);
}

// The first tick prefills half of the four-second buffer; a refill waits
// for 10240 bytes played, then decodes at most a quarter of the buffer and
// never lets the backlog pass 90% of it; an amount that runs past the
// buffer's end is carried over to the next.
TEST_F(StreamTest, PrefillIsHalfTheBufferAndRefillsKeepTheirThresholds) {
  auto s = Opened(fx::PcmWav(Ramp(44100 * 20), 2, 44100));
  ASSERT_EQ(s->Play(true), S_OK);
  Tick(50, false);
  ASSERT_NE(s->GetBuffer(), nullptr);
  EXPECT_EQ(s->GetWritePosition(), 352800u);  // 2 s of 44.1 kHz 16-bit stereo
  struct Step {
    size_t frames;   // played before the tick
    uint32_t write;  // the write position after it
  } steps[] = {
      {2000, 352800},  // 8000 bytes: too few
      {560, 529200},   // 10240: a quarter
      {2559, 529200},  // 10236 since: too few
      {1, 655520},     // 10240: up to 90% of the buffer ahead of the cursor
      {4410, 673160},  // what was played
      {11025, 0},      // 44100, of which 11660 past the end are carried over
      {2560, 33560},   // 21900 to 90%, and the 11660 carried
  };
  for (const Step& step : steps) {
    Mix(step.frames);
    Tick(50, false);
    EXPECT_EQ(s->GetWritePosition(), step.write) << step.frames;
  }
}

TEST_F(StreamTest, LoopIsSampleExactAcrossBufferWraps) {
  const size_t frames = 66150, loopAt = 12345;  // 1.5 s
  const auto pcm = Ramp(frames);
  auto s = Opened(fx::PcmWav(pcm, 2, 44100, {fx::CueChunk({{1, loopAt}}), fx::LabelList({{1, "loop"}})}));
  ASSERT_EQ(s->Play(true), S_OK);
  Tick(50, false);
  std::vector<int16_t> heard;
  for (int i = 0; i < 200; ++i) {  // 10 s: several passes and buffer wraps
    const auto part = Mix(2205);
    heard.insert(heard.end(), part.begin(), part.end());
    Tick(50, false);
  }
  std::vector<int16_t> expected(pcm);
  while (expected.size() < heard.size()) expected.insert(expected.end(), pcm.begin() + 2 * loopAt, pcm.end());
  expected.resize(heard.size());
  ASSERT_EQ(heard.size(), expected.size());
  size_t firstDiff = 0;
  while (firstDiff < heard.size() && heard[firstDiff] == expected[firstDiff]) ++firstDiff;
  EXPECT_EQ(firstDiff, heard.size()) << "first difference at frame " << firstDiff / 2;
  EXPECT_TRUE(s->IsPlaying());
}

TEST_F(StreamTest, FadesFollowTheTicks) {
  auto s = Opened(fx::PcmWav(Ramp(44100 * 3), 2, 44100));
  s->SetFade(200, 200);
  s->Play(true);
  std::vector<int32_t> levels;
  for (int i = 0; i < 6; ++i) {
    Tick();
    levels.push_back(s->GetAppliedLevel());
  }
  // 60 % to 100 % of the level above silence, then steady (single precision:
  // a level may land one below).
  const int32_t fadeIn[] = {-4000, -3000, -2000, -1000, 0, 0};
  for (size_t i = 0; i < levels.size(); ++i) EXPECT_NEAR(levels[i], fadeIn[i], 1) << i;

  s->SetVolume(-2000);
  s->Stop();
  levels.clear();
  while (s->IsPlaying() && levels.size() < 20) {
    Tick();
    levels.push_back(s->GetAppliedLevel());
  }
  // The tick after Stop starts the fade; the last 40 % is a cut.
  const int32_t fadeOut[] = {-2000, -2800, -3600, -4400, -5200, -5200};
  ASSERT_EQ(levels.size(), 6u);
  for (size_t i = 0; i < levels.size(); ++i) EXPECT_NEAR(levels[i], fadeOut[i], 1) << i;
  EXPECT_FALSE(s->IsPlaying());

  // Fade-out time 0: 60 % on the second tick after Stop, and the end.
  s->SetFade(0, 0);
  ASSERT_EQ(s->Play(true), S_OK);
  Tick();
  EXPECT_EQ(s->GetAppliedLevel(), -2000);
  s->Stop();
  Tick();
  EXPECT_TRUE(s->IsPlaying());
  Tick();
  EXPECT_EQ(s->GetAppliedLevel(), -5200);
  EXPECT_FALSE(s->IsPlaying());
}

TEST_F(StreamTest, FailuresAndLevels) {
  ref_ptr<IGPcmStream> bad;
  device->CreatePcmStream(bad.PutRef());
  EXPECT_EQ(bad->OpenFile("missing.wav", nullptr), E_FAIL);
  Files()["junk.wav"] = std::vector<uint8_t>(40, 1);
  EXPECT_EQ(bad->OpenFile("junk.wav", nullptr), E_FAIL);
  EXPECT_EQ(bad->PlayEx(true, -1), E_FAIL);
  EXPECT_FALSE(bad->IsPlaying());  // a refused play does not count as playing
  GLibPcmLevels levels{};
  bad->Close();
  EXPECT_EQ(bad->GetLevels(&levels), 1);  // no decoder

  const auto pcm = Ramp(44100);
  auto s = Opened(fx::PcmWav(pcm, 2, 44100));
  EXPECT_EQ(s->GetLengthMs(), 1000);
  EXPECT_EQ(s->GetLevels(nullptr), 1);
  levels.request = 1;
  levels.position = 77;
  EXPECT_EQ(s->GetLevels(&levels), S_OK);
  EXPECT_EQ(levels.position, 0);  // not started

  s->Play(false);
  Tick(50, false);
  Mix(20000);
  levels = GLibPcmLevels{};
  levels.request = 1 | 2 | 4 | 0x10;
  ASSERT_EQ(s->GetLevels(&levels), S_OK);
  EXPECT_EQ(levels.channels, 2);
  EXPECT_EQ(levels.current[0], pcm[2 * 20000]);
  EXPECT_EQ(levels.current[1], pcm[2 * 20000 + 1]);
  int32_t peak = 0;
  for (size_t i = 0; i < 10; ++i) peak = std::max<int32_t>(peak, std::abs(pcm[2 * (20000 + i)]));
  EXPECT_EQ(levels.peak[0][0], peak);
  EXPECT_EQ(levels.position, 0);  // no refill has counted the played bytes yet
  Tick(50, false);
  s->GetLevels(&levels);
  EXPECT_EQ(levels.position, 20000 * 1000 / 44100);
}

TEST_F(StreamTest, CloseAndReleaseSilenceAtOnce) {
  auto s = Opened(fx::PcmWav(std::vector<int16_t>(44100 * 2, 8000), 2, 44100));
  s->Play(true);
  Tick(50, false);
  EXPECT_EQ(Mix(1)[0], 8000);
  s->Close();
  EXPECT_FALSE(s->IsPlaying());
  EXPECT_EQ(Mix(1)[0], 0);
  Tick();  // the job left the tree without reaching the stream

  auto t = Opened(fx::PcmWav(std::vector<int16_t>(44100 * 2, 8000), 2, 44100));
  t->Play(true);
  Tick(50, false);
  t.Reset();
  s.Reset();
  EXPECT_EQ(Mix(1)[0], 0);
  Tick();
}

}  // namespace

namespace {

TEST_F(StreamTest, ConvertedSoundStreamsThroughRefills) {
  const size_t frames = 44100 * 5;  // longer than the buffer
  const auto pcm = fx::Tone(frames, 2);
  auto s = Opened(fx::Riff({fx::Chunk("fmt ", fx::FmtContent(platform::codec::kFormatVorbis, 2, 44100, 1, 16)),
                            fx::Chunk("data", fx::VorbisEncode(pcm, 2, 44100))}));
  ASSERT_EQ(s->Play(false), S_OK);
  Tick(50, false);
  std::vector<int16_t> heard;
  int ticks = 0;
  while (s->IsPlaying() && ticks++ < 200) {
    const auto part = Mix(2205);
    heard.insert(heard.end(), part.begin(), part.end());
    Tick(50, false);
  }
  EXPECT_FALSE(s->IsPlaying());
  ASSERT_GE(heard.size(), frames * 2);
  size_t off = 0;
  for (size_t i = 0; i < frames * 2; i += 997) {
    if (std::abs(heard[i] - pcm[i]) > 200) ++off;
  }
  EXPECT_EQ(off, 0u);
  for (size_t i = frames * 2; i < heard.size(); ++i) ASSERT_EQ(heard[i], 0) << i;
}

}  // namespace
