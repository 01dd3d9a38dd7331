// The sprite of a standing picture: the body of a pose with its face merged
// in, an optional colour overlay, and blinking eyes for faces whose option
// is "eye". Its two children draw; the sprite itself draws nothing.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/glib_counter.h"
#include "engine/core/ref_ptr.h"
#include "engine/director/glib_stx_file.h"
#include "engine/sprite/glib_sprite_bg.h"

class GLibStxSprite : public GLibSprite {
 public:
  GLibStxSprite();
  ~GLibStxSprite() override;

  void Update() override;

  HRESULT SetImage(GLibStxFile* file);
  HRESULT Compose(const char* cloth, int32_t face, int32_t reserved, uint32_t tint);

  const GLibStxPose& GetPose() const { return m_pose; }
  const std::vector<std::pair<int32_t, int32_t>>& GetSchedule() const { return m_schedule; }
  GLibSpriteBg* GetBodySprite() { return m_body.Get(); }
  GLibSpriteBg* GetEyeSprite() { return m_eye.Get(); }

 private:
  ref_ptr<GLibSpriteBg> m_body;
  ref_ptr<GLibSpriteBg> m_eye;
  std::vector<std::pair<int32_t, int32_t>> m_schedule;
  uint32_t m_scheduleLength = 0;
  GLibTimeCounter m_watch;
  GLibStxPose m_pose;
  ref_ptr<GLibStxFile> m_file;
};
