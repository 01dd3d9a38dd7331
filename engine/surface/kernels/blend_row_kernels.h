// Rows of the one-pixel blends of GLibLerp2 and GLibBlendPixelOverXrgb, for
// the quad mapping (rows gathered from the source first) and the blits: the
// same bytes as the one-pixel forms, four or eight pixels a step.
#pragma once

#include <cstdint>

// d = GLibLerp2(d, s, w) for every pixel; w 0..255.
void GLibLerp2Row(uint32_t* d, const uint32_t* s, int n, int w);
// d = GLibLerp2(a, b, w) with each pixel's own weight w (one byte a pixel).
void GLibLerp2WeightsRow(uint32_t* d, const uint32_t* a, const uint32_t* b, const uint8_t* w, int n);
// d = GLibLerp2(d, s, s >> 24) for every pixel.
void GLibLerp2AlphaRow(uint32_t* d, const uint32_t* s, int n);
// Each colour byte becomes P(w, s) + Q(w, d), the alpha byte of d stays;
// w = P(s >> 24, o) when srcAlpha, else o (0..255).
void GLibOverXrgbRow(uint32_t* d, const uint32_t* s, int n, int o, bool srcAlpha);

// Forms of the above for one instruction set, chosen by the three entries.
void GLibLerp2RowSse2(uint32_t* d, const uint32_t* s, int n, int w);
void GLibLerp2RowAvx2(uint32_t* d, const uint32_t* s, int n, int w);
void GLibLerp2AlphaRowSse2(uint32_t* d, const uint32_t* s, int n);
void GLibLerp2AlphaRowAvx2(uint32_t* d, const uint32_t* s, int n);
void GLibLerp2WeightsRowAvx2(uint32_t* d, const uint32_t* a, const uint32_t* b, const uint8_t* w, int n);
void GLibOverXrgbRowSse2(uint32_t* d, const uint32_t* s, int n, int o, bool srcAlpha);
void GLibOverXrgbRowAvx2(uint32_t* d, const uint32_t* s, int n, int o, bool srcAlpha);
