// Backend selection: a table of drivers, one of which is chosen at start-up
// by PETALLAMP_BACKEND ("headless" or "desktop"). Without the variable the
// desktop backend is used when it is linked in and a display is available,
// the headless one otherwise.
#pragma once

namespace platform {

class WindowDriver;

struct BackendDriver {
  const char* name;
  // Whether the backend can run here (a display, for the desktop backend).
  bool (*available)();
  // Installs the backend's drivers (window, message box, ...); false on failure.
  bool (*start)();
  // Removes them again.
  void (*stop)();
  WindowDriver* (*windowDriver)();
};

// Adds a backend to the table (the headless one is always there).
void RegisterBackend(const BackendDriver* backend);

// Chooses and starts a backend. `name` overrides the environment when not
// null. When the chosen one cannot start (or no display backend can run and
// none was named) the headless one runs and the answer is false.
bool StartBackend(const char* name = nullptr);
// Whether the program will present through the GPU (default true). Told
// before StartBackend, a backend whose toolkit would set up its GPU path at
// start-up anyway skips that when not: loading and probing the GPU libraries
// is a large part of the start.
void SetGpuWanted(bool wanted);
bool GpuWanted();
void StopBackend();
// Name of the running backend ("headless" before StartBackend).
const char* BackendName();

// The window driver in use (the headless one until a backend started).
WindowDriver* GetWindowDriver();

}  // namespace platform
