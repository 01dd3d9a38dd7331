// RIFF/WAVE files of the demo data: 16-bit PCM, IMA ADPCM (with "fact") and
// Ogg Vorbis carried in a WAV (tag 0x674F), each optionally with a "loop"
// cue, and the synthesised sounds that fill them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo_data {

using Bytes = std::vector<uint8_t>;

inline constexpr uint16_t kWavePcm = 0x0001;
inline constexpr uint16_t kWaveImaAdpcm = 0x0011;
inline constexpr uint16_t kWaveVorbis = 0x674F;
// Block size of the IMA ADPCM files (per channel).
inline constexpr uint16_t kImaBlockPerChannel = 512;
// Ogg stream serial of every Vorbis file, so the bytes repeat.
inline constexpr int kVorbisSerial = 0x50744C70;

// Interleaved signed 16-bit samples.
struct Pcm {
  int rate = 22050;
  int channels = 1;
  std::vector<int16_t> samples;
  size_t Frames() const { return channels > 0 ? samples.size() / channels : 0; }
};

// Waveform kinds of the synthesiser.
enum class Voice { kBeep, kChime, kSpeech, kMusic, kNoise };

// A deterministic sound: `seed` varies pitch and rhythm.
Pcm Synthesize(Voice kind, int rate, int channels, int lengthMs, uint32_t seed);

// loopFrame < 0 writes no cue. An empty result on a bad input (no samples,
// or an encoder failure for Vorbis); `error` then says why.
Bytes WavPcm(const Pcm& pcm, int loopFrame);
Bytes WavImaAdpcm(const Pcm& pcm, int loopFrame);
Bytes WavVorbis(const Pcm& pcm, int loopFrame, std::string* error);

}  // namespace demo_data
