// Which entries of the blend-mode, stretch, fade, conversion and decoding
// families the feature word replaces, counted against the portable installation
// (the overlay and blur entries have tests of their own).
#include <gtest/gtest.h>

#include "engine/surface/glib_pixel_kernels.h"
#include "engine/surface/kernels/kernel_install.h"
#include "engine/surface/tests/kernels_test_util.h"

namespace {

using namespace kernels_test;

GLibPixelKernels PortableOnly() {
  GLibEnsurePixelPipeline();
  GLibPixelKernels t = GLibKernelTable;
  GLibInstallBlendModeKernels(t);
  GLibInstallOverlayKernels(t);
  GLibInstallStretchKernels(t);
  GLibInstallBlurKernels(t);
  GLibInstallFadeKernels(t);
  GLibInstallConvertKernels(t);
  GLibInstallLosslessKernels(t);
  return t;
}

int IndexOf(const void* member) {
  return int((static_cast<const char*>(member) - reinterpret_cast<const char*>(&GLibKernelTable)) / sizeof(void (*)()));
}

bool OtherFamily(int i) {
  const GLibPixelKernels& k = GLibKernelTable;
  const int overlay = IndexOf(&k.Mode16To31[5]);
  return (i >= overlay && i < overlay + 4) || (i >= IndexOf(&k.BlurColumns16) && i <= IndexOf(&k.BlurRowBigPremul));
}

int Replaced(uint32_t word) {
  const GLibPixelKernels portable = PortableOnly();
  GLibScopedCpuFeatures f(word);
  int n = 0;
  for (int i = 0; i < GLIB_PIXEL_KERNEL_COUNT; ++i)
    n += !OtherFamily(i) && GLibKernelEntry(GLibKernelTable, i) != GLibKernelEntry(portable, i);
  return n;
}

TEST(KernelInstallation, ReplacedEntryCounts) {
  // The LZSS and the two Rice decoders always get their plain-processor kernels.
  EXPECT_EQ(Replaced(0), 3);
  EXPECT_EQ(Replaced(GLIB_CPU_CMOV), 4);                  // + the colour key
  EXPECT_EQ(Replaced(GLIB_CPU_SSE | GLIB_CPU_ISSE), 5);   // + the two fills, no MMX kernel at all
  // The 128 MMX entries of these families (29 + 60 + 17 + 10 + 7 + 5) and the LZSS.
  EXPECT_EQ(Replaced(GLIB_CPU_FAULT_WORD), 129);
  EXPECT_EQ(Replaced(kFast), 131);  // + the streaming fill and the colour key
}

TEST(KernelInstallation, LaterFeaturesRefineTheMmxKernels) {
  auto entries = [](uint32_t word) {
    GLibScopedCpuFeatures f(word);
    return GLibKernelTable;
  };
  const uint32_t mmx = GLIB_CPU_FPU | GLIB_CPU_MMX;
  const GLibPixelKernels a = entries(mmx), b = entries(mmx | GLIB_CPU_ISSE),
                         c = entries(mmx | GLIB_CPU_ISSE | GLIB_CPU_SSE);
  EXPECT_NE(a.GLibRiceDecodeRow, b.GLibRiceDecodeRow);
  EXPECT_NE(a.GLibRiceDecodeChannelRow, b.GLibRiceDecodeChannelRow);
  EXPECT_EQ(a.GLibReconstructRow, b.GLibReconstructRow);
  EXPECT_NE(b.GLibReconstructRow, c.GLibReconstructRow);
  EXPECT_NE(b.GLibFillRow, c.GLibFillRow);  // the SSE fill wins over the MMX one
  EXPECT_EQ(b.GLibStreamFillRow, PortableOnly().GLibStreamFillRow);
}

}  // namespace
