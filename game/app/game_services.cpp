/*
 * Thin wrappers over the director's input and root-job services, a key wait that steps whole
 * frames, and one process-wide trace observer that AvgTrace calls only while an observer is set.
 */
#include "game/app/game_services.h"

#include "engine/core/glib_input.h"
#include "engine/core/glib_wait_frame.h"
#include "engine/director/glib_sc_services.h"

IGInput* AvgInput() { return GLibScInput(); }

GLibJob* AvgRootJob() { return GLibScRootJob(); }

bool AvgKeyPressed(int32_t code) {
  IGInput* input = AvgInput();
  return input != nullptr && (input->GetKeyState(code) & GLIB_KEY_PRESSED) != 0;
}

void AvgWaitKey(int32_t code) {
  do {
    // A frame always passes before the first check, so a key that is already down still costs one
    // frame.
    GLibWaitFrame();
  } while (!AvgKeyPressed(code));
}

namespace {
AvgTraceObserver& Observer() {
  // Built on first use, so setting or testing the observer never depends on static initialisation
  // order.
  static AvgTraceObserver observer;
  return observer;
}
}  // namespace

void AvgSetTraceObserver(AvgTraceObserver observer) { Observer() = std::move(observer); }

bool AvgTracing() { return static_cast<bool>(Observer()); }

void AvgTrace(const char* kind, const std::string& text) {
  if (Observer()) Observer()(kind, text);
}
