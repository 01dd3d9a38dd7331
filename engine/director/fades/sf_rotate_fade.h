// The rotate fade: the old and/or the new screen turn and zoom about the
// screen centre while the new one fades in.
#pragma once

#include <cstdint>

#include "engine/director/fades/sf_fader_base.h"

class SfRotateFade : public SfFaderBase {
 public:
  enum Flags : int32_t {
    kTurnNew = 0x1,
    kTurnOld = 0x2,
    kReverse = 0x4,
    kZoomNew = 0x10,
    kZoomOld = 0x20,
  };

  // turns: whole turns (0.5 = 180 degrees).
  SfRotateFade(int flags, float turns);
  ~SfRotateFade() override = default;

  void ReleaseImage() override {}  // kept until the fade goes
  void Step(int32_t ms, int32_t elapsed, IGBg* newPicture) override;
  void Draw(IGBg* target, const RECT* clip, IGBg* newPicture) override;

  int32_t GetFlags2() const { return m_flags; }
  float GetTurns() const { return m_turns; }
  float GetProgress() const { return m_progress; }

  // Angle (radians) and scale of the old or the new picture at t = 0..1000.
  void Pose(bool newPicture, int t, double* angle, double* scale) const;
  // Corners (top-left, top-right, bottom-left, bottom-right) of a W x H
  // picture turned by angle and scaled about the centre.
  static void Corners(int W, int H, double angle, double scale, POINT out[4]);

 private:
  void DrawPicture(IGBg* target, const RECT& clip, IGBg* picture, bool isNew, int opacity, int t);

  float m_progress = 0;
  int32_t m_flags;
  float m_turns;
};
