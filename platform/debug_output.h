// The debugger output channel. On this platform it goes to stderr; tests can
// also record it.
#pragma once

#include <string>

namespace platform {

void DebugOutput(const char* text);  // CP932 text, written as it is

// Recording keeps every piece written until taken; off by default.
void SetDebugOutputRecording(bool on);
std::string TakeRecordedDebugOutput();
// Whether output is echoed to stderr (on by default).
void SetDebugOutputEcho(bool on);

}  // namespace platform
