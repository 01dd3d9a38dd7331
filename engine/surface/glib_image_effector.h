// GLibImageEffector: a picture with an outline, a drop shadow and an optional
// recolouring, drawn into a new, larger surface.
#pragma once

#include <cstdint>

#include "engine/core/glib_object.h"
#include "engine/surface/glib_bg.h"

constexpr GUID CLSID_GLibImageEffector = GuidFromText("{AB2AF5E2-0979-40AC-B9D3-FAAE37C2AA7F}");

struct GLibEffectColor {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t alpha;
};

struct GLibImageEffectInfo {
  int32_t bodyMode;  // 0 unchanged, 1 colour 1, 2 gradient 1 -> 2, other: not drawn
  GLibEffectColor bodyColor1;
  GLibEffectColor bodyColor2;
  int32_t edgeMode;  // 0 none, 1 colour, 2 gradient, other: room only
  int32_t edgeSize;
  GLibEffectColor edgeColor1;
  GLibEffectColor edgeColor2;
  int32_t shadowMode;  // 0 none, 1 colour, 2 gradient, other: room only
  int32_t shadowDx;
  int32_t shadowDy;
  GLibEffectColor shadowColor1;
  GLibEffectColor shadowColor2;
};

class IGImageEffector : public IUnknown {
 public:
  // Result 0 with a new surface in *out (one reference for the caller), or
  // 0x80010004 when the output surface cannot be made (out untouched).
  virtual HRESULT Apply(const GLibImageEffectInfo* effect, IGBg* source, IGBg** out) = 0;
  ~IGImageEffector() override = default;
};

class GLibImageEffector : public IGImageEffector {
  GLIB_IUNKNOWN_IMPL
 public:
  GLibImageEffector() = default;
  HRESULT Apply(const GLibImageEffectInfo* effect, IGBg* source, IGBg** out) override;
};

// The colour as the span fillers take it: alpha, red, green, blue from the top.
inline uint32_t GLibEffectColorValue(const GLibEffectColor& c) {
  return uint32_t(c.alpha) << 24 | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
}
