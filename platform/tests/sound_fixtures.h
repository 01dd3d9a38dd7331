// Sound fixtures made by the tests themselves: PCM tones, an IMA ADPCM
// encoder, a Vorbis encoder, and a small RIFF/WAVE writer.
#pragma once

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace sound_fixtures {

// It returns interleaved 16-bit sine samples at amplitude 12000, with channel c at frequency
// hz*(c+1) so that channels differ. For example, frames=2 with channels=2 gives four samples, and
// frame 0 is zero in both channels.
inline std::vector<int16_t> Tone(size_t frames, int channels, double hz = 440.0, int rate = 44100) {
  std::vector<int16_t> out(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      out[i * channels + c] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * hz * (c + 1) * i / rate));
  return out;
}

// Both helpers write little-endian: Put16 writes the low byte then the high byte, and Put32 writes
// four bytes starting from the least significant.
inline void Put16(std::vector<uint8_t>& v, uint16_t x) { v.push_back(x & 0xFF); v.push_back(x >> 8); }
inline void Put32(std::vector<uint8_t>& v, uint32_t x) { for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 0xFF); }
// Samples are laid out as little-endian 16-bit values, the layout of a PCM data chunk.
inline std::vector<uint8_t> Bytes(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b;
  for (int16_t x : s) Put16(b, static_cast<uint16_t>(x));
  return b;
}

// The nibble encoder matching the standard IMA step tables.
// `decoded`, when given, receives what a decoder must reproduce exactly.
inline std::vector<uint8_t> ImaEncode(const std::vector<int16_t>& pcm, int channels, int blockAlign,
                                      std::vector<int16_t>* decoded = nullptr) {
  static const int kSteps[89] = {7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50,
                                 55, 60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279,
                                 307, 337, 371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282,
                                 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871,
                                 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818,
                                 18500, 20350, 22385, 24623, 27086, 29794, 32767};
  static const int kIndex[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
  // This is the number of samples per channel in one block: the per-channel 4-byte header carries
  // one sample, and each remaining byte carries two 4-bit samples. For example, mono with
  // blockAlign 36 gives (36-4)*2/1+1 = 65, and stereo with blockAlign 72 also gives 65.
  const size_t spb = (blockAlign - 4 * channels) * 2 / channels + 1;
  const size_t frames = pcm.size() / channels;
  std::vector<uint8_t> out;
  int idx[2] = {0, 0};  // the step index carries over from block to block
  for (size_t start = 0; start < frames; start += spb) {
    std::vector<uint8_t> block(blockAlign, 0);
    // pred and idx hold two entries each, so channels must be 1 or 2.
    int pred[2];
    for (int c = 0; c < channels; ++c) {
      // The block's first frame is stored whole and becomes the predictor; header byte 4c+3 stays
      // zero.
      pred[c] = pcm[start * channels + c];
      block[4 * c] = pred[c] & 0xFF;
      block[4 * c + 1] = (pred[c] >> 8) & 0xFF;
      block[4 * c + 2] = static_cast<uint8_t>(idx[c]);
      if (decoded != nullptr && start < frames) decoded->push_back(static_cast<int16_t>(pred[c]));
    }
    for (size_t f = 1; f < spb; ++f) {
      // After the headers, samples go in runs of eight per channel. group selects a 4-byte run for
      // each channel, and in is the position inside that run, two nibbles per byte.
      const size_t s = f - 1, group = s / 8, in = s % 8;
      for (int c = 0; c < channels; ++c) {
        // Past the end of the input, the last block is padded by encoding zeros, and those samples
        // are not appended to decoded.
        const int target = start + f < frames ? pcm[(start + f) * channels + c] : 0;
        const int step = kSteps[idx[c]];
        int diff = target - pred[c];
        int nib = 0;
        if (diff < 0) { nib = 8; diff = -diff; }
        // The difference is quantized against the step: bit 2 for a whole step, bit 1 for half and
        // bit 0 for a quarter, while delta adds up the same parts plus step/8. For example, with
        // step 7 and diff 10: bit 2 is set (diff 3, delta 7), bit 1 is set since 3 >= 3 (delta
        // 10), bit 0 is not set since 0 < 1, giving nib 6 and delta 10.
        int delta = step >> 3;
        if (diff >= step) { nib |= 4; diff -= step; delta += step; }
        if (diff >= step >> 1) { nib |= 2; diff -= step >> 1; delta += step >> 1; }
        if (diff >= step >> 2) { nib |= 1; delta += step >> 2; }
        // The new prediction is clamped to the int16 range, and the step index to 0..88, the
        // bounds of the 89-entry step table.
        pred[c] = std::clamp(pred[c] + ((nib & 8) ? -delta : delta), -32768, 32767);
        idx[c] = std::clamp(idx[c] + kIndex[nib & 7], 0, 88);
        if (decoded != nullptr && start + f < frames) decoded->push_back(static_cast<int16_t>(pred[c]));
        uint8_t& byte = block[4 * channels + group * 4 * channels + 4 * c + in / 2];
        // Even positions fill the low nibble of the byte and odd positions the high nibble.
        byte |= (in & 1) ? (nib << 4) : nib;
      }
    }
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

// A complete Ogg Vorbis stream of the samples.
inline std::vector<uint8_t> VorbisEncode(const std::vector<int16_t>& pcm, int channels, int rate) {
  std::vector<uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  // The encoder uses variable bitrate at quality 0.6; the Ogg stream below uses serial number 1.
  vorbis_encode_init_vbr(&vi, channels, rate, 0.6f);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1);
  ogg_packet h1, h2, h3;
  // The three header packets are flushed onto their own pages before any audio, so audio packets
  // never share a page with them.
  vorbis_analysis_headerout(&vd, &vc, &h1, &h2, &h3);
  ogg_stream_packetin(&os, &h1);
  ogg_stream_packetin(&os, &h2);
  ogg_stream_packetin(&os, &h3);
  ogg_page og;
  auto emit = [&](ogg_page& p) {
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  while (ogg_stream_flush(&os, &og)) emit(og);
  const size_t frames = pcm.size() / channels;
  // Input goes to the encoder in 1024-frame slices. The inner min keeps frames - at from
  // underflowing, so n drops to 0 once at reaches frames.
  for (size_t at = 0;; at += 1024) {
    const size_t n = std::min<size_t>(1024, frames - std::min(at, frames));
    if (n > 0) {
      float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      // Interleaved samples are split into per-channel float buffers, scaled by 1/32768.
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) buf[c][i] = pcm[(at + i) * channels + c] / 32768.0f;
    }
    // Writing 0 frames tells libvorbis that input has ended, so the pass with n == 0 drains the
    // final blocks.
    vorbis_analysis_wrote(&vd, static_cast<int>(n));
    // Each ready block is analyzed and run through bitrate management, and every packet that comes
    // out is paged out as pages fill.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) emit(og);
      }
    }
    // The loop breaks only after the end-of-input pass, and a final flush then writes any partial
    // last page.
    if (n == 0) break;
  }
  while (ogg_stream_flush(&os, &og)) emit(og);
  // The encoder state is freed in reverse order of setup.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

// The id ties a cue to a Label; position is written both as the cue's position and as its sample
// offset.
struct Cue {
  uint32_t id;
  uint32_t position;
};
struct Label {
  uint32_t id;
  std::string text;
};

// A chunk is a four-byte id, the little-endian content size, the content, and a pad byte when the
// size is odd. The size field does not count the pad, and id must have at least four characters.
inline std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& content) {
  std::vector<uint8_t> c(id, id + 4);
  Put32(c, static_cast<uint32_t>(content.size()));
  c.insert(c.end(), content.begin(), content.end());
  if (content.size() & 1) c.push_back(0);
  return c;
}

inline std::vector<uint8_t> FmtContent(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign,
                                       uint16_t bits, const std::vector<uint8_t>& extra = {}) {
  std::vector<uint8_t> f;
  Put16(f, tag);
  Put16(f, channels);
  Put32(f, rate);
  // Bytes per second is rate*blockAlign for tag 1 (PCM) and rate*blockAlign/1000 for other tags,
  // raised to 1 when it comes out zero. For example, a non-PCM tag at 8000 Hz with blockAlign 256
  // gives 2048.
  const uint32_t avg = tag == 1 ? rate * blockAlign : rate * blockAlign / 1000;
  Put32(f, avg ? avg : 1);
  Put16(f, blockAlign);
  Put16(f, bits);
  // The extra-size field is always written, so a format with no extra bytes still has an 18-byte
  // fmt content.
  Put16(f, static_cast<uint16_t>(extra.size()));
  f.insert(f.end(), extra.begin(), extra.end());
  return f;
}

inline std::vector<uint8_t> CueChunk(const std::vector<Cue>& cues) {
  std::vector<uint8_t> c;
  Put32(c, static_cast<uint32_t>(cues.size()));
  // Each cue entry is 24 bytes: id, position, the chunk id "data", chunk start 0, block start 0,
  // and the position again.
  for (const Cue& q : cues) {
    Put32(c, q.id);
    Put32(c, q.position);
    c.insert(c.end(), {'d', 'a', 't', 'a'});
    Put32(c, 0);
    Put32(c, 0);
    Put32(c, q.position);
  }
  return Chunk("cue ", c);
}

// The result is an "adtl" LIST with one "labl" subchunk per label, each holding the cue id and the
// NUL-terminated text, padded to even length by Chunk.
inline std::vector<uint8_t> LabelList(const std::vector<Label>& labels) {
  std::vector<uint8_t> l{'a', 'd', 't', 'l'};
  for (const Label& lb : labels) {
    std::vector<uint8_t> s;
    Put32(s, lb.id);
    s.insert(s.end(), lb.text.begin(), lb.text.end());
    s.push_back(0);
    const auto sub = Chunk("labl", s);
    l.insert(l.end(), sub.begin(), sub.end());
  }
  return Chunk("LIST", l);
}

// RIFF/WAVE around the given chunks.
inline std::vector<uint8_t> Riff(const std::vector<std::vector<uint8_t>>& chunks) {
  std::vector<uint8_t> body{'W', 'A', 'V', 'E'};
  for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
  std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
  // The RIFF size counts the "WAVE" tag and every chunk but not the 8-byte RIFF header itself.
  Put32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline std::vector<uint8_t> PcmWav(const std::vector<int16_t>& s, int channels, int rate,
                                   const std::vector<std::vector<uint8_t>>& extraChunks = {}) {
  // The format is 16-bit PCM with blockAlign of two bytes per channel; extra chunks are placed
  // between fmt and data.
  std::vector<std::vector<uint8_t>> chunks{Chunk("fmt ", FmtContent(1, channels, rate, 2 * channels, 16))};
  chunks.insert(chunks.end(), extraChunks.begin(), extraChunks.end());
  chunks.push_back(Chunk("data", Bytes(s)));
  return Riff(chunks);
}

// These four little-endian bytes are meant to serve as chunk content.
inline std::vector<uint8_t> U32Bytes(uint32_t x) {
  std::vector<uint8_t> v;
  Put32(v, x);
  return v;
}

}  // namespace sound_fixtures
