// Sound: Vorbis decoding and the mixer.
// - Ten seconds of stereo music carried in a WAV file through our decoder (the
//   platform codec behind the WAV reader) against libvorbisfile alone on the
//   same Ogg stream.
// - One second of output from four looping streams of different lengths and
//   volumes through our device's mixer, all 44.1 kHz stereo and in the
//   game's formats (44.1 kHz stereo music, three 22.05 kHz mono sounds that
//   the mixer converts as it goes), against the same sums made with
//   SDL_MixAudioFormat and with a plain integer loop, both from samples
//   converted beforehand (goals: ahead of SDL, at least half the speed of
//   the plain loop).
// Both sides of a pair must give the same samples before anything is timed.
//
// Measured with bench/compare --cpu 7: CPU time of the benchmark thread on
// one pinned core (each side a fresh process, alternating, nine rounds or
// more), the other cores busy with builds and tests (load average 14 to 15
// on 8 cores): the mixer against SDL 2.88 (44.1 kHz stereo; ours 0.22 ms a
// second of output) and 2.81 (the game's formats; 0.22 ms), against the
// plain loop 0.67 and 0.66. Both sides of a pair stream their samples from
// memory, so the figures move with what the other cores do (earlier runs
// at a load of 55 to 60: 1.59 to 2.48 against SDL).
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
#include <string>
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

// ---- Mixer: four looping streams mixed in 1024-frame chunks to 44.1 kHz
// stereo, in two scenes: all four 44.1 kHz stereo, and the game's formats
// (44.1 kHz stereo music and three 22.05 kHz mono voices and effects).

namespace audio = platform::audio;

constexpr int kStreams = 4;
constexpr size_t kChunk = 1024;
constexpr size_t kSecond = 44100;

struct Stream {
  uint32_t rate;
  uint16_t channels;
  size_t length;   // in source frames
  int32_t volume;  // hundredths of a decibel; -602 is half the amplitude
  int sdlVolume;   // the same as an SDL volume (of 128)
};
struct Scene {
  Stream streams[kStreams];
};
constexpr Scene kAllStereo = {{{44100, 2, 44100, 0, 128},
                               {44100, 2, 33075, -602, 64},
                               {44100, 2, 22050, 0, 128},
                               {44100, 2, 55125, -602, 64}}};
constexpr Scene kGameFormats = {{{44100, 2, 55125, -602, 64},
                                 {22050, 1, 11025, 0, 128},
                                 {22050, 1, 16537, -602, 64},
                                 {22050, 1, 7001, 0, 128}}};

// Quiet enough that four of them never clip: both sides then sum exactly.
std::vector<int16_t> StreamSamples(const Stream& s, int k) {
  std::vector<int16_t> out(s.length * s.channels);
  for (size_t i = 0; i < s.length; ++i) {
    const double t = double(i) / s.rate;
    out[s.channels * i] = int16_t(7000 * std::sin(t * 2 * M_PI * (220 + 110 * k)));
    if (s.channels == 2) out[2 * i + 1] = int16_t(6000 * std::sin(t * 2 * M_PI * (330 + 55 * k) + k));
  }
  return out;
}

// A stream as the peers play it: converted beforehand (as a program that
// converts its sounds when it loads them does) to 44.1 kHz stereo by the
// same linear interpolation as our mixer makes, looping toward the first
// frame, rounded to 16 bits.
std::vector<int16_t> Converted(const Stream& s, int k) {
  const std::vector<int16_t> in = StreamSamples(s, k);
  if (s.rate == kSecond && s.channels == 2) return in;
  const size_t frames = size_t(uint64_t(s.length) * kSecond / s.rate);
  const uint64_t step = (uint64_t(s.rate) << 32) / kSecond;
  std::vector<int16_t> out(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    const uint64_t pos = i * step;
    const size_t a = size_t(pos >> 32), b = (a + 1) % s.length;
    const float frac = float(pos & 0xFFFFFFFFu) / 4294967296.0f;
    for (int c = 0; c < 2; ++c) {
      const int ch = s.channels == 2 ? c : 0;
      const float x = in[a * s.channels + ch], y = in[b * s.channels + ch];
      out[2 * i + c] = int16_t(std::lround(x + (y - x) * frac));
    }
  }
  return out;
}

struct OurMixer {
  std::shared_ptr<audio::Device> device = audio::Device::Open();
  std::unique_ptr<audio::Buffer> buffers[kStreams];
  explicit OurMixer(const Scene& scene) {
    if (!device) return;
    for (int k = 0; k < kStreams; ++k) {
      const Stream& st = scene.streams[k];
      const platform::codec::WaveFormat format = platform::codec::PcmFormat(st.rate, st.channels);
      const std::vector<int16_t> samples = StreamSamples(st, k);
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
      buffers[k]->SetVolume(st.volume);
      buffers[k]->Play(audio::DSBPLAY_LOOPING);
    }
  }
  void Mix(int16_t* out, size_t frames) {
    for (size_t at = 0; at < frames; at += kChunk) device->Mix(out + 2 * at, std::min(kChunk, frames - at));
  }
};

// The peers' streams: converted, with their looping positions.
struct ConvertedStreams {
  std::vector<int16_t> samples[kStreams];
  size_t length[kStreams];
  int volume[kStreams];
  size_t position[kStreams] = {};  // in frames
  explicit ConvertedStreams(const Scene& scene) {
    for (int k = 0; k < kStreams; ++k) {
      samples[k] = Converted(scene.streams[k], k);
      length[k] = samples[k].size() / 2;
      volume[k] = scene.streams[k].sdlVolume;
    }
  }
  // Calls add(k, first frame, frames, offset in the chunk) for every run of
  // stream k inside a chunk of n frames; a looping sound wraps to its start.
  template <class Add>
  void Runs(size_t n, Add&& add) {
    for (int k = 0; k < kStreams; ++k) {
      for (size_t done = 0; done < n;) {
        const size_t take = std::min(n - done, length[k] - position[k]);
        add(k, samples[k].data() + 2 * position[k], take, done);
        done += take;
        position[k] = (position[k] + take) % length[k];
      }
    }
  }
};

#if PETALLAMP_HAVE_SDL2
// SDL_MixAudioFormat, as an SDL program mixing its own sounds would.
struct SdlMixer : ConvertedStreams {
  using ConvertedStreams::ConvertedStreams;
  void Mix(int16_t* out, size_t frames) {
    for (size_t at = 0; at < frames; at += kChunk) {
      const size_t n = std::min(kChunk, frames - at);
      auto* chunk = reinterpret_cast<Uint8*>(out + 2 * at);
      std::memset(chunk, 0, n * 4);
      Runs(n, [&](int k, const int16_t* src, size_t take, size_t done) {
        SDL_MixAudioFormat(chunk + done * 4, reinterpret_cast<const Uint8*>(src), AUDIO_S16SYS, Uint32(take * 4),
                           volume[k]);
      });
    }
  }
};
#endif

// A plain loop: each converted sample times its volume (of 128) summed in
// 32 bits, then clamped to 16.
struct IntSumMixer : ConvertedStreams {
  using ConvertedStreams::ConvertedStreams;
  std::vector<int32_t> acc = std::vector<int32_t>(kChunk * 2);
  void Mix(int16_t* out, size_t frames) {
    for (size_t at = 0; at < frames; at += kChunk) {
      const size_t n = std::min(kChunk, frames - at);
      std::fill(acc.begin(), acc.begin() + 2 * n, 0);
      Runs(n, [&](int k, const int16_t* src, size_t take, size_t done) {
        int32_t* a = acc.data() + 2 * done;
        const int32_t v = volume[k];
        for (size_t i = 0; i < 2 * take; ++i) a[i] += src[i] * v / 128;
      });
      for (size_t i = 0; i < 2 * n; ++i) out[2 * at + i] = int16_t(std::clamp(acc[i], -32768, 32767));
    }
  }
};

// Three seconds from the start (every stream wraps at least once) of ours
// and of a peer: the same sums, give or take the rounding of the converted
// samples and of four half-volume products.
template <class Peer>
void CheckSameSums(const Scene& scene, const char* name) {
  OurMixer ours(scene);
  Peer theirs(scene);
  std::vector<int16_t> a(kSecond * 3 * 2), b(a.size());
  if (ours.device) ours.Mix(a.data(), kSecond * 3);
  theirs.Mix(b.data(), kSecond * 3);
  bool same = ours.device != nullptr && *std::max_element(a.begin(), a.end()) > 5000;
  for (size_t i = 0; same && i < a.size(); ++i) same = std::abs(a[i] - b[i]) <= 4;
  if (!same) {
    std::fprintf(stderr, "outputs disagree: mixer and %s\n", name);
    std::abort();
  }
}

void MixerOurs(benchmark::State& state, const Scene* scene) {
  OurMixer mixer(*scene);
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

template <class Peer>
void MixerPeer(benchmark::State& state, const Scene* scene, const char* name) {
  CheckSameSums<Peer>(*scene, name);
  Peer mixer(*scene);
  std::vector<int16_t> out(kSecond * 2);
  for (auto _ : state) {
    mixer.Mix(out.data(), kSecond);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kSecond));
}

int Register() {
  benchmark::RegisterBenchmark("VorbisDecode/ours", Ours)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("VorbisDecode/libvorbisfile", Vorbisfile)->Unit(benchmark::kMillisecond);
  for (const auto& [group, scene] : {std::pair{"Mixer4Streams", &kAllStereo}, std::pair{"MixerGameFormats", &kGameFormats}}) {
    const std::string g = group;
    const Scene* sc = scene;
    benchmark::RegisterBenchmark((g + "/ours").c_str(), [sc](benchmark::State& st) { MixerOurs(st, sc); })
        ->Unit(benchmark::kMicrosecond);
#if PETALLAMP_HAVE_SDL2
    benchmark::RegisterBenchmark((g + "/sdl_mix").c_str(),
                                 [sc](benchmark::State& st) { MixerPeer<SdlMixer>(st, sc, "SDL"); })
        ->Unit(benchmark::kMicrosecond);
#endif
    benchmark::RegisterBenchmark((g + "/int_sum").c_str(),
                                 [sc](benchmark::State& st) { MixerPeer<IntSumMixer>(st, sc, "the plain loop"); })
        ->Unit(benchmark::kMicrosecond);
  }
  return 0;
}
const int registered = Register();

}  // namespace

BENCHMARK_MAIN();
