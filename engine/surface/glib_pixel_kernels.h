// The pixel pipeline: the process-wide table of 259 row kernels, the CPU
// feature word that chose them, the lookup tables the kernels read, and the
// per-pixel compositing routines several kernel families share.
//
// Pixels are 32-bit words, bytes B, G, R, A in memory (0xAARRGGBB). Every
// entry is filled once with its portable kernel (the reference) and then,
// according to the feature word, some entries are replaced by fast kernels
// that give the results their families define for the "MMX"/"integer SSE"/
// "SSE" versions. Counts are signed; a count of 0 or less writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Feature word.

constexpr uint32_t GLIB_CPU_FAMILY_MASK = 0x0000000Fu;
constexpr uint32_t GLIB_CPU_VENDOR_MASK = 0x000000F0u;
constexpr uint32_t GLIB_CPU_FPU = 0x00010000u;
constexpr uint32_t GLIB_CPU_MMX = 0x00020000u;
constexpr uint32_t GLIB_CPU_3DNOW = 0x00040000u;
constexpr uint32_t GLIB_CPU_SSE = 0x00080000u;
constexpr uint32_t GLIB_CPU_CMOV = 0x00100000u;
constexpr uint32_t GLIB_CPU_3DNOWEXT = 0x00200000u;
constexpr uint32_t GLIB_CPU_ISSE = 0x00400000u;
constexpr uint32_t GLIB_CPU_SSE2 = 0x00800000u;
constexpr uint32_t GLIB_CPU_TSC = 0x01000000u;

// Word used when the probe faults: FPU and MMX.
constexpr uint32_t GLIB_CPU_FAULT_WORD = GLIB_CPU_FPU | GLIB_CPU_MMX;

// Instruction sets newer than the feature word knows; only the fast kernels
// look at them, to pick among equivalent implementations.
constexpr uint32_t GLIB_CPU_EXT_SSSE3 = 0x1u;
constexpr uint32_t GLIB_CPU_EXT_AVX2 = 0x2u;

// The feature word (written by GLibInitPixelPipeline, or by the forcing hook).
extern uint32_t GLibCpuFeatures;
// SSSE3/AVX2 availability, probed alongside.
extern uint32_t GLibCpuExtFeatures;

// Probe record.
struct GLibCpuProbe {
  uint32_t features;
  uint32_t signature;       // CPUID leaf 1 EAX
  uint32_t additional;      // CPUID leaf 1 EBX
  char vendor[16];          // EBX, EDX, ECX of leaf 0, zero padded
  char brand[52];           // leaves 0x80000002..4, zero padded
};
extern GLibCpuProbe GLibCpuProbeRecord;

// Fills the probe record and returns the feature flags.
uint32_t GLibProbeCpu();
// The probe over a given CPUID (and FPU test result), for tests.
struct GLibCpuidRegs {
  uint32_t a, b, c, d;
};
using GLibCpuidFn = GLibCpuidRegs (*)(uint32_t leaf);
uint32_t GLibProbeCpuWith(GLibCpuidFn cpuid, bool fpu);
// The probe followed by the operating-system check for SSE; false when the
// probe itself faulted.
bool GLibProbeCpuGuarded();
// Vendor code (bits 4-7) from CPUID leaf 0's ECX value.
uint32_t GLibCpuVendorCode(uint32_t ecx);
// The time-stamp counter when the feature word has GLIB_CPU_TSC, else 0.
uint64_t GLibReadTimeStamp();

// ---------------------------------------------------------------------------
// Kernel signatures.

// Blend modes: (destination, source, count) and (destination, source, count, opacity 1-254).
using GLibRowKernel = void (*)(uint32_t* dst, const uint32_t* src, int count);
using GLibRowKernelOp = void (*)(uint32_t* dst, const uint32_t* src, int count, int opacity);
// Lays a row over a solid colour (0xAARRGGBB).
using GLibFlattenKernel = void (*)(uint32_t* row, uint32_t color, int count);

// Stretch, nearest: x and xstep in 16.16.
using GLibStretchKernel = void (*)(uint32_t* dst, int count, const uint32_t* src, int32_t x, int32_t xstep);
using GLibStretchKernelOp = void (*)(uint32_t* dst, int count, const uint32_t* src, int32_t x, int32_t xstep,
                                     int opacity);
// Stretch, smoothed between two source rows; rowWeight 0-255.
using GLibStretchSmoothKernel = void (*)(uint32_t* dst, int count, const uint32_t* row0, const uint32_t* row1,
                                         int rowWeight, int32_t x, int32_t xstep);
using GLibStretchSmoothKernelOp = void (*)(uint32_t* dst, int count, const uint32_t* row0,
                                           const uint32_t* row1, int rowWeight, int32_t x, int32_t xstep,
                                           int opacity);
// Stretch stepping x and y per pixel through a pitched source (base = first pixel).
using GLibStretchXYKernel = void (*)(uint32_t* dst, int count, const uint8_t* base, int32_t x, int32_t y,
                                     int32_t xstep, int32_t ystep, int pitch);
using GLibStretchXYKernelOp = void (*)(uint32_t* dst, int count, const uint8_t* base, int32_t x, int32_t y,
                                       int32_t xstep, int32_t ystep, int pitch, int opacity);
using GLibRowDoubleKernel = void (*)(uint32_t* dst, int count, const uint32_t* src);
using GLibRowAverageKernel = void (*)(uint32_t* dst, int count, const uint32_t* rowA, const uint32_t* rowB);
using GLibColorKeyKernel = void (*)(uint32_t* row, int count, uint32_t key);

// Box blur. Column sums hold four channel sums (B, G, R, A) per column.
using GLibBlurColumnKernel16 = void (*)(uint16_t* sums, const uint32_t* enter, const uint32_t* leave, int count);
using GLibBlurColumnKernel32 = void (*)(uint32_t* sums, const uint32_t* enter, const uint32_t* leave, int count);
// Writes count averages of the running sum over n pixels, sliding it by the
// entering and leaving column sums (both pointers advance one column per pixel).
using GLibBlurRowKernel16 = void (*)(uint32_t* out, uint16_t* running, const uint16_t* enter,
                                     const uint16_t* leave, int n, int count);
using GLibBlurRowKernel32 = void (*)(uint32_t* out, uint32_t* running, const uint32_t* enter,
                                     const uint32_t* leave, int n, int count);

// Cross-fade, rule fade, mask fill.
using GLibCrossFadeKernel = void (*)(uint32_t* dst, const uint32_t* a, const uint32_t* b, int count, int weight);
// Portable builders write 256 int32 weights; the fast colour builder writes
// 256 uint16 weights x 128 (the table type follows the installed rule fades).
using GLibRuleTableKernel = void (*)(void* table, int threshold, int width);
using GLibRuleFadeKernel = void (*)(uint32_t* dst, const uint32_t* a, const uint32_t* b, const uint8_t* rule,
                                    const void* table, int count);
using GLibRuleFadeWindowKernel = void (*)(uint32_t* dst, const uint32_t* a, const uint32_t* b,
                                          const uint8_t* rule, const void* table, int count, int hi, int lo);
using GLibMaskFillKernel = void (*)(uint32_t* dst, const uint8_t* mask, int count, uint32_t color);
using GLibMaskFillKernelOp = void (*)(uint32_t* dst, const uint8_t* mask, int count, uint32_t color,
                                      int opacity);
using GLibConstFillKernel = void (*)(uint32_t* dst, int count, uint32_t color, int weight);
using GLibEraseKernel = void (*)(uint32_t* row, int count, int amount);
using GLibEraseMaskKernel = void (*)(uint32_t* row, const uint8_t* mask, int count);
using GLibEraseMaskKernelOp = void (*)(uint32_t* row, const uint8_t* mask, int count, int opacity);

// Conversion.
using GLibPixelCopyKernel = void (*)(uint32_t* dst, const uint32_t* src, int count);
using GLibPixelBytesKernel = void (*)(uint32_t* dst, const uint8_t* src, int count);
using GLibPixelValueKernel = void (*)(uint32_t* dst, int count, uint32_t value);
using GLibPixelInPlaceKernel = void (*)(uint32_t* pixels, int count);
using GLibByteSwapKernel = void (*)(uint8_t* a, uint8_t* b, int bytes);
using GLibPixelSwapKernel = void (*)(uint32_t* a, uint32_t* b, int count);
using GLibByteMirrorKernel = void (*)(uint8_t* bytes, int count);
using GLibExpandToBytesKernel = void (*)(uint8_t* dst, const uint8_t* src, int count, const uint32_t* palette);
using GLibExpandKernel = void (*)(uint8_t* dst, const uint8_t* src, int count);
using GLibExpandToPixelsKernel = void (*)(uint32_t* dst, const uint8_t* src, int count, const uint32_t* palette);
using GLib555ToPixelsKernel = void (*)(uint32_t* dst, const uint16_t* src, int count);
using GLib555ToGreyKernel = void (*)(uint8_t* dst, const uint16_t* src, int count);
using GLibPixelsToGreyKernel = void (*)(uint8_t* dst, const uint32_t* src, int count);
using GLibDither16Kernel = void (*)(uint16_t* dst, const uint32_t* src, int count, int x, int y);
using GLibDitherCubeKernel = void (*)(uint8_t* dst, const uint32_t* src, int count, int x, int y);

struct GLibToneCurveParams {
  float redGamma;
  int32_t redLow;
  int32_t redHigh;
  float greenGamma;
  int32_t greenLow;
  int32_t greenHigh;
  float blueGamma;
  int32_t blueLow;
  int32_t blueHigh;
};
using GLibBuildToneCurveKernel = void (*)(uint8_t* table, const GLibToneCurveParams* params);
using GLibToneCurveKernel = void (*)(uint32_t* pixels, int count, const uint8_t* table);
using GLibMaskScaleKernel = void (*)(uint8_t* dst, const uint8_t* src, int count, int32_t factor);
using GLibSpreadMaskKernel = void (*)(uint8_t* dst, int dstPitch, int dstWidth, int dstRows, const uint8_t* src,
                                      int srcPitch, int srcWidth, int srcRows, int radius, int strength);

// Lossless decoding. These read untrusted bytes, so they take the sizes of
// what they read and write and report a failure instead of running past them.
// Returns the new ring position, or -1 when the source is truncated or the
// output would exceed dstCapacity.
using GLibLzssRingKernel = int (*)(uint8_t* dst, int dstCapacity, const uint8_t* src, int srcSize, uint8_t* ring,
                                   int ringPos);
// Returns 0, or -1 when the stream ends early or breaks its limits.
using GLibRiceKernel = int (*)(uint32_t* dst, int count, const uint8_t* stream, int streamSize);
using GLibRiceChannelKernel = int (*)(uint8_t* dst, int count, const uint8_t* stream, int streamSize);
using GLibReconstructBlocksKernel = void (*)(const uint32_t* above, uint32_t* out, int width, int firstBlock,
                                             int endBlock, const uint8_t* modes, int blockStride,
                                             const uint32_t* residuals, uint32_t initial, int oddOffset,
                                             int flags);
using GLibReconstructRowKernel = void (*)(const uint32_t* above, uint32_t* out, int width, int blockCount,
                                          const uint8_t* modes, int blockStride, const uint32_t* residuals,
                                          uint32_t initial, int oddOffset, int flags);
using GLibAddDeltasKernel = void (*)(uint32_t* dst, const uint32_t* base, const uint8_t* const* rows, int count);

using GLibEmptyKernel = void (*)();

// ---------------------------------------------------------------------------
// The table.

// Case letters of a four-kernel blend mode: A opacity < 255 with destination
// alpha, B opacity < 255 without, C opaque with destination alpha, D opaque without.
struct GLibModeKernels4 {
  GLibRowKernelOp A;
  GLibRowKernelOp B;
  GLibRowKernel C;
  GLibRowKernel D;
};
// Two-kernel modes: one kernel with opacity, one opaque, whatever the destination.
struct GLibModeKernels2 {
  GLibRowKernelOp Opacity;
  GLibRowKernel Opaque;
};
// Mode 0: D is a plain row copy of the driver.
struct GLibModeKernels3 {
  GLibRowKernelOp A;
  GLibRowKernelOp B;
  GLibRowKernel C;  // copy colour, keep alpha; overlap-safe; also GLibCopyRows type 1
};

struct GLibPixelKernels {
  // --- GLibModeRowKernels, modes 0 to 15 (49 entries).
  GLibModeKernels3 Mode0;
  GLibModeKernels2 Mode1;  // Mode1.Opaque also serves mode 15 opaque
  GLibModeKernels4 Mode2;
  GLibModeKernels2 Mode3;
  GLibModeKernels4 Mode4;
  GLibModeKernels4 Mode5;
  GLibModeKernels4 Mode6;
  GLibModeKernels4 Mode7;
  GLibModeKernels4 Mode8;
  GLibModeKernels4 Mode9;
  GLibModeKernels4 Mode10;
  GLibModeKernels4 Mode11;
  GLibModeKernels2 Mode12;
  GLibModeKernels2 Mode14;
  GLibRowKernelOp Mode15Opacity;
  GLibFlattenKernel FlattenRow;

  // --- GLibModeRowKernels, modes 16 to 31 (64 entries); index = mode - 16.
  GLibModeKernels4 Mode16To31[16];

  // --- GLibStretchRowKernels (54 entries).
  // Reached by the stretch driver (25).
  GLibStretchKernel Stretch0D;             // mode 0 opaque, no destination alpha: copy
  GLibStretchSmoothKernel Stretch0DSmooth;
  GLibStretchKernel Stretch0C;             // mode 0 opaque, destination alpha kept
  GLibStretchKernelOp Stretch0B;
  GLibStretchSmoothKernelOp Stretch0BSmooth;
  GLibStretchKernelOp Stretch0A;
  GLibStretchKernel Stretch1Opaque;        // modes 1 and 15 opaque
  GLibStretchKernelOp Stretch1Opacity;
  GLibStretchKernelOp Stretch15Opacity;
  GLibStretchKernel Stretch2D;
  GLibStretchKernel Stretch2C;
  GLibStretchKernelOp Stretch2B;
  GLibStretchKernelOp Stretch2A;
  GLibStretchKernel Stretch3Opaque;
  GLibStretchKernelOp Stretch3Opacity;
  GLibStretchKernel Stretch11D;
  GLibStretchSmoothKernel Stretch11DSmooth;
  GLibStretchKernel Stretch11C;
  GLibStretchKernelOp Stretch11B;
  GLibStretchSmoothKernelOp Stretch11BSmooth;
  GLibStretchKernelOp Stretch11A;
  GLibStretchKernel Stretch12Opaque;
  GLibStretchKernelOp Stretch12Opacity;
  GLibStretchKernel Stretch14Opaque;
  GLibStretchKernelOp Stretch14Opacity;
  // Two-direction nearest (21).
  GLibStretchXYKernelOp StretchXY0A;
  GLibStretchXYKernelOp StretchXY0B;
  GLibStretchXYKernel StretchXY0C;
  GLibStretchXYKernel StretchXY0D;
  GLibStretchXYKernel StretchXY1Opaque;    // modes 1 and 15 opaque
  GLibStretchXYKernelOp StretchXY1Opacity;
  GLibStretchXYKernelOp StretchXY15Opacity;
  GLibStretchXYKernelOp StretchXY2A;
  GLibStretchXYKernelOp StretchXY2B;
  GLibStretchXYKernel StretchXY2C;
  GLibStretchXYKernel StretchXY2D;
  GLibStretchXYKernel StretchXY3Opaque;
  GLibStretchXYKernelOp StretchXY3Opacity;
  GLibStretchXYKernelOp StretchXY11A;
  GLibStretchXYKernelOp StretchXY11B;
  GLibStretchXYKernel StretchXY11C;
  GLibStretchXYKernel StretchXY11D;
  GLibStretchXYKernel StretchXY12Opaque;
  GLibStretchXYKernelOp StretchXY12Opacity;
  GLibStretchXYKernel StretchXY14Opaque;
  GLibStretchXYKernelOp StretchXY14Opacity;
  // Two-direction smoothed (4).
  GLibStretchXYKernel StretchXY0DSmooth;
  GLibStretchXYKernelOp StretchXY0BSmooth;
  GLibStretchXYKernel StretchXY11DSmooth;
  GLibStretchXYKernelOp StretchXY11BSmooth;
  // Row doublers, averager, colour key (4).
  GLibRowDoubleKernel DoubleRow;
  GLibRowDoubleKernel DoubleRowReverse;
  GLibRowAverageKernel AverageRows;
  GLibColorKeyKernel ColorKeyRow;

  // --- GLibBoxBlurKernels (8).
  GLibBlurColumnKernel16 BlurColumns16;
  GLibBlurColumnKernel16 BlurColumns16Premul;
  GLibBlurColumnKernel32 BlurColumns32;
  GLibBlurColumnKernel32 BlurColumns32Premul;
  GLibBlurRowKernel16 BlurRowSmall;
  GLibBlurRowKernel16 BlurRowSmallPremul;
  GLibBlurRowKernel32 BlurRowBig;
  GLibBlurRowKernel32 BlurRowBigPremul;

  // --- GLibCrossFadeKernels, GLibRuleFadeKernels, GLibMaskFillKernels (36).
  GLibCrossFadeKernel CrossFadeColor;
  GLibCrossFadeKernel CrossFadeFull;
  GLibCrossFadeKernel CrossFadeAlpha;
  GLibRuleTableKernel BuildRuleTable;        // goes with RuleFadeColor / RuleFadeColorWindow
  GLibRuleTableKernel BuildRuleTableAlpha;
  GLibRuleTableKernel BuildRuleTableFull;
  GLibRuleFadeKernel RuleFadeColor;
  GLibRuleFadeWindowKernel RuleFadeColorWindow;
  GLibRuleFadeKernel RuleFadeAlpha;
  GLibRuleFadeWindowKernel RuleFadeAlphaWindow;
  GLibRuleFadeKernel RuleFadeFull;
  GLibRuleFadeWindowKernel RuleFadeFullWindow;
  GLibMaskFillKernel MaskFillColor8;
  GLibMaskFillKernelOp MaskFillColor8Op;
  GLibMaskFillKernel MaskFillColor6;
  GLibMaskFillKernelOp MaskFillColor6Op;
  GLibMaskFillKernel MaskFillKeepAlpha8;
  GLibMaskFillKernelOp MaskFillKeepAlpha8Op;
  GLibMaskFillKernel MaskFillKeepAlpha6;
  GLibMaskFillKernelOp MaskFillKeepAlpha6Op;
  GLibMaskFillKernel MaskFillAlpha8;
  GLibMaskFillKernelOp MaskFillAlpha8Op;
  GLibMaskFillKernel MaskFillAlpha6;
  GLibMaskFillKernelOp MaskFillAlpha6Op;
  GLibMaskFillKernel MaskFillCoverage8;
  GLibMaskFillKernelOp MaskFillCoverage8Op;
  GLibMaskFillKernel MaskFillCoverage6;
  GLibMaskFillKernelOp MaskFillCoverage6Op;
  GLibConstFillKernel ConstFill;
  GLibConstFillKernel ConstFillAlpha;
  GLibConstFillKernel ConstFillCoverage;
  GLibEraseKernel EraseAlpha;
  GLibEraseMaskKernel EraseAlphaMask8;
  GLibEraseMaskKernelOp EraseAlphaMask8Op;
  GLibEraseMaskKernel EraseAlphaMask6;
  GLibEraseMaskKernelOp EraseAlphaMask6Op;

  // --- GLibConvertRowKernels (47).
  GLibPixelCopyKernel GLibCopyAlphaRow;  // GLibCopyRows type 2; overlap-safe
  GLibPixelBytesKernel GLibSetAlphaFromMaskRow;
  GLibPixelValueKernel GLibFillRow;
  GLibPixelValueKernel GLibStreamFillRow;
  GLibPixelValueKernel GLibSetColorRow;
  GLibPixelValueKernel GLibSetAlphaRow;
  GLibPixelCopyKernel GLibCopyOpaqueRow;
  GLibPixelCopyKernel GLibCopyPixelRow;
  GLibPixelInPlaceKernel GLibPremultiplyRow;
  GLibPixelInPlaceKernel GLibUnpremultiplyRow;
  GLibPixelCopyKernel GLibUnpremultiplyCopyRow;
  GLibPixelInPlaceKernel GLibGreyRow;
  GLibByteSwapKernel GLibSwapByteRows;
  GLibPixelSwapKernel GLibSwapPixelRows;
  GLibByteMirrorKernel GLibMirrorByteRow;
  GLibPixelInPlaceKernel GLibMirrorPixelRow;
  GLibExpandToBytesKernel GLibExpandBitsToBytesRow;
  GLibExpandKernel GLibExpandBitsRow;
  GLibExpandToPixelsKernel GLibExpandBitsToPixelsRow;  // palette = the two pixels
  GLibExpandToBytesKernel GLibExpandNibblesToBytesRow;
  GLibExpandKernel GLibExpandNibblesRow;
  GLibExpandToPixelsKernel GLibExpandNibblesToPixelsRow;
  GLibExpandToBytesKernel GLibIndexToBytesRow;
  GLibExpandToPixelsKernel GLibIndexToPixelsRow;
  GLibPixelBytesKernel GLibGreyToPixelsRow;
  GLib555ToPixelsKernel GLib555ToPixelsRow;
  GLibPixelBytesKernel GLibBgrToPixelsRow;
  GLibPixelBytesKernel GLibBgrToPixelsRow2;  // second entry, same kernel
  GLib555ToGreyKernel GLib555ToGreyRow;
  GLibExpandKernel GLibBgrToGreyRow;
  GLibPixelsToGreyKernel GLibPixelsToGreyRow;
  GLibDither16Kernel GLibDitherTo565Row;
  GLibDither16Kernel GLibDitherTo555Row;
  GLibDitherCubeKernel GLibDitherToCubeRow;
  GLibBuildToneCurveKernel GLibBuildToneCurve;
  GLibToneCurveKernel GLibToneCurveRow;
  GLibToneCurveKernel GLibToneCurvePremultipliedRow;
  GLibMaskScaleKernel GLibScaleMaskRow;
  GLibMaskScaleKernel GLibAddScaledMaskRow;
  GLibSpreadMaskKernel GLibSpreadMask;
  GLibLzssRingKernel GLibLzssRingDecodeRow;
  GLibRiceKernel GLibRiceDecodeRow;
  GLibRiceChannelKernel GLibRiceDecodeChannelRow;
  GLibReconstructBlocksKernel GLibReconstructBlocks;
  GLibReconstructRowKernel GLibReconstructRow;
  GLibAddDeltasKernel GLibAddDeltasRow;
  GLibAddDeltasKernel GLibAddDeltasAlphaRow;

  // --- The kernel that does nothing (1).
  GLibEmptyKernel EmptyKernel;
};

constexpr int GLIB_PIXEL_KERNEL_COUNT = 259;
static_assert(sizeof(GLibPixelKernels) == GLIB_PIXEL_KERNEL_COUNT * sizeof(void (*)()),
              "the kernel table holds exactly 259 function pointers");

// The process-wide table (read-only once the pipeline has started).
extern GLibPixelKernels GLibKernelTable;

// Entry i of the table as an untyped address (0 <= i < 259), for tests that
// compare installations.
const void* GLibKernelEntry(const GLibPixelKernels& table, int index);

// ---------------------------------------------------------------------------
// Start-up.

// Once per process, from the first surface construction: probe, portable
// kernels with every lookup table, then the fast kernels.
void GLibInitPixelPipeline();
// Makes sure the pipeline has started (without constructing a surface).
void GLibEnsurePixelPipeline();
// Stores the portable kernel in every entry, then builds the lookup tables.
void GLibInstallPixelKernels();
// Overwrites entries according to GLibCpuFeatures; returns its MMX bit.
uint32_t GLibInstallSimdPixelKernels();
// GLibProductTable and GLibComplementProductTable.
void GLibInitBlendTables();
// Every other lookup table, then GLibInitBlendModeTables.
void GLibInitKernelTables();
// The four tables of blend modes 21 to 26.
void GLibInitBlendModeTables();

// Test hook: sets the feature words and reinstalls every entry (portable,
// then fast) as the pipeline would for those words. Lookup tables stay.
void GLibForceCpuFeatures(uint32_t features, uint32_t extFeatures);
// Back to the probed words and their installation.
void GLibRestoreCpuFeatures();

// Scoped form of the hook for tests.
class GLibScopedCpuFeatures {
 public:
  GLibScopedCpuFeatures(uint32_t features, uint32_t extFeatures = 0) {
    GLibForceCpuFeatures(features, extFeatures);
  }
  ~GLibScopedCpuFeatures() { GLibRestoreCpuFeatures(); }
  GLibScopedCpuFeatures(const GLibScopedCpuFeatures&) = delete;
  GLibScopedCpuFeatures& operator=(const GLibScopedCpuFeatures&) = delete;
};

// ---------------------------------------------------------------------------
// Lookup tables; [r][c] is the entry at r * 256 + c.

extern uint8_t GLibProductTable[256][256];             // floor(c * r / 255)
extern uint8_t GLibComplementProductTable[256][256];   // floor(c * (255 - r) / 255)
extern uint8_t GLibAlphaUnionTable[256][256];          // [s][d] alpha of s over d
extern uint8_t GLibSourceWeightTable[256][256];        // [s][d] share of the source colour
extern uint8_t GLibMaskAlphaUnionTable[65][256];       // [j][d], 65-level coverage
extern uint8_t GLibMaskSourceWeightTable[65][256];
extern uint8_t GLibUnpremultiplyTable[256][256];       // [a][c] = min(255, 255c / a), row 0 zero
extern uint32_t GLibReciprocalTable[256];              // 65536 / i, [0] = 65536
extern int16_t GLibReciprocal15Table[256];             // min(32767, 65536 / i), [0] = 32767
extern uint8_t GLibDither16Table[2][16][512];          // 16 blocks, written twice in a row
extern uint8_t GLibDitherPaletteTables[3][16][256];
extern uint8_t GLibCubePalette[3][256];
extern uint8_t GLibTrailingBitTable[4096];
extern uint8_t GLibRiceParamTable[1024][4];
extern uint8_t GLibOverlayTable[256][256];             // modes 21, 22
extern uint8_t GLibSoftLightTable[256][256];           // mode 23
extern uint8_t GLibColorDodgeTable[256][256];          // modes 24, 25
extern uint8_t GLibColorBurnTable[256][256];           // mode 26

// ---------------------------------------------------------------------------
// Per-pixel compositing routines.

// Byte-wise add clamped at 255, on the whole word.
inline uint32_t GLibSaturatingAdd(uint32_t x, uint32_t y) {
  const uint32_t c = ((((x ^ y) >> 1) & 0x7F7F7F7Fu) + (x & y)) & 0x80808080u;
  const uint32_t m = c * 2 - (c >> 7);
  return m | (x + y - m);
}

// Colour bytes floor(x * w / 256), alpha byte 0.
inline uint32_t GLibScaleColor(uint32_t x, uint32_t w) {
  return (((x & 0xFF00FFu) * w >> 8) & 0xFF00FFu) | (((x & 0xFF00u) * w >> 8) & 0xFF00u);
}

// All four bytes floor(x * f / 256).
inline uint32_t GLibScaleAll(uint32_t x, uint32_t f) {
  return GLibScaleColor(x, f) | ((((x >> 24) * f) >> 8) << 24);
}

// Premultiplied source s over destination d: colour only, alpha sa.
inline uint32_t GLibComposePixelColor(uint32_t d, uint32_t s) {
  return GLibSaturatingAdd(GLibScaleColor(d, 255 - (s >> 24)), s);
}

// As GLibComposePixelColor, destination alpha kept.
inline uint32_t GLibComposePixelColorKeepAlpha(uint32_t s, uint32_t d) {
  return (GLibComposePixelColor(d, s) & 0x00FFFFFFu) | (d & 0xFF000000u);
}

// s scaled on all four bytes by f, then GLibComposePixelColor.
inline uint32_t GLibComposePixelColorScaled(uint32_t s, uint32_t f, uint32_t d) {
  return GLibComposePixelColor(d, GLibScaleAll(s, f));
}

// Premultiplied s over d with alpha accumulation.
inline uint32_t GLibComposePixelOver(uint32_t s, uint32_t d) {
  const uint32_t sa = s >> 24;
  const uint32_t da = d >> 24;
  const uint32_t t = da + sa - ((sa * da) >> 8);
  return (GLibComposePixelColor(d, s) & 0x00FFFFFFu) | ((t - (t >> 8)) << 24);
}

// Destination weight w, coverage m (0-255), colour c already scaled by m (alpha 0).
inline uint32_t GLibComposePixelCoverage(uint32_t w, uint32_t d, uint32_t m, uint32_t c) {
  const uint32_t da = d >> 24;
  const uint32_t t = da + m - ((da * m) >> 8);
  return (GLibSaturatingAdd(GLibScaleColor(d, w), c) & 0x00FFFFFFu) | ((t - (t >> 8)) << 24);
}

// Straight source s at factor f over d.
inline uint32_t GLibComposePixelStraight(uint32_t s, uint32_t f, uint32_t d) {
  const uint32_t a = ((s >> 24) * f) >> 8;
  const uint32_t p = ((((s & 0xFF00FFu) * a) & 0xFF00FF00u) >> 8) | ((((s & 0xFF00u) * a) & 0xFF0000u) >> 8) |
                     (a << 24);
  return GLibComposePixelOver(p, d);
}
