/*
 * Builds WAV files in memory: Synthesize makes deterministic test sounds as interleaved 16-bit
 * samples, and WavPcm, WavImaAdpcm and WavVorbis each turn such samples into a data payload plus a
 * fmt chunk. All three hand their parts to Riff, which wraps them with an optional fact chunk and,
 * for a non-negative loop frame, a cue point and its label. Every byte goes through the
 * little-endian helpers, and Chunk pads odd-sized content to an even length.
 */
#include "tools/demo_data/wav_writer.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace demo_data {
namespace {

// Writes the low byte first and keeps only the low 16 bits of v.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutTag(Bytes& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}
// The size field records the unpadded length; the pad byte that follows odd content is not
// counted.
void Chunk(Bytes& out, const char* tag, const Bytes& content) {
  PutTag(out, tag);
  Put32(out, static_cast<uint32_t>(content.size()));
  out.insert(out.end(), content.begin(), content.end());
  if (content.size() % 2 != 0) out.push_back(0);
}

// The cue point 1 labelled "loop" at a sample frame.
void LoopCue(Bytes& out, int loopFrame) {
  // A negative frame means the sound does not loop, so neither the cue nor the LIST chunk is
  // written.
  if (loopFrame < 0) return;
  Bytes cue;
  // The number of cue points, which is one.
  Put32(cue, 1);
  Put32(cue, 1);                                 // identifier
  Put32(cue, static_cast<uint32_t>(loopFrame));  // position
  // The cue names the data chunk, with zero chunk and block starts, so its sample offset is the
  // loop frame itself.
  PutTag(cue, "data");
  Put32(cue, 0);
  Put32(cue, 0);
  Put32(cue, static_cast<uint32_t>(loopFrame));
  Chunk(out, "cue ", cue);
  Bytes labl;
  // The label starts with cue identifier 1, which ties it to the cue above.
  Put32(labl, 1);
  const char text[] = "loop";
  labl.insert(labl.end(), text, text + sizeof text);  // with its zero
  Bytes list;
  PutTag(list, "adtl");
  PutTag(list, "labl");
  Put32(list, static_cast<uint32_t>(labl.size()));
  list.insert(list.end(), labl.begin(), labl.end());
  // "loop" plus its zero is 5 bytes, so labl is 9 bytes: the size field says 9 and one pad byte
  // follows.
  if (labl.size() % 2 != 0) list.push_back(0);
  Chunk(out, "LIST", list);
}

Bytes Riff(const Bytes& fmt, const Bytes* fact, const Bytes& data, int loopFrame) {
  Bytes body;
  PutTag(body, "WAVE");
  Chunk(body, "fmt ", fmt);
  if (fact != nullptr) Chunk(body, "fact", *fact);
  Chunk(body, "data", data);
  LoopCue(body, loopFrame);
  Bytes out;
  PutTag(out, "RIFF");
  // The RIFF size counts everything after this field, including the "WAVE" form type.
  Put32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The fields run in this order: format tag, channels, sample rate, average bytes per second, block
// align and bits per sample. Callers append any extra fields afterwards.
Bytes Format(uint16_t tag, int channels, int rate, uint32_t avg, uint16_t align, uint16_t bits) {
  Bytes f;
  Put16(f, tag);
  Put16(f, static_cast<uint32_t>(channels));
  Put32(f, static_cast<uint32_t>(rate));
  Put32(f, avg);
  Put16(f, align);
  Put16(f, bits);
  return f;
}

// ---- IMA ADPCM ----
const int kStepTable[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
                            25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
                            88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
                            307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
                            1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
                            3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
                            12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the 4-bit code: the sign bit does not matter, small magnitudes lower the step index
// by 1, and larger ones raise it by up to 8.
const int kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

struct ImaState {
  int predictor = 0;
  int index = 0;
  // Codes one sample and tracks the decoder's reconstruction exactly.
  uint8_t Encode(int sample) {
    // Rebuilds delta from step/8 plus each step fraction chosen, so the predictor follows what a
    // decoder computes. Example: step 7, predictor 0, sample 10 gives code 6 and delta 7+3=10, so
    // the predictor becomes 10 and the index becomes 6.
    const int step = kStepTable[index];
    int diff = sample - predictor;
    uint8_t code = 0;
    if (diff < 0) {
      code = 8;
      diff = -diff;
    }
    int delta = step >> 3;
    if (diff >= step) {
      code |= 4;
      diff -= step;
      delta += step;
    }
    if (diff >= step >> 1) {
      code |= 2;
      diff -= step >> 1;
      delta += step >> 1;
    }
    if (diff >= step >> 2) {
      code |= 1;
      delta += step >> 2;
    }
    predictor += (code & 8) ? -delta : delta;
    // Keeps the predictor within int16 and the index within the 89-entry step table.
    predictor = std::clamp(predictor, -32768, 32767);
    index = std::clamp(index + kIndexTable[code], 0, 88);
    return code;
  }
};

}  // namespace

Pcm Synthesize(Voice kind, int rate, int channels, int lengthMs, uint32_t seed) {
  Pcm pcm;
  pcm.rate = rate;
  pcm.channels = channels;
  // Truncates, so 22050 Hz for 100 ms gives 2205 frames.
  const size_t frames = static_cast<size_t>(rate) * lengthMs / 1000;
  pcm.samples.resize(frames * channels);
  const double pi = 3.14159265358979323846;
  // Raises 220 Hz by seed%12 semitones; seed 3 gives about 261.6 Hz.
  const double base = 220.0 * std::pow(2.0, static_cast<double>(seed % 12) / 12.0);
  // The noise generator is seeded from the seed, so the same arguments always yield the same
  // samples.
  uint32_t noise = seed * 2654435761u + 17;
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double remaining = static_cast<double>(frames - i) / rate;
    double v = 0;
    switch (kind) {
      case Voice::kBeep:
        // The last 25 ms ramp down to zero, so the beep ends without a click.
        v = 0.5 * std::sin(2 * pi * base * 4 * t) * std::min(1.0, remaining * 40);
        break;
      case Voice::kChime:
        v = (0.5 * std::sin(2 * pi * base * 6 * t) + 0.25 * std::sin(2 * pi * base * 9 * t)) * std::exp(-4 * t);
        break;
      case Voice::kSpeech: {
        // A voiced buzz whose pitch and loudness wander like syllables.
        const double syllable = 0.5 + 0.5 * std::sin(2 * pi * (3.0 + seed % 3) * t);
        const double pitch = base * (1.0 + 0.1 * std::sin(2 * pi * 1.3 * t));
        v = 0.4 * syllable * (std::sin(2 * pi * pitch * t) + 0.3 * std::sin(4 * pi * pitch * t));
        break;
      }
      case Voice::kMusic: {
        // Four notes a second over a drone; loops cleanly at whole seconds.
        static const int kScale[8] = {0, 2, 4, 7, 9, 12, 9, 7};
        // The note advances every quarter second, offset by the seed, and cycles through the 8
        // scale steps.
        const int note = kScale[(static_cast<int>(t * 4) + seed) % 8];
        const double f = base * std::pow(2.0, note / 12.0);
        // The position within the current quarter second, which restarts the decay envelope on
        // each note.
        const double within = t * 4 - std::floor(t * 4);
        v = 0.35 * std::sin(2 * pi * f * t) * std::exp(-3 * within) + 0.15 * std::sin(2 * pi * base / 2 * t);
        break;
      }
      case Voice::kNoise:
        noise = noise * 1103515245u + 12345u;
        // Takes 15 bits of the generator state and maps 0..32767 to roughly -1..1.
        v = (static_cast<double>((noise >> 16) & 0x7FFF) / 16384.0 - 1.0) * 0.3 * std::exp(-2 * t);
        break;
    }
    for (int c = 0; c < channels; ++c) {
      // Stereo output is made slightly louder on the right. The clamp comes before scaling by
      // 32000, so every sample fits in int16.
      const double pan = channels == 2 ? (c == 0 ? 0.9 : 1.1) : 1.0;
      const double s = std::clamp(v * pan, -1.0, 1.0);
      pcm.samples[i * channels + c] = static_cast<int16_t>(std::lround(s * 32000));
    }
  }
  return pcm;
}

Bytes WavPcm(const Pcm& pcm, int loopFrame) {
  // With no samples or no channels, the result is empty bytes rather than a file with only a
  // header.
  if (pcm.samples.empty() || pcm.channels < 1) return {};
  // Each frame holds 2 bytes per channel, so the average byte rate is align times rate.
  const uint16_t align = static_cast<uint16_t>(2 * pcm.channels);
  Bytes fmt = Format(kWavePcm, pcm.channels, pcm.rate, align * static_cast<uint32_t>(pcm.rate), align, 16);
  Bytes data;
  data.reserve(pcm.samples.size() * 2);
  for (int16_t s : pcm.samples) Put16(data, static_cast<uint16_t>(s));
  return Riff(fmt, nullptr, data, loopFrame);
}

Bytes WavImaAdpcm(const Pcm& pcm, int loopFrame) {
  if (pcm.samples.empty() || pcm.channels < 1 || pcm.channels > 2) return {};
  const int ch = pcm.channels;
  const uint16_t align = static_cast<uint16_t>(kImaBlockPerChannel * ch);
  // Each channel's 4-byte header carries one sample, and every other byte holds two. For example,
  // a 256-byte mono block holds (256-4)*2+1 = 505 samples.
  const uint32_t spb = (align - 4u * ch) * 2u / ch + 1u;
  const size_t frames = pcm.Frames();
  Bytes data;
  // Only two encoder states exist, which is why more than two channels is refused. The step index
  // carries over between blocks, while each block resets the predictor.
  ImaState state[2];
  for (size_t start = 0; start < frames; start += spb) {
    const size_t blockStart = data.size();
    // Frames past the end read as zero, so the last block is padded with silence.
    auto sample = [&](size_t frame, int c) -> int { return frame < frames ? pcm.samples[frame * ch + c] : 0; };
    // Header: the first sample as it is, and the step index.
    for (int c = 0; c < ch; ++c) {
      state[c].predictor = sample(start, c);
      Put16(data, static_cast<uint16_t>(static_cast<int16_t>(state[c].predictor)));
      data.push_back(static_cast<uint8_t>(state[c].index));
      data.push_back(0);
    }
    // Then groups of 8 samples per channel, 4 bytes each, low nibble first.
    for (uint32_t g = 0; g < (spb - 1) / 8; ++g) {
      for (int c = 0; c < ch; ++c) {
        for (int k = 0; k < 4; ++k) {
          const size_t f = start + 1 + g * 8 + k * 2;
          const uint8_t lo = state[c].Encode(sample(f, c));
          const uint8_t hi = state[c].Encode(sample(f + 1, c));
          data.push_back(static_cast<uint8_t>(lo | (hi << 4)));
        }
      }
    }
    // Pads or trims each block to exactly align bytes.
    data.resize(blockStart + align, 0);
  }
  // The product is computed in 64 bits so rate times align cannot overflow. The extra fields are
  // cbSize 2 followed by samples per block.
  Bytes fmt = Format(kWaveImaAdpcm, ch, pcm.rate, static_cast<uint32_t>(uint64_t(pcm.rate) * align / spb), align, 4);
  Put16(fmt, 2);
  Put16(fmt, spb);
  Bytes fact;
  // Records the true frame count, so the silent padding of the last block can be dropped.
  Put32(fact, static_cast<uint32_t>(frames));
  return Riff(fmt, &fact, data, loopFrame);
}

Bytes WavVorbis(const Pcm& pcm, int loopFrame, std::string* error) {
  if (pcm.samples.empty() || pcm.channels < 1) {
    if (error != nullptr) *error = "no samples";
    return {};
  }
  vorbis_info vi;
  vorbis_info_init(&vi);
  // Asks for variable bitrate at quality 0.3. On refusal, the info is cleared before returning.
  if (vorbis_encode_init_vbr(&vi, pcm.channels, pcm.rate, 0.3f) != 0) {
    vorbis_info_clear(&vi);
    if (error != nullptr) *error = "the Vorbis encoder refused the format";
    return {};
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, kVorbisSerial);

  Bytes data;
  ogg_page og;
  auto flushPages = [&](bool all) {
    // Flushing emits every buffered packet, while pageout emits only pages that are full.
    while (all ? ogg_stream_flush(&os, &og) != 0 : ogg_stream_pageout(&os, &og) != 0) {
      data.insert(data.end(), og.header, og.header + og.header_len);
      data.insert(data.end(), og.body, og.body + og.body_len);
    }
  };
  ogg_packet header, comment, code;
  // The three header packets must come before any audio, and the flush gives them pages of their
  // own.
  vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comment);
  ogg_stream_packetin(&os, &code);
  flushPages(true);

  const size_t frames = pcm.Frames();
  const size_t chunk = 1024;
  // The pass with pos at or past frames has n 0, which signals end of stream; the loop stops once
  // that pass has been drained.
  for (size_t pos = 0; pos <= frames; pos += chunk) {
    const size_t n = std::min(chunk, frames - std::min(frames, pos));
    if (n == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i) {
        // Deinterleaves the samples and scales int16 into floats in [-1, 1).
        for (int c = 0; c < pcm.channels; ++c) buffer[c][i] = pcm.samples[(pos + i) * pcm.channels + c] / 32768.0f;
      }
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op) == 1) {
        ogg_stream_packetin(&os, &op);
        flushPages(false);
      }
    }
    if (n == 0) break;
  }
  flushPages(true);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  // Falls back to 64000 bits per second when the encoder reports no nominal bitrate; fmt stores it
  // divided by 8 as bytes.
  const long nominal = vi.bitrate_nominal > 0 ? vi.bitrate_nominal : 64000;
  vorbis_info_clear(&vi);

  Bytes fmt = Format(kWaveVorbis, pcm.channels, pcm.rate, static_cast<uint32_t>(nominal / 8), 1, 16);
  // A cbSize of zero means no extra format bytes.
  Put16(fmt, 0);
  return Riff(fmt, nullptr, data, loopFrame);
}

}  // namespace demo_data
