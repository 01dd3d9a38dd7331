/*
 * The engine clock advances only in Update, summing the differences between platform millisecond
 * readings, and skips paused frames. A stopwatch takes the clock from the interface manager when
 * it is made and adds the engine time passed since its last reading to its own value; with no
 * clock it reports an error box once and stands still.
 */
#include "engine/core/glib_counter.h"

#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_log.h"
#include "platform/clock.h"

namespace {
// "GLibTimeCounter:ベースとなるカウンターがセットされていません"
constexpr char kNoBaseCounter[] =
    "GLibTimeCounter:\x83\x78\x81\x5b\x83\x58\x82\xc6\x82\xc8\x82\xe9\x83\x4a\x83\x45\x83\x93\x83\x5e\x81\x5b"
    "\x82\xaa\x83\x5a\x83\x62\x83\x67\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1";
}  // namespace

HRESULT GLibCounter::Reset(int32_t start) {
  m_total = start;
  m_delta = 0;
  m_paused = false;
  m_firstUpdate = true;
  return S_OK;
}

uint32_t GLibCounter::Update() {
  const uint32_t now = platform::ClockMilliseconds();
  // The first Update after construction or Reset has no earlier reading, so it adds nothing:
  // Reset(100) then Update leaves the total at 100.
  if (m_firstUpdate) {
    m_delta = 0;
    m_firstUpdate = false;
  } else {
    m_delta = static_cast<int32_t>(now - m_lastReading);  // wraps correctly
  }
  // A paused frame still stores its reading, so time spent paused is never added after resuming.
  if (m_paused) m_delta = 0;
  m_total = static_cast<int32_t>(static_cast<uint32_t>(m_total) + static_cast<uint32_t>(m_delta));
  m_lastReading = now;
  return now;
}

GLibTimeCounter::GLibTimeCounter() {
  IUnknown* found = nullptr;
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  if (mng != nullptr && SUCCEEDED(mng->GetObject(OBJID_IGCounter, &found)) && found != nullptr) {
    m_clock = ref_ptr<IGCounter>(GLibCastInterface<IGCounter>(found));
    found->Release();
  }
  if (!m_clock) {
    GLibDefaultErrorBox.Printf("%s", kNoBaseCounter);
    return;
  }
  m_lastClockTime = m_clock->GetTime();
}

int32_t GLibTimeCounter::Set(int32_t value, int32_t state) {
  m_state = state;
  m_value = value;
  m_lastClockTime = m_clock ? m_clock->GetTime() : 0;
  return m_lastClockTime;
}

int32_t GLibTimeCounter::Get() {
  if (!m_clock) return m_value;  // no clock: the stopwatch stands still
  const int32_t now = m_clock->GetTime();
  if (now != m_lastClockTime) {
    // Unsigned arithmetic keeps the difference right across a wrap: value 10 with the clock going
    // from 1000 to 1016 gives 26.
    m_value = static_cast<int32_t>(static_cast<uint32_t>(m_value) + static_cast<uint32_t>(now) -
                                   static_cast<uint32_t>(m_lastClockTime));
    m_lastClockTime = now;
  }
  return m_value;
}
