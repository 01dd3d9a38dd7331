// The sprite that opens a drawing layer: it owns a draw target of the
// logical screen's size, every drawing sprite visited after it in the frame
// draws into that target, and a plug-in fills the target from the layer
// below. It also sets how much of its layer is redrawn each frame and can
// freeze the layers below it.
#pragma once

#include <cstdint>

#include "engine/core/ref_ptr.h"
#include "engine/sprite/glib_sprite.h"

class IGBg;
class IGDrawTarget;
class IGMultiRects;
class GLibSpriteEffector;

constexpr GUID CLSID_GLibSpriteEffector = GuidFromText("{22E6AACA-B550-4176-ACD1-83E96D948E4F}");

// Plug-in flags.
constexpr uint32_t GLIB_EFFECTOR_DRAWS = 0x0001;
constexpr uint32_t GLIB_EFFECTOR_REDRAW_ALL = 0x1000;
constexpr uint32_t GLIB_EFFECTOR_KEEP_RECTS = 0x2000;
constexpr uint32_t GLIB_EFFECTOR_FOLLOW_BELOW = 0x4000;
constexpr uint32_t GLIB_EFFECTOR_FIRST_FRAME_ALL = 0x8000;

class IGEffectorPlugin : public IUnknown {
 public:
  virtual uint32_t GetFlags() = 0;
  virtual void Attach(GLibSpriteEffector* effector) = 0;
  virtual void Detach() = 0;
  // False ends the effector.
  virtual bool Update(IGBg* below) = 0;
  virtual void Prepare(IGBg* own, IGBg* below) = 0;
  virtual void Draw(IGBg* destination, const RECT* dirty, IGBg* below) = 0;
  ~IGEffectorPlugin() override = default;
};

class GLibSpriteEffector : public GLibSprite {
 public:
  GLibSpriteEffector();
  ~GLibSpriteEffector() override;

  GLibSpriteEffector* AsSpriteEffector() override { return this; }
  uint32_t GetFlags() override;
  void OnAttach() override;
  void Update() override;
  void OnDetach() override;
  void BeginDraw() override;
  void Draw(IGBg* surface, const DrawState* state, const RECT* dirty) override;
  void EndDraw() override;
  bool UpdateDrawState(const DrawState* parent, IGDrawTarget* target) override;
  const DrawState* GetDrawState() override { return &m_layerState; }
  const DrawState* GetPrevDrawState() override { return &m_layerState; }

  virtual HRESULT SetDrawTarget(IGDrawTarget* target);
  virtual IGDrawTarget* GetDrawTarget();
  virtual HRESULT SetEnabled(bool enabled);
  virtual bool IsEnabled();
  // Switching the freeze on lets one more frame through below.
  virtual HRESULT SetFreeze(bool frozen);
  virtual HRESULT RequestCapture();
  virtual bool IsFrozen();
  virtual void SetParentTarget(IGDrawTarget* target);
  virtual IGDrawTarget* GetParentTarget();
  virtual HRESULT SetPlugin(IGEffectorPlugin* plugin);
  virtual IGEffectorPlugin* GetPlugin();
  virtual void GetRedrawPolicy(IGMultiRects* below);
  virtual void GetLayerRects();

  int32_t GetDrawCount() const { return m_drawCount; }

 private:
  ref_ptr<IGDrawTarget> m_target;
  ref_ptr<IGDrawTarget> m_parentTarget;
  int32_t m_drawCount = 0;
  uint8_t m_enabled = 0;
  uint8_t m_frozen = 0;
  uint8_t m_captureRequest = 0;
  DrawState m_layerState;
  ref_ptr<IGEffectorPlugin> m_plugin;
};
