/*
 * Passes a drag's proposed rectangle through WM_SIZING under a numeric ticket, because 32-bit
 * message parameters cannot hold the pointer. SizingRectFromParam finds the rectangle only while
 * that send runs. The rectangle is first grown to the per-window minimum client size plus the
 * frame, and the window then takes whatever the handlers left.
 */
#include "platform/sizing.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "platform/backend.h"
#include "platform/window.h"
#include "platform/window_driver.h"
#include "platform/window_messages.h"

namespace platform {
namespace {

// Rectangles of the WM_SIZING messages being handled (nested sends stack).
struct Ticket {
  LPARAM id;
  RECT* rect;
};
std::vector<Ticket>& Tickets() {
  static std::vector<Ticket> tickets;
  return tickets;
}
// Tickets count up from 0x5A000000 and wrap back before reaching 0x5B000000.
LPARAM g_nextTicket = 0x5A000000;

std::unordered_map<HWND, SIZE>& MinSizes() {
  static std::unordered_map<HWND, SIZE> sizes;
  return sizes;
}

}  // namespace

RECT* SizingRectFromParam(LPARAM lParam) {
  for (const Ticket& t : Tickets()) {
    if (t.id == lParam) return t.rect;
  }
  return nullptr;
}

void InjectUserSizing(HWND hwnd, uint32_t edge, const RECT& proposedOuter) {
  if (!IsWindow(hwnd)) return;
  RECT outer{}, client{};
  GetWindowRect(hwnd, &outer);
  GetClientRect(hwnd, &client);
  // The frame is outer minus client: with outer 816 and client 800, fw is 16, so a minimum client
  // width of 320 needs an outer width of 336.
  const int32_t fw = (outer.right - outer.left) - (client.right - client.left);
  const int32_t fh = (outer.bottom - outer.top) - (client.bottom - client.top);
  RECT r = proposedOuter;
  const SIZE min = GetWindowMinClientSize(hwnd);
  // When the rectangle is grown, the dragged edge moves and the opposite edge stays put.
  const bool leftEdge = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
  const bool topEdge = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
  if (r.right - r.left < min.cx + fw) {
    if (leftEdge) r.left = r.right - min.cx - fw;
    else r.right = r.left + min.cx + fw;
  }
  if (r.bottom - r.top < min.cy + fh) {
    if (topEdge) r.top = r.bottom - min.cy - fh;
    else r.bottom = r.top + min.cy + fh;
  }
  const LPARAM id = g_nextTicket++;
  if (g_nextTicket == 0x5B000000) g_nextTicket = 0x5A000000;
  Tickets().push_back(Ticket{id, &r});
  SendMessage(hwnd, WM_SIZING, edge, id);
  // Removed right after the send, so the pointer to the local r never outlives this call. Nested
  // sends keep their own tickets.
  std::erase_if(Tickets(), [id](const Ticket& t) { return t.id == id; });
  // A handler may have destroyed the window during the send.
  if (IsWindow(hwnd)) SetWindowPos(hwnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
}

void SetWindowMinClientSize(HWND hwnd, int32_t width, int32_t height) {
  MinSizes()[hwnd] = SIZE{std::max(width, 0), std::max(height, 0)};
  if (WindowDriver* driver = GetWindowDriver()) driver->SetMinClientSize(hwnd, width, height);
}

SIZE GetWindowMinClientSize(HWND hwnd) {
  auto it = MinSizes().find(hwnd);
  return it == MinSizes().end() ? SIZE{0, 0} : it->second;
}

}  // namespace platform
