/*
 * Implements the sprite that opens a drawing layer. On attach it creates a 2D draw target the size
 * of the root's draw target if none was given, then hands itself to the plug-in. Each frame the
 * plug-in's Update can detach the effector, while BeginDraw, Draw and EndDraw pass this layer's
 * and the parent's surfaces to the plug-in and count finished draws. GetRedrawPolicy and
 * GetLayerRects manage this layer's dirty rectangles according to the plug-in's flags. When no
 * other plug-in is set, a built-in one copies the layer below.
 */
#include "engine/sprite/glib_sprite_effector.h"

#include "engine/core/glib_interface_mng.h"
#include "engine/display/glib_draw_target.h"
#include "engine/display/glib_multi_rects.h"
#include "engine/sprite/glib_root_job.h"
#include "engine/surface/glib_bg.h"

namespace {

// Copies the layer below, redrawing what changed there.
class innerSpriteEffectorDefaultPlugin : public IGEffectorPlugin {
  GLIB_IUNKNOWN_IMPL
 public:
  // These flags make GetRedrawPolicy redraw the whole first frame, then only what changed below.
  uint32_t GetFlags() override {
    return GLIB_EFFECTOR_DRAWS | GLIB_EFFECTOR_FOLLOW_BELOW | GLIB_EFFECTOR_FIRST_FRAME_ALL;
  }
  void Attach(GLibSpriteEffector*) override {}
  void Detach() override {}
  bool Update(IGBg*) override { return true; }
  void Prepare(IGBg*, IGBg*) override {}
  void Draw(IGBg* destination, const RECT* dirty, IGBg* below) override {
    // The copy is one-to-one at full opacity, limited to dirty.
    if (destination != nullptr && below != nullptr) destination->Blt(below, 0, 0, 255, nullptr, nullptr, dirty, 0);
  }
};

IGBg* SurfaceOf(IGDrawTarget* target) { return target != nullptr ? target->GetBg() : nullptr; }

}  // namespace

// The layer state starts marked changed, so the first frame treats it as new.
GLibSpriteEffector::GLibSpriteEffector() : m_plugin(new innerSpriteEffectorDefaultPlugin()) {
  m_layerState.Reset();
  m_layerState.changed = 1;
}

GLibSpriteEffector::~GLibSpriteEffector() = default;

// A disabled effector reports only DRAWN and opens no layer. Each call consumes a pending capture
// request, withholding the frozen flag for that one call.
uint32_t GLibSpriteEffector::GetFlags() {
  if (!m_enabled) return GLIB_JOB_DRAWN;
  uint32_t flags = GLIB_JOB_DRAWN | GLIB_JOB_LAYER | GLIB_JOB_EFFECTOR;
  if (m_plugin && (m_plugin->GetFlags() & GLIB_EFFECTOR_DRAWS)) flags |= GLIB_JOB_DRAWS;
  if (m_frozen && !m_captureRequest) flags |= GLIB_JOB_FROZEN;
  m_captureRequest = 0;
  return flags;
}

void GLibSpriteEffector::OnAttach() {
  // A target set earlier is kept. Creation needs the root's target size and the interface manager;
  // if either is missing, the effector is left without a target.
  if (!m_target) {
    GLibRootJob* root = GetRoot();
    const SIZE* size = root != nullptr ? root->GetDrawTargetSize() : nullptr;
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    IUnknown* made = nullptr;
    if (size != nullptr && mng != nullptr && SUCCEEDED(mng->CreateInstance(CLSID_GLibDrawTarget2D, &made)) &&
        made != nullptr) {
      ref_ptr<IGDrawTarget> target(GLibCastInterface<IGDrawTarget>(made));
      made->Release();
      if (target) {
        target->Create(size);
        SetDrawTarget(target.Get());
      }
    }
  }
  if (m_plugin) m_plugin->Attach(this);
  // Reattaching restarts the draw count, so the first-frame rule applies again.
  m_drawCount = 0;
}

void GLibSpriteEffector::Update() {
  GLibSprite::Update();
  // The plug-in sees the parent surface; returning false detaches the effector.
  if (m_enabled && m_plugin && !m_plugin->Update(SurfaceOf(m_parentTarget.Get()))) Detach();
}

void GLibSpriteEffector::OnDetach() {
  GLibSprite::OnDetach();
  if (m_plugin) m_plugin->Detach();
  // The layer below shows again: what the screen last got was this layer's
  // picture, so all of it is drawn and presented anew.
  if (m_parentTarget) {
    if (IGMultiRects* below = m_parentTarget->GetDirtyRects()) below->AddRect(nullptr);
  }
}

void GLibSpriteEffector::BeginDraw() {
  if (m_plugin) m_plugin->Prepare(SurfaceOf(m_target.Get()), SurfaceOf(m_parentTarget.Get()));
}

void GLibSpriteEffector::Draw(IGBg* surface, const DrawState*, const RECT* dirty) {
  if (m_plugin) m_plugin->Draw(surface, dirty, SurfaceOf(m_parentTarget.Get()));
}

// Counts finished draws for the first-frame rule in GetRedrawPolicy.
void GLibSpriteEffector::EndDraw() { ++m_drawCount; }

// The layer state is set only by SetDrawTarget, so this never reports a change.
bool GLibSpriteEffector::UpdateDrawState(const DrawState*, IGDrawTarget*) { return false; }

// Places the layer at 0,0 with the target surface's size; a null target or surface gives 0×0.
HRESULT GLibSpriteEffector::SetDrawTarget(IGDrawTarget* target) {
  if (target != m_target.Get()) m_target = ref_ptr<IGDrawTarget>(target);
  m_layerState.target = target;
  m_layerState.x = 0;
  m_layerState.y = 0;
  IGBg* bg = SurfaceOf(target);
  const RECT* r = bg != nullptr ? bg->GetRect() : nullptr;
  m_layerState.width = r != nullptr ? r->right - r->left : 0;
  m_layerState.height = r != nullptr ? r->bottom - r->top : 0;
  return S_OK;
}

IGDrawTarget* GLibSpriteEffector::GetDrawTarget() { return m_target.Get(); }

HRESULT GLibSpriteEffector::SetEnabled(bool enabled) {
  m_enabled = enabled ? 1 : 0;
  return S_OK;
}

bool GLibSpriteEffector::IsEnabled() { return m_enabled != 0; }

HRESULT GLibSpriteEffector::SetFreeze(bool frozen) {
  m_frozen = frozen ? 1 : 0;
  if (frozen) m_captureRequest = 1;
  return S_OK;
}

HRESULT GLibSpriteEffector::RequestCapture() {
  m_captureRequest = 1;
  return S_OK;
}

bool GLibSpriteEffector::IsFrozen() { return m_frozen != 0; }

void GLibSpriteEffector::SetParentTarget(IGDrawTarget* target) {
  if (target != m_parentTarget.Get()) m_parentTarget = ref_ptr<IGDrawTarget>(target);
}

IGDrawTarget* GLibSpriteEffector::GetParentTarget() { return m_parentTarget.Get(); }

HRESULT GLibSpriteEffector::SetPlugin(IGEffectorPlugin* plugin) {
  m_plugin = ref_ptr<IGEffectorPlugin>(plugin);
  return S_OK;
}

IGEffectorPlugin* GLibSpriteEffector::GetPlugin() { return m_plugin.Get(); }

// With FIRST_FRAME_ALL, draw 0 marks the whole target dirty and draw 1 clears what remains.
// REDRAW_ALL marks everything every frame, and FOLLOW_BELOW adds the dirty rectangles of the layer
// below.
void GLibSpriteEffector::GetRedrawPolicy(IGMultiRects* below) {
  if (!m_plugin || !m_target) return;
  IGMultiRects* own = m_target->GetDirtyRects();
  if (own == nullptr) return;
  const uint32_t flags = m_plugin->GetFlags();
  if (flags & GLIB_EFFECTOR_FIRST_FRAME_ALL) {
    if (m_drawCount == 0) {
      own->AddRect(nullptr);
    } else if (m_drawCount == 1) {
      own->Clear();
    }
  }
  if (flags & GLIB_EFFECTOR_REDRAW_ALL) own->AddRect(nullptr);
  if ((flags & GLIB_EFFECTOR_FOLLOW_BELOW) && below != nullptr) own->AddRects(below);
}

// Empties this layer's dirty rectangles unless the plug-in sets KEEP_RECTS.
void GLibSpriteEffector::GetLayerRects() {
  if (!m_target) return;
  if (m_plugin && (m_plugin->GetFlags() & GLIB_EFFECTOR_KEEP_RECTS)) return;
  if (IGMultiRects* own = m_target->GetDirtyRects()) own->Clear();
}
