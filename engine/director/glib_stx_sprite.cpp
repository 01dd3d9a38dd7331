/*
 * Turns a pose from a GLibStxFile into a drawn standing picture. SetImage places and sizes the
 * sprite from the file's character rectangle. Compose asks the file for a costume and face, may
 * tint the pictures, and hangs the body as child 0. Update then shows one face frame on child 1,
 * picked from a blink schedule built by Compose when the face option is "eye". Compose must run
 * before Update has frames to show.
 */
#include "engine/director/glib_stx_sprite.h"

#include <new>

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_log.h"
#include "engine/surface/glib_bg.h"
#include "engine/surface/glib_bg_helpers.h"
#include "platform/random.h"

GLibStxSprite::GLibStxSprite() { SetFlags(GLIB_JOB_DRAWN); }

GLibStxSprite::~GLibStxSprite() = default;

HRESULT GLibStxSprite::SetImage(GLibStxFile* file) {
  if (file == nullptr || file->GetInfo() == nullptr) return E_FAIL;
  m_file = ref_ptr<GLibStxFile>(file);
  const RECT& r = file->GetCharRect();
  SetPosition(r.left, r.top, 0);
  SetSize(r.right - r.left, r.bottom - r.top);
  return S_OK;
}

HRESULT GLibStxSprite::Compose(const char* cloth, int32_t face, int32_t, uint32_t tint) {
  // On failure STX_SetStand leaves m_pose untouched, so the previous pose stays shown.
  if (m_file && FAILED(m_file->STX_SetStand(cloth, face, &m_pose, false))) {
    GLibSystemLog.Printf("standing picture: no pose for cloth %s, face %d", cloth != nullptr ? cloth : "", face);
  }
  ref_ptr<IGBg> colour;
  if (tint != 0 && m_pose.body) {
    int w = 0, h = 0;
    m_pose.body->GetSize(&w, &h);
    try {
      colour = GLibCreateBg(w, h, true, false);
    } catch (const std::bad_alloc&) {
      GLibSystemLog.Printf("standing picture: no memory for the tint of %d x %d", w, h);
    }
  }
  if (tint != 0 && m_pose.body && colour) {
    // The high 24 bits of tint are the colour and the low byte the opacity: 0xFF000080 fills with
    // 0xFF0000 and blends at 128.
    colour->FillRect(tint >> 8, 255, nullptr, nullptr, 0);
    const int opacity = static_cast<int>(tint & 0xFF);
    m_pose.body->Blt(colour.Get(), 0, 0, opacity, nullptr, nullptr, nullptr, 14);
    for (GLibStxPose::Frame& f : m_pose.frames) {
      if (f.picture) f.picture->Blt(colour.Get(), 0, 0, opacity, nullptr, nullptr, nullptr, 14);
    }
  }
  if (m_body) m_body->Detach();
  m_body = GLibNewSpriteBg();
  if (m_body) {
    if (m_pose.body) m_body->SetImage(m_pose.body.Get());
    m_body->SetPosition(m_pose.bodyRect.left, m_pose.bodyRect.top, 0);
    AddChild(m_body.Get(), 0);
  }
  m_watch.Set(0, 0);
  if (m_pose.faceOption == "eye") {
    // Frame, fixed milliseconds, and the range of a random part (0: none);
    // each random part is drawn when its pair is made.
    static const int32_t kBlink[][3] = {{0, 2000, 3000}, {1, 50, 0},     {2, 120, 0}, {0, 5000, 2000}, {2, 120, 0},
                                        {1, 50, 0},      {2, 120, 0},    {0, 2000, 2000}, {1, 50, 0},  {2, 120, 0},
                                        {0, 4000, 2000}, {1, 50, 0},     {2, 120, 0}};
    m_schedule.clear();
    // Each random part is added to the fixed time, which is never 0, so the zero-length sentinel
    // after the list is the only entry that ends the sum. The fixed parts alone give 13800 ms.
    for (const auto& b : kBlink) m_schedule.emplace_back(b[0], b[2] != 0 ? b[1] + platform::Random() % b[2] : b[1]);
    m_schedule.emplace_back(0, 0);
    m_scheduleLength = 0;
    for (const auto& [frame, ms] : m_schedule) {
      if (ms == 0) break;
      m_scheduleLength += static_cast<uint32_t>(ms);
    }
  }
  return S_OK;
}

void GLibStxSprite::Update() {
  GLibSprite::Update();
  // A single face frame was merged into the body and cleared, so there is no eye child to show.
  if (m_pose.frames.size() < 2) {
    if (m_eye) m_eye->Detach();
    m_eye.Reset();
    return;
  }
  if (!m_eye) {
    m_eye = GLibNewSpriteBg();
    if (!m_eye) return;
    AddChild(m_eye.Get(), 1);
  }
  size_t index = 0;
  if (!m_schedule.empty() && m_scheduleLength != 0) {
    // The watch wraps over the schedule. With a first entry of 2400 ms, t = 2420 leaves 20 ms in
    // the 50 ms entry, which shows frame 1.
    uint32_t t = static_cast<uint32_t>(m_watch.Get()) % m_scheduleLength;
    size_t i = 0;
    while (i + 1 < m_schedule.size() && t >= static_cast<uint32_t>(m_schedule[i].second)) {
      t -= static_cast<uint32_t>(m_schedule[i].second);
      ++i;
    }
    index = static_cast<size_t>(m_schedule[i].first);
  }
  // The modulo keeps a scheduled frame 2 in range for a two-frame face, where 2 % 2 = 0.
  const GLibStxPose::Frame& f = m_pose.frames[index % m_pose.frames.size()];
  m_eye->SetImage(f.picture.Get());
  m_eye->SetPosition(f.rect.left, f.rect.top, 0);
}
