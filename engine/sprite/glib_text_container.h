// One glyph of a text sprite: a small sprite that knows its glyph entry and
// rectangle, renders the glyph when first needed, and drives the image
// sprites (the main image and an optional underlay beneath it) that draw it.
// The image sprites hang beside the container, in the text sprite, so that
// every underlay is drawn before every main image.
#pragma once

#include <cstdint>

#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_sprite.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_text_sprite.h"

class GLibTextSpriteContainer;

// A per-glyph reveal effect. While an attribute carries one, a container only
// hands it itself and the reveal progress (0.0 to 1.0) every frame; the
// effect places and shows the container's image sprites. The base effect
// shows them as a container without effect would.
class GLibTextSpriteEffector : public IUnknown {
  GLIB_IUNKNOWN_IMPL
 public:
  GLibTextSpriteEffector() = default;
  ~GLibTextSpriteEffector() override = default;
  GLibTextSpriteEffector(const GLibTextSpriteEffector&) = delete;
  GLibTextSpriteEffector& operator=(const GLibTextSpriteEffector&) = delete;

  virtual void Apply(GLibTextSpriteContainer* container, float progress);
};

// Glyphs rise into place as they fade in.
class GLibTextSpriteRiseEffector : public GLibTextSpriteEffector {
 public:
  explicit GLibTextSpriteRiseEffector(int32_t distance) : m_distance(distance) {}
  void Apply(GLibTextSpriteContainer* container, float progress) override;

 private:
  int32_t m_distance;
};

class GLibTextSpriteContainer : public GLibSprite {
 public:
  explicit GLibTextSpriteContainer(GLibTextSprite* owner);
  ~GLibTextSpriteContainer() override;

  // Drops the main image sprite and shows the entry (null: nothing).
  virtual HRESULT SetCode(GLibTextSprite::Glyph* glyph);
  virtual HRESULT SetGlyphRect(const RECT* rect);
  virtual const RECT* GetGlyphRect();
  virtual HRESULT SetGlyphAlpha(int alpha);
  virtual GLibSpriteBg* GetImageSprite();
  // Creates the image sprites (nothing when the main one exists).
  virtual void Realize();
  // Detaches both image sprites and lets go of them and their images.
  virtual void ReleaseImages();
  void OnAttach() override;
  void Update() override;

  GLibSpriteBg* GetUnderlaySprite() { return m_underlay.Get(); }
  IGBg* GetImage() { return m_mainImage.Get(); }
  int GetGlyphAlpha() const { return m_alpha; }
  GLibTextSprite::Glyph* GetGlyph() const { return m_glyph; }
  // The text sprite lets go of the container: no owner, no entry.
  void Orphan();

  // Places one image sprite as an unaffected container would.
  void ShowImage(GLibSpriteBg* sprite, int x, int y, int alpha, bool visible);

 private:
  int32_t m_alpha = 0;
  RECT m_rect{0, 0, 0, 0};
  GLibTextSprite::Glyph* m_glyph = nullptr;
  ref_ptr<GLibSpriteBg> m_main;
  ref_ptr<IGBg> m_mainImage;
  ref_ptr<GLibSpriteBg> m_underlay;
  ref_ptr<IGBg> m_underlayImage;
  GLibTextSprite* m_owner = nullptr;
};
