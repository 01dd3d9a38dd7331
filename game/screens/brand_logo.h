// The brand logo at start-up: the logo fades in over whatever was on the
// screen and stays exactly as long as the spoken brand call.
#pragma once

class IGScPlayer;

// Returns when the voices have ended; the last picture of the logo stays in
// the scene fader as the start of the next transition.
void RunBrandLogoScreen(IGScPlayer* player);
