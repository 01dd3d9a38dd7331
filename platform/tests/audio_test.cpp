#include "platform/audio.h"
#include "tests/support/patience.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstring>
#include <thread>

using namespace platform::audio;
namespace codec = platform::codec;
using namespace std::chrono_literals;

namespace {

struct Mixer : ::testing::Test {
  std::shared_ptr<Device> device = Device::Open();
  codec::WaveFormat stereo = codec::PcmFormat(44100, 2);

  std::unique_ptr<Buffer> Make(const std::vector<int16_t>& samples, uint32_t flags, codec::WaveFormat f) {
    BufferDesc d;
    d.flags = flags;
    d.bufferBytes = static_cast<uint32_t>(samples.size() * 2);
    d.format = &f;
    std::unique_ptr<Buffer> b;
    EXPECT_EQ(device->CreateBuffer(d, &b), DS_OK);
    void* p = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(b->Lock(0, d.bufferBytes, &p, &n, nullptr, nullptr, 0), DS_OK);
    std::memcpy(p, samples.data(), n);
    EXPECT_EQ(b->Unlock(p, n, nullptr, 0), DS_OK);
    return b;
  }
  std::vector<int16_t> MixFrames(size_t frames) {
    std::vector<int16_t> out(frames * 2);
    HeadlessMix(out.data(), frames);
    return out;
  }
};

constexpr uint32_t kCtrl = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY;

}  // namespace

TEST_F(Mixer, PlaysSampleExactAndStopsOrLoopsAtTheEnd) {
  ASSERT_TRUE(device);
  const std::vector<int16_t> s{100, -100, 200, -200, 300, -300};
  auto b = Make(s, kCtrl, stereo);
  ASSERT_EQ(b->Play(0), DS_OK);
  EXPECT_EQ(MixFrames(5), (std::vector<int16_t>{100, -100, 200, -200, 300, -300, 0, 0, 0, 0}));
  uint32_t status = 99;
  b->GetStatus(&status);
  EXPECT_EQ(status, 0u);

  b->SetCurrentPosition(4);  // second frame
  b->Play(DSBPLAY_LOOPING);
  EXPECT_EQ(MixFrames(4), (std::vector<int16_t>{200, -200, 300, -300, 100, -100, 200, -200}));
  b->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  uint32_t play = 0;
  b->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 8u);
}

TEST_F(Mixer, VolumePanAndFrequency) {
  auto b = Make(std::vector<int16_t>(200, 10000), kCtrl, stereo);
  b->SetVolume(-10000);
  b->Play(DSBPLAY_LOOPING);
  for (int16_t v : MixFrames(4)) EXPECT_EQ(v, 0);
  b->SetVolume(-600);  // -6 dB: about half
  EXPECT_NEAR(MixFrames(1)[0], 5012, 2);
  EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetPan(-10000), DSERR_CONTROLUNAVAIL);  // no pan control asked for

  auto p = Make(std::vector<int16_t>(200, 10000), kCtrl | DSBCAPS_CTRLPAN, stereo);
  b->Stop();
  p->SetPan(DSBPAN_LEFT);
  p->Play(DSBPLAY_LOOPING);
  auto lr = MixFrames(1);
  EXPECT_EQ(lr[0], 10000);
  EXPECT_EQ(lr[1], 0);
  p->Stop();

  // Twice the rate: every other frame.
  auto mono = Make({0, 1000, 2000, 3000, 4000, 5000}, kCtrl, codec::PcmFormat(44100, 1));
  mono->SetFrequency(88200);
  mono->Play(0);
  EXPECT_EQ(MixFrames(3), (std::vector<int16_t>{0, 0, 2000, 2000, 4000, 4000}));
  EXPECT_EQ(mono->SetFrequency(50), DSERR_INVALIDPARAM);
  auto fixedRate = Make({1, 2}, DSBCAPS_CTRLVOLUME, stereo);
  EXPECT_EQ(fixedRate->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
}

// At equal rates the frames are added without interpolation: the same sums
// as the float formula, rounded half away from zero and clamped, for stereo
// and mono, loud enough to clip, looping within a mix.
TEST_F(Mixer, EqualRatesAddTheFramesAsTheyAre) {
  std::vector<int16_t> a(2 * 37), m(23);
  uint32_t seed = 3;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return int16_t(seed >> 16);
  };
  for (int16_t& v : a) v = next();
  for (int16_t& v : m) v = next();
  auto sa = Make(a, kCtrl, stereo);
  auto sm = Make(m, kCtrl, codec::PcmFormat(44100, 1));
  sa->SetVolume(-300);
  sm->SetVolume(0);
  sa->Play(DSBPLAY_LOOPING);
  sm->Play(DSBPLAY_LOOPING);
  const float ga = float(std::pow(10.0, -300 / 2000.0));
  const auto got = MixFrames(100);
  for (size_t f = 0; f < 100; ++f) {
    for (size_t c = 0; c < 2; ++c) {
      float sum = 0.0f;
      sum += float(a[(f % 37) * 2 + c]) * ga;
      sum += float(m[f % 23]) * 1.0f;
      const long want = std::clamp(std::lround(sum), -32768L, 32767L);
      ASSERT_EQ(got[f * 2 + c], want) << "frame " << f << " channel " << c;
    }
  }
}

// Other rates are interpolated between neighbouring frames, the last one
// toward the first when looping: the sums must be those of the per-frame
// formula, whatever the format, the rate, the phase a mix starts at and
// where the mixes cut the stream.
TEST_F(Mixer, OtherRatesInterpolateAsThePerFrameFormula) {
  struct Case {
    uint16_t bits, channels;
    uint32_t rate;
    size_t frames;  // of the sound
    bool looping;
    size_t chunk;  // output frames a mix
  };
  const Case cases[] = {
      {16, 1, 22050, 101, true, 37},  {16, 1, 22050, 64, false, 64}, {16, 2, 22050, 33, true, 5},
      {16, 1, 11025, 50, true, 29},   {16, 2, 32000, 71, true, 41},  {16, 1, 48000, 90, false, 17},
      {8, 1, 22050, 40, true, 13},    {8, 2, 30000, 27, true, 19},   {16, 2, 22050, 1, true, 7},
      {16, 2, 88200, 45, true, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.channels << " ch, " << c.rate << " Hz, "
                                    << c.frames << " frames, chunk " << c.chunk);
    const size_t bytes = c.frames * c.channels * c.bits / 8;
    std::vector<int16_t> raw((bytes + 1) / 2);
    uint32_t seed = c.rate + uint32_t(c.frames);
    for (int16_t& v : raw) {
      seed = seed * 1103515245u + 12345u;
      v = int16_t(seed >> 16);
    }
    const codec::WaveFormat f = codec::PcmFormat(c.rate, c.channels, c.bits);
    if (bytes % 2 != 0) continue;  // whole int16 words only
    auto b = Make(raw, kCtrl, f);
    b->SetVolume(-200);
    b->Play(c.looping ? DSBPLAY_LOOPING : 0);
    const auto* data = reinterpret_cast<const uint8_t*>(raw.data());
    const float gain = float(std::pow(10.0, -200 / 2000.0));
    const uint64_t step = (uint64_t(c.rate) << 32) / 44100;
    const size_t total = 3 * c.frames * 44100 / c.rate + 50;
    uint64_t pos = 0;
    bool playing = true;
    for (size_t at = 0; at < total; at += c.chunk) {
      const auto got = MixFrames(c.chunk);
      for (size_t k = 0; k < c.chunk; ++k) {
        float s[2] = {0.0f, 0.0f};
        if (playing && (pos >> 32) >= c.frames) {
          if (c.looping) {
            pos -= (uint64_t(c.frames) << 32) * ((pos >> 32) / c.frames);
          } else {
            playing = false;
          }
        }
        if (playing) {
          const uint64_t index = pos >> 32;
          const uint64_t next = index + 1 < c.frames ? index + 1 : c.looping ? 0 : index;
          const float frac = float(pos & 0xFFFFFFFFu) / 4294967296.0f;
          for (uint16_t ch = 0; ch < c.channels; ++ch) {
            const float x = codec::PcmSample(data, c.bits, index * c.channels + ch);
            const float y = codec::PcmSample(data, c.bits, next * c.channels + ch);
            s[ch] = x + (y - x) * frac;
          }
          if (c.channels == 1) s[1] = s[0];
          pos += step;
        }
        for (size_t ch = 0; ch < 2; ++ch) {
          const long want = std::clamp(std::lround(0.0f + s[ch] * gain), -32768L, 32767L);
          ASSERT_EQ(got[2 * k + ch], want) << "output frame " << at + k << " channel " << ch;
        }
      }
    }
  }
}

TEST_F(Mixer, LockWrapsAndBadRequestsFail) {
  auto b = Make(std::vector<int16_t>(8, 0), kCtrl, stereo);  // 16 bytes
  void *p1, *p2;
  uint32_t n1, n2;
  ASSERT_EQ(b->Lock(12, 8, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 4u);
  EXPECT_EQ(n2, 4u);
  EXPECT_EQ(b->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);  // already locked
  EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  EXPECT_EQ(b->Lock(16, 1, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(0, 17, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);

  BufferDesc d;
  const codec::WaveFormat odd{1, 3, 44100, 0, 6, 16, 0};  // three channels
  d.format = &odd;
  d.bufferBytes = 60;
  std::unique_ptr<Buffer> none;
  EXPECT_EQ(device->CreateBuffer(d, &none), DSERR_INVALIDPARAM);
  d.format = &stereo;
  d.bufferBytes = kMaxBufferBytes + 4;
  EXPECT_EQ(device->CreateBuffer(d, &none), DSERR_INVALIDPARAM);
  d.bufferBytes = 6;  // not whole frames
  EXPECT_EQ(device->CreateBuffer(d, &none), DSERR_INVALIDPARAM);
  EXPECT_FALSE(none);
}

// A released buffer's memory serves the next buffer of about its size, and
// never plays what it held: a new buffer is silence.
TEST_F(Mixer, ReusedMemoryStartsSilentAndTheKeptMemoryIsBounded) {
  ASSERT_TRUE(device);
  auto bytesAt = [](Buffer* b) {
    void* p = nullptr;
    uint32_t n = 0;
    b->Lock(0, 4, &p, &n, nullptr, nullptr, 0);
    b->Unlock(p, n, nullptr, 0);
    return p;
  };
  // Below the size made ready beside the frames: only released memory is kept.
  const void* first = bytesAt(Make(std::vector<int16_t>(20000, 12345), kCtrl, stereo).get());
  struct Case {
    uint32_t bytes;
    bool reused;
  } cases[] = {{400, false}, {40000 * 3, false}, {36000, true}};  // too small, too large, about its size
  for (const Case& c : cases) {
    BufferDesc d;
    d.flags = kCtrl;
    d.bufferBytes = c.bytes;
    d.format = &stereo;
    std::unique_ptr<Buffer> b;
    ASSERT_EQ(device->CreateBuffer(d, &b), DS_OK);
    void* p = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(b->Lock(0, c.bytes, &p, &n, nullptr, nullptr, 0), DS_OK);
    EXPECT_EQ(p == first, c.reused) << c.bytes;
    EXPECT_EQ(n, c.bytes);
    const auto* bytes = static_cast<const uint8_t*>(p);
    EXPECT_TRUE(std::all_of(bytes, bytes + n, [](uint8_t v) { return v == 0; })) << c.bytes;
    b->Unlock(p, n, nullptr, 0);
    ASSERT_EQ(b->Play(0), DS_OK);
    const auto mixed = MixFrames(64);
    EXPECT_TRUE(std::all_of(mixed.begin(), mixed.end(), [](int16_t v) { return v == 0; })) << c.bytes;
  }
  // The many short effects do not push out a larger buffer's memory.
  const void* voice = bytesAt(Make(std::vector<int16_t>(30000, 1), kCtrl, stereo).get());
  for (int i = 0; i < 40; ++i) Make(std::vector<int16_t>(500 << (i % 4), 1), kCtrl, stereo);
  EXPECT_EQ(bytesAt(Make(std::vector<int16_t>(30000, 1), kCtrl, stereo).get()), voice);
}

// A piece of music starts while another plays: a large buffer of a size not
// seen before takes pages faulted in ahead (the frame that makes it faults
// few of its own), a released one serves the next of about its size, and the
// memory kept stays bounded.
TEST_F(Mixer, LargeBuffersFindMemoryMadeReady) {
  ASSERT_TRUE(device);
  const uint32_t music = 705600;
  auto faults = [] {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
  };
  BufferDesc d;
  d.flags = kCtrl;
  d.format = &stereo;
  std::unique_ptr<Buffer> playing, next;
  for (uint32_t bytes : {music, music / 3 * 2 / 4 * 4}) {  // two sizes, each new
    test_support::WaitUntil([&] { return ReadySampleBytes() >= bytes; }, [] { std::this_thread::sleep_for(1ms); },
                            60000);
    ASSERT_GE(ReadySampleBytes(), bytes);
    const long before = faults();
    d.bufferBytes = bytes;
    ASSERT_EQ(device->CreateBuffer(d, &next), DS_OK);
    EXPECT_LT(faults() - before, long{bytes / 4096 / 4}) << bytes;  // of about 170 pages
    void* p = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(next->Lock(0, bytes, &p, &n, nullptr, nullptr, 0), DS_OK);
    EXPECT_TRUE(std::all_of(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + n, [](uint8_t v) { return v == 0; }));
    std::memset(p, 0x55, n);
    next->Unlock(p, n, nullptr, 0);
    if (!playing) playing = std::move(next);
  }
  next.reset();
  playing.reset();
  const size_t kept = device->GetSpareBytes();
  ASSERT_GE(kept, size_t{music});
  d.bufferBytes = music + 448;  // the same length in another coding
  ASSERT_EQ(device->CreateBuffer(d, &next), DS_OK);
  EXPECT_LE(device->GetSpareBytes(), kept - music);  // taken, not made
  void* p = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(next->Lock(0, music + 448, &p, &n, nullptr, nullptr, 0), DS_OK);
  EXPECT_TRUE(std::all_of(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + n, [](uint8_t v) { return v == 0; }));
  next->Unlock(p, n, nullptr, 0);
  next.reset();
  for (int i = 0; i < 20; ++i) Make(std::vector<int16_t>(200000 + 2 * i, 1), kCtrl, stereo);
  EXPECT_LE(device->GetSpareBytes(), size_t{3} << 20);
  EXPECT_LE(ReadySampleBytes(), size_t{3} << 20);
}

TEST(AudioDevice, NoDeviceWhenOutputIsMissing) {
  HeadlessSetNoDevice(true);
  EXPECT_FALSE(Device::Open());
  HeadlessSetNoDevice(false);
  EXPECT_TRUE(Device::Open());
}
