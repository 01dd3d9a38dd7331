/*
 * Distorts the picture below an effector by moving a grid of points around their home positions
 * and redrawing each cell from the moved corners onto the fixed grid. The plug-in builds its mesh
 * on its first Update from the size of the picture below, moves the points by its own clock each
 * Update, and Draw samples the picture through them. Effect_Yugami reads its settings in Start,
 * puts a GLibEffectDistortion into the root job, and in Update steps a phase clock from fade-in
 * through on and fade-out to off, driving the effector's alpha. A Start with no node begins the
 * fade-out.
 */
#include "engine/director/glib_effect_distortion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/core/glib_cdb.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_director.h"
#include "engine/director/glib_sc_services.h"
#include "engine/sprite/glib_tween.h"
#include "engine/surface/glib_bg.h"
#include "platform/random.h"

// ---- The plug-in -------------------------------------------------------------------

GLibEffectDistortion::DistortionPulugin::DistortionPulugin(int32_t cellWidth, int32_t cellHeight, float radiusFactor,
                                                         float speedFactor)
    : m_cellWidth(cellWidth), m_cellHeight(cellHeight), m_radiusFactor(radiusFactor), m_speedFactor(speedFactor) {}

void GLibEffectDistortion::DistortionPulugin::Attach(GLibSpriteEffector* effector) {
  // Attach enables the effector and restarts the clock, so the motion in Update counts from the
  // moment of attaching.
  m_effector = effector;
  if (effector != nullptr) effector->SetEnabled(true);
  m_clock.Set(0, 0);
}

void GLibEffectDistortion::DistortionPulugin::Detach() {
  if (m_effector != nullptr) m_effector->SetEnabled(false);
  // The effector is disabled and the held picture released; the mesh is kept.
  m_picture.Reset();
}

void GLibEffectDistortion::DistortionPulugin::Build(IGBg* below) {
  int w = 0, h = 0;
  if (below != nullptr) below->GetSize(&w, &h);
  // With a cell size of zero or below the mesh stays empty, and Update calls Build again on its
  // next frame.
  if (m_cellWidth <= 0 || m_cellHeight <= 0) return;
  // There is one more column and row than cells, so both edges have points: a 640-wide picture
  // with 200-wide cells gives (640+199)/200 + 1 = 5 columns at x 0, 200, 400, 600 and 640, the
  // last clamped to the width.
  m_columns = (w + m_cellWidth - 1) / m_cellWidth + 1;
  m_rows = (h + m_cellHeight - 1) / m_cellHeight + 1;
  for (int32_t i = 0; i < m_rows; ++i) {
    for (int32_t j = 0; j < m_columns; ++j) {
      MeshPoint p;
      // Points on the first and last column never move in x, and those on the first and last row
      // never move in y, so the border of the picture stays in place.
      p.fixedX = j == 0 || j == m_columns - 1;
      p.fixedY = i == 0 || i == m_rows - 1;
      p.homeX = std::min(j * m_cellWidth, w);
      p.homeY = std::min(i * m_cellHeight, h);
      // Three draws per point give each its own phase, angular speed and radius speed; the radius
      // factor scales the phase and angular speed, the speed factor only the radius speed.
      const int32_t r1 = platform::Random() % 100 - 50;
      const int32_t r2 = platform::Random() % 100 - 50;
      const int32_t r3 = platform::Random() % 100 - 50;
      p.phase = static_cast<float>(r1) / 10 * m_radiusFactor;
      p.angularSpeed = static_cast<float>(r2 * 2.0943934214301407e-4 / 10) * m_radiusFactor;
      p.radiusSpeed = static_cast<float>(r3 * 2.094393494189717e-5 / 10) * m_speedFactor;
      p.x = p.homeX;
      p.y = p.homeY;
      m_mesh.push_back(p);
    }
  }
}

bool GLibEffectDistortion::DistortionPulugin::Update(IGBg* below) {
  if (m_mesh.empty()) Build(below);
  const float t = static_cast<float>(m_clock.Get());
  // Integer division: a cell width of 200 gives 50, so with sin + 1 running from 0 to 2 the radius
  // swings between 0 and 100, half a cell.
  const float quarter = static_cast<float>(m_cellWidth / 4);
  for (MeshPoint& p : m_mesh) {
    p.radius = (std::sin(t * p.radiusSpeed) + 1.0f) * quarter;
    const float angle = t * p.angularSpeed + p.phase;
    // Each point circles its home, x on the sine and y on the cosine of the same angle, truncated
    // to whole pixels; a fixed axis keeps its home value.
    if (!p.fixedX) p.x = static_cast<int32_t>(std::sin(angle) * p.radius + static_cast<float>(p.homeX));
    if (!p.fixedY) p.y = static_cast<int32_t>(std::cos(angle) * p.radius + static_cast<float>(p.homeY));
  }
  return true;
}

void GLibEffectDistortion::DistortionPulugin::Draw(IGBg* destination, const RECT* dirty, IGBg* below) {
  if (destination == nullptr || below == nullptr) return;
  // Cells lie between neighbouring points, so there is one fewer each way than points; the mesh is
  // row major, indexed as row * m_columns + column.
  for (int32_t i = 0; i + 1 < m_rows; ++i) {
    for (int32_t j = 0; j + 1 < m_columns; ++j) {
      const MeshPoint* c[4] = {&m_mesh[size_t(i * m_columns + j)], &m_mesh[size_t(i * m_columns + j + 1)],
                               &m_mesh[size_t((i + 1) * m_columns + j)], &m_mesh[size_t((i + 1) * m_columns + j + 1)]};
      POINT src[4], dst[4];
      for (int k = 0; k < 4; ++k) {
        src[k] = POINT{c[k]->x, c[k]->y};
        dst[k] = POINT{c[k]->homeX, c[k]->homeY};
      }
      // Each cell's quad is taken from the moved corners in the picture below and drawn onto the
      // corners' home positions, so the grid on screen stays regular while its content warps.
      destination->BltQuad(below, src, dst, 255, dirty, false, 0);
    }
  }
  // Without an effector the distortion shows at full strength; below 255 the plain picture is
  // drawn again through Blt with 255 minus the alpha, so a lower alpha weighs the undistorted
  // picture more.
  const uint8_t a = m_effector != nullptr ? m_effector->GetAlpha() : 255;
  if (a != 255) destination->Blt(below, 0, 0, 255 - a, nullptr, nullptr, dirty, 0);
}

// ---- The effector ------------------------------------------------------------------

GLibEffectDistortion::GLibEffectDistortion(int32_t cellWidth, int32_t cellHeight, float radiusFactor,
                                           float speedFactor)
    : m_distortion(new DistortionPulugin(cellWidth, cellHeight, radiusFactor, speedFactor)) {
  // The plug-in is held by m_distortion and set as this effector's plug-in, through which the
  // effector draws.
  SetPlugin(m_distortion.Get());
}

GLibEffectDistortion::~GLibEffectDistortion() = default;

// ---- Effect_Yugami -----------------------------------------------------------------

HRESULT Effect_Yugami::Start(IGCDBNode* node, IGCDBNode*) {
  // A Start without a node is the stop request. Once off, the effector and the effect are detached
  // at once; in any other phase a fade-out begins, and a repeated stop during the fade-out does
  // not restart it.
  if (node == nullptr) {
    if (m_clock.GetState() == kOff) {
      // Faded out: nothing is left to show.
      if (m_effector) m_effector->Detach();
      Detach();
      return S_OK;
    }
    if (m_clock.GetState() != kFadeOut) m_clock.Set(0, kFadeOut);
    return S_OK;
  }
  // Each setting is read as text under param/ and converted with atoi, so a missing entry reads as
  // 0.
  auto number = [&](const char* key) { return std::atoi(GLibScReadString(node, (std::string("param/") + key).c_str())); };
  m_cellWidth = number("lx");
  m_cellHeight = number("ly");
  m_radiusRate = number("rad_rate");
  m_speedRate = number("spd_rate");
  m_fadeInTime = number("fadein_time");
  m_fadeOutTime = number("fadeout_time");
  // The mesh divides by the cell size: a size of 0 or below takes the default.
  for (int32_t* cell : {&m_cellWidth, &m_cellHeight}) {
    if (*cell <= 0) {
      if (m_director != nullptr) m_director->ReportCheck("yugami: cell size %d replaced by 100", *cell);
      *cell = 100;
    }
  }
  // The settings are read again on every Start with a node, but the effector is made only on the
  // first, so later values do not reach a running mesh.
  if (m_clock.GetState() != kNotStarted) return S_OK;
  // The rates are percentages: rad_rate 150 gives a radius factor of 1.5.
  m_effector = ref_ptr<GLibEffectDistortion>(new GLibEffectDistortion(
      m_cellWidth, m_cellHeight, static_cast<float>(m_radiusRate) / 100.0f, static_cast<float>(m_speedRate) / 100.0f));
  if (GLibJob* root = GLibScRootJob()) root->AddChild(m_effector.Get(), 10001);
  // The effect starts in fade-in at alpha 0, so its first frames show the undistorted picture.
  m_clock.Set(0, kFadeIn);
  m_effector->SetAlpha(0);
  return S_OK;
}

void Effect_Yugami::OnDetach() {
  if (m_effector) m_effector->Detach();
  GLibScEffect::OnDetach();
}

void Effect_Yugami::Update() {
  GLibScEffect::Update();
  if (!m_effector) return;
  const int32_t t = m_clock.Get();
  switch (m_clock.GetState()) {
    case kFadeIn:
      m_effector->SetAlpha(static_cast<uint8_t>(GLibTween<int32_t>(0, m_fadeInTime, t, 0, 255)));
      // The phase moves to on only once the clock is past the fade-in time.
      if (t > m_fadeInTime) m_clock.Set(0, kOn);
      break;
    case kOn:
      m_effector->SetAlpha(255);
      break;
    case kFadeOut:
      m_effector->SetAlpha(static_cast<uint8_t>(GLibTween<int32_t>(0, m_fadeOutTime, t, 255, 0)));
      // Once the fade-out time has passed, the effect ends on that same frame, leaving the kOff
      // case for any frame that still runs.
      if (t > m_fadeOutTime) {
        m_clock.Set(0, kOff);
        // Faded out: at strength 0 it only redraws the plain picture, so the
        // effector leaves the root job and the effect its parent.
        m_effector->SetAlpha(0);
        m_effector->Detach();
        Detach();
      }
      break;
    case kOff:
      m_effector->SetAlpha(0);
      break;
    default:
      break;
  }
}
