/*
 * Records, for each object address, whether it was last created or released, and keeps a count of
 * live objects. OnCreate and OnRelease update that map and show an error box when a create finds
 * the address already alive or a release finds it not alive. SetBreakpoints fills a set of
 * addresses whose creation writes a trace line. The destructor writes the still-alive addresses to
 * debug output, in the same zero-ended list form that SetBreakpoints takes, and then shows the
 * live count in a message box.
 */
#include "engine/core/glib_if_debug.h"

#include <cstdio>
#include <string>

#include "engine/core/glib_log.h"
#include "platform/debug_output.h"
#include "platform/message_box.h"

namespace {
// "リソースリークポイント"
constexpr char kLeakPoint[] = "\x83\x8a\x83\x5c\x81\x5b\x83\x58\x83\x8a\x81\x5b\x83\x4e\x83\x7c\x83\x43\x83\x93\x83\x67";
// "リソース取り扱い異常（生成時）"
constexpr char kBadCreate[] =
    "\x83\x8a\x83\x5c\x81\x5b\x83\x58\x8e\xe6\x82\xe8\x88\xb5\x82\xa2\x88\xd9\x8f\xed\x81\x69\x90\xb6\x90\xac\x8e\x9e\x81\x6a";
// "リソース取り扱い異常（開放時）"
constexpr char kBadRelease[] =
    "\x83\x8a\x83\x5c\x81\x5b\x83\x58\x8e\xe6\x82\xe8\x88\xb5\x82\xa2\x88\xd9\x8f\xed\x81\x69\x8a\x4a\x95\xfa\x8e\x9e\x81\x6a";
// "異常"
constexpr char kLeakCaption[] = "\x88\xd9\x8f\xed";
}  // namespace

void GLibIfDebug::OnCreate(uintptr_t address) {
  if (IsBreakpoint(address)) GLibTrace(GLibDefaultTrace, kLeakPoint);
  // operator[] inserts kNone for an unseen address, so the first creation passes the check.
  int32_t& state = m_states[address];
  if (state == kAlive) GLibDefaultErrorBox.Printf("%s", kBadCreate);
  state = kAlive;
  ++m_liveCount;
}

void GLibIfDebug::OnRelease(uintptr_t address) {
  int32_t& state = m_states[address];
  // An address that was never created also reads kNone here, so its release is reported too.
  if (state != kAlive) GLibDefaultErrorBox.Printf("%s", kBadRelease);
  state = kReleased;
  --m_liveCount;
}

void GLibIfDebug::SetBreakpoints(const uintptr_t* addresses) {
  m_breakpoints.clear();
  if (addresses == nullptr) return;
  // The list is read up to its 0 entry, and a repeated address collapses into one key.
  for (const uintptr_t* p = addresses; *p != 0; ++p) m_breakpoints[*p] = 1;
}

int32_t GLibIfDebug::GetState(uintptr_t address) const {
  auto it = m_states.find(address);
  return it == m_states.end() ? kNone : it->second;
}

GLibIfDebug::~GLibIfDebug() {
  if (m_liveCount > 1) {
    int written = 0;
    for (const auto& [address, state] : m_states) {
      if (state != kAlive) continue;
      if (written == 0) platform::DebugOutput("DWORD breakpoint[]={\n");
      // Eight digits at least; wider addresses print in full.
      char line[32];
      std::snprintf(line, sizeof(line), "0x%08llx,", static_cast<unsigned long long>(address));
      platform::DebugOutput(line);
      ++written;
      // A line break follows every tenth address.
      if (written % 10 == 0) platform::DebugOutput("\n");
    }
    if (written > 0) platform::DebugOutput("0 };\n");
    char text[64];
    std::snprintf(text, sizeof(text), "InterfaceResource Left:( %d )", m_liveCount);
    platform::ShowMessageBox(0, text, kLeakCaption, platform::MB_OK);
  }
}
