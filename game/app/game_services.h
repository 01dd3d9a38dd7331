// Small lookups the game's windows and screens share.
#pragma once

#include <cstdint>

class IGInput;
class GLibJob;
class IGScPlayer;

// The keyboard service, the root job (borrowed; null without them).
IGInput* AvgInput();
GLibJob* AvgRootJob();
// True when the key (a virtual-key or logical code) went down this frame.
bool AvgKeyPressed(int32_t code);
// Frames until the key goes down.
void AvgWaitKey(int32_t code);
