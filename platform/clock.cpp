/*
 * Serves a 32-bit millisecond reading from the steady clock or, in virtual mode, from a stored
 * counter that only AdvanceClock, SetClockTime and SleepMilliseconds move. The file-time clock can
 * likewise be pinned to a fixed value for tests.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {

std::atomic<bool> g_virtual{false};
std::atomic<uint32_t> g_virtualNow{0};
std::atomic<uint64_t> g_fixedFileTime{0};

uint32_t RealMilliseconds() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  // Only the low 32 bits are kept, so the reading wraps about every 49.7 days.
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

}  // namespace

uint32_t ClockMilliseconds() {
  if (g_virtual.load(std::memory_order_acquire)) return g_virtualNow.load(std::memory_order_acquire);
  return RealMilliseconds();
}

void SetVirtualClock(bool on) {
  if (on == g_virtual.load()) return;
  // Seeding the counter with the real reading makes entering virtual mode continuous, with no
  // jump.
  if (on) g_virtualNow.store(RealMilliseconds());
  g_virtual.store(on, std::memory_order_release);
}

bool IsVirtualClock() { return g_virtual.load(std::memory_order_acquire); }

void AdvanceClock(uint32_t ms) {
  if (IsVirtualClock()) g_virtualNow.fetch_add(ms);
}

void SetClockTime(uint32_t ms) {
  if (IsVirtualClock()) g_virtualNow.store(ms);
}

void SleepMilliseconds(uint32_t ms) {
  if (IsVirtualClock()) {
    AdvanceClock(ms);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint64_t WallClockFileTime() {
  const uint64_t fixed = g_fixedFileTime.load();
  if (fixed != 0) return fixed;
  using namespace std::chrono;
  // 1601-01-01 to 1970-01-01 in 100-ns units.
  constexpr uint64_t kEpochOffset = 116444736000000000ULL;
  // Microseconds times ten gives 100-ns units; at the Unix epoch the result is exactly
  // kEpochOffset.
  const auto units = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() * 10;
  return kEpochOffset + static_cast<uint64_t>(units);
}

void SetWallClockFileTime(uint64_t fileTime) { g_fixedFileTime.store(fileTime); }

}  // namespace platform
