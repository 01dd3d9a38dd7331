/*
 * Reads and writes the little-endian WAV format record and supplies two Converter implementations
 * that turn a ByteSource into interleaved 16-bit PCM. OpenConverter reads the record and picks one
 * of them. The IMA ADPCM converter decodes one fixed-size block at a time into a buffer and copies
 * whole frames out. The Ogg Vorbis converter forwards reads and seeks to a library that is loaded
 * at run time on first use. It reopens the stream with seeking only when a seek needs it.
 */
#include "platform/codec.h"

#include <dlfcn.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace platform::codec {

bool IsVorbisTag(uint16_t tag) {
  switch (tag) {
    case 0x674F: case 0x6750: case 0x6751: case 0x676F: case 0x6770: case 0x6771:
      return true;
    default:
      return false;
  }
}

namespace {
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) { p[0] = v & 0xFF; p[1] = v >> 8; }
void Put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF; }
}  // namespace

WaveFormat ReadWaveFormat(const uint8_t* bytes, size_t size) {
  uint8_t b[kWaveFormatBytes] = {};
  // Copies at most 18 bytes into a zeroed buffer, so a short or null input gives zero fields
  // instead of a read past its end.
  if (bytes != nullptr) std::memcpy(b, bytes, std::min(size, kWaveFormatBytes));
  WaveFormat f;
  f.tag = Le16(b);
  f.channels = Le16(b + 2);
  f.rate = Le32(b + 4);
  f.avgBytesPerSec = Le32(b + 8);
  f.blockAlign = Le16(b + 12);
  f.bitsPerSample = Le16(b + 14);
  f.extraSize = Le16(b + 16);
  return f;
}

void WriteWaveFormat(const WaveFormat& f, uint8_t out[kWaveFormatBytes]) {
  Put16(out, f.tag);
  Put16(out + 2, f.channels);
  Put32(out + 4, f.rate);
  Put32(out + 8, f.avgBytesPerSec);
  Put16(out + 12, f.blockAlign);
  Put16(out + 14, f.bitsPerSample);
  Put16(out + 16, f.extraSize);
}

WaveFormat PcmFormat(uint32_t rate, uint16_t channels, uint16_t bits) {
  WaveFormat f;
  f.tag = kFormatPcm;
  f.channels = channels;
  f.rate = rate;
  // Example: 44100 Hz, 2 channels and 16 bits give blockAlign 4 and avgBytesPerSec 176400;
  // extraSize stays 0.
  f.blockAlign = static_cast<uint16_t>(bits / 8 * channels);
  f.avgBytesPerSec = f.blockAlign * rate;
  f.bitsPerSample = bits;
  return f;
}

bool IsPlayablePcm(const WaveFormat& f) {
  // The block align must equal bits/8 times channels exactly, and the rate must lie in
  // 100..200000.
  return f.tag == kFormatPcm && (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
         (f.channels == 1 || f.channels == 2) && f.blockAlign == f.bitsPerSample / 8 * f.channels &&
         f.rate >= 100 && f.rate <= 200000;
}

size_t MemorySource::Read(void* dst, size_t n) {
  // At or past the end nothing is copied and 0 is returned.
  const size_t k = std::min(n, m_size - m_position);
  if (k > 0) std::memcpy(dst, m_data + m_position, k);
  m_position += k;
  return k;
}

bool MemorySource::Seek(uint64_t position) {
  // A target past the size leaves the position at the end and reports false.
  m_position = static_cast<size_t>(std::min<uint64_t>(position, m_size));
  return position <= m_size;
}

// ---- IMA ADPCM ---------------------------------------------------------------

namespace {
constexpr int16_t kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int8_t kIndexTable[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

struct ImaChannel {
  int predictor;
  int index;
  // The difference is step/8 plus step/4, step/2 and step for bits 0 to 2, and bit 3 negates it.
  // For example, index 0 (step 7) with nibble 4 adds 7 and raises the index by 2. The predictor is
  // clamped to 16 bits and the index to 0..88.
  int16_t Step(unsigned nibble) {
    const int step = kStepTable[index];
    int diff = step >> 3;
    if (nibble & 1) diff += step >> 2;
    if (nibble & 2) diff += step >> 1;
    if (nibble & 4) diff += step;
    if (nibble & 8) diff = -diff;
    predictor = std::clamp(predictor + diff, -32768, 32767);
    index = std::clamp(index + kIndexTable[nibble & 7], 0, 88);
    return static_cast<int16_t>(predictor);
  }
};
}  // namespace

uint32_t ImaSamplesPerBlock(uint16_t blockAlign, uint16_t channels) {
  if (channels == 0 || channels > 2) return 0;
  const uint32_t header = 4u * channels;
  // After the 4-byte-per-channel headers, the data must come in whole 4-byte groups per channel.
  // The +1 is the sample held in the header: mono 256 gives 252*2+1 = 505, and stereo 2048 gives
  // 2040*2/2+1 = 2041.
  if (blockAlign <= header || (blockAlign - header) % header != 0) return 0;
  return (blockAlign - header) * 2 / channels + 1;
}

uint32_t ImaDecodeBlock(const uint8_t* block, size_t size, uint16_t channels, uint32_t samplesPerBlock,
                        int16_t* out) {
  const size_t header = 4u * channels;
  if (channels == 0 || size < header || samplesPerBlock == 0) return 0;
  ImaChannel ch[2] = {};
  for (uint16_t c = 0; c < channels; ++c) {
    ch[c].predictor = static_cast<int16_t>(Le16(block + 4 * c));
    // An index above 88 is clamped, so a damaged header cannot reach past the step table.
    ch[c].index = std::min<int>(block[4 * c + 2], 88);
    out[c] = static_cast<int16_t>(ch[c].predictor);
  }
  // Each channel's nibbles come in 4-byte groups (8 samples), channels alternating.
  const size_t groups = (size - header) / header;
  // A short block yields only what its whole groups hold: a mono 100-byte block has 24 groups, so
  // 193 frames. out must hold samplesPerBlock*channels samples.
  const uint32_t frames = static_cast<uint32_t>(std::min<uint64_t>(1 + groups * 8, samplesPerBlock));
  for (uint32_t f = 1; f < frames; ++f) {
    const uint32_t s = f - 1;  // sample index within the nibble data
    const size_t group = s / 8;
    const uint32_t inGroup = s % 8;
    for (uint16_t c = 0; c < channels; ++c) {
      // Example: stereo sample s=11 of channel 1 is group 1, position 3, so byte 8+8+4+1 = 21. Odd
      // positions take the high nibble.
      const uint8_t byte = block[header + group * header + 4 * c + inGroup / 2];
      const unsigned nibble = (inGroup & 1) ? (byte >> 4) : (byte & 0x0F);
      out[f * channels + c] = ch[c].Step(nibble);
    }
  }
  return frames;
}

namespace {

// Holds one encoded block and its decoded PCM. The frames from m_pcmPos to m_pcmFrames are still
// undelivered, and m_frameAtBlock numbers the first frame of the next block, which is used to stop
// at the total.
class ImaConverter : public Converter {
 public:
  ImaConverter(ByteSource* source, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint32_t spb,
               uint64_t totalFrames)
      : m_source(source), m_channels(channels), m_blockAlign(blockAlign), m_spb(spb), m_total(totalFrames),
        m_block(blockAlign), m_pcm(static_cast<size_t>(spb) * channels) {
    m_output = PcmFormat(rate, channels);
  }

  int64_t Read(void* dst, size_t n) override {
    auto* out = static_cast<uint8_t*>(dst);
    const size_t frameBytes = 2u * m_channels;
    size_t written = 0;
    // Only whole frames are written, so a request smaller than one frame returns 0.
    while (written + frameBytes <= n) {
      // When no block can be refilled (total reached, data ended, or nothing decodable), the read
      // ends with what has been copied.
      if (m_pcmPos >= m_pcmFrames && !Refill()) break;
      const size_t frames = std::min<size_t>(m_pcmFrames - m_pcmPos, (n - written) / frameBytes);
      std::memcpy(out + written, m_pcm.data() + m_pcmPos * m_channels, frames * frameBytes);
      m_pcmPos += static_cast<uint32_t>(frames);
      written += frames * frameBytes;
    }
    return static_cast<int64_t>(written);
  }

  bool SeekFrame(uint64_t frame) override {
    // Example: 505 frames per block, blockAlign 256 and frame 1200 give block 2 at source byte
    // 512, starting at frame 1010, so 190 frames are skipped after decoding.
    const uint64_t block = frame / m_spb;
    m_pcmFrames = m_pcmPos = 0;
    m_frameAtBlock = block * m_spb;
    if (!m_source->Seek(block * m_blockAlign)) {
      m_frameAtBlock = UINT64_MAX;  // past the end: nothing more
      return false;
    }
    // Decode the block and skip to the exact frame, so loops are sample-exact.
    if (Refill()) m_pcmPos = static_cast<uint32_t>(std::min<uint64_t>(frame - block * m_spb, m_pcmFrames));
    return true;
  }

  uint64_t SourceBytesFor(uint64_t outputBytes) const override {
    const uint64_t perBlock = static_cast<uint64_t>(m_spb) * m_channels * 2;
    // Rounds up to whole blocks: at 1010 PCM bytes per block and blockAlign 256, 1500 bytes need 2
    // blocks, which is 512 source bytes.
    return (outputBytes + perBlock - 1) / perBlock * m_blockAlign;
  }
  uint64_t OutputBytesFor(uint64_t sourceBytes) const override {
    // Rounds down to complete blocks: 600 source bytes give 2*1010 = 2020 PCM bytes.
    return sourceBytes / m_blockAlign * m_spb * m_channels * 2;
  }

 private:
  bool Refill() {
    if (m_total != 0 && m_frameAtBlock >= m_total) return false;
    if (m_frameAtBlock == UINT64_MAX) return false;
    const size_t got = m_source->Read(m_block.data(), m_block.size());
    uint32_t frames = ImaDecodeBlock(m_block.data(), got, m_channels, m_spb, m_pcm.data());
    if (frames == 0) return false;
    // Trims the last block so output ends at the total: a total of 1200 leaves 190 frames of the
    // third block.
    if (m_total != 0) frames = static_cast<uint32_t>(std::min<uint64_t>(frames, m_total - m_frameAtBlock));
    m_pcmFrames = frames;
    m_pcmPos = 0;
    // Advances a full block even when a short block decoded fewer frames.
    m_frameAtBlock += m_spb;
    return true;
  }

  ByteSource* m_source;
  uint16_t m_channels;
  uint16_t m_blockAlign;
  uint32_t m_spb;
  uint64_t m_total;
  std::vector<uint8_t> m_block;
  std::vector<int16_t> m_pcm;
  uint32_t m_pcmFrames = 0;
  uint32_t m_pcmPos = 0;
  uint64_t m_frameAtBlock = 0;  // first frame of the next block read
};

// ---- Ogg Vorbis ----------------------------------------------------------------

// The decoding library is loaded by name with the first Vorbis stream: the
// program's start need not load and relocate it (and the two it brings)
// before the first frame. Null calls when it is not there: no stream opens.
struct VorbisCalls {
  decltype(&ov_open_callbacks) open = nullptr;
  decltype(&ov_clear) clear = nullptr;
  decltype(&ov_info) info = nullptr;
  decltype(&ov_read) read = nullptr;
  decltype(&ov_pcm_total) pcmTotal = nullptr;
  decltype(&ov_pcm_seek) pcmSeek = nullptr;
};

const VorbisCalls& Vorbis() {
  // Built once on the first call. RTLD_NOW resolves every symbol at load time, and RTLD_LOCAL
  // keeps them out of the global namespace.
  static const VorbisCalls calls = [] {
    VorbisCalls c;
    void* library = dlopen("libvorbisfile.so.3", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return c;
    auto take = [library](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
      return slot != nullptr;
    };
    if (!(take(c.open, "ov_open_callbacks") && take(c.clear, "ov_clear") && take(c.info, "ov_info") &&
          take(c.read, "ov_read") && take(c.pcmTotal, "ov_pcm_total") && take(c.pcmSeek, "ov_pcm_seek"))) {
      // Nulling open is enough to disable everything: OpenAt refuses to open without it, and the
      // other calls are used only on an opened stream.
      c.open = nullptr;
    }
    return c;  // kept loaded: streams decode with it to the end
  }();
  return calls;
}

size_t VorbisRead(void* ptr, size_t size, size_t count, void* source) {
  if (size == 0) return 0;
  // Reports whole items the way fread does, dividing the byte count by the item size.
  return static_cast<ByteSource*>(source)->Read(ptr, size * count) / size;
}
int VorbisSeek(void* source, ogg_int64_t offset, int whence) {
  auto* s = static_cast<ByteSource*>(source);
  int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<int64_t>(s->Tell());
  if (whence == SEEK_END) base = static_cast<int64_t>(s->Size());
  const int64_t target = base + offset;
  // Targets before 0 or past Size fail with -1, and 0 means success.
  if (target < 0 || static_cast<uint64_t>(target) > s->Size()) return -1;
  return s->Seek(static_cast<uint64_t>(target)) ? 0 : -1;
}
long VorbisTell(void* source) { return static_cast<long>(static_cast<ByteSource*>(source)->Tell()); }

// Opened without seeking (the library then reads the stream from its start
// and scans nothing); the first seek to anywhere but the start opens it again
// with seeking, which that needs.
class VorbisConverter : public Converter {
 public:
  ~VorbisConverter() override {
    if (m_open) Vorbis().clear(&m_file);
  }

  bool Open(ByteSource* source) {
    m_source = source;
    if (!OpenAt(false)) return false;
    // Index -1 asks for the current link, and the limits match IsPlayablePcm.
    const vorbis_info* info = Vorbis().info(&m_file, -1);
    if (info == nullptr || info->channels < 1 || info->channels > 2 || info->rate < 100 || info->rate > 200000)
      return false;
    m_output = PcmFormat(static_cast<uint32_t>(info->rate), static_cast<uint16_t>(info->channels));
    return true;
  }

  int64_t Read(void* dst, size_t n) override {
    const size_t frameBytes = m_output.blockAlign;
    n -= n % frameBytes;
    size_t written = 0;
    int holes = 0;
    while (written < n) {
      int link = 0;
      const long got = Vorbis().read(&m_file, static_cast<char*>(dst) + written,
                               static_cast<int>(std::min<size_t>(n - written, 1 << 20)), 0, 2, 1, &link);
      if (got == 0) break;
      // Holes 1 to 63 are skipped; the 64th falls through to the error branch below.
      if (got == OV_HOLE && ++holes < 64) continue;  // a gap in the data: skip it
      // An error after some data returns that data, so -1 comes only when nothing was read.
      if (got < 0) return written > 0 ? static_cast<int64_t>(written) : -1;
      const vorbis_info* info = Vorbis().info(&m_file, link);
      // A link with a different channel count is not counted, and reading stops there.
      if (info == nullptr || info->channels != m_output.channels) break;  // a later link we cannot mix in
      written += static_cast<size_t>(got);
    }
    m_atStart = m_atStart && written == 0;
    return static_cast<int64_t>(written);
  }

  bool SeekFrame(uint64_t frame) override {
    if (frame == 0) {
      // Back to the start: nothing to do before the first read, else a new open.
      if (m_atStart) return true;
      // A non-seekable stream rewinds by being opened again from byte 0.
      if (!m_seekable) return OpenAt(false);
    } else if (!m_seekable && !OpenAt(true)) {
      return false;
    }
    m_atStart = false;
    const ogg_int64_t total = Vorbis().pcmTotal(&m_file, -1);
    // A target at or past the end lands on the end, so the next Read returns 0.
    if (total >= 0 && frame >= static_cast<uint64_t>(total)) {
      return Vorbis().pcmSeek(&m_file, total) == 0;
    }
    const bool ok = Vorbis().pcmSeek(&m_file, static_cast<ogg_int64_t>(frame)) == 0;
    // Only a successful seek to frame 0 restores the at-start state.
    m_atStart = ok && frame == 0;
    return ok;
  }

  uint64_t SourceBytesFor(uint64_t outputBytes) const override { return outputBytes; }
  uint64_t OutputBytesFor(uint64_t sourceBytes) const override { return sourceBytes; }

 private:
  // Opens the stream from its start, with seeking or without.
  bool OpenAt(bool seekable) {
    if (m_open) Vorbis().clear(&m_file);
    m_open = false;
    m_atStart = false;
    m_source->Seek(0);
    if (Vorbis().open == nullptr) return false;
    // There is no close callback, so the library never closes the source; without a seek callback
    // the stream opens as unseekable.
    const ov_callbacks callbacks{&VorbisRead, seekable ? &VorbisSeek : nullptr, nullptr, &VorbisTell};
    if (Vorbis().open(m_source, &m_file, nullptr, 0, callbacks) != 0) return false;
    m_open = true;
    m_seekable = seekable;
    m_atStart = true;
    return true;
  }

  ByteSource* m_source = nullptr;
  OggVorbis_File m_file{};
  bool m_open = false;
  bool m_seekable = false;
  bool m_atStart = false;  // nothing read since the open
};

}  // namespace

std::unique_ptr<Converter> OpenConverter(const uint8_t* fmt, size_t fmtSize, ByteSource* source,
                                         uint64_t totalFrames) {
  // 14 bytes cover the fields from tag through block align; shorter format blocks are refused.
  if (fmt == nullptr || source == nullptr || fmtSize < 14) return nullptr;
  const WaveFormat f = ReadWaveFormat(fmt, fmtSize);
  if (f.tag == kFormatImaAdpcm) {
    if (f.rate < 100 || f.rate > 200000) return nullptr;
    uint32_t spb = ImaSamplesPerBlock(f.blockAlign, f.channels);
    if (spb == 0) return nullptr;
    // The stored count is used when it is one the block can hold.
    const uint16_t stored = fmtSize >= 20 ? static_cast<uint16_t>(fmt[18] | (fmt[19] << 8)) : 0;
    if (stored >= 1 && stored <= spb) spb = stored;
    // Decoding starts at the first block.
    source->Seek(0);
    return std::make_unique<ImaConverter>(source, f.channels, f.rate, f.blockAlign, spb, totalFrames);
  }
  if (IsVorbisTag(f.tag)) {
    auto c = std::make_unique<VorbisConverter>();
    if (!c->Open(source)) return nullptr;
    return c;
  }
  // Plain PCM and every other tag get no converter.
  return nullptr;
}

}  // namespace platform::codec
