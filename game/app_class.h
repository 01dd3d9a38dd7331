// The game's application: for now its Main shows an empty frame until the
// window is closed.
#pragma once

#include "engine/core/glib_app.h"

class AppClass : public GLibApp {
 public:
  AppClass() = default;
  ~AppClass() override = default;

  int32_t Init() override;
  int32_t Term() override;
  int32_t Main() override;
};
