// The debugger output channel: the engine's developer traces. As on a
// desktop where nobody runs a debugger, nothing listens by default; the
// environment variable PETALLAMP_DEBUG_OUTPUT sends it to standard error
// ("stderr" or "-") or appends it to the file it names. Tests can record it.
//
// Lines meant for the person at the terminal (no sound output, no display)
// are not debugger output: TerminalNotice always writes them to stderr.
#pragma once

#include <string>

namespace platform {

constexpr const char kDebugOutputVariable[] = "PETALLAMP_DEBUG_OUTPUT";

void DebugOutput(const char* text);  // CP932 text
// Whether anything takes the output (a target or the recording), so that
// costly traces can be skipped when nobody would see them.
bool IsDebugOutputHeard();
// "" (nobody), "stderr" or "-", or a file path (UTF-8) to append to; the
// environment variable's value is the first target.
void SetDebugOutputTarget(const std::string& target);

// Recording keeps every piece written until taken; off by default.
void SetDebugOutputRecording(bool on);
std::string TakeRecordedDebugOutput();
// Whether output reaches the target at all (on by default; tests that
// expect traces turn it off to keep their log clean).
void SetDebugOutputEcho(bool on);

// CP932 text as UTF-8, for the terminal and the text files people read (the
// logs); bytes that do not convert become "?".
std::string ReadableText(const std::string& cp932);

// One line for the terminal (CP932 text, a line feed is added when missing).
void TerminalNotice(const char* text);
// The same for text that is already in the terminal's encoding (the system's
// and its libraries' messages, in the locale's language): written as it is.
void TerminalNoticeNative(const char* text);

}  // namespace platform
