/*
 * Holds one content sprite as a child and swaps it either at once or through a timed cross fade.
 * SetContent starts a fade by adding the incoming sprite beside the current one. Update moves both
 * opacities each frame from the shared timer. FinishFade runs before every change, attach and
 * detach, and when the time is up: it drops the old sprite and promotes the incoming one at its
 * remembered opacity. SetPlaneInfo places, fades and scales only the current content.
 */
#include "engine/director/glib_sc_layer.h"

#include <algorithm>

#include "engine/sprite/glib_tween.h"

GLibScLayer::GLibScLayer() { SetFlags(GLIB_JOB_DRAWN); }

GLibScLayer::~GLibScLayer() = default;

HRESULT GLibScLayer::SetContent(GLibSprite* sprite, int32_t fadeMs) {
  FinishFade();
  // Any running fade has already been settled, so passing the current sprite again changes
  // nothing.
  if (sprite == m_content.Get()) return S_OK;
  m_fadeTime = fadeMs;
  if (fadeMs != 0) {
    m_fadeTimer.Set(0, 0);
    if (sprite != nullptr) {
      m_incoming = ref_ptr<GLibSprite>(sprite);
      AddChild(sprite, 0);
    }
    m_fading = true;
  } else {
    FinishFade();
    if (m_content) m_content->Detach();
    m_content.Reset();
    if (sprite != nullptr) {
      m_content = ref_ptr<GLibSprite>(sprite);
      AddChild(sprite, 0);
    }
  }
  // Each sprite's opacity at hand-over is the level Update tweens toward or away from, and the
  // level FinishFade restores.
  m_contentAlpha = m_content ? m_content->GetAlpha() : 0;
  m_incomingAlpha = m_incoming ? m_incoming->GetAlpha() : 0;
  return S_OK;
}

HRESULT GLibScLayer::FinishFade() {
  if (!m_fading) return S_OK;
  m_fadeTimer.Set(m_fadeTime, m_fadeTimer.GetState());
  if (m_content) m_content->Detach();
  m_content.Reset();
  if (m_incoming) {
    m_content = m_incoming;
    m_incoming.Reset();
    m_content->SetAlpha(m_incomingAlpha);
  }
  m_fadeTime = 0;
  m_fading = false;
  return S_OK;
}

bool GLibScLayer::IsFading() { return m_fading && m_fadeTimer.Get() < m_fadeTime; }

HRESULT GLibScLayer::SetPlaneInfo(const GLibScPlaneInfo& info) {
  m_planeInfo = info;
  if (!m_content) return S_OK;
  int w = 0, h = 0;
  m_content->GetSize(&w, &h);
  // Bottom-aligns on the 600-pixel stage: with h = 400 and info.y = 0 the sprite's top lands at
  // 200.
  m_content->SetPosition(info.x, 600 + info.y - h);
  m_content->SetAlpha(info.alpha);
  // A zoom of 4096 is a scale of 1; 8192 gives 2.0.
  if (info.zoomX != 4096 || info.zoomY != 4096) {
    GLibSpriteMatrix& m = m_content->GetSpriteMatrix();
    m.SetScale(static_cast<float>(info.zoomX) / 4096.0f, static_cast<float>(info.zoomY) / 4096.0f);
    m.Compose(m_content.Get());
  }
  return S_OK;
}

void GLibScLayer::OnAttach() {
  GLibSprite::OnAttach();
  FinishFade();
  if (m_content && !m_content->HasParent()) AddChild(m_content.Get(), 0);
}

void GLibScLayer::Update() {
  GLibSprite::Update();
  if (!IsFading()) {
    FinishFade();
    return;
  }
  const int32_t total = m_fadeTime;
  const int32_t t = m_fadeTimer.Get();
  if (m_incoming) {
    // With total = 1000 the incoming tween spans 900 ms. Its value is scaled by 1.2 and capped, so
    // it reaches full opacity before the span ends.
    const int32_t rise = total * 9 / 10;
    if (t < rise) {
      const int32_t q = GLibTween<int32_t>(1, rise, t, 0, m_incomingAlpha);
      m_incoming->SetAlpha(static_cast<uint8_t>(std::min<int32_t>(m_incomingAlpha, q * 12 / 10)));
    } else {
      m_incoming->SetAlpha(m_incomingAlpha);
    }
  }
  if (m_content) {
    // With total = 1000 the old content is untouched until 300 ms, tweens to 0 by 800 ms and then
    // stays at 0.
    const int32_t hold = total * 3 / 10;
    const int32_t fall = total / 2;
    if (t >= hold) {
      if (t < hold + fall) {
        const int32_t v = GLibTween<int32_t>(3, fall, t - hold, m_contentAlpha, 0);
        m_content->SetAlpha(static_cast<uint8_t>(std::min<int32_t>(m_contentAlpha, v)));
      } else {
        m_content->SetAlpha(0);
      }
    }
  }
}

void GLibScLayer::OnDetach() {
  FinishFade();
  if (m_content) m_content->Detach();
  GLibSprite::OnDetach();
}
