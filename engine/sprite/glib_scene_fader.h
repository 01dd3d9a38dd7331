// The display's scene fader: freezes the screen under an effector sprite on
// top of the scene, then lets a fader plug-in draw the transition from the
// frozen picture to the new scene until its duration has passed.
//
// Frames counted from the first after Start: frames 1 and 2 still show the
// frozen picture (the plug-in gets the picture in 1 and prepares in 3), the
// plug-in draws from frame 3, and its time counts from frame 4.
#pragma once

#include <cstdint>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_sprite_effector.h"
#include "platform/types.h"

class IGBg;
class IGDisplay;

// Key of the fader's effector under the root job: after every ordinary child.
constexpr int32_t GLIB_SCENE_FADER_KEY = 10000;

// A transition. Durations and elapsed times are milliseconds.
class IGFaderPlugin : public IUnknown {
 public:
  // Effector flags for the whole transition.
  virtual uint32_t GetFlags() = 0;
  // Once, in the first frame: keep what is needed of the old picture.
  virtual void SetImage(int32_t duration, IGBg* oldPicture) = 0;
  // Once, two frames later; the driver drops the old picture afterwards.
  virtual void Prepare(int32_t duration, IGBg* oldPicture, IGBg* below) = 0;
  // Every frame from the second; 0 <= elapsed <= duration.
  virtual void Step(int32_t duration, int32_t elapsed, IGBg* below) = 0;
  // When the transition's effector goes away.
  virtual void ReleaseImage() = 0;
  // From the third frame, per dirty rectangle: the transition's current
  // picture into destination, within dirty; below holds the new scene.
  virtual void Draw(IGBg* destination, const RECT* dirty, IGBg* below) = 0;
  ~IGFaderPlugin() override = default;
};

class IGSceneFader : public IUnknown {
 public:
  // Freezes the scene: 1 when a transition is still attached (nothing done),
  // 0 without a root job, else the result of adding the effector.
  virtual HRESULT Begin() = 0;
  // Runs the transition on the frozen scene.
  virtual void Start(IGFaderPlugin* fader, int32_t ms) = 0;
  // Cuts the transition (or the freeze) short.
  virtual HRESULT End() = 0;
  // A freeze is waiting for its fader plug-in.
  virtual bool IsPending() = 0;
  virtual bool IsRunning() = 0;
  ~IGSceneFader() override = default;
};

// The effector plug-in that drives a fader plug-in.
class EfSceneFaderPlugin : public IGEffectorPlugin {
  GLIB_IUNKNOWN_IMPL
 public:
  EfSceneFaderPlugin() = default;
  ~EfSceneFaderPlugin() override = default;
  EfSceneFaderPlugin(const EfSceneFaderPlugin&) = delete;
  EfSceneFaderPlugin& operator=(const EfSceneFaderPlugin&) = delete;

  uint32_t GetFlags() override;
  void Attach(GLibSpriteEffector* effector) override;
  void Detach() override;
  bool Update(IGBg* below) override;
  void Prepare(IGBg* own, IGBg* below) override;
  void Draw(IGBg* destination, const RECT* dirty, IGBg* below) override;

  // Takes the fader (an earlier one is released) and restarts at phase 0.
  void SetFader(IGFaderPlugin* fader, int32_t ms);
  int32_t GetPhase() const { return m_phase; }
  IGBg* GetCapture() const { return m_capture.Get(); }

 private:
  // A new surface holding a copy of the picture; empty when none.
  static ref_ptr<IGBg> CopyOf(IGBg* picture);

  ref_ptr<IGFaderPlugin> m_fader;
  GLibSpriteEffector* m_effector = nullptr;
  IGBg* m_below = nullptr;
  ref_ptr<IGBg> m_capture;
  GLibTimeCounter m_watch;
  int32_t m_duration = 0;
  int32_t m_phase = 0;
  int32_t m_drawCount = 0;
};

class GLibSceneFader : public IGSceneFader {
  GLIB_IUNKNOWN_IMPL
 public:
  // The display is borrowed: it owns the fader.
  explicit GLibSceneFader(IGDisplay* display) : m_display(display) {}
  ~GLibSceneFader() override = default;
  GLibSceneFader(const GLibSceneFader&) = delete;
  GLibSceneFader& operator=(const GLibSceneFader&) = delete;

  HRESULT Begin() override;
  void Start(IGFaderPlugin* fader, int32_t ms) override;
  HRESULT End() override;
  bool IsPending() override { return m_pending != 0; }
  bool IsRunning() override;

  GLibSpriteEffector* GetEffector() const { return m_effector.Get(); }

 private:
  uint8_t m_pending = 0;
  IGDisplay* m_display;
  ref_ptr<GLibSpriteEffector> m_effector;
  ref_ptr<EfSceneFaderPlugin> m_plugin;
};
