// Stand-ins for the services the application starts before their own
// libraries exist: a display that runs the root job and shows a plain frame,
// silent sound, and an object that only holds the picture manager's place.
// For the tests, the benchmarks and the page runner; the game registers the
// real services.
#pragma once

#include <cstdint>

#include "engine/core/glib_object.h"

// Registers stand-in factories for the display, picture manager, sound
// device and music and sound-effect managers, and the factories
// of the clock, window, keyboard and mouse. A class whose
// factory is already registered keeps it (the first registration wins), so
// the real services replace the stand-ins as soon as they are in the table.
HRESULT GLibRegisterAppStandIns();

// The frames the stand-in display presented.
int32_t GLibStandInDisplayFrames();
