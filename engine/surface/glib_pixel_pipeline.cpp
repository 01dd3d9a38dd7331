// Start-up of the pixel pipeline: CPU probe, kernel installation, lookup tables.
#include <cmath>
#include <cstring>

#include "engine/surface/glib_pixel_kernels.h"
#include "engine/surface/kernels/kernel_install.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define GLIB_X86 1
#endif

uint32_t GLibCpuFeatures = 0;
uint32_t GLibCpuExtFeatures = 0;
GLibCpuProbe GLibCpuProbeRecord{};
GLibPixelKernels GLibKernelTable{};

alignas(64) uint8_t GLibProductTable[256][256];
alignas(64) uint8_t GLibComplementProductTable[256][256];
alignas(64) uint8_t GLibAlphaUnionTable[256][256];
alignas(64) uint8_t GLibSourceWeightTable[256][256];
alignas(64) uint8_t GLibMaskAlphaUnionTable[65][256];
alignas(64) uint8_t GLibMaskSourceWeightTable[65][256];
alignas(64) uint8_t GLibUnpremultiplyTable[256][256];
alignas(64) uint32_t GLibReciprocalTable[256];
alignas(64) int16_t GLibReciprocal15Table[256];
alignas(64) uint8_t GLibDither16Table[2][16][512];
alignas(64) uint8_t GLibDitherPaletteTables[3][16][256];
alignas(64) uint8_t GLibCubePalette[3][256];
alignas(64) uint8_t GLibTrailingBitTable[4096];
alignas(64) uint8_t GLibRiceParamTable[1024][4];
alignas(64) uint8_t GLibOverlayTable[256][256];
alignas(64) uint8_t GLibSoftLightTable[256][256];
alignas(64) uint8_t GLibColorDodgeTable[256][256];
alignas(64) uint8_t GLibColorBurnTable[256][256];

namespace {

// These are the words from the real probe, saved before any forcing. GLibRestoreCpuFeatures
// reinstalls from them.
uint32_t g_probedFeatures = 0;
uint32_t g_probedExtFeatures = 0;

void EmptyKernelBody() {}

#if GLIB_X86
struct CpuidRegs {
  uint32_t a, b, c, d;
};
CpuidRegs Cpuid(uint32_t leaf, uint32_t sub = 0) {
  CpuidRegs r{};
  __cpuid_count(leaf, sub, r.a, r.b, r.c, r.d);
  return r;
}

// SSSE3 and AVX2 (with the operating system saving the YMM state).
uint32_t ProbeExtFeatures() {
  // The xgetbv is reached only when OSXSAVE (leaf 1 ECX bit 27) is set, since the instruction
  // faults otherwise. AVX2 counts only when XCR0 has both the SSE and the AVX state bits (mask 6)
  // and leaf 7 EBX bit 5 is set.
  uint32_t ext = 0;
  const uint32_t maxLeaf = Cpuid(0).a;
  const CpuidRegs l1 = Cpuid(1);
  if (l1.c & (1u << 9)) ext |= GLIB_CPU_EXT_SSSE3;
  const bool osxsave = (l1.c & (1u << 27)) != 0;
  if (maxLeaf >= 7 && osxsave) {
    uint32_t xlo, xhi;
    __asm__ volatile("xgetbv" : "=a"(xlo), "=d"(xhi) : "c"(0));
    const bool ymmSaved = (xlo & 6u) == 6u;
    if (ymmSaved && (Cpuid(7).b & (1u << 5))) ext |= GLIB_CPU_EXT_AVX2;
  }
  return ext;
}

// x87 present and initialising to the documented state.
bool FpuTest() {
  // After fninit the status word's low byte must read zero, and the control word must have its six
  // exception masks set and bit 12 clear. Anything else counts as no usable x87, and the probe
  // then reports no features at all.
  uint16_t status = 0xFFFF, control = 0;
  __asm__ volatile("fninit\n\tfnstsw %0" : "=m"(status));
  __asm__ volatile("fnstcw %0" : "=m"(control));
  return (status & 0xFF) == 0 && (control & 0x103F) == 0x003F;
}
#endif

// Each installer fills its own family's entries with the portable kernels, and the empty kernel is
// set last, so a full pass writes all 259 entries. The fast pass must come after this one, because
// it only overwrites some of these entries.
void InstallPortableEntries(GLibPixelKernels& k) {
  GLibInstallBlendModeKernels(k);
  GLibInstallOverlayKernels(k);
  GLibInstallStretchKernels(k);
  GLibInstallBlurKernels(k);
  GLibInstallFadeKernels(k);
  GLibInstallConvertKernels(k);
  GLibInstallLosslessKernels(k);
  k.EmptyKernel = EmptyKernelBody;
}

// Each family installer gets the same feature words and replaces only the entries those words
// allow. Entries it leaves alone keep whatever the portable pass stored, so calling this without
// that pass first would leave stale fast kernels in place.
void InstallFastEntries(GLibPixelKernels& k, uint32_t f, uint32_t ext) {
  GLibInstallBlendModeKernelsSimd(k, f, ext);
  GLibInstallOverlayKernelsSimd(k, f, ext);
  GLibInstallStretchKernelsSimd(k, f, ext);
  GLibInstallBlurKernelsSimd(k, f, ext);
  GLibInstallFadeKernelsSimd(k, f, ext);
  GLibInstallConvertKernelsSimd(k, f, ext);
  GLibInstallLosslessKernelsSimd(k, f, ext);
}

// Source weight of a over b, with the single-precision steps of the original
// formula (they make a few entries one lower than the exact quotient).
uint8_t SourceWeight(float f, int d) {
  // A destination alpha of 0 gives the whole weight (255) to the source. For example, f = 1 with d
  // = 255 gives g = 1, q = 1 and sum = 1, so h = 1 and the entry is 255; f = 0 gives 0. The cast
  // truncates, and 256 or more clamps to 255.
  if (d == 0) return 255;
  const float g = static_cast<float>(d) / 255.0f;
  const float q = f / g;
  const double sum = (1.0 - static_cast<double>(f)) + static_cast<double>(q);
  const float h = static_cast<float>(static_cast<double>(q) / sum);
  const int v = static_cast<int>(static_cast<double>(h) * 255.0);
  return static_cast<uint8_t>(v >= 256 ? 255 : v);
}

constexpr int kThreshold[4][4] = {{0, 12, 2, 14}, {8, 4, 10, 6}, {3, 15, 1, 13}, {11, 7, 9, 5}};

// This rounds v * levels / 255 up or down by comparing the remainder against an ordered-dither
// threshold t from 0 to 15. For v = 128 and levels = 31: p = 3968, the quotient is 15 and the
// remainder is 143, so 2288 > 255t gives 16 for t = 0 but 15 for t = 15.
uint8_t Quantise(int v, int levels, int t) {
  const int p = v * levels;
  return static_cast<uint8_t>(p / 255 + (16 * (p % 255) > 255 * t ? 1 : 0));
}

}  // namespace

uint32_t GLibCpuVendorCode(uint32_t ecx) {
  auto code = [](const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
  };
  if (ecx == code("ntel")) return 1 << 4;
  if (ecx == code("cAMD") || ecx == code("TTER")) return 2 << 4;
  if (ecx == code("auls")) return 3 << 4;
  if (ecx == code("tead")) return 4 << 4;
  if (ecx == code("iven")) return 5 << 4;
  if (ecx == code("Rise")) return 6 << 4;
  if (ecx == code("UMC ")) return 7 << 4;
  if (ecx == code("Mx86")) return 8 << 4;
  return 0;
}

uint32_t GLibProbeCpuWith(GLibCpuidFn cpuid, bool fpu) {
  // The record is cleared first, so vendor (12 of 16 bytes) and brand (48 of 52 bytes) stay
  // zero-terminated. Without an FPU the features stay 0.
  GLibCpuProbe& r = GLibCpuProbeRecord;
  std::memset(&r, 0, sizeof r);
  if (!fpu) return r.features = 0;
  uint32_t flags = GLIB_CPU_FPU;
  // Every processor that runs this build has CPUID.
  const GLibCpuidRegs l0 = cpuid(0);
  std::memcpy(r.vendor + 0, &l0.b, 4);
  std::memcpy(r.vendor + 4, &l0.d, 4);
  std::memcpy(r.vendor + 8, &l0.c, 4);
  flags |= GLibCpuVendorCode(l0.c);
  const GLibCpuidRegs l1 = cpuid(1);
  r.signature = l1.a;
  r.additional = l1.b;
  const uint32_t family = (l1.a >> 8) & 0xF;
  // A family-4 processor returns at this point with its family and vendor only: no MMX, TSC or
  // extended flags.
  if (family == 4) return r.features = flags | 4;
  flags |= family;
  const uint32_t maxExt = cpuid(0x80000000u).a;
  if (maxExt >= 0x80000001u) {
    const uint32_t d = cpuid(0x80000001u).d;
    if (d & (1u << 31)) flags |= GLIB_CPU_3DNOW;
    if (d & (1u << 15)) flags |= GLIB_CPU_CMOV;
    if (d & (1u << 30)) flags |= GLIB_CPU_3DNOWEXT;
    if (d & (1u << 22)) flags |= GLIB_CPU_ISSE;
  }
  const uint32_t d1 = cpuid(1).d;
  if (d1 & (1u << 23)) flags |= GLIB_CPU_MMX;
  if (d1 & (1u << 15)) flags |= GLIB_CPU_CMOV;
  // SSE implies the integer SSE flag, which is also set from the extended leaf's bit 22.
  if (d1 & (1u << 25)) flags |= GLIB_CPU_SSE | GLIB_CPU_ISSE;
  if (d1 & (1u << 26)) flags |= GLIB_CPU_SSE2;
  if (d1 & (1u << 4)) flags |= GLIB_CPU_TSC;
  if (cpuid(0x80000000u).a >= 0x80000004u) {
    for (uint32_t i = 0; i < 3; ++i) {
      const GLibCpuidRegs b = cpuid(0x80000002u + i);
      std::memcpy(r.brand + 16 * i + 0, &b.a, 4);
      std::memcpy(r.brand + 16 * i + 4, &b.b, 4);
      std::memcpy(r.brand + 16 * i + 8, &b.c, 4);
      std::memcpy(r.brand + 16 * i + 12, &b.d, 4);
    }
  }
  return r.features = flags;
}

uint32_t GLibProbeCpu() {
#if GLIB_X86
  return GLibProbeCpuWith([](uint32_t leaf) {
    const CpuidRegs c = Cpuid(leaf);
    return GLibCpuidRegs{c.a, c.b, c.c, c.d};
  }, FpuTest());
#else
  // Off x86 the probe reports no features and an empty record.
  std::memset(&GLibCpuProbeRecord, 0, sizeof GLibCpuProbeRecord);
  return 0;
#endif
}

bool GLibProbeCpuGuarded() {
  // The operating system saves the SSE state on every platform this builds
  // for, and CPUID cannot fault here, so neither guard has anything to catch.
  GLibProbeCpu();
  return true;
}

uint64_t GLibReadTimeStamp() {
#if GLIB_X86
  if (GLibCpuFeatures & GLIB_CPU_TSC) return __rdtsc();
#endif
  return 0;
}

void GLibInitBlendTables() {
  for (int j = 0; j < 256; ++j) {
    for (int a = 0; a < 256; ++a) {
      // Row j column a holds a * j / 255, truncated; for example [128][200] = 100, and the
      // complement row holds a * 127 / 255 = 99.
      GLibProductTable[j][a] = static_cast<uint8_t>(a * j / 255);
      GLibComplementProductTable[j][a] = static_cast<uint8_t>(a * (255 - j) / 255);
    }
  }
}

void GLibInitKernelTables() {
  for (int s = 0; s < 256; ++s) {
    const float f = static_cast<float>(s) / 255.0f;
    for (int d = 0; d < 256; ++d) {
      // Alpha of s over d is 255 - (255-s)(255-d)/255, truncated: s = d = 128 gives 255 - 63 =
      // 192.
      GLibAlphaUnionTable[s][d] = static_cast<uint8_t>(255 - (255 - s) * (255 - d) / 255);
      GLibSourceWeightTable[s][d] = SourceWeight(f, d);
    }
  }
  for (int j = 0; j <= 64; ++j) {
    // Coverage level j maps to alpha 4j for j up to 62 (248), and to 255 for 63 and 64. The
    // source-weight fraction is j / 64, which reaches exactly 1.0 at j = 64.
    const int w = j <= 62 ? 4 * j : 255;
    const float f = static_cast<float>(j * 0.015625);
    for (int d = 0; d < 256; ++d) {
      GLibMaskAlphaUnionTable[j][d] = static_cast<uint8_t>(255 - (255 - w) * (255 - d) / 255);
      GLibMaskSourceWeightTable[j][d] = SourceWeight(f, d);
    }
  }
  for (int i = 0; i < 256; ++i) GLibUnpremultiplyTable[0][i] = 0;
  for (int j = 1; j < 256; ++j) {
    for (int i = 0; i < 256; ++i) {
      // For example, alpha 128 with colour 64 gives 255 * 64 / 128 = 127. Colours above the alpha
      // clamp to 255.
      const int v = 255 * i / j;
      GLibUnpremultiplyTable[j][i] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
  }
  // Each 4x4 screen position gets its own block. Green's 6-bit levels use a threshold cell shifted
  // by one in x and y from red/blue's 5-bit levels, so the two channels do not round together. The
  // 5-bit levels sit at [0, 256) and the 6-bit levels at [256, 512), and both copies get identical
  // bytes.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const int block = 4 * y + x;
      for (int v = 0; v < 256; ++v) {
        const uint8_t l5 = Quantise(v, 31, kThreshold[y][x]);
        const uint8_t l6 = Quantise(v, 63, kThreshold[(y + 1) & 1][(x + 1) & 1]);
        for (int copy = 0; copy < 2; ++copy) {
          GLibDither16Table[copy][block][v] = l5;
          GLibDither16Table[copy][block][256 + v] = l6;
        }
        GLibDitherPaletteTables[0][block][v] = Quantise(v, 5, kThreshold[(x + 1) & 1][(y + 1) & 1]);
        GLibDitherPaletteTables[1][block][v] =
            static_cast<uint8_t>(6 * Quantise(v, 6, kThreshold[x][(y + 1) & 1]));
        GLibDitherPaletteTables[2][block][v] = static_cast<uint8_t>(42 * Quantise(v, 5, kThreshold[x][y]));
      }
    }
  }
  // e = 42a + 6b + c runs only from 0 to 251 with no repeats, so entries 252 to 255 keep the zero
  // from the memset. For example, a = 1, b = 3, c = 2 gives e = 62 with components 51, 127 and
  // 102.
  std::memset(GLibCubePalette, 0, sizeof GLibCubePalette);
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 7; ++b) {
      for (int c = 0; c < 6; ++c) {
        const int e = 42 * a + 6 * b + c;
        GLibCubePalette[0][e] = static_cast<uint8_t>(51 * a);
        GLibCubePalette[1][e] = static_cast<uint8_t>(255 * b / 6);
        GLibCubePalette[2][e] = static_cast<uint8_t>(51 * c);
      }
    }
  }
  // Entry 0 stands in for a division by zero. In the 15-bit table, i = 1 and i = 2 clamp to 32767,
  // while i = 3 gives 21845.
  GLibReciprocalTable[0] = 65536;
  GLibReciprocal15Table[0] = 32767;
  for (int i = 1; i < 256; ++i) {
    GLibReciprocalTable[i] = static_cast<uint32_t>(65536 / i);
    const int r = 65536 / i;
    GLibReciprocal15Table[i] = static_cast<int16_t>(r > 32767 ? 32767 : r);
  }
  // Each entry holds one plus the index of the lowest set bit, so 12 gives 3 and 0 gives 0.
  GLibTrailingBitTable[0] = 0;
  for (int i = 1; i < 4096; ++i) GLibTrailingBitTable[i] = static_cast<uint8_t>(1 + __builtin_ctz(i));
  static constexpr int kRiceCounts[4][9] = {
      {3, 7, 15, 27, 63, 108, 223, 448, 130},
      {3, 5, 13, 24, 51, 95, 192, 384, 257},
      {2, 5, 12, 21, 39, 86, 155, 320, 384},
      {2, 3, 9, 18, 33, 61, 129, 258, 511},
  };
  // Each column's nine counts add up to exactly 1024, so parameter k fills a contiguous ascending
  // run and every one of the 1024 entries is written.
  for (int c = 0; c < 4; ++c) {
    int v = 0;
    for (int k = 0; k < 9; ++k) {
      for (int n = 0; n < kRiceCounts[c][k]; ++n) GLibRiceParamTable[v++][c] = static_cast<uint8_t>(k);
    }
  }
  GLibInitBlendModeTables();
}

void GLibInitBlendModeTables() {
  for (int i = 0; i < 256; ++i) {
    // Soft light raises k/255 to this exponent: 2(1 - i/255) below 128, and 128 / i from 128 up.
    const double e = i < 128 ? 2.0 * (1.0 - i / 255.0) : 128.0 / i;
    for (int k = 0; k < 256; ++k) {
      const int m = 2 * i * k / 255;
      // For k from 128 up, the screen-style branch applies. For example, i = 100 and k = 200 give
      // m = 156 and an entry of 200 + 200 - 255 - 156 = 189.
      GLibOverlayTable[i][k] = static_cast<uint8_t>(k < 128 ? m : 2 * i + 2 * k - 255 - m);
      GLibSoftLightTable[i][k] = static_cast<uint8_t>(static_cast<int>(255.0 * std::pow(k / 255.0, e)));
      // When i = 255 the condition never holds, so 255 - i is never used as a divisor. Likewise
      // the burn branch needs i + k > 255, which rules out i = 0.
      GLibColorDodgeTable[i][k] = static_cast<uint8_t>(k < 255 - i ? 255 * k / (255 - i) : 255);
      GLibColorBurnTable[i][k] = static_cast<uint8_t>(i + k > 255 ? 255 - 255 * (255 - k) / i : 0);
    }
  }
}

void GLibInstallPixelKernels() {
  InstallPortableEntries(GLibKernelTable);
  GLibInitKernelTables();
}

uint32_t GLibInstallSimdPixelKernels() {
  InstallFastEntries(GLibKernelTable, GLibCpuFeatures, GLibCpuExtFeatures);
  return GLibCpuFeatures & GLIB_CPU_MMX;
}

void GLibInitPixelPipeline() {
  // The product tables come from the factory registration; building them here
  // too keeps the pipeline whole when surfaces are made without it.
  GLibInitBlendTables();
  // GLibProbeCpuGuarded always returns true, so the word comes from the probe record.
  GLibCpuFeatures = GLibProbeCpuGuarded() ? GLibCpuProbeRecord.features : GLIB_CPU_FAULT_WORD;
#if GLIB_X86
  GLibCpuExtFeatures = ProbeExtFeatures();
#endif
  // The probed words are saved before any forcing so that a later restore can return to them.
  g_probedFeatures = GLibCpuFeatures;
  g_probedExtFeatures = GLibCpuExtFeatures;
  // Portable kernels and tables come first, then the fast entries overwrite them per feature word.
  GLibInstallPixelKernels();
  GLibInstallSimdPixelKernels();
}

void GLibEnsurePixelPipeline() {
  struct Starter {
    Starter() { GLibInitPixelPipeline(); }
  };
  // The function-local static runs GLibInitPixelPipeline exactly once per process, and concurrent
  // first callers wait until it finishes.
  static Starter starter;
}

void GLibForceCpuFeatures(uint32_t features, uint32_t extFeatures) {
  GLibEnsurePixelPipeline();
  GLibCpuFeatures = features;
  GLibCpuExtFeatures = extFeatures;
  // The portable pass runs again before the fast pass, so entries that the previous words made
  // fast but the new ones do not go back to their reference kernels. The lookup tables are left
  // untouched.
  InstallPortableEntries(GLibKernelTable);
  InstallFastEntries(GLibKernelTable, features, extFeatures);
}

void GLibRestoreCpuFeatures() { GLibForceCpuFeatures(g_probedFeatures, g_probedExtFeatures); }

const void* GLibKernelEntry(const GLibPixelKernels& table, int index) {
  if (index < 0 || index >= GLIB_PIXEL_KERNEL_COUNT) return nullptr;
  const void* p = nullptr;
  // Because the static_assert rules out padding, entry i lies at i times the size of a function
  // pointer. Copying it out with memcpy reads the raw pointer, and an index outside 0 to 258
  // returns null.
  std::memcpy(&p, reinterpret_cast<const unsigned char*>(&table) + index * sizeof(void (*)()), sizeof p);
  return p;
}
