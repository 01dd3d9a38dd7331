// The pixel pipeline: lookup tables, compositing routines, feature word and
// kernel installation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/surface/glib_pixel_kernels.h"
#include "engine/surface/kernels/kernel_install.h"
#include "engine/surface/tests/surface_test_util.h"

using namespace surface_test;

namespace {

class Pipeline : public ::testing::Test {
 protected:
  // Every test needs the pipeline's tables built and its kernels installed.
  void SetUp() override { GLibEnsurePixelPipeline(); }
};

// The table's entry [s][d] tracks 255 s / (s + d - s d / 255), truncated. For example, s = d = 128
// gives 8323200 / 48896 = 170.2, so 170.
TEST_F(Pipeline, SourceWeightTableKeepsTheSinglePrecisionEntries) {
  struct Case {
    int s, d, value;
  };
  // Seven entries one below the exact quotient, and two exact neighbours.
  for (const Case& c : {Case{30, 17, 169}, Case{30, 51, 101}, Case{30, 68, 84}, Case{30, 136, 50},
                        Case{30, 221, 33}, Case{51, 153, 74}, Case{102, 85, 169}, Case{128, 128, 170},
                        Case{255, 1, 255}}) {
    EXPECT_EQ(GLibSourceWeightTable[c.s][c.d], c.value) << c.s << "," << c.d;
  }
  int lower = 0;
  for (int s = 0; s < 256; ++s) {
    // Column 0 is 255 for every s, even s = 0, where the formula would be 0 / 0.
    EXPECT_EQ(GLibSourceWeightTable[s][0], 255);
    for (int d = 1; d < 256; ++d) {
      if (s == 0) {
        EXPECT_EQ(GLibSourceWeightTable[0][d], 0);
      }
      // Exact 255 * s / (s + d - s * d / 255), truncated.
      const double exact = 255.0 * s * 255.0 / (255.0 * s + 255.0 * d - double(s) * d);
      // The small epsilon keeps a quotient that is exactly an integer from truncating one below
      // because of double rounding. The result is capped at 255.
      const int e = std::min(255, int(exact + 1e-9));
      const int got = GLibSourceWeightTable[s][d];
      EXPECT_TRUE(got == e || got == e - 1) << s << "," << d;
      lower += got == e - 1;
    }
  }
  // Across the whole table, exactly the seven listed entries are one below the exact value.
  EXPECT_EQ(lower, 7);
}

TEST_F(Pipeline, MaskTablesUseSixtyFourLevels) {
  struct Case {
    int j, d, value;
  };
  for (const Case& c : {Case{4, 34, 84}, Case{4, 68, 50}, Case{4, 238, 16}, Case{13, 130, 84}, Case{24, 136, 134},
                        Case{30, 150, 152}}) {
    EXPECT_EQ(GLibMaskSourceWeightTable[c.j][c.d], c.value) << c.j << "," << c.d;
  }
  for (int d = 0; d < 256; ++d) {
    // Row 0 leaves the destination alpha unchanged, and rows 63 and 64 saturate it to 255.
    EXPECT_EQ(GLibMaskAlphaUnionTable[0][d], d);
    EXPECT_EQ(GLibMaskAlphaUnionTable[63][d], 255);
    EXPECT_EQ(GLibMaskAlphaUnionTable[64][d], 255);
    // Row 62 acts as the union with an alpha of 248.
    EXPECT_EQ(GLibMaskAlphaUnionTable[62][d], 255 - (255 - 248) * (255 - d) / 255);
  }
}

TEST_F(Pipeline, ProductAndUnionTables) {
  // The first index is the alpha, or the factor for the product tables. Union with 0 keeps the
  // other value and union with 255 saturates. Product with 255 and complement product with 0 are
  // identities. Unpremultiplying by alpha 0 gives 0, and a value equal to its alpha gives 255.
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(GLibAlphaUnionTable[0][i], i);
    EXPECT_EQ(GLibAlphaUnionTable[i][0], i);
    EXPECT_EQ(GLibAlphaUnionTable[255][i], 255);
    EXPECT_EQ(GLibProductTable[255][i], i);
    EXPECT_EQ(GLibComplementProductTable[0][i], i);
    EXPECT_EQ(GLibUnpremultiplyTable[0][i], 0);
    if (i > 0) {
      EXPECT_EQ(GLibUnpremultiplyTable[i][i], 255);
    }
  }
  EXPECT_EQ(GLibProductTable[128][128], 64);
  // 255 (255 - 64) / 255 = 191. The unpremultiply of 200 at alpha 128 is capped at 255, and 100 at
  // alpha 200 gives 127.5, truncated to 127.
  EXPECT_EQ(GLibComplementProductTable[64][255], 191);
  EXPECT_EQ(GLibUnpremultiplyTable[128][200], 255);
  EXPECT_EQ(GLibUnpremultiplyTable[200][100], 127);
}

TEST_F(Pipeline, ReciprocalTrailingBitAndRiceTables) {
  EXPECT_EQ(GLibReciprocalTable[0], 65536u);
  EXPECT_EQ(GLibReciprocalTable[255], 257u);
  EXPECT_EQ(GLibReciprocal15Table[0], 32767);
  EXPECT_EQ(GLibReciprocal15Table[1], 32767);
  EXPECT_EQ(GLibReciprocal15Table[2], 32767);
  EXPECT_EQ(GLibReciprocal15Table[3], 21845);
  // Entry v holds the 1-based position of v's lowest set bit, and 0 for v = 0. For example, 2048 =
  // 2^11 gives 12, and 4095 gives 1.
  EXPECT_EQ(GLibTrailingBitTable[0], 0);
  EXPECT_EQ(GLibTrailingBitTable[1], 1);
  EXPECT_EQ(GLibTrailingBitTable[2], 2);
  EXPECT_EQ(GLibTrailingBitTable[2048], 12);
  EXPECT_EQ(GLibTrailingBitTable[4095], 1);
  for (int v = 0; v <= 2; ++v) EXPECT_EQ(GLibRiceParamTable[v][0], 0);
  EXPECT_EQ(GLibRiceParamTable[3][0], 1);
  for (int v = 894; v < 1024; ++v) EXPECT_EQ(GLibRiceParamTable[v][0], 8);
  EXPECT_EQ(GLibRiceParamTable[1023][3], 8);
  EXPECT_EQ(GLibRiceParamTable[2][3], 1);
}

TEST_F(Pipeline, DitherTablesAndCube) {
  // 128 gives 5-bit level 16 below threshold 9 and 15 from it; 6-bit 32 below 10.
  constexpr int M[4][4] = {{0, 12, 2, 14}, {8, 4, 10, 6}, {3, 15, 1, 13}, {11, 7, 9, 5}};
  // The first 256 bytes of each 512-byte block map a byte to a 5-bit level using the 4 x 4 matrix
  // M. The next 256 bytes map it to a 6-bit level using only M's top-left 2 x 2 corner.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const uint8_t* block = GLibDither16Table[0][4 * y + x];
      EXPECT_EQ(block[128], M[y][x] <= 8 ? 16 : 15);
      const int t6 = M[(y + 1) & 1][(x + 1) & 1];
      EXPECT_EQ(block[256 + 128], t6 <= 9 ? 32 : 31);
      EXPECT_EQ(block[0], 0);
      EXPECT_EQ(block[255], 31);
      EXPECT_EQ(block[511], 63);
      // The second table's blocks are byte for byte the same as the first's.
      EXPECT_EQ(std::memcmp(block, GLibDither16Table[1][4 * y + x], 512), 0);
      const int white = GLibDitherPaletteTables[0][4 * y + x][255] + GLibDitherPaletteTables[1][4 * y + x][255] +
                        GLibDitherPaletteTables[2][4 * y + x][255];
      EXPECT_EQ(white, 251);
    }
  }
  EXPECT_EQ(GLibCubePalette[1][6 * 3], 127);
  EXPECT_EQ(GLibCubePalette[0][251], 255);
  EXPECT_EQ(GLibCubePalette[2][252], 0);
}

TEST_F(Pipeline, BlendModeTables) {
  // The first index is the blend value. Soft light at 128, colour dodge and burn at 0 and 255 must
  // be identities or saturate, as asserted below.
  EXPECT_EQ(GLibOverlayTable[255][127], 254);
  EXPECT_EQ(GLibOverlayTable[0][128], 1);
  EXPECT_EQ(GLibOverlayTable[128][128], 129);
  EXPECT_EQ(GLibSoftLightTable[0][128], 64);
  EXPECT_EQ(GLibSoftLightTable[255][64], 127);
  EXPECT_EQ(GLibSoftLightTable[255][1], 15);
  EXPECT_EQ(GLibSoftLightTable[64][200], 177);
  for (int k = 0; k < 256; ++k) {
    EXPECT_EQ(GLibSoftLightTable[128][k], k);
    EXPECT_EQ(GLibColorDodgeTable[0][k], k);
    EXPECT_EQ(GLibColorDodgeTable[255][k], 255);
    EXPECT_EQ(GLibColorBurnTable[0][k], 0);
    EXPECT_EQ(GLibColorBurnTable[255][k], k);
  }
}

TEST_F(Pipeline, ComposeRoutines) {
  // Opaque over opaque keeps alpha 255 (t = 256 stored as 255).
  EXPECT_EQ(GLibComposePixelOver(0xFF102030u, 0xFFFFFFFFu) >> 24, 255u);
  // A zero source scales the destination colour by 255 / 256.
  EXPECT_EQ(GLibComposePixelOver(0, 0xFFFFFFFFu), 0xFFFEFEFEu);
  // Each byte is scaled by 255 / 256 and truncated: 0x80, 0x40 and 0x20 become 0x7F, 0x3F and
  // 0x1F.
  EXPECT_EQ(GLibComposePixelOver(0, 0x80804020u), 0x807F3F1Fu);
  // Per-byte saturating add: 0x80 + 0x80 caps at 0xFF, 0x7F + 0x7F = 0xFE and 1 + 1 = 2.
  EXPECT_EQ(GLibSaturatingAdd(0x80FF7F01u, 0x80017F01u), 0xFFFFFE02u);
  // The half-alpha pixel 0x80404040 over white gives 64 + floor(255 * 127 / 256) = 190 = 0xBE per
  // colour. The plain form takes alpha 0x80 from that pixel, and the keep-alpha form keeps the
  // other pixel's 0x11.
  EXPECT_EQ(GLibComposePixelColor(0xFFFFFFFFu, 0x80404040u), 0x80BEBEBEu);
  EXPECT_EQ(GLibComposePixelColorKeepAlpha(0x80404040u, 0x11FFFFFFu), 0x11BEBEBEu);
  // Straight source: a = 128 * 255 / 256 = 127; colour premultiplied by 127.
  EXPECT_EQ(GLibComposePixelStraight(0x80FF0000u, 255, 0), 0x7F7E0000u);
  EXPECT_EQ(GLibComposePixelCoverage(0, 0, 255, 0x00FEFEFEu), 0xFFFEFEFEu);
}

TEST_F(Pipeline, VendorCodes) {
  auto code = [](const char* s) {
    uint32_t v;
    std::memcpy(&v, s, 4);
    return v;
  };
  // Each call passes four bytes of vendor text read as a little-endian word. Text that is not
  // recognised maps to 0.
  EXPECT_EQ(GLibCpuVendorCode(code("ntel")), 0x10u);
  EXPECT_EQ(GLibCpuVendorCode(code("cAMD")), 0x20u);
  EXPECT_EQ(GLibCpuVendorCode(code("TTER")), 0x20u);
  EXPECT_EQ(GLibCpuVendorCode(code("UMC ")), 0x70u);
  EXPECT_EQ(GLibCpuVendorCode(code("Mx86")), 0x80u);
  EXPECT_EQ(GLibCpuVendorCode(code("abcd")), 0u);
}

TEST_F(Pipeline, ProbeFillsTheRecord) {
  const uint32_t f = GLibProbeCpu();
  EXPECT_EQ(f, GLibCpuProbeRecord.features);
#if defined(__x86_64__)
  // Every x86-64 processor has an FPU, MMX, SSE, SSE2 and conditional moves.
  const uint32_t need = GLIB_CPU_FPU | GLIB_CPU_MMX | GLIB_CPU_SSE | GLIB_CPU_SSE2 | GLIB_CPU_CMOV | GLIB_CPU_ISSE;
  EXPECT_EQ(f & need, need);
  EXPECT_NE(GLibCpuProbeRecord.vendor[0], 0);
  // Bits 8 to 15 and 25 to 31 are never set in the feature word.
  EXPECT_EQ(f & 0xFE00FF00u, 0u) << "no bits outside the word's layout";
#endif
}

// A fake processor for the probe: leaf 0 vendor ECX, leaf 1 EAX/EDX, the
// highest extended leaf and leaf 0x80000001 EDX.
struct FakeCpu {
  // The register values the fake leaves report, one field per register the probe reads.
  uint32_t vendorEcx, eax1, edx1, maxExt, edxExt;
};
// A global, so that the plain function FakeCpuid can read the current case.
FakeCpu g_fake;
GLibCpuidRegs FakeCpuid(uint32_t leaf) {
  switch (leaf) {
    // Leaf 0 reports highest leaf 1 and the vendor text across EBX, EDX and ECX, with ECX taken
    // from the case.
    case 0: return {1, 0x756E6547u, g_fake.vendorEcx, 0x49656E69u};
    case 1: return {g_fake.eax1, 0, 0, g_fake.edx1};
    case 0x80000000u: return {g_fake.maxExt, 0, 0, 0};
    case 0x80000001u: return {0, 0, 0, g_fake.edxExt};
    // Any other leaf, the brand leaves included, fills EAX with the letter A four times.
    default: return {0x41414141u, 0, 0, 0};
  }
}

TEST_F(Pipeline, ProbeOfKnownProcessors) {
  constexpr uint32_t kIntel = 0x6C65746Eu;  // "ntel"
  constexpr uint32_t kAmd = 0x444D4163u;    // "cAMD"
  struct Case {
    FakeCpu cpu;
    bool fpu;
    uint32_t word;
  };
  // From these words, FPU is 0x10000, the low bits hold the family and 0x10 and 0x20 are the
  // vendor codes.
  const Case cases[] = {
      // No FPU: nothing at all.
      {{kIntel, 0x600, 1u << 23, 0, 0}, false, 0},
      // Family 4 with CPUID: FPU, vendor and family only, even when leaf 1 reports MMX.
      {{kIntel, 0x400, 1u << 23, 0x80000004u, 0xFFFFFFFFu}, true, 0x10000 | 0x10 | 4},
      // Family 6 with MMX, CMOV, SSE, SSE2 and the time-stamp counter.
      {{kIntel, 0x6F2, (1u << 23) | (1u << 15) | (1u << 25) | (1u << 26) | (1u << 4), 0x80000000u, 0},
       true, 0x10000 | 0x10 | 6 | 0x20000 | 0x100000 | 0x80000 | 0x400000 | 0x800000 | 0x1000000},
      // An extended-leaf processor: 3DNow!, its extensions, MMX extensions and CMOV from leaf 0x80000001.
      {{kAmd, 0x500, 1u << 23, 0x80000001u, (1u << 31) | (1u << 30) | (1u << 22) | (1u << 15)},
       true, 0x10000 | 0x20 | 5 | 0x20000 | 0x40000 | 0x200000 | 0x400000 | 0x100000},
  };
  for (const Case& c : cases) {
    g_fake = c.cpu;
    // The second argument says whether an FPU is present. Without one, the probe reports 0.
    EXPECT_EQ(GLibProbeCpuWith(FakeCpuid, c.fpu), c.word) << std::hex << c.cpu.eax1;
  }
  // The brand text comes from the three leaves after 0x80000001 when present.
  g_fake = {kIntel, 0x600, 0, 0x80000004u, 0};
  GLibProbeCpuWith(FakeCpuid, true);
  EXPECT_EQ(std::string(GLibCpuProbeRecord.brand).substr(0, 4), "AAAA");
  EXPECT_EQ(std::string(GLibCpuProbeRecord.vendor), "GenuineIntel");
  // Probing the real processor again puts its data back into the shared record for later tests.
  GLibProbeCpu();
}

// Portable installation of every family into a fresh table.
GLibPixelKernels PortableTable() {
  GLibPixelKernels t{};
  GLibInstallBlendModeKernels(t);
  GLibInstallOverlayKernels(t);
  GLibInstallStretchKernels(t);
  GLibInstallBlurKernels(t);
  GLibInstallFadeKernels(t);
  GLibInstallConvertKernels(t);
  GLibInstallLosslessKernels(t);
  t.EmptyKernel = GLibKernelTable.EmptyKernel;
  return t;
}

// A member's position in the table, counted in function-pointer sizes, the index form
// GLibKernelEntry takes.
int IndexOf(const void* member) {
  return int((reinterpret_cast<const char*>(member) - reinterpret_cast<const char*>(&GLibKernelTable)) /
             sizeof(void (*)()));
}

TEST_F(Pipeline, EveryEntryIsFilledInEverySetting) {
  // Word zero, the fault word, the fast word, and the fast word without SSE and SSE2.
  for (uint32_t word : {0u, GLIB_CPU_FAULT_WORD, kFastWord, kFastWord & ~(GLIB_CPU_SSE | GLIB_CPU_SSE2)}) {
    GLibScopedCpuFeatures f(word);
    for (int i = 0; i < GLIB_PIXEL_KERNEL_COUNT; ++i) {
      EXPECT_NE(GLibKernelEntry(GLibKernelTable, i), nullptr) << "entry " << i << " word " << word;
    }
  }
}

TEST_F(Pipeline, WordZeroKeepsThePortableKernelsBarTheDecoders) {
  const GLibPixelKernels portable = PortableTable();
  GLibScopedCpuFeatures f(0);
  const int decoders[] = {IndexOf(&GLibKernelTable.GLibLzssRingDecodeRow), IndexOf(&GLibKernelTable.GLibRiceDecodeRow),
                          IndexOf(&GLibKernelTable.GLibRiceDecodeChannelRow)};
  for (int i = 0; i < GLIB_PIXEL_KERNEL_COUNT; ++i) {
    // The three row decoders are the only entries allowed to differ from the portable installation
    // under word zero.
    if (i == decoders[0] || i == decoders[1] || i == decoders[2]) continue;
    EXPECT_EQ(GLibKernelEntry(GLibKernelTable, i), GLibKernelEntry(portable, i)) << "entry " << i;
  }
}

TEST_F(Pipeline, MmxBitReplacesOverlayAndBlurEntries) {
  const GLibPixelKernels portable = PortableTable();
  GLibScopedCpuFeatures f(GLIB_CPU_FAULT_WORD);
  // Mode 21 is slot 21 - 16 = 5 of the table for modes 16 to 31.
  const GLibModeKernels4& m = GLibKernelTable.Mode16To31[21 - 16];
  EXPECT_NE(m.A, portable.Mode16To31[5].A);
  EXPECT_NE(m.D, portable.Mode16To31[5].D);
  EXPECT_NE(GLibKernelTable.BlurRowSmall, portable.BlurRowSmall);
  EXPECT_NE(GLibKernelTable.BlurColumns16, portable.BlurColumns16);
}

TEST_F(Pipeline, ForcingAndRestoringTheWord) {
  const uint32_t probed = GLibCpuFeatures;
  {
    GLibScopedCpuFeatures f(0x1234);
    EXPECT_EQ(GLibCpuFeatures, 0x1234u);
  }
  // The scoped object restores the probed word when it goes out of scope.
  EXPECT_EQ(GLibCpuFeatures, probed);
  // The time-stamp read is nonzero exactly when the probed word has the TSC bit.
  EXPECT_EQ(GLibReadTimeStamp() != 0, (probed & GLIB_CPU_TSC) != 0);
}

}  // namespace
