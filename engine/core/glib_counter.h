// Clocks: the frame-stepped engine clock and the stopwatches that read it.
#pragma once

#include <cstdint>

#include "engine/core/glib_object.h"
#include "engine/core/ref_ptr.h"

constexpr GUID CLSID_GLibCounter = GuidFromText("{C11E5FEE-FF3B-4F17-AD66-CC3D2B45AB5A}");
constexpr GUID OBJID_IGCounter = GuidFromText("{379E9049-F8A7-44D8-A265-4D3ED0CE4A09}");
constexpr GUID OBJID_InputCounter = GuidFromText("{E0B35BE0-8B7A-454A-96F1-47126EE7FCB4}");

// The engine clock in milliseconds. It reads the platform clock only in
// Update (once per frame), so every reading within a frame agrees.
class IGCounter : public IUnknown {
 public:
  virtual HRESULT Reset(int32_t start) = 0;
  virtual int32_t GetTime() = 0;
  virtual int32_t GetDelta() = 0;
  virtual void SetPause(bool paused) = 0;
  virtual bool IsPaused() = 0;
  // Advances the clock; returns the platform clock reading it used.
  virtual uint32_t Update() = 0;
  ~IGCounter() override = default;
};

class GLibCounter : public IGCounter {
  GLIB_IUNKNOWN_IMPL
 public:
  GLibCounter() = default;
  ~GLibCounter() override = default;
  GLibCounter(const GLibCounter&) = delete;
  GLibCounter& operator=(const GLibCounter&) = delete;

  HRESULT Reset(int32_t start) override;
  int32_t GetTime() override { return m_total; }
  int32_t GetDelta() override { return m_delta; }
  void SetPause(bool paused) override { m_paused = paused; }
  bool IsPaused() override { return m_paused; }
  uint32_t Update() override;

 private:
  bool m_firstUpdate = true;
  int32_t m_total = 0;
  int32_t m_delta = 0;
  bool m_paused = false;
  uint32_t m_lastReading = 0;
};

// A stopwatch on the engine clock (the one published under OBJID_IGCounter
// when the stopwatch is made) with one integer of the caller's.
class GLibTimeCounter : public GLibObject {
 public:
  GLibTimeCounter();
  ~GLibTimeCounter() override = default;
  GLibTimeCounter(const GLibTimeCounter&) = default;
  GLibTimeCounter& operator=(const GLibTimeCounter&) = default;

  // Starts counting from value; returns the clock time now.
  int32_t Set(int32_t value, int32_t state);
  // The value advanced by the clock time passed since the last reading.
  int32_t Get();
  int32_t GetState() const { return m_state; }

 private:
  int32_t m_state = 0;
  int32_t m_value = 0;
  int32_t m_lastClockTime = 0;
  // Held, so that a stopwatch that outlives the clock's publication never
  // reads a freed clock.
  ref_ptr<IGCounter> m_clock;
};
