// Small lookups the game's windows and screens share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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

// The game's steps as they happen (logo, title codes, playthroughs, boxes,
// notes, questions, music fades), for the game runner to record; nothing
// happens without an observer.
using AvgTraceObserver = std::function<void(const char* kind, const std::string& text)>;
void AvgSetTraceObserver(AvgTraceObserver observer);
void AvgTrace(const char* kind, const std::string& text);
// Whether anything watches the trace (work done only for it can be skipped).
bool AvgTracing();
