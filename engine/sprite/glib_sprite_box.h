// The box sprite: fills its area with one colour.
#pragma once

#include <cstdint>

#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_sprite.h"

constexpr GUID CLSID_GLibSpriteBox = GuidFromText("{5BFEBB9A-BB39-4E28-8C10-664025DBD011}");

// A box colour from its bytes: in memory R, G, B, A.
constexpr uint32_t GLibBoxColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24);
}

class GLibSpriteBox : public GLibSprite {
 public:
  GLibSpriteBox();
  ~GLibSpriteBox() override;

  void Draw(IGBg* surface, const DrawState* state, const RECT* dirty) override;
  bool UpdateDrawState(const DrawState* parent, IGDrawTarget* target) override;
  bool DrawsLocally(const DrawState* state, const IGBg* surface) override;

  virtual HRESULT SetColor(uint32_t rgba);
  virtual HRESULT GetColor(uint32_t* out);
  virtual HRESULT SetBlendMode(int mode);
  virtual int GetBlendMode();

 private:
  int32_t m_drawnBlend = 0;
  uint32_t m_drawnColor = 0xFFFFFFFFu;
  int32_t m_blend = 0;
  uint32_t m_color = 0xFFFFFFFFu;
};

ref_ptr<GLibSpriteBox> GLibNewSpriteBox();
