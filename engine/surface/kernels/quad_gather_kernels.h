// The source pixels of one row of a quad mapping, nearest sampling in 13.19
// fixed point: out[i] = source pixel ((u + du * i) >> 19, (v + dv * i) >> 19)
// for i < n, every one of them inside the source (the caller trims the row).
// The source's rows are pitch pixels apart from base.
#pragma once

#include <cstdint>

void GLibGatherQuadRow(uint32_t* out, const uint32_t* base, int pitch, int64_t u, int64_t v, int64_t du, int64_t dv,
                       int n);

// Forms for one instruction set, chosen by the entry.
void GLibGatherQuadRowScalar(uint32_t* out, const uint32_t* base, int pitch, int64_t u, int64_t v, int64_t du,
                             int64_t dv, int n);
void GLibGatherQuadRowAvx2(uint32_t* out, const uint32_t* base, int pitch, int64_t u, int64_t v, int64_t du,
                           int64_t dv, int n);

// A row gathered as above and blended onto d in the same pass, eight pixels
// a step with AVX2 (the caller checks for it): the bytes GLibLerp2AlphaRow
// and GLibOverXrgbRow give over the gathered pixels.
void GLibGatherLerp2AlphaRowAvx2(uint32_t* d, const uint32_t* base, int pitch, int64_t u, int64_t v, int64_t du,
                                 int64_t dv, int n);
void GLibGatherOverXrgbRowAvx2(uint32_t* d, const uint32_t* base, int pitch, int64_t u, int64_t v, int64_t du,
                               int64_t dv, int n, int o, bool srcAlpha);
