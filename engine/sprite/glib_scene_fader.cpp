/*
 * Runs a screen transition through an effector sprite under the root job. GLibSceneFader::Begin
 * makes the effector, gives it an EfSceneFaderPlugin and adds it under the root, which freezes the
 * scene. Start then hands that plug-in a fader and a duration. From there the plug-in walks
 * m_phase through the frames: Update gives the fader the captured picture, later has it prepare
 * and step by the stopwatch; Prepare counts frames and advances the phase; Draw shows the capture
 * until the fader draws. End detaches the effector, and its Detach releases the fader's image and
 * the capture.
 */
#include "engine/sprite/glib_scene_fader.h"

#include <algorithm>

#include "engine/core/glib_app_services.h"
#include "engine/core/glib_helpers.h"
#include "engine/sprite/glib_root_job.h"
#include "engine/surface/glib_bg.h"

namespace {

// Policy while no fader plug-in is set: keep the layer rectangles, redraw
// what changes below.
constexpr uint32_t kFreezeFlags = 0xE001;

}  // namespace

ref_ptr<IGBg> EfSceneFaderPlugin::CopyOf(IGBg* picture) {
  ref_ptr<IGBg> copy;
  if (picture == nullptr) return copy;
  // When the instance cannot be made, the copy stays empty and Copy is skipped.
  GLibCreateInstance(CLSID_GLibBg, copy);
  if (copy.IsValid()) copy->Copy(picture);
  return copy;
}

// Once a fader is set, its own flags replace the freeze policy.
uint32_t EfSceneFaderPlugin::GetFlags() { return m_fader ? m_fader->GetFlags() : kFreezeFlags; }

void EfSceneFaderPlugin::Attach(GLibSpriteEffector* effector) {
  m_effector = effector;
  // A zero count makes the next Prepare take a fresh capture.
  m_drawCount = 0;
  if (m_effector == nullptr) return;
  m_effector->SetEnabled(true);
  m_effector->SetFreeze(true);
}

void EfSceneFaderPlugin::Detach() {
  if (m_fader) m_fader->ReleaseImage();
  if (m_effector != nullptr) {
    m_effector->SetFreeze(false);
    m_effector->SetEnabled(false);
  }
  m_capture.Reset();
}

void EfSceneFaderPlugin::SetFader(IGFaderPlugin* fader, int32_t ms) {
  m_fader = ref_ptr<IGFaderPlugin>(fader);
  // Elapsed times handed to the plug-in never go below 0.
  m_duration = std::max<int32_t>(ms, 0);
  m_phase = 0;
}

bool EfSceneFaderPlugin::Update(IGBg* below) {
  m_below = below;
  // Without a fader nothing is stepped, and true comes back every frame.
  if (!m_fader) return true;
  switch (m_phase) {
    case 0:
      // Reuses a capture that Prepare already took; copies below only when there is none.
      if (!m_capture) m_capture = CopyOf(below);
      m_fader->SetImage(m_duration, m_capture.Get());
      m_watch.Set(0, 0);
      return true;  // no step in this frame
    case 2:
      m_fader->Prepare(m_duration, m_capture.Get(), below);
      m_capture.Reset();
      m_watch.Set(0, 0);
      break;
    case 3:
      // The stopwatch is reset again in phase 3, so elapsed time counts from the frame after that.
      m_watch.Set(0, 0);
      break;
    default:
      break;
  }
  // Example: a duration of 500 with the stopwatch at 620 gives elapsed 500 and returns false; with
  // a duration of 0 the first step already returns false.
  const int32_t elapsed = std::clamp<int32_t>(m_watch.Get(), 0, m_duration);
  m_fader->Step(m_duration, elapsed, below);
  return elapsed < m_duration;
}

void EfSceneFaderPlugin::Prepare(IGBg*, IGBg*) {
  // The layers below were drawn for the last time before the freeze.
  if (m_drawCount == 0) m_capture = CopyOf(m_below);
  ++m_drawCount;
  if (!m_fader) return;
  // Only leaving phase 0 lifts the freeze that Attach set.
  if (m_phase == 0 && m_effector != nullptr) m_effector->SetFreeze(false);
  ++m_phase;
}

void EfSceneFaderPlugin::Draw(IGBg* destination, const RECT* dirty, IGBg* below) {
  if (m_fader && m_phase > 2) {
    m_fader->Draw(destination, dirty, below);
    return;
  }
  // Before phase 3 the frozen capture is shown, blended by its alpha at full opacity within dirty.
  if (destination != nullptr && m_capture) {
    destination->Blt(m_capture.Get(), 0, 0, 255, nullptr, nullptr, dirty, GLIB_BLT_ALPHA);
  }
}

HRESULT GLibSceneFader::Begin() {
  GLibRootJob* root = m_display != nullptr ? m_display->GetRootJob() : nullptr;
  if (root == nullptr) return S_OK;
  // A transition that is still attached is left alone; 1 is a success code, not S_OK.
  if (m_effector && m_effector->HasParent()) return 1;
  ref_ptr<GLibSpriteEffector> effector;
  const HRESULT made = GLibCreateInstance(CLSID_GLibSpriteEffector, effector);
  if (!effector.IsValid()) return FAILED(made) ? made : E_FAIL;
  m_effector = effector;
  m_plugin = ref_ptr<EfSceneFaderPlugin>(new EfSceneFaderPlugin());
  m_effector->SetPlugin(m_plugin.Get());
  // Stays pending until Start hands over the fader.
  m_pending = 1;
  return root->AddChild(m_effector.Get(), GLIB_SCENE_FADER_KEY);
}

void GLibSceneFader::Start(IGFaderPlugin* fader, int32_t ms) {
  m_pending = 0;
  // A Start without a usable Begin only clears the pending mark.
  if (m_display == nullptr || m_display->GetRootJob() == nullptr || !m_effector || !m_plugin) return;
  m_plugin->SetFader(fader, ms);
}

HRESULT GLibSceneFader::End() { return m_effector ? m_effector->Detach() : S_OK; }

bool GLibSceneFader::IsRunning() { return m_effector && m_effector->HasParent(); }
