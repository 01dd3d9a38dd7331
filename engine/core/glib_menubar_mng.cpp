/*
 * On each update, tests whether the cursor lies in a band along the top edge of the main window's
 * client area and passes the answer to Hover. Hover times how long the cursor has stayed in or
 * out, shows the menu bar after the show delay inside and hides it after the hide delay outside.
 * While the cursor counts as inside, keyboard input is suspended.
 */
#include "engine/core/glib_menubar_mng.h"

#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_input.h"
#include "engine/core/glib_menubar.h"
#include "engine/core/glib_window.h"
#include "platform/window.h"

GLibMenubarMng::GLibMenubarMng() = default;

GLibMenubarMng::~GLibMenubarMng() = default;

void GLibMenubarMng::Update() {
  IGWindow* window = GLibIfSingleton<IGWindow>::Get(OBJID_IGWindow);
  if (window == nullptr) return;
  GLibMenubar* menubar = window->GetMenubar();
  if (menubar == nullptr) return;
  const HWND hwnd = window->GetHandle();

  POINT screen{0, 0};
  platform::GetCursorPos(&screen);
  POINT pt = screen;
  platform::ScreenToClient(hwnd, &pt);
  RECT client{0, 0, 0, 0};
  platform::GetClientRect(hwnd, &client);
  // With the default margins and a client rectangle of (0,0)-(800,600), the band is
  // (-40,-40)-(840,20); its right and bottom edges are excluded by the test below.
  RECT band{client.left - m_sideMargin, client.top - m_topMargin, client.right + m_sideMargin,
            client.top + m_bandDepth};
  const bool visible = menubar->IsVisible();
  GLibMenubarInfo info;
  if (visible) {
    menubar->GetMenuInfo(&info);
    // The client area moved down by the bar; the band follows the frame.
    band.top -= info.menuHeight;
    band.bottom -= info.menuHeight;
  }

  bool inside = band.left <= pt.x && pt.x < band.right && band.top <= pt.y && pt.y < band.bottom;
  if (!inside && visible) {
    // An open popup keeps the bar, and so does a cursor that has not moved
    // since the bar appeared under it.
    inside = info.submenuOpen || (screen.x == info.shownAtX && screen.y <= info.shownAtY);
  }
  if (inside) {
    if (IGInput* keyboard = GLibIfSingleton<IGInput>::Get(OBJID_IGInput)) keyboard->Suspend();
  }
  Hover(menubar, inside);
}

void GLibMenubarMng::Hover(GLibMenubar* menubar, bool inside) {
  if (inside) {
    // State 0 means the cursor was out at the last update: the first update inside only sets state
    // 1 and restarts the time, so the show delay counts from entering.
    if (m_hover.GetState() == 0) {
      m_hover.Set(0, 1);
      return;
    }
    if (m_hover.Get() > m_showDelay && menubar != nullptr) {
      IGWindow* window = GLibIfSingleton<IGWindow>::Get(OBJID_IGWindow);
      const HWND hwnd = window != nullptr ? window->GetHandle() : 0;
      if (hwnd != 0) menubar->Show(true, hwnd);
    }
    return;
  }
  // Leaving likewise first restarts the time with state 0, so the hide delay counts from leaving.
  if (m_hover.GetState() == 1) {
    m_hover.Set(0, 0);
    return;
  }
  if (m_hover.Get() > m_hideDelay && menubar != nullptr && menubar->IsVisible()) menubar->SetVisible(false);
}
