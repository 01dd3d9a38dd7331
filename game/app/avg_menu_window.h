// The game's choice window.
#pragma once

#include "engine/director/glib_sc_window.h"

class AvgDirector;

class AVG_MenuWindow : public GLibScMenuWindow {
 public:
  explicit AVG_MenuWindow(AvgDirector* owner);
  ~AVG_MenuWindow() override;

  void SetMenu(IGCDBNode* menu) override;
  bool IsDecided() override;
  void OnCommand(int32_t elapsedMs) override;

 private:
  AvgDirector* m_owner;
  bool m_decided = false;
};
