// The real-X test harness itself, on a bare X window of the test's own under
// a window manager: input sent through XTest arrives as the X server reports a
// hand's (places, button numbers, hold times, modifiers, typed characters the
// keyboard map lacks), and windows, frames and pictures read back right.
// gtest first: the X headers define None and Bool as macros.
#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>

#include <string>
#include <vector>

#include "tests/support/x_desktop.h"

namespace {

using xdesk::XDesktop;

XDesktop& Desktop() {
  xdesk::Options o;
  o.windowManager = true;
  return XDesktop::Start(o);
}

class XDesktopHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    x = &Desktop();
    d = XOpenDisplay(x->DisplayName().c_str());
    ASSERT_NE(d, nullptr);
    XSetWindowAttributes a{};
    a.background_pixel = 0x3366CC;
    a.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask |
                   ExposureMask;
    w = XCreateWindow(d, DefaultRootWindow(d), 100, 80, 300, 200, 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWBackPixel | CWEventMask, &a);
    XStoreName(d, w, "harness window");
    const long pid = getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(d, w);
    XSync(d, False);
    ASSERT_TRUE(XDesktop::WaitFor([&] { return x->FindWindow(getpid(), "harness") == w; }, 10000));
    // Focused and raised, as a click on it would leave it: once the manager
    // has made it the active window (it does with a new one), so that it
    // does not move the focus after us.
    const unsigned long root = DefaultRootWindow(d);
    XDesktop::WaitFor([&] { return x->CardinalProperty(root, "_NET_ACTIVE_WINDOW") == std::vector<unsigned long>{w}; },
                      10000);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    ASSERT_TRUE(XDesktop::WaitFor([&] { return x->HasFocus(w); }, 10000));
    Drain();
  }
  void TearDown() override {
    if (d != nullptr) {
      XDestroyWindow(d, w);
      XCloseDisplay(d);
    }
  }
  std::vector<XEvent> Drain() {
    std::vector<XEvent> out;
    XSync(d, False);
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
      out.push_back(e);
    }
    return out;
  }
  // Events of the kinds given, once `count` of them came (or the input went
  // out and they never did).
  std::vector<XEvent> Collect(std::initializer_list<int> types, size_t count) {
    std::vector<XEvent> out;
    auto take = [&] {
      for (const XEvent& e : Drain()) {
        for (int t : types) {
          if (e.type == t) out.push_back(e);
        }
      }
    };
    XDesktop::WaitFor([&] { return out.size() >= count; }, 10000, [&] {
      take();
      if (out.size() < count) usleep(5000);
    });
    take();
    return out;
  }
  xdesk::Rect Client() {
    xdesk::WindowInfo info;
    EXPECT_TRUE(x->Info(w, &info));
    return info.client;
  }

  XDesktop* x = nullptr;
  Display* d = nullptr;
  Window w = 0;
};

TEST_F(XDesktopHarnessTest, WindowsAndPicturesReadBack) {
  xdesk::WindowInfo info;
  ASSERT_TRUE(x->Info(w, &info));
  EXPECT_EQ(info.title, "harness window");
  EXPECT_EQ(info.client.width, 300);
  EXPECT_EQ(info.client.height, 200);
  EXPECT_TRUE(info.viewable);
  // The manager's frame holds the window, larger by its decoration.
  EXPECT_TRUE(info.frame.Contains(info.client)) << xdesk::ToString(info.frame) << " " << xdesk::ToString(info.client);
  EXPECT_GT(info.frame.height, info.client.height);
  EXPECT_TRUE(x->Screen().Contains(x->WorkArea()));
  EXPECT_EQ(x->Screen(), (xdesk::Rect{0, 0, 1280, 800}));
  EXPECT_FALSE(x->TextProperty(w, "WM_NAME").empty());
  EXPECT_EQ(x->CardinalProperty(w, "_NET_WM_PID"), std::vector<unsigned long>{static_cast<unsigned long>(getpid())});
  // The manager gives a window without an icon its own (48 x 48 first).
  const auto icon = x->CardinalProperty(w, "_NET_WM_ICON");
  ASSERT_GE(icon.size(), 2u);
  EXPECT_GE(icon.size(), 2 + icon[0] * icon[1]);

  const xdesk::Picture picture = x->Grab(info.client);
  ASSERT_EQ(picture.width, 300);
  EXPECT_EQ(picture.At(150, 100), 0x3366CCu);
  EXPECT_LT(picture.ShareNot(0x3366CC), 0.01);
  EXPECT_EQ(picture.Colours(), 1);
  EXPECT_FALSE(x->SaveWindowShot(w, "harness_window.png", true).empty());
}

TEST_F(XDesktopHarnessTest, ClicksOfAnyLengthWheelAndPlace) {
  const xdesk::Rect c = Client();
  x->Click(c.x + 10, c.y + 20, 1, 0);
  x->Click(c.x + 30, c.y + 40, 3, 150);
  x->Wheel(2);
  x->Wheel(-1);
  const std::vector<XEvent> events = Collect({ButtonPress, ButtonRelease}, 10);
  struct Seen {
    int type;
    unsigned button;
  };
  std::vector<Seen> got;
  for (const XEvent& e : events) got.push_back({e.type, e.xbutton.button});
  const std::vector<Seen> want = {{ButtonPress, 1}, {ButtonRelease, 1}, {ButtonPress, 3}, {ButtonRelease, 3},
                                  {ButtonPress, 4}, {ButtonRelease, 4}, {ButtonPress, 4}, {ButtonRelease, 4},
                                  {ButtonPress, 5}, {ButtonRelease, 5}};
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].type, want[i].type) << i;
    EXPECT_EQ(got[i].button, want[i].button) << i;
  }
  EXPECT_EQ(events[0].xbutton.x, 10);
  EXPECT_EQ(events[0].xbutton.y, 20);
  EXPECT_EQ(events[2].xbutton.x, 30);
  // Held as asked (server time stamps); the click of no length back to back,
  // shorter than the held one.
  EXPECT_GE(events[3].xbutton.time - events[2].xbutton.time, 140u);
  EXPECT_LT(events[1].xbutton.time - events[0].xbutton.time, events[3].xbutton.time - events[2].xbutton.time);
}

TEST_F(XDesktopHarnessTest, KeysWithModifiersAndTypedText) {
  x->Key("Alt+Return");
  x->Type("aZ\xE6\x97\xA5");  // a, Z, 日 (a key the keyboard map lacks)
  const std::vector<XEvent> events = Collect({KeyPress}, 6);
  std::vector<KeySym> syms;
  std::vector<unsigned> states;
  for (XEvent e : events) {
    KeySym sym = 0;
    char text[8];
    XLookupString(&e.xkey, text, sizeof(text), &sym, nullptr);
    syms.push_back(sym);
    states.push_back(e.xkey.state);
  }
  const std::vector<KeySym> want = {XK_Alt_L, XK_Return, XK_a, XK_Shift_L, XK_Z, 0x010065E5};
  ASSERT_EQ(syms, want);
  EXPECT_NE(states[1] & Mod1Mask, 0u);  // Return with Alt held
  EXPECT_NE(states[4] & ShiftMask, 0u);
  EXPECT_EQ(states[2] & (ShiftMask | Mod1Mask), 0u);
}

// What the harness says of the pointer when a press goes missing: the
// buttons the server holds down and a grab of another client.
TEST_F(XDesktopHarnessTest, PointerStateTellsHeldButtonsAndAnotherClientsGrab) {
  const xdesk::Rect c = Client();
  x->MoveTo(c.x + 50, c.y + 60);
  ASSERT_TRUE(XDesktop::WaitFor([&] { return x->InputIdle(); }, 10000));
  const std::string free = x->PointerState();
  EXPECT_NE(free.find("buttons held: none"), std::string::npos) << free;
  EXPECT_NE(free.find("the pointer free"), std::string::npos) << free;
  EXPECT_NE(free.find(std::to_string(c.x + 50) + "," + std::to_string(c.y + 60)), std::string::npos) << free;

  // A press our client takes with a grab that freezes the pointer until it
  // says so (as a manager's click-to-focus grab does); on a window inside
  // ours, whose own buttons the manager grabs already.
  const Window inner = XCreateSimpleWindow(d, w, 20, 20, 100, 100, 0, 0, 0x3366CC);
  XMapWindow(d, inner);
  XGrabButton(d, Button1, AnyModifier, inner, False, ButtonPressMask, GrabModeSync, GrabModeAsync, None, None);
  XSync(d, False);
  x->ButtonDown(1);
  ASSERT_EQ(Collect({ButtonPress}, 1).size(), 1u);
  const std::string grabbed = x->PointerState();
  EXPECT_NE(grabbed.find("buttons held: 1"), std::string::npos) << grabbed;
  EXPECT_NE(grabbed.find("by another client"), std::string::npos) << grabbed;
  XUngrabPointer(d, CurrentTime);
  XDestroyWindow(d, inner);
  x->ButtonUp(1);
  XSync(d, False);
  ASSERT_TRUE(XDesktop::WaitFor([&] { return x->InputIdle(); }, 10000));
  EXPECT_NE(x->PointerState().find("buttons held: none"), std::string::npos);
}

// A window that goes while the manager is stopped leaves its frame up, of
// no client: a press there reaches nobody until the manager takes it away.
TEST_F(XDesktopHarnessTest, PointerOwnerTellsAFrameAStoppedManagerLeft) {
  XSetWindowAttributes a{};
  a.background_pixel = 0xCC3333;
  const Window box = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 120, 80, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWBackPixel, &a);
  XSetTransientForHint(d, box, w);
  const long pid = getpid();
  XChangeProperty(d, box, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XStoreName(d, box, "harness box");
  XMapWindow(d, box);
  XSync(d, False);
  ASSERT_TRUE(XDesktop::WaitFor([&] { return x->FindWindow(getpid(), "box") == box; }, 10000));
  xdesk::WindowInfo info;
  ASSERT_TRUE(x->Info(box, &info));
  // The manager sets a transient over the middle of its owner.
  ASSERT_TRUE(Client().Contains(xdesk::Rect{info.client.x + 60, info.client.y + 40, 1, 1}));
  x->MoveTo(info.client.x + 60, info.client.y + 40);
  x->StopManagerFor(2000);
  ASSERT_TRUE(XDesktop::WaitFor([&] { return x->InputIdle(); }, 10000));
  EXPECT_EQ(x->PointerOwner(), getpid());

  XDestroyWindow(d, box);
  XSync(d, False);
  EXPECT_EQ(x->PointerOwner(), 0) << x->PointerState();
  // Ours again once the manager runs and takes the frame away.
  EXPECT_TRUE(XDesktop::WaitFor([&] { return x->PointerOwner() == getpid(); }, 30000)) << x->PointerState();
}

}  // namespace
