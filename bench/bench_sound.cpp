// Sound: Vorbis decoding and the mixer.
// - Ten seconds of stereo music carried in a WAV file through our decoder (the
//   platform codec behind the WAV reader) against libvorbisfile alone on the
//   same Ogg stream.
// - One second of output from four looping streams of different lengths and
//   volumes through our device's mixer, against the same sums made with
//   SDL_MixAudioFormat, as an SDL program mixing its own sounds would.
// Both sides of a pair must give the same samples before anything is timed.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>
#if PETALLAMP_HAVE_SDL2
#include <SDL.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/sound/glib_pcm_decoder.h"
#include "engine/storage/glib_stream.h"
#include "platform/audio.h"
#include "platform/codec.h"
#include "platform/tests/sound_fixtures.h"

namespace {

namespace fx = sound_fixtures;
using Bytes = std::vector<uint8_t>;

struct Music {
  Bytes ogg;
  Bytes wav;
  Music() {
    std::vector<int16_t> pcm(size_t(44100) * 10 * 2);
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
      // Two voices and a slow beat: enough structure for a realistic bit rate.
      const double t = double(i) / 44100.0;
      const double v = 0.3 * std::sin(t * 2 * M_PI * 220) + 0.2 * std::sin(t * 2 * M_PI * 331.5) *
                                                                 (0.5 + 0.5 * std::sin(t * 2 * M_PI * 2));
      pcm[2 * i] = int16_t(v * 20000);
      pcm[2 * i + 1] = int16_t(v * 18000);
    }
    ogg = fx::VorbisEncode(pcm, 2, 44100);
    wav = fx::Riff({fx::Chunk("fmt ", fx::FmtContent(platform::codec::kFormatVorbis, 2, 44100, 1, 16)),
                    fx::Chunk("data", ogg)});
  }
};

const Music& Data() {
  static const Music m;
  return m;
}

Bytes DecodeOurs(const Bytes& wav) {
  static const bool ready = [] {
    GLibCreateInterfaceMng();
    GLibGetInterfaceMng()->RegisterFactory(CLSID_GLibBuffer, new GLibFactory<GLibBuffer>());
    return true;
  }();
  (void)ready;
  ref_ptr<GLibMemStream> file(new GLibMemStream(const_cast<uint8_t*>(wav.data()), uint32_t(wav.size())));
  ref_ptr<GLibPcmDecorder> decoder(new GLibPcmDecorder());
  Bytes out;
  if (FAILED(decoder->Open(file.Get()))) return out;
  uint8_t buffer[16384];
  for (;;) {
    const int32_t got = decoder->Decode(buffer, sizeof buffer);
    if (got <= 0) break;
    out.insert(out.end(), buffer, buffer + got);
  }
  return out;
}

struct OggReader {
  const Bytes* data;
  size_t at = 0;
};

Bytes DecodeVorbisfile(const Bytes& ogg) {
  OggReader reader{&ogg};
  ov_callbacks io{};
  io.read_func = [](void* p, size_t size, size_t n, void* src) -> size_t {
    auto* r = static_cast<OggReader*>(src);
    const size_t want = std::min(size * n, r->data->size() - r->at);
    std::memcpy(p, r->data->data() + r->at, want);
    r->at += want;
    return size != 0 ? want / size : 0;
  };
  OggVorbis_File vf;
  Bytes out;
  if (ov_open_callbacks(&reader, &vf, nullptr, 0, io) != 0) return out;
  char buffer[16384];
  int section = 0;
  for (;;) {
    const long got = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section);
    if (got <= 0) break;
    out.insert(out.end(), buffer, buffer + got);
  }
  ov_clear(&vf);
  return out;
}

void Ours(benchmark::State& state) {
  const Music& m = Data();
  for (auto _ : state) benchmark::DoNotOptimize(DecodeOurs(m.wav).size());
  state.SetItemsProcessed(state.iterations() * 44100 * 10);
}

void Vorbisfile(benchmark::State& state) {
  const Music& m = Data();
  const Bytes ours = DecodeOurs(m.wav);
  const Bytes theirs = DecodeVorbisfile(m.ogg);
  // The same samples, give or take one step of rounding.
  bool same = !ours.empty() && ours.size() == theirs.size();
  for (size_t i = 0; same && i + 1 < ours.size(); i += 2) {
    const int a = int16_t(ours[i] | ours[i + 1] << 8), b = int16_t(theirs[i] | theirs[i + 1] << 8);
    same = std::abs(a - b) <= 1;
  }
  if (!same) {
    std::fprintf(stderr, "outputs disagree: Vorbis (%zu and %zu bytes)\n", ours.size(), theirs.size());
    std::abort();
  }
  for (auto _ : state) benchmark::DoNotOptimize(DecodeVorbisfile(m.ogg).size());
  state.SetItemsProcessed(state.iterations() * 44100 * 10);
}

// ---- Mixer: four looping streams, 44.1 kHz stereo, mixed in 1024-frame chunks.

namespace audio = platform::audio;

constexpr int kStreams = 4;
constexpr size_t kChunk = 1024;
constexpr size_t kSecond = 44100;
// Lengths in frames, volumes in hundredths of a decibel and as SDL volumes
// (-602 is half the amplitude, as 64 of 128 is).
constexpr size_t kLength[kStreams] = {44100, 33075, 22050, 55125};
constexpr int32_t kVolume[kStreams] = {0, -602, 0, -602};
constexpr int kSdlVolume[kStreams] = {128, 64, 128, 64};

// Quiet enough that four of them never clip: both sides then sum exactly.
std::vector<int16_t> StreamSamples(int k) {
  std::vector<int16_t> s(kLength[k] * 2);
  for (size_t i = 0; i < kLength[k]; ++i) {
    const double t = double(i) / 44100.0;
    s[2 * i] = int16_t(7000 * std::sin(t * 2 * M_PI * (220 + 110 * k)));
    s[2 * i + 1] = int16_t(6000 * std::sin(t * 2 * M_PI * (330 + 55 * k) + k));
  }
  return s;
}

struct OurMixer {
  std::shared_ptr<audio::Device> device = audio::Device::Open();
  std::unique_ptr<audio::Buffer> buffers[kStreams];
  OurMixer() {
    if (!device) return;
    const platform::codec::WaveFormat format = platform::codec::PcmFormat(44100, 2);
    for (int k = 0; k < kStreams; ++k) {
      const std::vector<int16_t> samples = StreamSamples(k);
      audio::BufferDesc desc;
      desc.flags = audio::DSBCAPS_CTRLVOLUME | audio::DSBCAPS_GETCURRENTPOSITION2;
      desc.bufferBytes = uint32_t(samples.size() * 2);
      desc.format = &format;
      void* p = nullptr;
      uint32_t n = 0;
      if (device->CreateBuffer(desc, &buffers[k]) != audio::DS_OK ||
          buffers[k]->Lock(0, desc.bufferBytes, &p, &n, nullptr, nullptr, 0) != audio::DS_OK)
        return;
      std::memcpy(p, samples.data(), n);
      buffers[k]->Unlock(p, n, nullptr, 0);
      buffers[k]->SetVolume(kVolume[k]);
      buffers[k]->Play(audio::DSBPLAY_LOOPING);
    }
  }
  void Mix(int16_t* out, size_t frames) {
    for (size_t at = 0; at < frames; at += kChunk) device->Mix(out + 2 * at, std::min(kChunk, frames - at));
  }
};

#if PETALLAMP_HAVE_SDL2
struct SdlMixer {
  std::vector<int16_t> samples[kStreams];
  size_t position[kStreams] = {};  // in frames
  SdlMixer() {
    for (int k = 0; k < kStreams; ++k) samples[k] = StreamSamples(k);
  }
  void Mix(int16_t* out, size_t frames) {
    for (size_t at = 0; at < frames; at += kChunk) {
      const size_t n = std::min(kChunk, frames - at);
      auto* chunk = reinterpret_cast<Uint8*>(out + 2 * at);
      std::memset(chunk, 0, n * 4);
      for (int k = 0; k < kStreams; ++k) {
        // A looping sound wraps to its start inside the chunk.
        for (size_t done = 0; done < n;) {
          const size_t take = std::min(n - done, kLength[k] - position[k]);
          SDL_MixAudioFormat(chunk + done * 4, reinterpret_cast<const Uint8*>(samples[k].data() + 2 * position[k]),
                             AUDIO_S16SYS, Uint32(take * 4), kSdlVolume[k]);
          done += take;
          position[k] = (position[k] + take) % kLength[k];
        }
      }
    }
  }
};
#endif

void MixerOurs(benchmark::State& state) {
  OurMixer mixer;
  if (!mixer.device) {
    state.SkipWithError("no audio device");
    return;
  }
  std::vector<int16_t> out(kSecond * 2);
  for (auto _ : state) {
    mixer.Mix(out.data(), kSecond);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kSecond));
}

#if PETALLAMP_HAVE_SDL2
void MixerSdl(benchmark::State& state) {
  {
    // Three seconds from the start, so that every stream wraps at least once.
    OurMixer ours;
    SdlMixer theirs;
    std::vector<int16_t> a(kSecond * 3 * 2), b(a.size());
    if (ours.device) ours.Mix(a.data(), kSecond * 3);
    theirs.Mix(b.data(), kSecond * 3);
    // The same sums, give or take the rounding of four half-volume products.
    bool same = ours.device != nullptr && *std::max_element(a.begin(), a.end()) > 5000;
    for (size_t i = 0; same && i < a.size(); ++i) same = std::abs(a[i] - b[i]) <= 2;
    if (!same) {
      std::fprintf(stderr, "outputs disagree: mixer\n");
      std::abort();
    }
  }
  SdlMixer mixer;
  std::vector<int16_t> out(kSecond * 2);
  for (auto _ : state) {
    mixer.Mix(out.data(), kSecond);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kSecond));
}
#endif

int Register() {
  benchmark::RegisterBenchmark("VorbisDecode/ours", Ours)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("VorbisDecode/libvorbisfile", Vorbisfile)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Mixer4Streams/ours", MixerOurs)->Unit(benchmark::kMicrosecond);
#if PETALLAMP_HAVE_SDL2
  benchmark::RegisterBenchmark("Mixer4Streams/sdl_mix", MixerSdl)->Unit(benchmark::kMicrosecond);
#endif
  return 0;
}
const int registered = Register();

}  // namespace

BENCHMARK_MAIN();
