// Screen transitions as the game runs them: freeze the current picture,
// build the next scene out of sight, then fade to it. Both let frames of the
// application pass while they work (its quit exception passes through).
#pragma once

#include <cstdint>

class IGFaderPlugin;

// Frames until a new stopwatch reads at least ms (one frame at the least).
void GLibWaitMs(int32_t ms);
// One frame, the display's fader freezes the screen, one more frame (the
// capture is taken in it). On the real clock frames may go before, while the
// memory of the freeze's pictures is made ready.
void GLibFreezeScene();
// One frame, the fader starts with the plug-in, then frames until the
// transition has ended (at least two frames in all).
void GLibRunSceneFade(IGFaderPlugin* fader, int32_t ms);
// One frame, the fader starts with the plug-in, one more frame; the
// transition goes on in the frames that follow.
void GLibStartSceneFade(IGFaderPlugin* fader, int32_t ms);
// One frame, the fader's effector is taken away, one more frame.
void GLibEndSceneFade();

// Lets the display make its scene faders (GLibSceneFader). Call once at
// start-up, before the display's Init.
void GLibInstallSceneFaderMaker();
