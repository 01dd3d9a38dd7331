/*
 * Ramps the music manager's sub-volume over time. FadeVolume stores clamped end points and starts
 * the timer in state 1. Update sets the tweened volume on each frame while that state lasts.
 * StopFade jumps to the target volume and stops the timer.
 */
#include "engine/director/glib_sc_music_mng.h"

#include "engine/director/glib_sc_ranges.h"
#include "engine/director/glib_sc_services.h"
#include "engine/sound/ig_sound_mng.h"
#include "engine/sprite/glib_tween.h"

HRESULT GLibScMusicMng::FadeVolume(int32_t from, int32_t to, int32_t ms) {
  // Volumes between silence and full level, a time of 0 .. one hour.
  m_from = glib_sc_range::Volume(from);
  m_to = glib_sc_range::Volume(to);
  m_time = glib_sc_range::Ms(ms);
  m_timer.Set(0, 1);
  return S_OK;
}

HRESULT GLibScMusicMng::StopFade() {
  m_timer.Set(0, 0);
  if (IGMusicMngEx* music = GLibScMusic()) music->SetSubVolume(m_to);
  return S_OK;
}

void GLibScMusicMng::Update() {
  if (m_timer.GetState() != 1) return;
  const int32_t t = m_timer.Get();
  if (IGMusicMngEx* music = GLibScMusic()) music->SetSubVolume(GLibTween<int32_t>(0, m_time, t, m_from, m_to));
  if (t > m_time) m_timer.Set(0, 0);
}
