// The job that shows the menu bar while the cursor rests in a band along the
// top edge of the main window's client area, and hides it again after the
// cursor has left that band.
#pragma once

#include <cstdint>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_job.h"
#include "platform/types.h"

class GLibMenubar;

constexpr GUID OBJID_GLibMenubarMng = GuidFromText("{397D10B5-D197-4B1E-82D1-3B47F1E7D7FF}");

class GLibMenubarMng : public GLibJob {
 public:
  GLibMenubarMng();
  ~GLibMenubarMng() override;

  void SetDelays(int32_t showDelay, int32_t hideDelay) {
    m_showDelay = showDelay;
    m_hideDelay = hideDelay;
  }
  int32_t GetShowDelay() const { return m_showDelay; }
  int32_t GetHideDelay() const { return m_hideDelay; }

  void Update() override;
  // The show (inside) or hide step of the update.
  void Hover(GLibMenubar* menubar, bool inside);

 private:
  // State 1 while the cursor is in the band, 0 outside; time since the last change.
  GLibTimeCounter m_hover;
  int32_t m_showDelay = 150;
  int32_t m_hideDelay = 200;
  int32_t m_topMargin = 40;   // band above the client area's top
  int32_t m_bandDepth = 20;   // band below it
  int32_t m_sideMargin = 40;  // band beyond the left and right edges
};
