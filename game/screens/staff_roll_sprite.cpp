/*
 * Scrolls the credits picture up from y 600, over duration milliseconds of the public clock, and
 * hides it while the clock's state is kHidden. Hurry restarts the clock in the hurrying state, and
 * ScrollTime adds the sped-up time to where hurrying began.
 */
#include "game/screens/staff_roll_sprite.h"

#include <cmath>

#include "engine/display/glib_bg_mng.h"
#include "engine/surface/glib_bg.h"
#include "engine/sprite/glib_sprite_bg.h"

EDTextSprite::EDTextSprite() : EDTextSprite(GLibLoadBg(kPicture, kPictureTag)) {}

EDTextSprite::EDTextSprite(const ref_ptr<IGBg>& picture) : m_picture(new GLibSpriteBg()) {
  if (picture) {
    m_picture->SetImage(picture.Get());
    int w = 0;
    picture->GetSize(&w, &m_height);
  }
  m_picture->SetVisible(false);
  AddChild(m_picture.Get(), 0);
}

EDTextSprite::~EDTextSprite() = default;

int32_t EDTextSprite::ScrollTime() {
  const int32_t t = clock.Get();
  if (clock.GetState() != kHurrying) return t;
  // Blends from the normal rate into twenty times it over 600 ms, counted
  // from the start of hurrying.
  const double u = t;
  // Example: 300 ms into hurrying, k = 1 - cos(pi/4) ≈ 0.29, giving 212 + 1757 ≈ 1970 ms past the
  // hurry start. From 600 ms on, k is 1.
  const double k = 1.0 - std::cos(std::min(u, 600.0) / 600.0 * (3.141592 / 2.0));
  return m_hurryStart + static_cast<int32_t>(u * (1.0 - k) + 20.0 * u * k);
}

void EDTextSprite::Hurry() {
  m_hurryStart = clock.Get();
  clock.Set(0, kHurrying);
}

void EDTextSprite::Update() {
  GLibSprite::Update();
  if (clock.GetState() == kHidden) {
    m_picture->SetVisible(false);
    return;
  }
  const int32_t t = ScrollTime();
  int32_t offset = 0;
  // With no picture the offset stays 0, and the check below marks the roll finished at once.
  if (m_height == 0 || t < 0) {
    offset = 0;
  } else if (t >= duration) {
    offset = -m_height;
  } else {
    offset = static_cast<int32_t>(-double(m_height) * t / duration);
  }
  m_picture->SetVisible(true);
  m_picture->SetPosition(0, 600 + offset, 0);
  if (600 + offset <= 600 - m_height) m_finished = 1;
}
