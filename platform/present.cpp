/*
 * Remembers each window's smoothing choice in a function-local map, and forwards it to the window
 * driver when one is installed.
 */
#include "platform/present.h"

#include <unordered_map>

#include "platform/backend.h"
#include "platform/window_driver.h"

namespace platform {
namespace {

std::unordered_map<HWND, bool>& Choices() {
  static std::unordered_map<HWND, bool> choices;
  return choices;
}

}  // namespace

void SetPresentSmoothing(HWND hwnd, bool smooth) {
  Choices()[hwnd] = smooth;
  if (WindowDriver* driver = GetWindowDriver()) driver->SetPresentSmoothing(hwnd, smooth);
}

bool GetPresentSmoothing(HWND hwnd) {
  auto it = Choices().find(hwnd);
  return it != Choices().end() && it->second;
}

// 1600 over 800 is whole, but 1200 over 800 is not. A zero or negative size never counts.
bool IsWholeScale(int32_t destination, int32_t source) {
  return source > 0 && destination > 0 && destination % source == 0;
}

}  // namespace platform
