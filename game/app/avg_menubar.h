// The game's menu bar and its manager.
#pragma once

#include <cstdint>

#include "engine/core/glib_menubar.h"
#include "engine/core/glib_menubar_mng.h"

class AVGMenubar : public GLibMenubar {
 public:
  AVGMenubar();
  ~AVGMenubar() override;
  void Build() override;
  void SetMode(int32_t mode) override;
};

class AVGMenubarMng : public GLibMenubarMng {
 public:
  AVGMenubarMng();
  ~AVGMenubarMng() override;
};
