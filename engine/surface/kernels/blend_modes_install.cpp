// Fills the blend-mode entries of the kernel table (mode 21 excepted: the
// overlay installer owns it).
#include "engine/surface/kernels/blend_modes_kernels.h"
#include "engine/surface/kernels/kernel_install.h"

namespace {

using glib_kernels::LowModeKernels;

void Put4(GLibModeKernels4& e, const LowModeKernels& k) {
  e.A = k.a;
  e.B = k.b;
  e.C = k.c;
  e.D = k.d;
}
void Put2(GLibModeKernels2& e, const LowModeKernels& k) {
  e.Opacity = k.a;
  e.Opaque = k.c;
}

// Stores one set (portable or fast) of the 49 + 60 entries.
template <const LowModeKernels& (*Low)(int), const LowModeKernels& (*High)(int)>
void Install(GLibPixelKernels& t) {
  t.Mode0.A = Low(0).a;
  t.Mode0.B = Low(0).b;
  t.Mode0.C = Low(0).c;
  Put2(t.Mode1, Low(1));
  Put4(t.Mode2, Low(2));
  Put2(t.Mode3, Low(3));
  Put4(t.Mode4, Low(4));
  Put4(t.Mode5, Low(5));
  Put4(t.Mode6, Low(6));
  Put4(t.Mode7, Low(7));
  Put4(t.Mode8, Low(8));
  Put4(t.Mode9, Low(9));
  Put4(t.Mode10, Low(10));
  Put4(t.Mode11, Low(11));
  Put2(t.Mode12, Low(12));
  Put2(t.Mode14, Low(14));
  t.Mode15Opacity = Low(15).a;
  for (int m = 16; m < 32; ++m) {
    if (m != 21) Put4(t.Mode16To31[m - 16], High(m));
  }
}

}  // namespace

void GLibInstallBlendModeKernels(GLibPixelKernels& k) {
  Install<glib_kernels::portable::LowModes, glib_kernels::portable::HighModes>(k);
  k.FlattenRow = glib_kernels::portable::FlattenRow;
}

// The integer-SSE kernels compute what the MMX ones do, so MMX alone decides.
void GLibInstallBlendModeKernelsSimd(GLibPixelKernels& k, uint32_t features, uint32_t ext) {
  if (!(features & GLIB_CPU_MMX)) return;
  if (ext & GLIB_CPU_EXT_AVX2) {
    Install<glib_kernels::fast::LowModesAvx2, glib_kernels::fast::HighModes>(k);
  } else {
    Install<glib_kernels::fast::LowModes, glib_kernels::fast::HighModes>(k);
  }
}
