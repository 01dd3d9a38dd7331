// The main window object: callback order and removal, cursor handling,
// class names, style and size operations.
#include <string>
#include <vector>

#include "engine/core/glib_window.h"
#include "engine/core/tests/appshell_fixture.h"

namespace {

// Logs its name for WM_USER only and answers 42; with m_handles set it also marks the message
// handled.
class Recorder : public IUnknown {
  GLIB_IUNKNOWN_IMPL
 public:
  Recorder(std::vector<std::string>* log, const char* name, bool handles)
      : m_log(log), m_name(name), m_handles(handles) {}
  LRESULT On(HWND, uint32_t message, WPARAM, LPARAM, GLibWindowCallbackInfo& info) {
    if (message != WM_USER) return 0;
    m_log->push_back(m_name);
    if (onCall) onCall(*this, info);
    if (m_handles) info.handled = 1;
    return 42;
  }
  // The wrapper is made once and kept, so every call returns the same callback object; adding and
  // removing depend on that identity.
  ref_ptr<IGWindowCallback> Callback() {
    if (!m_cb) m_cb = GLibMakeCallback(&Recorder::On, this);
    return m_cb;
  }
  // A plain function pointer, so the lambdas assigned to it cannot capture; hence the static late
  // below.
  void (*onCall)(Recorder&, GLibWindowCallbackInfo&) = nullptr;
  IGWindow* window = nullptr;

 private:
  std::vector<std::string>* m_log;
  const char* m_name;
  bool m_handles;
  ref_ptr<IGWindowCallback> m_cb;
};

class WindowTest : public AppShellTest {
 protected:
  void SetUp() override {
    AppShellTest::SetUp();
    window = ref_ptr<GLibWindow>(new GLibWindow());
    window->Create("t", GLIB_MAIN_WINDOW_STYLE, 0, 0, 800, 600, 0, 0, 0, nullptr);
  }
  // The window is released before the shell fixture is torn down.
  void TearDown() override {
    window.Reset();
    AppShellTest::TearDown();
  }
  ref_ptr<GLibWindow> window;
  std::vector<std::string> log;
};

TEST_F(WindowTest, NewestCallbackFirstAndHandledEndsTheDispatch) {
  Recorder a(&log, "A", false), b(&log, "B", false);
  window->AddCallback(a.Callback().Get());
  window->AddCallback(b.Callback().Get());
  // Neither callback handles the message, so both run, newest first, and the result is 0 rather
  // than 42.
  EXPECT_EQ(window->DispatchMessage(WM_USER, 0, 0), 0);  // unhandled: the default result
  EXPECT_EQ(log, (std::vector<std::string>{"B", "A"}));

  log.clear();
  window->AddCallback(a.Callback().Get());  // registering again moves it to the front
  window->DispatchMessage(WM_USER, 0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"A", "B"}));

  log.clear();
  Recorder c(&log, "C", true);
  window->AddCallback(c.Callback().Get());
  // C marks the message handled: the dispatch stops after it and returns its 42.
  EXPECT_EQ(window->DispatchMessage(WM_USER, 0, 0), 42);
  EXPECT_EQ(log, (std::vector<std::string>{"C"}));

  window->RemoveCallback(c.Callback().Get());
  window->RemoveCallback(a.Callback().Get());
  log.clear();
  window->DispatchMessage(WM_USER, 0, 0);
  // With C and A removed only B is left.
  EXPECT_EQ(log, (std::vector<std::string>{"B"}));
}

TEST_F(WindowTest, CallbacksMayRemoveThemselvesOrAddOthersDuringADispatch) {
  Recorder a(&log, "A", false), b(&log, "B", false);
  b.window = window.Get();
  b.onCall = [](Recorder& self, GLibWindowCallbackInfo&) { self.window->RemoveCallback(self.Callback().Get()); };
  window->AddCallback(a.Callback().Get());
  window->AddCallback(b.Callback().Get());
  // B runs first and removes itself, yet A still gets this message; the second dispatch reaches A
  // alone.
  window->DispatchMessage(WM_USER, 0, 0);
  window->DispatchMessage(WM_USER, 0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"B", "A", "A"}));

  // One added during a dispatch is not offered the message being dispatched.
  log.clear();
  // Static so the captureless lambda can reach it.
  static Recorder* late = nullptr;
  Recorder c(&log, "C", false);
  late = &c;
  a.window = window.Get();
  a.onCall = [](Recorder& self, GLibWindowCallbackInfo&) { self.window->AddCallback(late->Callback().Get()); };
  window->DispatchMessage(WM_USER, 0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"A"}));
  a.onCall = nullptr;
  log.clear();
  window->DispatchMessage(WM_USER, 0, 0);
  // C, added during the earlier dispatch, now runs first.
  EXPECT_EQ(log, (std::vector<std::string>{"C", "A"}));
}

TEST_F(WindowTest, SetCursorOverTheClientArea) {
  const HWND hwnd = window->GetHandle();
  platform::SetCursor(0);
  // Over the client area the message is answered with 1 and the arrow cursor; once the cursor is
  // hidden, cursor 0 is set instead.
  EXPECT_EQ(window->DispatchMessage(WM_SETCURSOR, hwnd, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 1);
  EXPECT_EQ(platform::GetCursor(), GLIB_CURSOR_ARROW);
  window->ShowCursor(false);
  EXPECT_EQ(window->DispatchMessage(WM_SETCURSOR, hwnd, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 1);
  EXPECT_EQ(platform::GetCursor(), 0u);
  // Over the caption the default handling answers.
  EXPECT_EQ(window->DispatchMessage(WM_SETCURSOR, hwnd, MAKELPARAM(HTCAPTION, WM_MOUSEMOVE)), 0);
}

TEST_F(WindowTest, ClassNamesAreGeneratedOncePerObject) {
  const std::string first = window->GetClassName();
  // Only the length and the "GW" start are fixed here.
  ASSERT_EQ(first.size(), 18u);
  EXPECT_EQ(first.substr(0, 2), "GW");
  window->Destroy();
  EXPECT_EQ(window->GetHandle(), 0u);
  // Even with "Other" passed on re-creation, the class name stays the one generated first.
  window->Create("t", GLIB_MAIN_WINDOW_STYLE, 0, 0, 800, 600, 0, 0, 0, "Other");
  EXPECT_EQ(window->GetClassName(), first);
  EXPECT_NE(window->GetHandle(), 0u);

  ref_ptr<GLibWindow> second(new GLibWindow());
  second->Create("u", GLIB_MAIN_WINDOW_STYLE, 0, 0, 100, 100, 0, 0, 0, nullptr);
  EXPECT_NE(second->GetClassName(), first);
}

TEST_F(WindowTest, SizeStyleAndVisibility) {
  // A frame of 6 by 25 pixels around the client area.
  window->SetClientSize(800, 600);
  int32_t w = 0, h = 0;
  window->GetSize(&w, &h);
  EXPECT_EQ(w, 806);
  EXPECT_EQ(h, 625);
  window->GetClientSize(&w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);

  EXPECT_EQ(window->Show(true), 1);  // already visible: nothing to do
  EXPECT_NE(window->Show(false), 0);  // it was visible
  EXPECT_EQ(window->IsVisible(), 0);

  const uint32_t before = platform::GetWindowStyle(window->GetHandle());
  // The first argument removes bits and the second adds them; adding WS_MINIMIZEBOX changes
  // nothing, so it was already set.
  window->ModifyStyle(0, WS_MINIMIZEBOX, SWP_FRAMECHANGED);
  EXPECT_EQ(platform::GetWindowStyle(window->GetHandle()), before);
  window->ModifyStyle(WS_MAXIMIZEBOX, 0, 0);
  EXPECT_EQ(platform::GetWindowStyle(window->GetHandle()), before & ~WS_MAXIMIZEBOX);

  // The title is multi-byte text; the headless platform keeps it converted to UTF-8.
  window->SetTitle("\x89\xD4\x93\x94\x8F\x97");
  EXPECT_EQ(platform::GetHeadlessWindowInfo(window->GetHandle()).titleUtf8, "花灯女");
}

TEST_F(WindowTest, WindowDestroyedFromOutsideOnlyLosesItsHandle) {
  std::vector<std::string> seen;
  Recorder a(&seen, "A", false);
  window->AddCallback(a.Callback().Get());
  // Destroyed from outside, the object clears its handle but keeps its callbacks, which
  // DispatchMessage still reaches.
  platform::DestroyWindow(window->GetHandle());
  EXPECT_EQ(window->GetHandle(), 0u);
  window->DispatchMessage(WM_USER, 0, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"A"}));
}

TEST_F(WindowTest, AttachedWindowPassesUnhandledMessagesToItsOldProcedure) {
  // Static so the captureless window procedure can count into it.
  static int oldCalls = 0;
  oldCalls = 0;
  WNDCLASSEXA wc{};
  wc.lpszClassName = "PlainClass";
  wc.lpfnWndProc = [](HWND h, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER) ++oldCalls;
    return platform::DefWindowProc(h, m, w, l);
  };
  platform::RegisterWindowClass(wc);
  const HWND plain = platform::CreateWindowEx(0, "PlainClass", "p", 0, 0, 0, 10, 10, 0, 0, 0);
  ref_ptr<GLibWindow> attached(new GLibWindow());
  attached->Attach(plain);
  platform::SendMessage(plain, WM_USER, 0, 0);
  EXPECT_EQ(oldCalls, 1);
  // Its destruction gives the window back to the old procedure.
  platform::DestroyWindow(plain);
  EXPECT_EQ(attached->GetHandle(), 0u);
}

}  // namespace
