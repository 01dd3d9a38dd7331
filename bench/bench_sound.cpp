// Vorbis decoding: ten seconds of stereo music carried in a WAV file through
// our decoder (the platform codec behind the WAV reader) against
// libvorbisfile alone on the same Ogg stream. Both must give the same
// samples before anything is timed.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/sound/glib_pcm_decoder.h"
#include "engine/storage/glib_stream.h"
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

int Register() {
  benchmark::RegisterBenchmark("VorbisDecode/ours", Ours)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("VorbisDecode/libvorbisfile", Vorbisfile)->Unit(benchmark::kMillisecond);
  return 0;
}
const int registered = Register();

}  // namespace

BENCHMARK_MAIN();
