// Replacement lossless decoding kernels: the Rice decoders find a prefix's 1
// bit with one bit scan of the 32-bit window (so a run-length prefix must end
// inside it; one that does not fails), the channel decoder leaves the bytes of
// a zero run alone, and the row reconstruction takes every block 8 pixels wide.
#include "engine/surface/kernels/kernel_install.h"
#include "engine/surface/kernels/lossless_kernels.h"

namespace glib_kernels::lossless {
namespace {

// Plain-processor LZSS: literal runs are copied in one pass.
int LzssRingDecodeRowPlain(uint8_t* dst, int dstCapacity, const uint8_t* src, int srcSize, uint8_t* ring,
                           int ringPos) {
  if (ringPos < 0 || ringPos > 4095) return -1;
  int in = 0, out = 0;
  while (in < srcSize) {
    uint32_t flags = src[in++];
    if (in >= srcSize) return -1;
    for (int f = 0; f < 8 && in < srcSize; ++f, flags >>= 1) {
      if (!(flags & 1)) {
        if (out >= dstCapacity) return -1;
        const uint8_t v = src[in++];
        dst[out++] = v;
        ring[ringPos] = v;
        ringPos = (ringPos + 1) & 4095;
        continue;
      }
      if (srcSize - in < 2) return -1;
      const uint32_t b0 = src[in], b1 = src[in + 1];
      in += 2;
      int p = int((b1 & 0x0F) << 8 | b0);
      int n = int(b1 >> 4) + 3;
      if (n == 18) {
        if (in >= srcSize) return -1;
        n += src[in++];
      }
      if (dstCapacity - out < n) return -1;
      uint8_t* o = dst + out;
      out += n;
      for (int k = 0; k < n; ++k) {
        const uint8_t v = ring[p];
        o[k] = v;
        ring[ringPos] = v;
        p = (p + 1) & 4095;
        ringPos = (ringPos + 1) & 4095;
      }
    }
  }
  return ringPos;
}

// The first 1 bit by a bit scan of the window; none in it fails.
template <int kVariant>
struct ScanZeroRun {
  const uint8_t* stream;
  bool operator()(BitReader& br, bool, int64_t& z) const {
    const uint32_t w = br.Window();
    if (w == 0) return false;
    if (kVariant == 2) __builtin_prefetch(stream + 64);
    z = __builtin_ctz(w);
    return br.Skip(z + 1);
  }
};

// kVariant 0: plain processor, 1: MMX, 2: integer SSE (adds prefetching).
template <int kVariant>
int RiceDecodeRowFast(uint32_t* dst, int count, const uint8_t* stream, int size) {
  WordSink sink{dst};
  return RiceDecode(count, stream, size, ScanZeroRun<kVariant>{stream}, sink);
}
template <int kVariant>
int RiceDecodeChannelRowFast(uint8_t* dst, int count, const uint8_t* stream, int size) {
  ChannelSink<false> sink{dst};
  return RiceDecode(count, stream, size, ScanZeroRun<kVariant>{stream}, sink);
}

// kVariant 1: MMX, 2: SSE. Width is not read: every block is 8 pixels.
template <int kVariant>
void ReconstructRowFast(const uint32_t* above, uint32_t* out, int width, int blockCount, const uint8_t* modes,
                        int stride, const uint32_t* residuals, uint32_t initial, int oddOffset, int flags) {
  ReconstructBlocks(above, out, width, 0, blockCount, modes, stride, residuals, initial, oddOffset, flags, true);
}

void AddDeltasRowFast(uint32_t* dst, const uint32_t* base, const uint8_t* const* rows, int count) {
  AddDeltas<false>(dst, base, rows, count);
}
void AddDeltasAlphaRowFast(uint32_t* dst, const uint32_t* base, const uint8_t* const* rows, int count) {
  AddDeltas<true>(dst, base, rows, count);
}

}  // namespace
}  // namespace glib_kernels::lossless

void GLibInstallLosslessKernelsSimd(GLibPixelKernels& k, uint32_t features, uint32_t) {
  using namespace glib_kernels::lossless;
  // Whatever the feature words hold.
  k.GLibLzssRingDecodeRow = LzssRingDecodeRowPlain;
  k.GLibRiceDecodeRow = RiceDecodeRowFast<0>;
  k.GLibRiceDecodeChannelRow = RiceDecodeChannelRowFast<0>;
  if (features & GLIB_CPU_MMX) {
    const bool isse = features & GLIB_CPU_ISSE;
    k.GLibRiceDecodeRow = isse ? RiceDecodeRowFast<2> : RiceDecodeRowFast<1>;
    k.GLibRiceDecodeChannelRow = isse ? RiceDecodeChannelRowFast<2> : RiceDecodeChannelRowFast<1>;
    k.GLibAddDeltasRow = AddDeltasRowFast;
    k.GLibAddDeltasAlphaRow = AddDeltasAlphaRowFast;
    const bool sse = isse && (features & GLIB_CPU_SSE);
    k.GLibReconstructRow = sse ? ReconstructRowFast<2> : ReconstructRowFast<1>;
  }
}
