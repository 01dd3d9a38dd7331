/*
 * Keeps a registry of backend drivers, seeded with a headless one whose hooks always succeed, and
 * one current backend that StartBackend picks and StopBackend releases. StartBackend first stops
 * whatever runs, takes a name from its argument or PETALLAMP_BACKEND, and otherwise picks the
 * first available non-headless backend; when nothing starts, it starts headless instead.
 * BackendName and GetWindowDriver read the current choice and answer for headless while none is
 * set.
 */
#include "platform/backend.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/debug_output.h"
#include "platform/headless/headless_window.h"

namespace platform {
namespace {

bool HeadlessAvailable() { return true; }
bool HeadlessStart() { return true; }
void HeadlessStop() {}
WindowDriver* HeadlessDriverFn() { return HeadlessWindowDriver(); }

const BackendDriver kHeadless{"headless", &HeadlessAvailable, &HeadlessStart, &HeadlessStop, &HeadlessDriverFn};

// A function-local static is built on the first call, so the table already holds the headless
// entry whenever RegisterBackend first runs.
std::vector<const BackendDriver*>& Table() {
  static std::vector<const BackendDriver*> table{&kHeadless};
  return table;
}

const BackendDriver* g_current = nullptr;
bool g_gpuWanted = true;

const BackendDriver* FindBackend(const char* name) {
  for (const BackendDriver* b : Table()) {
    if (std::strcmp(b->name, name) == 0) return b;
  }
  return nullptr;
}

}  // namespace

void SetGpuWanted(bool wanted) { g_gpuWanted = wanted; }
bool GpuWanted() { return g_gpuWanted; }

void RegisterBackend(const BackendDriver* backend) {
  // Names stay unique: null, or a backend whose name is already present, is ignored.
  if (backend == nullptr || FindBackend(backend->name) != nullptr) return;
  Table().push_back(backend);
}

bool StartBackend(const char* name) {
  StopBackend();
  const char* wanted = name;
  // An empty string counts as no name, both from the argument and from the environment.
  if (wanted == nullptr || wanted[0] == '\0') wanted = std::getenv("PETALLAMP_BACKEND");
  const bool explicitChoice = wanted != nullptr && wanted[0] != '\0';
  const BackendDriver* chosen = nullptr;
  if (explicitChoice) {
    chosen = FindBackend(wanted);
    if (chosen == nullptr) {
      TerminalNotice("backend: unknown backend requested\n");
    } else if (!chosen->available()) {
      TerminalNotice("backend: the requested backend cannot run here\n");
      chosen = nullptr;
    }
  } else {
    // Prefer a display backend when one is linked in and can run.
    for (const BackendDriver* b : Table()) {
      // When several backends are available, registration order decides.
      if (b != &kHeadless && b->available()) {
        chosen = b;
        break;
      }
    }
  }
  if (chosen != nullptr && !chosen->start()) {
    TerminalNotice("backend: start failed\n");
    chosen = nullptr;
  }
  // Ending with no started backend makes the call return false, for example after an unknown or
  // unavailable name, a failed start, or no runnable display backend.
  const bool fellBack = chosen == nullptr && !(explicitChoice && std::strcmp(wanted, "headless") == 0);
  if (chosen == nullptr) {
    chosen = &kHeadless;
    // The result is not checked because the headless start always returns true.
    chosen->start();
  }
  g_current = chosen;
  return !fellBack;
}

void StopBackend() {
  if (g_current != nullptr) g_current->stop();
  g_current = nullptr;
}

const char* BackendName() { return g_current != nullptr ? g_current->name : kHeadless.name; }

WindowDriver* GetWindowDriver() {
  if (g_current != nullptr) return g_current->windowDriver();
  return HeadlessWindowDriver();
}

}  // namespace platform
