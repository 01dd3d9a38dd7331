// A transition that shows the new scene at once.
#pragma once

#include "engine/sprite/glib_scene_fader.h"

class GLibScCutFader : public IGFaderPlugin {
  GLIB_IUNKNOWN_IMPL
 public:
  uint32_t GetFlags() override { return 0xE001; }
  void SetImage(int32_t, IGBg*) override {}
  void Prepare(int32_t, IGBg*, IGBg*) override {}
  void Step(int32_t, int32_t, IGBg*) override {}
  void ReleaseImage() override {}
  void Draw(IGBg* destination, const RECT* dirty, IGBg* below) override;
};
