// What the scene transitions share: the reference count, the kept old
// picture, the set-up that does nothing, and the clip every draw starts from.
#pragma once

#include <cstdint>

#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/surface/glib_bg.h"

// Effector policies of the transitions (bit 0x1 draws).
constexpr uint32_t SF_FLAGS_CROSS = 0xE001;
constexpr uint32_t SF_FLAGS_DEFAULT = 0x3001;

class SfFaderBase : public IGFaderPlugin {
  GLIB_IUNKNOWN_IMPL
 public:
  SfFaderBase() = default;
  ~SfFaderBase() override = default;
  SfFaderBase(const SfFaderBase&) = delete;
  SfFaderBase& operator=(const SfFaderBase&) = delete;

  uint32_t GetFlags() override { return SF_FLAGS_DEFAULT; }
  void SetImage(int32_t, IGBg* oldPicture) override { m_old = ref_ptr<IGBg>(oldPicture); }
  void Prepare(int32_t, IGBg*, IGBg*) override {}
  void ReleaseImage() override { m_old.Reset(); }

  IGBg* GetOldImage() const { return m_old.Get(); }

 protected:
  ref_ptr<IGBg> m_old;
};

// The part of clip (null: all of the first picture) that lies inside every
// picture given (null pictures are skipped); false when nothing is left. The
// pictures may differ in size while the screen mode changes.
bool SfClip(RECT* out, const RECT* clip, IGBg* a, IGBg* b = nullptr, IGBg* c = nullptr);

// ASCII comparison ignoring case (null equals nothing).
bool SfSameWord(const char* a, const char* b);

// True when the picture has pixels.
inline bool SfHasPixels(IGBg* bg) {
  if (bg == nullptr || bg->GetBitsConst() == nullptr) return false;
  const SIZE* s = bg->GetSizeV();
  return s->cx > 0 && s->cy > 0;
}
