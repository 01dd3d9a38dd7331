// Portable row kernels of the layer blend modes 16 to 31: a raw result per
// colour channel, then an interpolation from the destination by the source
// alpha (times the opacity); modes 25 and 30 scale the source instead.
#include <cstdint>

#include "engine/surface/kernels/blend_modes_kernels.h"
#include "engine/surface/kernels/blend_modes_ops.h"

namespace glib_kernels::portable {
namespace {

// Row-major 256-column table: the row is the first byte argument, the column the second.
inline int Tab(const uint8_t* t, int row, int col) { return t[row * 256 + col]; }

template <int kMode>
inline int Raw(int d, int s) {
  if constexpr (kMode == 16) return s;
  if constexpr (kMode == 17) return d + s > 255 ? 255 : d + s;
  if constexpr (kMode == 18) return d + s < 255 ? 0 : d + s - 255;
  if constexpr (kMode == 19) return d * s >> 8;
  if constexpr (kMode == 20) return d + s - (d * s >> 8);
  // Overlay and hard light share one table with the arguments swapped.
  if constexpr (kMode == 21) return Tab(&GLibOverlayTable[0][0], s, d);
  if constexpr (kMode == 22) return Tab(&GLibOverlayTable[0][0], d, s);
  if constexpr (kMode == 23) return Tab(&GLibSoftLightTable[0][0], s, d);
  if constexpr (kMode == 24) return Tab(&GLibColorDodgeTable[0][0], s, d);
  if constexpr (kMode == 26) return Tab(&GLibColorBurnTable[0][0], s, d);
  if constexpr (kMode == 27) return d > s ? d : s;
  if constexpr (kMode == 28) return d < s ? d : s;
  if constexpr (kMode == 29) return d > s ? d - s : s - d;
  if constexpr (kMode == 31) return d + s - (d * s >> 7);
  return 0;
}

// One colour channel with weight a (0..255).
template <int kMode>
inline uint32_t Channel(int d, int s, int a) {
  // Modes 25 and 30 weight the source byte by a/256 before the dodge lookup or the difference,
  // instead of interpolating the result.
  if constexpr (kMode == 25) return uint32_t(Tab(&GLibColorDodgeTable[0][0], s * a >> 8, d));
  if constexpr (kMode == 30) {
    int p = s * a >> 8;
    return uint32_t(d > p ? d - p : p - d);
  }
  int r = Raw<kMode>(d, s);
  // Moves from d toward the raw result by a/256 with floor; a is at most 255, so d = 0, r = 255, a
  // = 255 gives 254.
  return uint32_t(d + ((r - d) * a >> 8));
}

template <int kMode, bool kKeepAlpha>
inline uint32_t Pixel(uint32_t d, uint32_t s, int a) {
  uint32_t out = Channel<kMode>(int(d & 0xFF), int(s & 0xFF), a) |
                 Channel<kMode>(int(d >> 8 & 0xFF), int(s >> 8 & 0xFF), a) << 8 |
                 Channel<kMode>(int(d >> 16 & 0xFF), int(s >> 16 & 0xFF), a) << 16;
  // Destination alpha is kept only when asked or for mode 30; otherwise the alpha byte of the
  // result is zero.
  if (kKeepAlpha || kMode == 30) out |= d & 0xFF000000u;
  return out;
}

template <int kMode, bool kKeepAlpha>
void OpRow(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  int op = opacity & 0xFF;
  // The weight is opacity times source alpha over 256 (128 and 255 give 127); only the low byte of
  // the opacity counts.
  for (int i = 0; i < count; ++i) dst[i] = Pixel<kMode, kKeepAlpha>(dst[i], src[i], op * int(Alpha(src[i])) >> 8);
}

template <int kMode, bool kKeepAlpha>
void OpaqueRow(uint32_t* dst, const uint32_t* src, int count) {
  // Without opacity the source alpha is the weight directly.
  for (int i = 0; i < count; ++i) dst[i] = Pixel<kMode, kKeepAlpha>(dst[i], src[i], int(Alpha(src[i])));
}

template <int kMode>
constexpr LowModeKernels Entries() {
  return {OpRow<kMode, true>, OpRow<kMode, false>, OpaqueRow<kMode, true>, OpaqueRow<kMode, false>};
}

const LowModeKernels kHigh[16] = {
    Entries<16>(), Entries<17>(), Entries<18>(), Entries<19>(), Entries<20>(), Entries<21>(),
    Entries<22>(), Entries<23>(), Entries<24>(), Entries<25>(), Entries<26>(), Entries<27>(),
    Entries<28>(), Entries<29>(), Entries<30>(), Entries<31>(),
};

}  // namespace

// Masking maps 16 to 31 onto entries 0 to 15.
const LowModeKernels& HighModes(int mode) { return kHigh[mode & 15]; }

}  // namespace glib_kernels::portable
