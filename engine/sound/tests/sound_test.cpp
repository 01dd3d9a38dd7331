/*
 * Tests the sound layer under the managers: the volume mixing function, the WAV chunk parser, the
 * decoder for PCM, IMA ADPCM and Vorbis inside WAV with label loops, and the device's static
 * buffers on the headless mixer. Each case builds its WAV bytes with the fixtures, wraps them in a
 * memory stream through Wav, and opens a fresh decoder from Decoder(). Decode asks for a number of
 * samples and trims its result to what came back, so a short read shows up as a size difference.
 * Device cases make buffers through an initialised device and hear them by running the headless
 * mixer for a number of frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "engine/sound/glib_pcm_decoder.h"
#include "engine/sound/glib_pcm_device.h"
#include "engine/sound/glib_pcm_mem.h"
#include "engine/sound/glib_wav_stream.h"
#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/tests/sound_fixtures.h"

namespace fx = sound_fixtures;

namespace {

// A stream over a copy of the bytes.
struct Wav {
  // The bytes are moved into the member before the memory stream is made over their data, so the
  // stream reads this object's own copy; this works because bytes is declared before stream and
  // members initialise in declaration order.
  explicit Wav(std::vector<uint8_t> b) : bytes(std::move(b)), stream(new GLibMemStream(bytes.data(), static_cast<uint32_t>(bytes.size()))) {}
  std::vector<uint8_t> bytes;
  ref_ptr<IGStream> stream;
};

ref_ptr<GLibPcmDecorder> Decoder() {
  ref_ptr<GLibPcmDecorder> d;
  d.New();
  return d;
}

// Decode counts bytes, so the sample count is doubled for 16-bit samples and the result halved
// back; asking 100 samples requests 200 bytes, and 40 bytes returned leave a vector of 20 samples.
std::vector<int16_t> Decode(IGPcmDecoder* d, size_t samples) {
  std::vector<int16_t> out(samples);
  out.resize(d->Decode(out.data(), static_cast<int32_t>(samples * 2)) / 2);
  return out;
}

}  // namespace

TEST(SoundVolume, MixVolume) {
  // Levels outside silence .. full (from data or scripts) count as the nearest end.
  const int32_t cases[][3] = {{0, -1234, -1234},       {-10000, -500, -10000},     {-5000, -5000, -7500},
                              {-3333, -3333, -5556},   {-1, -1, -2},               {INT32_MAX, -1234, -1234},
                              {INT32_MIN, INT32_MAX, -10000}, {500, 20000, 0}};
  // -10000 with any level stays -10000, 0 leaves the other level as it is, and out-of-range inputs
  // are clamped first, so INT32_MIN with INT32_MAX gives silence and 500 with 20000 gives full
  // level.
  for (const auto& c : cases) EXPECT_EQ(GLibMixVolume(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

TEST(WavStream, LabelsFromCuePoints) {
  const auto pcm = fx::Tone(100, 1);
  struct Case {
    const char* name;
    std::vector<fx::Cue> cues;
    std::vector<fx::Label> labels;
    int32_t loop;
  } cases[] = {
      {"plain", {{1, 40}}, {{1, "loop"}}, 40},
      {"later cue point wins", {{1, 10}, {2, 60}}, {{1, "loop"}, {2, "loop"}}, 60},
      {"label of a missing cue", {{1, 10}}, {{7, "loop"}}, -1},
      {"case-sensitive", {{1, 10}}, {{1, "LOOP"}}, -1},
  };
  for (const Case& c : cases) {
    Wav w(fx::PcmWav(pcm, 1, 44100, {fx::CueChunk(c.cues), fx::LabelList(c.labels)}));
    GLibWavStream s;
    // Parse reports success as 1, not as S_OK.
    ASSERT_EQ(s.Parse(w.stream.Get()), 1) << c.name;
    EXPECT_EQ(s.FindLabel("loop"), c.loop) << c.name;
    // 100 mono 16-bit frames are 200 data bytes in every case, whatever the cue and label chunks
    // hold.
    EXPECT_EQ(s.GetSize(), 200u) << c.name;
  }
}

TEST(WavStream, OddChunkPaddingAndBadFiles) {
  const auto pcm = fx::Tone(10, 1);
  // An odd-sized unknown chunk before "data": the pad byte is skipped.
  Wav odd(fx::PcmWav(pcm, 1, 44100, {fx::Chunk("junk", {1, 2, 3})}));
  GLibWavStream s;
  ASSERT_EQ(s.Parse(odd.stream.Get()), 1);
  int16_t first = 0;
  // Reading the first sample after the three-byte chunk proves the pad byte was skipped; without
  // the skip the data would start one byte off.
  EXPECT_EQ(s.Read(&first, 2), 2u);
  EXPECT_EQ(first, pcm[0]);

  std::vector<uint8_t> good = fx::PcmWav(pcm, 1, 44100);
  struct Bad {
    const char* name;
    std::vector<uint8_t> bytes;
  } bad[] = {
      {"not RIFF", [&] { auto b = good; b[0] = 'X'; return b; }()},
      {"not WAVE", [&] { auto b = good; b[8] = 'X'; return b; }()},
      {"short fmt", fx::Riff({fx::Chunk("fmt ", std::vector<uint8_t>(12, 0))})},
      {"short chunk header", [&] { auto b = fx::Riff({}); b.insert(b.end(), {'d', 'a'}); b[4] += 2; return b; }()},
  };
  for (const Bad& b : bad) {
    Wav w(b.bytes);
    GLibWavStream t;
    // Each malformed file must be refused with 0 rather than parsed partly.
    EXPECT_EQ(t.Parse(w.stream.Get()), 0) << b.name;
  }
  // A data size beyond the file is cut to what exists.
  auto big = good;
  // The data size field is the four bytes just before the 20 data bytes (10 mono frames),
  // little-endian, so these two writes make it near 2^31 and Parse must cut it to the 20 bytes
  // that exist.
  big[big.size() - 20 - 4] = 0xFF;  // data size low byte
  big[big.size() - 20 - 1] = 0x7F;  // data size high byte
  Wav w(big);
  GLibWavStream t;
  ASSERT_EQ(t.Parse(w.stream.Get()), 1);
  EXPECT_EQ(t.GetSize(), 20u);
  // No format: the decoder refuses it.
  Wav noFmt(fx::Riff({fx::Chunk("data", {1, 2})}));
  EXPECT_EQ(Decoder()->Open(noFmt.stream.Get()), E_FAIL);
}

TEST(PcmDecoder, PcmLoopsAtTheLabelFrame) {
  const auto pcm = fx::Tone(1000, 2);
  Wav w(fx::PcmWav(pcm, 2, 44100, {fx::CueChunk({{1, 300}}), fx::LabelList({{1, "loop"}})}));
  auto d = Decoder();
  ASSERT_EQ(d->Open(w.stream.Get()), S_OK);
  // 1000 frames at 44100 Hz are about 22.7 ms, reported truncated as 22.
  EXPECT_EQ(d->GetLengthMs(), 22);
  d->SetLoopFromLabel(true);
  // 1500 frames are asked: the 1000 frames of the file whole, then 500 frames from loop frame 300,
  // which are samples 600 up to 1600.
  const auto out = Decode(d.Get(), 2 * 1500);
  ASSERT_EQ(out.size(), 3000u);
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 2000), pcm);
  EXPECT_EQ(std::vector<int16_t>(out.begin() + 2000, out.end()),
            std::vector<int16_t>(pcm.begin() + 600, pcm.begin() + 1600));

  // Without loop the data ends; a loop start past the end does not spin.
  d->SetLoop(false, 0);
  d->Seek(990);
  // Seek counts frames: 10 stereo frames remain after frame 990, so 20 samples come back instead
  // of 100.
  EXPECT_EQ(Decode(d.Get(), 100).size(), 20u);
  d->SetLoop(true, 5000);
  d->Seek(0);
  // The loop start lies past the 1000 frames, so the decoder returns the 2000 samples once and
  // stops instead of looping forever.
  EXPECT_EQ(Decode(d.Get(), 4000).size(), 2000u);
}

TEST(PcmDecoder, ImaAdpcmEndsAtTheFactCountAndLoopsExactly) {
  const uint16_t align = 256;
  // Two full blocks of 505 frames and 40 frames in a last, partial block, so the end falls inside
  // a block.
  const size_t frames = 2 * 505 + 40;
  const auto pcm = fx::Tone(frames, 1, 300, 22050);
  std::vector<int16_t> expected;
  const auto data = fx::ImaEncode(pcm, 1, align, &expected);
  Wav w(fx::Riff({fx::Chunk("fmt ", fx::FmtContent(0x11, 1, 22050, align, 4, {0xF9, 0x01})),
                  fx::Chunk("fact", fx::U32Bytes(frames)), fx::CueChunk({{1, 600}}), fx::LabelList({{1, "loop"}}),
                  fx::Chunk("data", data)}));
  auto d = Decoder();
  ASSERT_EQ(d->Open(w.stream.Get()), 1);
  EXPECT_EQ(d->GetOutputFormat()->bitsPerSample, 16);
  // 5000 samples are asked, yet the fact count ends output at the sample the file holds, with
  // nothing from the rest of the last block; expected is what the encoder says decoding gives.
  EXPECT_EQ(Decode(d.Get(), 5000), expected);

  d->Seek(0);
  d->SetLoopFromLabel(true);
  // Mono, so samples are frames: 100 past the end, which must come from frame 600 on.
  const auto looped = Decode(d.Get(), frames + 100);
  ASSERT_EQ(looped.size(), frames + 100);
  EXPECT_EQ(std::vector<int16_t>(looped.begin() + frames, looped.end()),
            std::vector<int16_t>(expected.begin() + 600, expected.begin() + 700));
}

// The box's text is CP932 like every other; a UTF-8 one showed as garbage.
TEST(PcmDecoder, ImaAdpcmWithoutAFactCountIsToldInABoxThatReads) {
  const uint16_t align = 256;
  const auto pcm = fx::Tone(505, 1, 300, 22050);
  std::vector<int16_t> expected;
  Wav w(fx::Riff({fx::Chunk("fmt ", fx::FmtContent(0x11, 1, 22050, align, 4, {0xF9, 0x01})),
                  fx::Chunk("data", fx::ImaEncode(pcm, 1, align, &expected))}));
  // Clearing first makes the box count below belong to this Open alone.
  platform::ClearHeadlessMessageBoxes();
  Decoder()->Open(w.stream.Get());
  const auto boxes = platform::HeadlessMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, platform::Utf8ToCp932("異常なIMA ADPCMです"));
}

TEST(PcmDecoder, VorbisInWavLoopsAtTheLabel) {
  const size_t frames = 20000;
  const auto pcm = fx::Tone(frames, 2);
  Wav w(fx::Riff({fx::Chunk("fmt ", fx::FmtContent(platform::codec::kFormatVorbis, 2, 44100, 1, 16)),
                  fx::CueChunk({{1, 5000}}), fx::LabelList({{1, "loop"}}),
                  fx::Chunk("data", fx::VorbisEncode(pcm, 2, 44100))}));
  auto d = Decoder();
  ASSERT_EQ(d->Open(w.stream.Get()), 1);
  const auto once = Decode(d.Get(), frames * 2 + 10);
  ASSERT_EQ(once.size(), frames * 2);
  d->Seek(0);
  d->SetLoopFromLabel(true);
  const auto looped = Decode(d.Get(), (frames + 50) * 2);
  ASSERT_EQ(looped.size(), (frames + 50) * 2);
  // The looped samples are compared with the first pass at frame 5000 within 2 rather than
  // exactly.
  for (size_t i = 0; i < 100; ++i) EXPECT_NEAR(looped[frames * 2 + i], once[5000 * 2 + i], 2) << i;
}

// Whole frames go from the converter to the caller, a piece of a frame
// through the ring: requests of any size give the same bytes as one read, the
// loop included, and a seek back to the start replays them.
TEST(PcmDecoder, ConvertedBytesDoNotDependOnTheRequestSizes) {
  const size_t frames = 6000;
  const auto pcm = fx::Tone(frames, 2);
  Wav w(fx::Riff({fx::Chunk("fmt ", fx::FmtContent(platform::codec::kFormatVorbis, 2, 44100, 1, 16)),
                  fx::CueChunk({{1, 1000}}), fx::LabelList({{1, "loop"}}),
                  fx::Chunk("data", fx::VorbisEncode(pcm, 2, 44100))}));
  // 3000 frames past the 6000-frame end at 4 bytes a stereo frame, so the loop back to frame 1000
  // is included in the reference read.
  const size_t total = (frames + 3000) * 4;
  std::vector<uint8_t> whole(total);
  auto d = Decoder();
  ASSERT_EQ(d->Open(w.stream.Get()), 1);
  d->SetLoopFromLabel(true);
  ASSERT_EQ(d->Decode(whole.data(), int32_t(total)), int32_t(total));
  for (bool again : {false, true}) {
    auto p = Decoder();
    ASSERT_EQ(p->Open(w.stream.Get()), 1);
    p->SetLoopFromLabel(true);
    if (again) {
      // 4001 bytes is not a whole number of frames, so a piece of a frame is left in the ring
      // before Seek(0), and the replay must still match the fresh read.
      std::vector<uint8_t> skip(4001);
      p->Decode(skip.data(), int32_t(skip.size()));
      p->Seek(0);
    }
    std::vector<uint8_t> pieces(total);
    // The sizes mix pieces of a frame, odd counts and large reads; they are cycled with k % 8 and
    // cut to what is left of total.
    const int32_t sizes[] = {1, 3, 4, 10001, 2, 7, 40000, 6};
    size_t at = 0;
    for (int k = 0; at < total; ++k) {
      const int32_t n = int32_t(std::min<size_t>(size_t(sizes[k % 8]), total - at));
      ASSERT_EQ(p->Decode(pieces.data() + at, n), n) << at;
      at += size_t(n);
    }
    EXPECT_EQ(pieces, whole) << (again ? "after a seek to the start" : "fresh");
  }
}

struct DeviceTest : ::testing::Test {
  ref_ptr<GLibPcmDevice> device;
  void SetUp() override {
    device.New();
    ASSERT_EQ(device->Init(nullptr), S_OK);
  }
  // The helper returns a value, so failures are recorded with EXPECT rather than stopping the
  // test.
  ref_ptr<IGPcmMem> Loaded(const std::vector<int16_t>& s) {
    ref_ptr<IGPcmMem> mem;
    EXPECT_EQ(device->CreatePcmMem(mem.PutRef()), S_OK);
    Wav w(fx::PcmWav(s, 2, 44100));
    EXPECT_EQ(mem->CreateSoundBuffer(w.stream.Get(), Decoder().Get()), S_OK);
    return mem;
  }
  std::vector<int16_t> Mix(size_t frames) {
    std::vector<int16_t> out(frames * 2);
    // HeadlessMix fills frames * 2 samples of mixed output and moves playback on by that many
    // frames.
    platform::audio::HeadlessMix(out.data(), frames);
    return out;
  }
};

TEST_F(DeviceTest, StaticBufferPlaysRestartsAndStops) {
  const std::vector<int16_t> s{1000, -1000, 2000, -2000, 3000, -3000};
  auto mem = Loaded(s);
  // Six 16-bit samples are 12 bytes.
  EXPECT_EQ(mem->GetDataSize(), 12);
  ASSERT_EQ(mem->Play(false), S_OK);
  // Two stereo frames are the first four samples; playback stops mid-buffer here.
  EXPECT_EQ(Mix(2), std::vector<int16_t>(s.begin(), s.begin() + 4));
  mem->Play(false);  // restarts from the beginning
  // After the restart three frames play, then the mixer gives zeros, and the ended buffer no
  // longer counts as playing.
  EXPECT_EQ(Mix(4), (std::vector<int16_t>{1000, -1000, 2000, -2000, 3000, -3000, 0, 0}));
  EXPECT_FALSE(mem->IsPlaying());

  mem->Play(true);
  // Seven frames are past the three-frame buffer, so only looping keeps it playing.
  Mix(7);
  EXPECT_TRUE(mem->IsPlaying());
  mem->Stop();
  EXPECT_FALSE(mem->IsPlaying());
  mem->Play(false);
  EXPECT_EQ(Mix(1)[0], 1000);

  mem->SetPan(-10000);  // stored, never heard
  EXPECT_EQ(mem->GetPan(), -10000);
  mem->Play(false);
  // Full left pan leaves both channels as the data holds them.
  EXPECT_EQ(Mix(1), (std::vector<int16_t>{1000, -1000}));
}

TEST_F(DeviceTest, MasterVolumeReachesLiveObjectsNotDuplicates) {
  auto mem = Loaded(std::vector<int16_t>(2000, 10000));
  ref_ptr<IGPcmMem> dup;
  ASSERT_EQ(mem->Duplicate(dup.PutRef()), S_OK);
  dup->Play(true);
  EXPECT_EQ(Mix(1)[0], 10000);
  device->SetMasterVolume(-10000);
  // The duplicate was playing before the master volume changed and keeps its old level.
  EXPECT_EQ(Mix(1)[0], 10000);  // the duplicate keeps its level until its next SetVolume
  dup->SetVolume(0);
  // Its next SetVolume picks up the -10000 master, so the output goes silent.
  EXPECT_EQ(Mix(1)[0], 0);
  dup->Stop();
  device->SetMasterVolume(0);
  mem->Play(true);
  EXPECT_EQ(Mix(1)[0], 10000);
  device->SetMasterVolume(-10000);  // live objects re-mix at once
  EXPECT_EQ(Mix(1)[0], 0);
}

TEST_F(DeviceTest, UndecodableFileIsSilentAndCannotBeDuplicated) {
  ref_ptr<IGPcmMem> mem;
  device->CreatePcmMem(mem.PutRef());
  Wav junk(std::vector<uint8_t>(64, 7));
  // An undecodable file still gives S_OK here; the failure shows when it is played or duplicated.
  EXPECT_EQ(mem->CreateSoundBuffer(junk.stream.Get(), Decoder().Get()), S_OK);
  EXPECT_EQ(mem->Play(false), E_FAIL);
  ref_ptr<IGPcmMem> dup;
  EXPECT_EQ(mem->Duplicate(dup.PutRef()), E_FAIL);
  EXPECT_FALSE(dup);
}

TEST(PcmDeviceNull, NullObjectsWithoutOutput) {
  // With no output device Init fails, but the device still hands out objects that act silent: the
  // buffer reports -10000 and accepts Play without playing, and a stream opens even a file that
  // does not exist.
  platform::audio::HeadlessSetNoDevice(true);
  ref_ptr<GLibPcmDevice> device;
  device.New();
  EXPECT_EQ(device->Init(nullptr), E_FAIL);
  platform::audio::HeadlessSetNoDevice(false);
  ref_ptr<IGPcmMem> mem;
  ASSERT_EQ(device->CreatePcmMem(mem.PutRef()), S_OK);
  EXPECT_EQ(mem->GetVolume(), -10000);
  EXPECT_EQ(mem->Play(true), S_OK);
  EXPECT_FALSE(mem->IsPlaying());
  ref_ptr<IGPcmMem> dup;
  EXPECT_EQ(mem->Duplicate(dup.PutRef()), S_OK);
  EXPECT_TRUE(dup);
  ref_ptr<IGPcmStream> stream;
  ASSERT_EQ(device->CreatePcmStream(stream.PutRef()), S_OK);
  EXPECT_EQ(stream->GetVolume(), 0);
  EXPECT_EQ(stream->OpenFile("nothing.wav", nullptr), S_OK);
}
