// A native message box runs the toolkit's own loop: the engine's window
// timers (the sound refill among them) must keep firing while it is up.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/backend.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "platform/window_messages.h"
#include "tests/support/patience.h"

namespace {

int g_ticks = 0;

LRESULT CountingProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) ++g_ticks;
  return platform::DefWindowProc(hwnd, message, wParam, lParam);
}

// Answers the box that is up, as a user pressing OK would, once the window's
// timer has fired five times while it stood (or, to fail cleanly, never did).
gboolean AnswerTheBox(gpointer data) {
  if (g_ticks < 5 && !static_cast<test_support::Patience*>(data)->Over()) return G_SOURCE_CONTINUE;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_MESSAGE_DIALOG(w->data)) gtk_dialog_response(GTK_DIALOG(w->data), platform::IDOK);
  }
  g_list_free(windows);
  return G_SOURCE_REMOVE;
}

TEST(DesktopMessageBox, WindowTimersKeepFiringWhileTheBoxIsUp) {
  platform::RegisterDesktopBackend();
  ASSERT_TRUE(platform::StartBackend("desktop"));
  ASSERT_STREQ(platform::GetMessageBoxDriver()->name, "gtk");
  WNDCLASSEXA wc{};
  wc.lpszClassName = "ModalBoxTimers";
  wc.lpfnWndProc = &CountingProc;
  platform::RegisterWindowClass(wc);
  const HWND hwnd = platform::CreateWindowEx(0, "ModalBoxTimers", "w", WS_CAPTION, 10, 10, 200, 100, 0, 0, 0);
  ASSERT_NE(hwnd, 0u);
  ASSERT_NE(platform::SetTimer(hwnd, 1, 20), 0u);

  g_ticks = 0;
  test_support::Patience patience(120000);
  g_timeout_add(20, &AnswerTheBox, &patience);
  EXPECT_EQ(platform::ShowMessageBox(hwnd, "box", "caption", platform::MB_OK), platform::IDOK);
  EXPECT_GE(g_ticks, 5);

  platform::KillTimer(hwnd, 1);
  platform::DestroyWindow(hwnd);
  platform::StopBackend();
}

}  // namespace
