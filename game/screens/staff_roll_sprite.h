// The credits picture of the staff roll, rising from the bottom edge of the
// screen until its own bottom edge meets it; a hurried roll blends into
// twenty times the normal rate.
#pragma once

#include <cstdint>

#include "engine/core/glib_counter.h"
#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_sprite.h"

class GLibSpriteBg;
class IGBg;

class EDTextSprite : public GLibSprite {
 public:
  enum Phase : int32_t { kHidden = 0, kScrolling = 1, kHurrying = 2 };

  static constexpr char kPicture[] = "pic/parts/staffroll/staffroll.pgx";
  static constexpr int kPictureTag = 5;

  EDTextSprite();
  // With its picture read already (kPicture, or nothing).
  explicit EDTextSprite(const ref_ptr<IGBg>& picture);
  ~EDTextSprite() override;

  void Update() override;

  // The scroll time reached at the moment, hurried or not.
  int32_t ScrollTime();
  void Hurry();

  GLibSpriteBg* GetPicture() { return m_picture.Get(); }
  int32_t GetHeight() const { return m_height; }
  bool IsFinished() const { return m_finished != 0; }

  int32_t duration = 58600;
  GLibTimeCounter clock;

 private:
  ref_ptr<GLibSpriteBg> m_picture;
  int32_t m_height = 0;
  int32_t m_hurryStart = 0;
  uint8_t m_finished = 0;
};
