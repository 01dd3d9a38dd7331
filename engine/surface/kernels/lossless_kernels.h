// Pieces shared by the portable and fast lossless decoding kernels. The
// decoders read untrusted bytes: every read is checked against the stream's
// size, and a stream that ends early or breaks its limits gives -1.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/surface/glib_pixel_kernels.h"

namespace glib_kernels::lossless {

// Bit reader over a byte stream, bit 0 of each byte first.
class BitReader {
 public:
  BitReader(const uint8_t* s, int size) : s_(s), bits_(size > 0 ? int64_t(size) * 8 : 0) {}

  // The 32 bits that begin at the current byte, shifted to the current bit
  // (bytes past the end read as 0); its top p bits are always 0.
  uint32_t Window() const {
    const int64_t byte = pos_ >> 3;
    uint32_t w = 0;
    const int64_t avail = (bits_ >> 3) - byte;
    if (avail >= 4) {
      std::memcpy(&w, s_ + byte, 4);
    } else {
      for (int64_t k = 0; k < avail; ++k) w |= uint32_t(s_[byte + k]) << (8 * k);
    }
    return w >> (pos_ & 7);
  }
  int BitInByte() const { return int(pos_ & 7); }

  // n <= 24 bits, least significant first; false past the end.
  bool Read(int n, uint32_t& v) {
    if (pos_ + n > bits_) return false;
    v = n == 0 ? 0 : Window() & ((1u << n) - 1);
    pos_ += n;
    return true;
  }
  bool Skip(int64_t n) {
    if (pos_ + n > bits_) return false;
    pos_ += n;
    return true;
  }
  // The byte that follows the current 32-bit window: the escaped quotient.
  bool ReadEscapeByte(uint32_t& v) {
    const int64_t byte = (pos_ >> 3) + 4;
    if (byte >= (bits_ >> 3)) return false;
    v = s_[byte];
    pos_ = (byte + 1) * 8;
    return true;
  }

 private:
  const uint8_t* s_;
  int64_t bits_;
  int64_t pos_ = 0;
};

// Literal code u to its value: odd u gives (u + 1) / 2, even u -(u / 2 + 1), mod 256.
inline uint8_t LiteralValue(uint32_t u) { return uint8_t((u & 1) ? (u + 1) >> 1 : 0u - ((u >> 1) + 1)); }

// Run-length and quotient prefixes: ZeroRun(reader, z) counts zero bits up to
// and including the terminating 1 bit, or fails.
// Decoding of one row stream; Sink receives zero runs and literal values.
template <class ZeroRun, class Sink>
inline int RiceDecode(int count, const uint8_t* stream, int size, ZeroRun zeroRun, Sink& sink) {
  if (count <= 0) return 0;
  BitReader br(stream, size);
  uint32_t kind;
  if (!br.Read(1, kind)) return -1;
  uint32_t b = 0;
  int i = 3;
  int written = 0;
  while (written < count) {
    int64_t z;
    if (!zeroRun(br, false, z) || z > 30) return -1;
    uint32_t low;
    if (!br.Read(int(z), low)) return -1;
    const int64_t h = (int64_t(1) << z) + low;
    if (h > count - written) return -1;
    if (kind == 0) {
      sink.Zeros(written, int(h));
    } else {
      for (int64_t n = 0; n < h; ++n) {
        if (b >= 1024) return -1;
        const int k = GLibRiceParamTable[b][i];
        uint32_t t, bits;
        if (br.Window() == 0) {
          if (!br.ReadEscapeByte(t)) return -1;
        } else {
          int64_t q;
          if (!zeroRun(br, true, q)) return -1;
          t = uint32_t(q);
        }
        if (!br.Read(k, bits)) return -1;
        const uint32_t u = (t << k) + bits;
        sink.Value(written + int(n), LiteralValue(u));
        b += u >> 1;
        if (--i < 0) {
          b >>= 1;
          i = 3;
        }
      }
    }
    written += int(h);
    kind ^= 1;
  }
  return 0;
}

struct WordSink {
  uint32_t* dst;
  void Zeros(int at, int n) { std::memset(dst + at, 0, size_t(n) * 4); }
  void Value(int at, uint8_t v) { dst[at] = v; }
};
// Every fourth byte; the portable kernel writes the zeros of a zero run.
template <bool kWriteZeros>
struct ChannelSink {
  uint8_t* dst;
  void Zeros(int at, int n) {
    if (kWriteZeros)
      for (int k = 0; k < n; ++k) dst[4 * intptr_t(at + k)] = 0;
  }
  void Value(int at, uint8_t v) { dst[4 * intptr_t(at)] = v; }
};

// Median edge predictor, per byte.
inline uint32_t MedPredict(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t out = 0;
  for (int k = 0; k < 32; k += 8) {
    const uint32_t x = a >> k & 0xFF, y = b >> k & 0xFF, z = c >> k & 0xFF;
    const uint32_t mx = x > y ? x : y, mn = x > y ? y : x;
    const uint32_t p = z >= mx ? mn : z <= mn ? mx : x + y - z;
    out |= (p & 0xFF) << k;
  }
  return out;
}

// Per byte ceil((a + b) / 2).
inline uint32_t AverageUp(uint32_t a, uint32_t b) { return (a | b) - (((a ^ b) >> 1) & 0x7F7F7F7F); }

// Colour transform m (0-15) of a residual into B, G, R; A is r3.
inline uint32_t Transform(int m, uint32_t r) {
  const uint32_t r0 = r & 0xFF, r1 = r >> 8 & 0xFF, r2 = r >> 16 & 0xFF;
  uint32_t b = r0, g = r1, rr = r2;
  switch (m) {
    case 0: break;
    case 1: b = r0 + r1; rr = r1 + r2; break;
    case 2: g = r0 + r1; rr = r0 + r1 + r2; break;
    case 3: b = r0 + r1 + r2; g = r1 + r2; break;
    case 4: b = r0 + r2; g = r0 + r1 + r2; rr = r0 + r1 + 2 * r2; break;
    case 5: b = r0 + r2; g = r0 + r1 + r2; break;
    case 6: b = r0 + r1; break;
    case 7: g = r0 + r1; break;
    case 8: rr = r1 + r2; break;
    case 9: b = 2 * r0 + r1 + r2; g = r0 + r1 + r2; rr = r0 + r2; break;
    case 10: b = r0 + r2; g = r1 + r2; break;
    case 11: g = r0 + r1; rr = r0 + r2; break;
    case 12: g = r0 + r1 + r2; rr = r0 + r2; break;
    case 13: b = r0 + r1; g = r0 + 2 * r1 + r2; rr = r0 + r1 + r2; break;
    case 14: b = r0 + r1 + r2; g = r1 + r2; rr = r0 + r1 + 2 * r2; break;
    case 15: g = 2 * r0 + r1; rr = 2 * r0 + r2; break;
    default: break;
  }
  return (r & 0xFF000000u) | (rr & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

// Per byte (a + b) mod 256.
inline uint32_t AddBytes(uint32_t a, uint32_t b) {
  return ((a & 0x7F7F7F7F) + (b & 0x7F7F7F7F)) ^ ((a ^ b) & 0x80808080);
}

// Blocks first..end-1 of a row; blockWidth 0 takes the width into account,
// otherwise every block has that many pixels. A block mode above 31 ends the row.
inline void ReconstructBlocks(const uint32_t* above, uint32_t* out, int width, int first, int end,
                              const uint8_t* modes, int stride, const uint32_t* residuals, uint32_t initial,
                              int oddOffset, int flags, bool fullBlocks) {
  uint32_t left, corner;
  if (first <= 0) {
    first = 0;
    left = corner = initial;
  } else {
    left = out[8 * intptr_t(first) - 1];
    corner = above[8 * intptr_t(first) - 1];
  }
  for (int j = first; j < end; ++j) {
    const int64_t rest = int64_t(width) - 8 * int64_t(j);
    const int h = fullBlocks ? 8 : int(rest < 8 ? rest : 8);
    if (h <= 0) return;
    const uint32_t m = modes[j];
    if (m > 31) return;
    const uint32_t* res = residuals + intptr_t(j) * stride + ((j & 1) ? intptr_t(oddOffset) * h : 0);
    for (int t = 0; t < h; ++t) {
      const intptr_t x = 8 * intptr_t(j) + t;
      const uint32_t r = Transform(int(m >> 1), res[(flags & 1) ? t : h - 1 - t]);
      const uint32_t pred = (m & 1) ? AverageUp(left, above[x]) : MedPredict(above[x], left, corner);
      out[x] = AddBytes(pred, r);
      left = out[x];
      corner = above[x];
    }
  }
}

template <bool kAlpha>
inline void AddDeltas(uint32_t* dst, const uint32_t* base, const uint8_t* const* rows, int count) {
  uint8_t sb = 0, sg = 0, sr = 0, sa = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t p1 = rows[1][i];
    sb = uint8_t(sb + rows[0][i] + p1);
    sg = uint8_t(sg + p1);
    sr = uint8_t(sr + rows[2][i] + p1);
    const uint32_t b = base[i];
    uint32_t a = 255;
    if (kAlpha) {
      sa = uint8_t(sa + rows[3][i]);
      a = (b >> 24) + sa;
    }
    dst[i] = (a & 0xFF) << 24 | (((b >> 16) + sr) & 0xFF) << 16 | (((b >> 8) + sg) & 0xFF) << 8 | ((b + sb) & 0xFF);
  }
}

}  // namespace glib_kernels::lossless
