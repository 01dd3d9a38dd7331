// The staff roll after an ending.
#pragma once

// Plays the roll when an exit code is given; it can be hurried only when
// the ending was seen before.
void RunStaffRoll(bool seenBefore, const char* exitCode);
void PlayStaffRoll(bool skippable);
