// The zoom fade: the background or CG plane picture moves and zooms from the
// previous page's placement to the current one while the current picture
// fades in over the previous one.
#pragma once

#include <cstdint>

#include "engine/director/fades/sf_fader_base.h"

// A plane's placement: offset of its centre from the screen centre, zoom
// (1.0 = the screen's size) and its picture, if any.
struct SfZoomPlane {
  int32_t x = 0;
  int32_t y = 0;
  float zoomX = 1.0f;
  float zoomY = 1.0f;
  ref_ptr<IGBg> image;
};

class SfZoomFade : public SfFaderBase {
 public:
  // The planes are copied (their pictures shared); the third value is unused.
  SfZoomFade(const SfZoomPlane* from, const SfZoomPlane* to, int reserved);
  ~SfZoomFade() override = default;

  void ReleaseImage() override {}  // kept until the fade goes
  void Step(int32_t ms, int32_t elapsed, IGBg* newPicture) override;
  void Draw(IGBg* target, const RECT* clip, IGBg* newPicture) override;

  float GetProgress() const { return m_progress; }
  const SfZoomPlane& GetFrom() const { return m_from; }
  const SfZoomPlane& GetTo() const { return m_to; }

 private:
  float m_progress = 0;
  SfZoomPlane m_from;
  SfZoomPlane m_to;
};
