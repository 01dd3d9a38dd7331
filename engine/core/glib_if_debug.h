// Interface debugging: tracks creation and release events by object address
// and lists the objects still alive when it goes.
#pragma once

#include <cstdint>
#include <map>

#include "engine/core/glib_object.h"

class IGIfDebug : public IUnknown {
 public:
  virtual void OnCreate(uintptr_t address) = 0;
  virtual void OnRelease(uintptr_t address) = 0;
  // A list of addresses ended by 0, or null to empty the set.
  virtual void SetBreakpoints(const uintptr_t* addresses) = 0;
  ~IGIfDebug() override = default;
};

class GLibIfDebug : public IGIfDebug {
  GLIB_IUNKNOWN_IMPL
 public:
  enum State : int32_t { kNone = 0, kAlive = 1, kReleased = 2 };

  GLibIfDebug() = default;
  ~GLibIfDebug() override;  // the leak report
  GLibIfDebug(const GLibIfDebug&) = delete;
  GLibIfDebug& operator=(const GLibIfDebug&) = delete;

  void OnCreate(uintptr_t address) override;
  void OnRelease(uintptr_t address) override;
  void SetBreakpoints(const uintptr_t* addresses) override;

  int32_t GetLiveCount() const { return m_liveCount; }
  int32_t GetState(uintptr_t address) const;
  bool IsBreakpoint(uintptr_t address) const { return m_breakpoints.count(address) != 0; }

 private:
  int32_t m_liveCount = 0;
  std::map<uintptr_t, int32_t> m_states;
  std::map<uintptr_t, int32_t> m_breakpoints;
};
