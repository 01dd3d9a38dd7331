// The director's layer sprite. A cross fade brings the new content in over
// the first 90 % of the time (a little faster than linear, capped at its own
// opacity) and only then lets the old content go, so the stage never shows
// through between two pictures.
#pragma once

#include <cstdint>

#include "engine/core/glib_counter.h"
#include "engine/core/ref_ptr.h"
#include "engine/director/ig_sc_layer.h"

class GLibScLayer : public IGScLayer {
 public:
  GLibScLayer();
  ~GLibScLayer() override;

  HRESULT SetContent(GLibSprite* sprite, int32_t fadeMs) override;
  HRESULT FinishFade() override;
  bool IsFading() override;
  HRESULT SetPlaneInfo(const GLibScPlaneInfo& info) override;
  GLibSprite* GetContent() override { return m_content.Get(); }

  void OnAttach() override;
  void Update() override;
  void OnDetach() override;

  const GLibScPlaneInfo& GetPlaneInfo() const { return m_planeInfo; }

 private:
  ref_ptr<GLibSprite> m_content;
  ref_ptr<GLibSprite> m_incoming;
  uint8_t m_contentAlpha = 0;
  uint8_t m_incomingAlpha = 0;
  GLibTimeCounter m_fadeTimer;
  int32_t m_fadeTime = 0;
  bool m_fading = false;
  GLibScPlaneInfo m_planeInfo;
};
