// The script writers' debug link: while the game waits for script rows, it
// listens on a Unix-domain socket in the user's runtime folder, readable and
// writable by that user only. Each connection carries one payload (the
// sender writes it and closes); every payload reaches the window as the
// copy-data message. A connection silent for a few seconds is closed, and
// when the table of open ones is full the one silent longest makes room.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window_types.h"

namespace platform {

constexpr uint32_t WM_COPYDATA = 0x004A;

// What a copy-data message carries; its lParam is an id that GetCopyData
// resolves while the message is being handled.
struct COPYDATASTRUCT {
  uintptr_t dwData = 0;
  uint32_t cbData = 0;
  const void* lpData = nullptr;
};
const COPYDATASTRUCT* GetCopyData(LPARAM id);

// Largest payload accepted; a longer one is dropped whole.
constexpr uint32_t kDebugLinkMaxPayload = 8u * 1024u * 1024u;

// "$XDG_RUNTIME_DIR/petallamp-debug.sock"; empty without a runtime folder.
std::string DebugLinkPath();

// Starts listening for the window; false (with a reason) when the runtime
// folder is missing or another game listens already.
bool OpenDebugLink(HWND target, std::string* error = nullptr);
// Stops listening and removes the socket file.
void CloseDebugLink();
bool IsDebugLinkOpen();
// Takes in waiting connections and finished payloads (never blocks) and
// sends each payload to the window; returns how many were delivered.
int32_t PollDebugLink();

// Tests: a payload delivered by the next poll as if it had arrived (also
// one injected before the link opens).
void InjectDebugPayload(const std::string& payload);

// The sender's side: connects, writes the payload and closes. False (with a
// reason) when no game listens.
bool SendDebugPayload(const std::string& payload, std::string* error = nullptr);

}  // namespace platform
