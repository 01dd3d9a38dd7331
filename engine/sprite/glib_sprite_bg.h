// The image sprite: shows a rectangle of a surface (the whole picture, one
// pattern cell, or a named layer), stretched to the sprite's size or mapped
// onto its transformed corners.
#pragma once

#include <cstdint>

#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_sprite.h"

class IGBg;
class IGCDBNode;

constexpr GUID CLSID_GLibSpriteBg = GuidFromText("{9C5D811E-9F7C-409D-9ED8-A71D0DE83490}");

// A mask carried by an image sprite; it sees the sprite once per frame,
// before the sprite's state is combined.
class IGImage : public IUnknown {
 public:
  virtual void UpdateSprite(GLibSprite* sprite) = 0;
  ~IGImage() override = default;
};

class GLibSpriteBg : public GLibSprite {
 public:
  GLibSpriteBg();
  ~GLibSpriteBg() override;

  bool HitTest(const POINT* screen) override;
  void Draw(IGBg* surface, const DrawState* state, const RECT* dirty) override;
  bool UpdateDrawState(const DrawState* parent, IGDrawTarget* target) override;
  bool PaintsOver(const DrawState* state, const RECT& r) override;
  bool OpaqueWithin(const DrawState* state, const RECT& r, RECT* out) override;
  bool DrawsLocally(const DrawState* state, const IGBg* surface) override;
  bool GetPlainPicture(const DrawState* state, const IGBg* surface, PlainPicture* out) override;

  virtual HRESULT SetImageLayer(IGBg* image, const char* layer, int index);
  virtual HRESULT SetImageRect(IGBg* image, const RECT* rect);
  // Shows pattern cell 0 (the whole picture when it has no cells).
  virtual HRESULT SetImage(IGBg* image);
  // E_FAIL when no image is set.
  virtual HRESULT GetImage(IGBg** image, RECT* rect);
  virtual HRESULT SelectLayer(const char* layer, int index);
  // Null selects the whole image; also sets the sprite's size to the rect's.
  virtual HRESULT SetSourceRect(const RECT* rect);
  virtual HRESULT SelectPattern(int n);
  virtual HRESULT GetSourceRect(RECT* out);
  virtual HRESULT SetMask(IGImage* mask);
  virtual IGImage* GetMask();
  virtual HRESULT SetBlendMode(int mode);
  virtual int GetBlendMode();
  virtual HRESULT SetHitByImage(bool on);
  virtual bool GetHitByImage();

 private:
  // False when the image is null (image and mask dropped) and nothing more
  // should be selected.
  bool PutImage(IGBg* image);
  IGCDBNode* Info();

  ref_ptr<IGImage> m_mask;
  ref_ptr<IGBg> m_drawnImage;
  RECT m_drawnSource{0, 0, 0, 0};
  int32_t m_drawnBlend = 0;
  // The drawn picture's opaque core within the drawn source (picture
  // coordinates), worked out on first asking: unknown, found, or none (also
  // after the pixels turned out to have changed).
  enum : uint8_t { kCoreUnknown, kCoreFound, kCoreNone };
  uint8_t m_coreState = kCoreUnknown;
  RECT m_core{0, 0, 0, 0};
  ref_ptr<IGBg> m_image;
  RECT m_source{0, 0, 0, 0};
  int32_t m_blend = 0;
  uint8_t m_hitByImage = 0;
  ref_ptr<IGCDBNode> m_info;
};

// Clip of a draw call: the dirty rectangle, limited by the state's clip.
// False when nothing remains.
bool GLibSpriteDrawClip(const GLibSpriteDrawState* state, const RECT* dirty, RECT* out);
// Whether the transformed corners still form an upright, unmirrored rectangle.
bool GLibSpriteIsAxisAligned(const GLibSpriteDrawState* state);

// A new image sprite made through the interface manager; empty when the
// class is not registered.
ref_ptr<GLibSpriteBg> GLibNewSpriteBg();
