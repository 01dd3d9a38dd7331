// Portable lossless decoding kernels: the LZSS ring decoder, the Rice decoders
// (zero prefixes counted 12 bits per table lookup), block reconstruction and
// the running-sum accumulators.
#include "engine/surface/kernels/kernel_install.h"
#include "engine/surface/kernels/lossless_kernels.h"

namespace glib_kernels::lossless {
namespace {

// Decodes the whole source into dst, updating the caller's ring; -1 when the
// source ends inside an item, the output would pass dstCapacity, or the ring
// position is not one.
int LzssRingDecodeRow(uint8_t* dst, int dstCapacity, const uint8_t* src, int srcSize, uint8_t* ring, int ringPos) {
  if (ringPos < 0 || ringPos > 4095) return -1;
  int in = 0, out = 0;
  uint32_t flags = 0;
  int flagsLeft = 0;
  while (in < srcSize) {
    if (flagsLeft == 0) {
      flags = src[in++];
      flagsLeft = 8;
      if (in >= srcSize) return -1;  // a flag byte with no item after it
    }
    const bool reference = flags & 1;
    flags >>= 1;
    --flagsLeft;
    if (!reference) {
      if (out >= dstCapacity) return -1;
      dst[out++] = ring[ringPos] = src[in++];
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
    for (int k = 0; k < n; ++k) {
      dst[out++] = ring[ringPos] = ring[p];
      p = (p + 1) & 4095;
      ringPos = (ringPos + 1) & 4095;
    }
  }
  return ringPos;
}

// Zero bits up to the next 1 bit, 12 at a time through the trailing-bit table.
struct TableZeroRun {
  bool operator()(BitReader& br, bool, int64_t& z) const {
    z = 0;
    for (;;) {
      const uint32_t look = br.Window() & 0xFFF;
      if (look == 0) {
        if (!br.Skip(12) || z > 64) return false;
        z += 12;
        continue;
      }
      const int t = GLibTrailingBitTable[look];
      if (!br.Skip(t)) return false;
      z += t - 1;
      return true;
    }
  }
};

int RiceDecodeRow(uint32_t* dst, int count, const uint8_t* stream, int size) {
  WordSink sink{dst};
  return RiceDecode(count, stream, size, TableZeroRun{}, sink);
}

int RiceDecodeChannelRow(uint8_t* dst, int count, const uint8_t* stream, int size) {
  ChannelSink<true> sink{dst};
  return RiceDecode(count, stream, size, TableZeroRun{}, sink);
}

void ReconstructBlocksPortable(const uint32_t* above, uint32_t* out, int width, int first, int end,
                               const uint8_t* modes, int stride, const uint32_t* residuals, uint32_t initial,
                               int oddOffset, int flags) {
  ReconstructBlocks(above, out, width, first, end, modes, stride, residuals, initial, oddOffset, flags, false);
}

void ReconstructRowPortable(const uint32_t* above, uint32_t* out, int width, int blockCount, const uint8_t* modes,
                            int stride, const uint32_t* residuals, uint32_t initial, int oddOffset, int flags) {
  GLibKernelTable.GLibReconstructBlocks(above, out, width, 0, blockCount, modes, stride, residuals, initial,
                                        oddOffset, flags);
}

void AddDeltasRow(uint32_t* dst, const uint32_t* base, const uint8_t* const* rows, int count) {
  AddDeltas<false>(dst, base, rows, count);
}
void AddDeltasAlphaRow(uint32_t* dst, const uint32_t* base, const uint8_t* const* rows, int count) {
  AddDeltas<true>(dst, base, rows, count);
}

}  // namespace
}  // namespace glib_kernels::lossless

void GLibInstallLosslessKernels(GLibPixelKernels& k) {
  using namespace glib_kernels::lossless;
  k.GLibLzssRingDecodeRow = LzssRingDecodeRow;
  k.GLibRiceDecodeRow = RiceDecodeRow;
  k.GLibRiceDecodeChannelRow = RiceDecodeChannelRow;
  k.GLibReconstructBlocks = ReconstructBlocksPortable;
  k.GLibReconstructRow = ReconstructRowPortable;
  k.GLibAddDeltasRow = AddDeltasRow;
  k.GLibAddDeltasAlphaRow = AddDeltasAlphaRow;
}
