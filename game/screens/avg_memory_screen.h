// The memory screen: CG gallery and scene replay.
#pragma once

#include <cstdint>

#include "engine/core/glib_object.h"

class AVGMemoryScreen : public GLibObject {
 public:
  AVGMemoryScreen();
  ~AVGMemoryScreen() override;
  virtual void Create(uint32_t startPage);
  virtual void Run();
  virtual void Destroy();
};
