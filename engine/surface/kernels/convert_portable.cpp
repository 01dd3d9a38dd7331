// Portable conversion row kernels: channel edits, fills and copies,
// premultiplying, grey, row exchange and mirroring, expansion to bytes and
// pixels, dithered reduction, tone curves and 65-level coverage masks.
#include <cmath>
#include <cstring>

#include "engine/surface/kernels/blend_modes_ops.h"
#include "engine/surface/kernels/convert_kernels.h"
#include "engine/surface/kernels/kernel_install.h"

namespace glib_kernels::convert {
namespace {

constexpr uint32_t kAlpha = 0xFF000000u;

// ---- channel operations, fills and copies ----

// The result is that of reading the whole source row first.
void CopyAlphaRow(uint32_t* dst, const uint32_t* src, int count) {
  // Step i reads only src[i] and dst[i]. When dst lies after src, going backwards reads each
  // overlapping src element before a dst write reaches it; otherwise forwards order does the same.
  // count <= 0 does nothing.
  if (count <= 0) return;
  if (dst > src) {
    for (int i = count - 1; i >= 0; --i) dst[i] = (dst[i] & 0xFFFFFF) | (src[i] & kAlpha);
  } else {
    for (int i = 0; i < count; ++i) dst[i] = (dst[i] & 0xFFFFFF) | (src[i] & kAlpha);
  }
}
// The mask byte becomes the alpha byte as it is; the colour channels are not rescaled.
void SetAlphaFromMaskRow(uint32_t* dst, const uint8_t* alpha, int count) {
  for (int i = 0; i < count; ++i) dst[i] = uint32_t(alpha[i]) << 24 | (dst[i] & 0xFFFFFF);
}
void FillRow(uint32_t* dst, int count, uint32_t value) {
  for (int i = 0; i < count; ++i) dst[i] = value;
}
// Only the low 24 bits of colour are used, and each pixel keeps its own alpha.
void SetColorRow(uint32_t* p, int count, uint32_t colour) {
  for (int i = 0; i < count; ++i) p[i] = (p[i] & kAlpha) | (colour & 0xFFFFFF);
}
// Only the low 8 bits of alpha survive the shift into the top byte.
void SetAlphaRow(uint32_t* p, int count, uint32_t alpha) {
  for (int i = 0; i < count; ++i) p[i] = alpha << 24 | (p[i] & 0xFFFFFF);
}
void CopyOpaqueRow(uint32_t* dst, const uint32_t* src, int count) {
  for (int i = 0; i < count; ++i) dst[i] = src[i] | kAlpha;
}
void CopyPixelRow(uint32_t* dst, const uint32_t* src, int count) {
  for (int i = 0; i < count; ++i) dst[i] = src[i];
}
void PremultiplyRow(uint32_t* p, int count) {
  // Scale gets the pixel and its own alpha, and the source's alpha bits are ORed back into its
  // result.
  for (int i = 0; i < count; ++i) p[i] = Scale(p[i], p[i] >> 24) | (p[i] & kAlpha);
}
inline uint32_t Unpremultiplied(uint32_t p) {
  const uint32_t a = p >> 24;
  // Each colour channel goes through Unpremultiply with the pixel's alpha; the alpha byte is
  // copied unchanged.
  return (p & kAlpha) | Unpremultiply(a, p >> 16 & 0xFF) << 16 | Unpremultiply(a, p >> 8 & 0xFF) << 8 |
         Unpremultiply(a, p & 0xFF);
}
void UnpremultiplyRow(uint32_t* p, int count) {
  for (int i = 0; i < count; ++i) p[i] = Unpremultiplied(p[i]);
}
void UnpremultiplyCopyRow(uint32_t* dst, const uint32_t* src, int count) {
  for (int i = 0; i < count; ++i) dst[i] = Unpremultiplied(src[i]);
}
// The weights 54 + 183 + 19 sum to 256, so white (255, 255, 255) stays 255 after the shift.
inline uint32_t Luma(uint32_t p) { return (54 * (p >> 16 & 0xFF) + 183 * (p >> 8 & 0xFF) + 19 * (p & 0xFF)) >> 8; }
void GreyRow(uint32_t* p, int count) {
  // Multiplying by 0x010101 copies the grey value into the blue, green and red bytes.
  for (int i = 0; i < count; ++i) p[i] = (p[i] & kAlpha) | Luma(p[i]) * 0x010101u;
}

// ---- exchange and mirror ----

// Through a fixed buffer on the stack, 256 bytes at a time.
void SwapByteRows(uint8_t* a, uint8_t* b, int bytes) {
  // A 600-byte row goes in chunks of 256, 256 and 88, and a non-positive byte count does nothing.
  // The middle copy is memmove, so chunks of a and b may overlap.
  uint8_t buffer[256];
  for (int done = 0; done < bytes;) {
    const int n = bytes - done < 256 ? bytes - done : 256;
    std::memcpy(buffer, a + done, size_t(n));
    std::memmove(a + done, b + done, size_t(n));
    std::memcpy(b + done, buffer, size_t(n));
    done += n;
  }
}
void SwapPixelRows(uint32_t* a, uint32_t* b, int count) {
  for (int i = 0; i < count; ++i) {
    const uint32_t t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}
template <class T>
void Mirror(T* p, int count) {
  // The indices meet in the middle, so an odd count leaves the centre element in place and counts
  // below 2 do nothing.
  for (int i = 0, j = count - 1; i < j; ++i, --j) {
    const T t = p[i];
    p[i] = p[j];
    p[j] = t;
  }
}
void MirrorByteRow(uint8_t* p, int count) { Mirror(p, count); }
void MirrorPixelRow(uint32_t* p, int count) { Mirror(p, count); }

// ---- expansion ----

inline uint32_t Bit(const uint8_t* row, int i) { return row[i >> 3] >> (7 - (i & 7)) & 1; }
// Two pixels share a byte, the even index in the high nibble: i = 3 reads the low nibble of byte
// 1.
inline uint32_t Nibble(const uint8_t* row, int i) { return (i & 1) ? row[i >> 1] & 0xF : row[i >> 1] >> 4; }

// Bits are read most significant first, so pixel 9 is bit 6 of byte 1. Only the low byte of the
// chosen palette entry is stored.
void ExpandBitsToBytesRow(uint8_t* dst, const uint8_t* src, int count, const uint32_t* palette) {
  for (int i = 0; i < count; ++i) dst[i] = uint8_t(palette[Bit(src, i)]);
}
void ExpandBitsRow(uint8_t* dst, const uint8_t* src, int count) {
  for (int i = 0; i < count; ++i) dst[i] = uint8_t(Bit(src, i));
}
// pair needs two entries, one for bit 0 and one for bit 1.
void ExpandBitsToPixelsRow(uint32_t* dst, const uint8_t* src, int count, const uint32_t* pair) {
  for (int i = 0; i < count; ++i) dst[i] = pair[Bit(src, i)];
}
// Indices run 0..15, so palette needs 16 entries; IndexToBytesRow and IndexToPixelsRow need 256.
void ExpandNibblesToBytesRow(uint8_t* dst, const uint8_t* src, int count, const uint32_t* palette) {
  for (int i = 0; i < count; ++i) dst[i] = uint8_t(palette[Nibble(src, i)]);
}
void ExpandNibblesRow(uint8_t* dst, const uint8_t* src, int count) {
  for (int i = 0; i < count; ++i) dst[i] = uint8_t(Nibble(src, i));
}
void ExpandNibblesToPixelsRow(uint32_t* dst, const uint8_t* src, int count, const uint32_t* palette) {
  for (int i = 0; i < count; ++i) dst[i] = palette[Nibble(src, i)];
}
void IndexToBytesRow(uint8_t* dst, const uint8_t* src, int count, const uint32_t* palette) {
  for (int i = 0; i < count; ++i) dst[i] = uint8_t(palette[src[i]]);
}
void IndexToPixelsRow(uint32_t* dst, const uint8_t* src, int count, const uint32_t* palette) {
  for (int i = 0; i < count; ++i) dst[i] = palette[src[i]];
}
void GreyToPixelsRow(uint32_t* dst, const uint8_t* src, int count) {
  for (int i = 0; i < count; ++i) dst[i] = kAlpha | src[i] * 0x010101u;
}
// Repeats the top bits in the low bits so 0..31 spans 0..255: 31 gives 255, and 16 gives 128 | 4 =
// 132.
inline uint32_t Widen5(uint32_t c5) { return c5 << 3 | c5 >> 2; }
// Red comes from bits 10..14, green from 5..9 and blue from 0..4. Bit 15 is ignored and every
// result is opaque.
void Rgb555ToPixelsRow(uint32_t* dst, const uint16_t* src, int count) {
  for (int i = 0; i < count; ++i) {
    const uint32_t v = src[i];
    dst[i] = kAlpha | Widen5(v >> 10 & 31) << 16 | Widen5(v >> 5 & 31) << 8 | Widen5(v & 31);
  }
}
// Source bytes run blue, green, red, the same order as the pixel's low three bytes.
void BgrToPixelsRow(uint32_t* dst, const uint8_t* src, int count) {
  for (int i = 0; i < count; ++i, src += 3) dst[i] = kAlpha | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
}

// ---- grey bytes ----

void Rgb555ToGreyRow(uint8_t* dst, const uint16_t* src, int count) {
  for (int i = 0; i < count; ++i) {
    const uint32_t v = src[i];
    // The weights 56 + 187 + 21 = 264 act on 5-bit channels, and the shift by 5 maps full white to
    // 264 * 31 >> 5 = 255.
    dst[i] = uint8_t((56 * (v >> 10 & 31) + 187 * (v >> 5 & 31) + 21 * (v & 31)) >> 5);
  }
}
void BgrToGreyRow(uint8_t* dst, const uint8_t* src, int count) {
  // Same weights as Luma, applied to bytes in blue, green, red order.
  for (int i = 0; i < count; ++i, src += 3) dst[i] = uint8_t((19 * src[0] + 183 * src[1] + 54 * src[2]) >> 8);
}
void PixelsToGreyRow(uint8_t* dst, const uint32_t* src, int count) {
  for (int i = 0; i < count; ++i) dst[i] = uint8_t(Luma(src[i]));
}

// ---- ordered dither: the column phase advances per pixel, the row phase stays ----

void DitherTo565Row(uint16_t* dst, const uint32_t* src, int count, int x, int y) {
  // Row phase y & 3 and column phase (x + i) & 3 pick one of 16 blocks. For x = 6, y = 5 the first
  // three pixels use blocks 6, 7 and then 4.
  const int r = y & 3;
  for (int i = 0; i < count; ++i) dst[i] = Dither565(src[i], DitherBlock(4 * r + ((x + i) & 3)));
}
void DitherTo555Row(uint16_t* dst, const uint32_t* src, int count, int x, int y) {
  const int r = y & 3;
  for (int i = 0; i < count; ++i) dst[i] = Dither555(src[i], DitherBlock(4 * r + ((x + i) & 3)));
}
void DitherToCubeRow(uint8_t* dst, const uint32_t* src, int count, int x, int y) {
  const int r = y & 3;
  for (int i = 0; i < count; ++i) {
    // Each channel's table gives its share of the palette index for the same block, and the three
    // shares are added.
    const int b = 4 * r + ((x + i) & 3);
    const uint32_t p = src[i];
    dst[i] = uint8_t(GLibDitherPaletteTables[0][b][p >> 16 & 0xFF] + GLibDitherPaletteTables[1][b][p >> 8 & 0xFF] +
                     GLibDitherPaletteTables[2][b][p & 0xFF]);
  }
}

// ---- tone curves ----

void BuildToneCurve(uint8_t* table, const GLibToneCurveParams* params) {
  struct Channel {
    float gamma;
    int32_t low, high;
    int offset;
  };
  // Red goes at offset 512, green at 256 and blue at 0, the layout that ToneCurveRow and
  // ToneCurvePremultiplied read.
  const Channel channels[3] = {{params->redGamma, params->redLow, params->redHigh, 512},
                               {params->greenGamma, params->greenLow, params->greenHigh, 256},
                               {params->blueGamma, params->blueLow, params->blueHigh, 0}};
  for (const Channel& c : channels) {
    const double e = 1.0 / double(c.gamma);
    // The difference is taken in 64 bits so high - low cannot overflow.
    const double span = double(int64_t(c.high) - int64_t(c.low));
    for (int i = 0; i < 256; ++i) {
      // Adding 0.5 before truncating rounds to nearest: gamma 1, low 0, high 255 and i = 128 give
      // 128.5, stored as 128.
      const double v = std::pow(i / 255.0, e) * span + 0.5 + double(c.low);
      // Truncation toward zero, then 0..255 (a gamma of 0 or NaN lands here too).
      table[c.offset + i] = uint8_t(v >= 255.0 ? 255 : v >= 1.0 ? int(v) : 0);
    }
  }
}
void ToneCurveRow(uint32_t* p, int count, const uint8_t* table) {
  for (int i = 0; i < count; ++i) {
    const uint32_t v = p[i];
    // Fully transparent pixels stay as they are. Others keep their alpha and map each colour byte
    // through its channel's curve.
    if ((v >> 24) == 0) continue;
    p[i] = (v & kAlpha) | uint32_t(table[512 + (v >> 16 & 0xFF)]) << 16 | uint32_t(table[256 + (v >> 8 & 0xFF)]) << 8 |
           table[v & 0xFF];
  }
}
void ToneCurvePremultipliedRow(uint32_t* p, int count, const uint8_t* table) {
  for (int i = 0; i < count; ++i) p[i] = ToneCurvePremultiplied(p[i], table);
}

// ---- 65-level coverage masks (results kept to 0..64) ----

inline uint8_t Coverage(int64_t v) { return uint8_t(v < 0 ? 0 : v > 64 ? 64 : v); }
void ScaleMaskRow(uint8_t* dst, const uint8_t* src, int count, int32_t factor) {
  // factor is fixed point with 18 fraction bits: factor = 1 << 18 copies src, clamped to 0..64.
  // The 64-bit product keeps large factors from overflowing.
  for (int i = 0; i < count; ++i) dst[i] = Coverage((int64_t(factor) * src[i]) >> 18);
}
void AddScaledMaskRow(uint8_t* dst, const uint8_t* src, int count, int32_t factor) {
  // Adds to the existing coverage and clamps the sum, so repeated adds saturate at 64.
  for (int i = 0; i < count; ++i) dst[i] = Coverage(dst[i] + ((int64_t(factor) * src[i]) >> 18));
}

// About 0.961 M + 0.398 m: the distance of an offset.
inline int32_t Distance(int32_t dx, int32_t dy) {
  const int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
  const int32_t big = ax > ay ? ax : ay, small = ax > ay ? ay : ax;
  const int32_t t = small + (small >> 1);
  // Example: dx = 3, dy = 4 gives big 4, small 3 and t = 4, so the distance is 4 - 0 - 0 + 1 + 0 =
  // 5.
  return big - (big >> 5) - (big >> 7) + (t >> 2) + (t >> 6);
}

// Cone-shaped spread of a mask into a destination with a margin of R on every side.
void SpreadMask(uint8_t* dst, int dstPitch, int, int dstRows, const uint8_t* src, int srcPitch, int srcWidth,
                int srcRows, int radius, int strength) {
  // The whole destination is cleared first because every contribution below is added into it.
  if (dstPitch > 0 && dstRows > 0) std::memset(dst, 0, size_t(dstPitch) * size_t(dstRows));
  const int32_t r = radius;
  int64_t total = 0;
  // The first pass sums the cone weights r - d + 1 over all offsets within distance r. r = 1 gives
  // 2 at the centre and 1 at each of the other eight offsets, a total of 10.
  for (int32_t dy = -r; dy <= r; ++dy)
    for (int32_t dx = -r; dx <= r; ++dx) {
      const int32_t d = Distance(dx, dy);
      if (d <= r) total += r - d + 1;
    }
  // n is 2^18 / total, in the same 18-bit fixed point that AddScaledMaskRow shifts out. total is 0
  // only for a negative radius, where the loops are empty.
  const int64_t n = total == 0 ? (1 << 18) : (int64_t(1) << 18) / total;
  for (int32_t dy = -r; dy <= r; ++dy)
    for (int32_t dx = -r; dx <= r; ++dx) {
      const int32_t d = Distance(dx, dy);
      if (d > r) continue;
      // strength is a fraction of 256. With 256 the weights sum to about 2^18, so the spread keeps
      // roughly the source's total coverage; r = 0 gives a single weight of 2^18, a plain copy.
      const auto w = int32_t(((r - d + 1) * n * strength) >> 8);
      // Source row j lands at destination row j + dy + r, column dx + r, so the destination needs
      // srcRows + 2r rows and srcWidth + 2r columns. Going through GLibKernelTable uses whichever
      // AddScaledMaskRow is installed.
      for (int j = 0; j < srcRows; ++j)
        GLibKernelTable.GLibAddScaledMaskRow(dst + intptr_t(j + dy + r) * dstPitch + dx + r,
                                             src + intptr_t(j) * srcPitch, srcWidth, w);
    }
}

}  // namespace
}  // namespace glib_kernels::convert

// Every conversion slot gets its portable kernel. GLibStreamFillRow gets the plain fill, and both
// BgrToPixelsRow slots get the same kernel.
void GLibInstallConvertKernels(GLibPixelKernels& k) {
  using namespace glib_kernels::convert;
  k.GLibCopyAlphaRow = CopyAlphaRow;
  k.GLibSetAlphaFromMaskRow = SetAlphaFromMaskRow;
  k.GLibFillRow = FillRow;
  k.GLibStreamFillRow = FillRow;
  k.GLibSetColorRow = SetColorRow;
  k.GLibSetAlphaRow = SetAlphaRow;
  k.GLibCopyOpaqueRow = CopyOpaqueRow;
  k.GLibCopyPixelRow = CopyPixelRow;
  k.GLibPremultiplyRow = PremultiplyRow;
  k.GLibUnpremultiplyRow = UnpremultiplyRow;
  k.GLibUnpremultiplyCopyRow = UnpremultiplyCopyRow;
  k.GLibGreyRow = GreyRow;
  k.GLibSwapByteRows = SwapByteRows;
  k.GLibSwapPixelRows = SwapPixelRows;
  k.GLibMirrorByteRow = MirrorByteRow;
  k.GLibMirrorPixelRow = MirrorPixelRow;
  k.GLibExpandBitsToBytesRow = ExpandBitsToBytesRow;
  k.GLibExpandBitsRow = ExpandBitsRow;
  k.GLibExpandBitsToPixelsRow = ExpandBitsToPixelsRow;
  k.GLibExpandNibblesToBytesRow = ExpandNibblesToBytesRow;
  k.GLibExpandNibblesRow = ExpandNibblesRow;
  k.GLibExpandNibblesToPixelsRow = ExpandNibblesToPixelsRow;
  k.GLibIndexToBytesRow = IndexToBytesRow;
  k.GLibIndexToPixelsRow = IndexToPixelsRow;
  k.GLibGreyToPixelsRow = GreyToPixelsRow;
  k.GLib555ToPixelsRow = Rgb555ToPixelsRow;
  k.GLibBgrToPixelsRow = BgrToPixelsRow;
  k.GLibBgrToPixelsRow2 = BgrToPixelsRow;
  k.GLib555ToGreyRow = Rgb555ToGreyRow;
  k.GLibBgrToGreyRow = BgrToGreyRow;
  k.GLibPixelsToGreyRow = PixelsToGreyRow;
  k.GLibDitherTo565Row = DitherTo565Row;
  k.GLibDitherTo555Row = DitherTo555Row;
  k.GLibDitherToCubeRow = DitherToCubeRow;
  k.GLibBuildToneCurve = BuildToneCurve;
  k.GLibToneCurveRow = ToneCurveRow;
  k.GLibToneCurvePremultipliedRow = ToneCurvePremultipliedRow;
  k.GLibScaleMaskRow = ScaleMaskRow;
  k.GLibAddScaledMaskRow = AddScaledMaskRow;
  k.GLibSpreadMask = SpreadMask;
}
