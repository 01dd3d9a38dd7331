// The raster fade: the old screen shakes apart in horizontal sine waves while
// the new scene settles out of its own waves and fades in, with a white flash
// at the midpoint.
#pragma once

#include <cstdint>

#include "engine/director/fades/sf_fader_base.h"

class SfRasterFade : public SfFaderBase {
 public:
  // t: wave period (ms); l: wavelength (rows); as: the old picture's final
  // amplitude; ad: the new picture's starting amplitude (pixels).
  SfRasterFade(int t, int l, int as, int ad);
  ~SfRasterFade() override = default;

  void Step(int32_t ms, int32_t elapsed, IGBg* newPicture) override;
  void Draw(IGBg* target, const RECT* clip, IGBg* newPicture) override;

  float GetProgress() const { return m_progress; }
  float GetPhase() const { return m_phase; }
  // Opacity of the additive white flash at the current progress.
  int GetFlash() const;

 private:
  float m_period;
  float m_wavelength;
  int32_t m_as;
  int32_t m_ad;
  uint8_t m_flashPeak = 80;
  float m_progress = 0;
  float m_phase = 0;
};
