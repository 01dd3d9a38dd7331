// A job that ramps the music manager's second volume from one value to
// another; the page music uses it for volume changes and the director brings
// a running ramp to its end when a page ends.
#pragma once

#include <cstdint>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_job.h"

class GLibScMusicMng : public GLibJob {
 public:
  GLibScMusicMng() = default;
  ~GLibScMusicMng() override = default;

  void Update() override;

  HRESULT FadeVolume(int32_t from, int32_t to, int32_t ms);
  HRESULT StopFade();
  bool IsFading() const { return m_timer.GetState() == 1; }

 private:
  GLibTimeCounter m_timer;
  int32_t m_from = 0;
  int32_t m_to = 0;
  int32_t m_time = 0;
};
