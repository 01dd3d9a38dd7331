// Row kernels of the blend modes 0 to 31, each in its portable version and in
// its fast version (the table takes mode 21 from the overlay installer). Case letters:
// A opacity < 255 onto alpha, B opacity < 255 without alpha, C opaque onto
// alpha, D opaque without alpha. Two-kernel modes have Op (opacity) and Opaque.
#pragma once

#include <cstdint>

namespace glib_kernels {

using BlendRowFn = void (*)(uint32_t* dst, const uint32_t* src, int count);
using BlendRowOpFn = void (*)(uint32_t* dst, const uint32_t* src, int count, int opacity);

// The kernels of one mode by case (A to D); null where the mode has no such kernel.
struct LowModeKernels {
  BlendRowOpFn a, b;
  BlendRowFn c, d;
};

namespace portable {
// Entries of modes 0 to 15, indexed by mode. For two-kernel modes a == b and c == d.
const LowModeKernels& LowModes(int mode);
void FlattenRow(uint32_t* row, uint32_t colour, int count);
// Modes 16 to 31, indexed by mode.
const LowModeKernels& HighModes(int mode);
}  // namespace portable

namespace fast {
// The SIMD replacements: entries without one hold the portable kernel. The
// AVX2 set computes the same bytes with wider steps where that pays.
const LowModeKernels& LowModes(int mode);
const LowModeKernels& LowModesAvx2(int mode);
const LowModeKernels& HighModes(int mode);
}  // namespace fast

}  // namespace glib_kernels
