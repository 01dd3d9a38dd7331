// Font records in the layouts the engine's font code reads: a logical font
// request, the metrics of a made font, and the metrics of one glyph outline.
#pragma once

#include <cstdint>

#include "platform/types.h"

constexpr int32_t LF_FACESIZE = 32;

constexpr uint8_t SHIFTJIS_CHARSET = 128;
constexpr uint8_t OUT_TT_ONLY_PRECIS = 7;
constexpr uint8_t PROOF_QUALITY = 2;
constexpr uint8_t FIXED_PITCH = 1;
constexpr uint8_t VARIABLE_PITCH = 2;
constexpr uint8_t FF_MODERN = 0x30;
constexpr int32_t FW_NORMAL = 400;
constexpr int32_t FW_BOLD = 700;
// Pitch-and-family bit of a font's metrics: set for a variable-pitch font
// (the name is historical and means the opposite).
constexpr uint8_t TMPF_FIXED_PITCH = 0x01;

// A font asked for by face name (CP932) and height in pixels.
struct LOGFONTA {
  int32_t lfHeight;
  int32_t lfWidth;
  int32_t lfEscapement;
  int32_t lfOrientation;
  int32_t lfWeight;
  uint8_t lfItalic;
  uint8_t lfUnderline;
  uint8_t lfStrikeOut;
  uint8_t lfCharSet;
  uint8_t lfOutPrecision;
  uint8_t lfClipPrecision;
  uint8_t lfQuality;
  uint8_t lfPitchAndFamily;
  char lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTA) == 60);

// Metrics of a made font, in pixels of the size it was made at.
struct TEXTMETRICA {
  int32_t tmHeight;
  int32_t tmAscent;
  int32_t tmDescent;
  int32_t tmInternalLeading;
  int32_t tmExternalLeading;
  int32_t tmAveCharWidth;
  int32_t tmMaxCharWidth;
  int32_t tmWeight;
  int32_t tmOverhang;
  int32_t tmDigitizedAspectX;
  int32_t tmDigitizedAspectY;
  uint8_t tmFirstChar;
  uint8_t tmLastChar;
  uint8_t tmDefaultChar;
  uint8_t tmBreakChar;
  uint8_t tmItalic;
  uint8_t tmUnderlined;
  uint8_t tmStruckOut;
  uint8_t tmPitchAndFamily;
  uint8_t tmCharSet;
};

// Metrics of one glyph outline: the black box (the bitmap's size), the
// position of its top-left corner relative to the pen on the baseline
// (y upwards) and the pen advance.
struct GLYPHMETRICS {
  uint32_t gmBlackBoxX;
  uint32_t gmBlackBoxY;
  POINT gmptGlyphOrigin;
  int16_t gmCellIncX;
  int16_t gmCellIncY;
};

// The glyph-outline failure value.
constexpr uint32_t GDI_ERROR = 0xFFFFFFFFu;
