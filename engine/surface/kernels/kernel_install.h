// Installers of the kernel families: each fills its own entries of the table.
// The portable installer stores the reference kernel in every entry of its
// family; the fast installer, run afterwards, overwrites the entries whose
// replacement conditions the feature words meet (features: GLibCpuFeatures
// bits such as GLIB_CPU_MMX / GLIB_CPU_ISSE / GLIB_CPU_SSE / GLIB_CPU_CMOV;
// ext: GLIB_CPU_EXT_* bits, which only choose among equivalent fast code).
//
// Order of installation (glib_pixel_pipeline.cpp): every portable installer in
// the order listed here, then every fast installer in the same order.
#pragma once

#include <cstdint>

#include "engine/surface/glib_pixel_kernels.h"

// Blend modes 0 to 15 (all 49 entries incl. FlattenRow) and modes 16 to 31
// except mode 21 (Mode16To31[5]), which the overlay installer owns.
void GLibInstallBlendModeKernels(GLibPixelKernels& k);
void GLibInstallBlendModeKernelsSimd(GLibPixelKernels& k, uint32_t features, uint32_t ext);

// Blend mode 21 (overlay): Mode16To31[5].
void GLibInstallOverlayKernels(GLibPixelKernels& k);
void GLibInstallOverlayKernelsSimd(GLibPixelKernels& k, uint32_t features, uint32_t ext);

// Stretch family: the 54 Stretch*/DoubleRow*/AverageRows/ColorKeyRow entries.
void GLibInstallStretchKernels(GLibPixelKernels& k);
void GLibInstallStretchKernelsSimd(GLibPixelKernels& k, uint32_t features, uint32_t ext);

// Box blur: the 8 Blur* entries.
void GLibInstallBlurKernels(GLibPixelKernels& k);
void GLibInstallBlurKernelsSimd(GLibPixelKernels& k, uint32_t features, uint32_t ext);

// Cross-fade, rule-fade, mask-fill, constant-fill and alpha-eraser entries (36).
void GLibInstallFadeKernels(GLibPixelKernels& k);
void GLibInstallFadeKernelsSimd(GLibPixelKernels& k, uint32_t features, uint32_t ext);

// Conversion entries GLibCopyAlphaRow .. GLibSpreadMask (40).
void GLibInstallConvertKernels(GLibPixelKernels& k);
void GLibInstallConvertKernelsSimd(GLibPixelKernels& k, uint32_t features, uint32_t ext);

// Lossless decoding entries GLibLzssRingDecodeRow .. GLibAddDeltasAlphaRow (7).
// The fast installer also stores the plain-processor kernels of the LZSS and
// the two Rice decoders whatever the feature words hold.
void GLibInstallLosslessKernels(GLibPixelKernels& k);
void GLibInstallLosslessKernelsSimd(GLibPixelKernels& k, uint32_t features, uint32_t ext);
