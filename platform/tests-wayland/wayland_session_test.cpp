// The Wayland harness hands a test only a session that answers: one whose X
// server takes connections and never answers them (stopped as it starts) is
// ended and started afresh, saying so, and one that never answers fails the
// test with the part that did not, long before any limit of the run.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/wayland_desktop.h"

namespace {

wldesk::Options Stopped(int attempts) {
  wldesk::Options o;
  o.stopXAttempts = attempts;
  return o;
}

TEST(WaylandSession, AStalledXServerIsStartedAfresh) {
  std::string why;
  bool skip = true;
  ::testing::internal::CaptureStdout();
  wldesk::WaylandDesktop* desk = wldesk::WaylandDesktop::Start(Stopped(1), &why, &skip);
  const std::string said = ::testing::internal::GetCapturedStdout();
  if (desk == nullptr && skip) GTEST_SKIP() << why;
  ASSERT_NE(desk, nullptr) << why;
  EXPECT_NE(said.find("did not come up (attempt 1 of 3): its X server (XWayland) did not answer"), std::string::npos)
      << said;
  EXPECT_NE(said.find("came up at attempt 2 of 3"), std::string::npos) << said;
  // The session handed on is one a program can use: its X server answers.
  std::string silent;
  ASSERT_TRUE(wldesk::XServerAnswers(std::getenv("DISPLAY"), 60000, &silent)) << silent;
  Display* x = XOpenDisplay(nullptr);
  EXPECT_NE(x, nullptr);
  if (x != nullptr) XCloseDisplay(x);
}

TEST(WaylandSession, ASessionThatNeverAnswersFailsNamingThePart) {
  std::string why;
  bool skip = true;
  ::testing::internal::CaptureStdout();
  wldesk::WaylandDesktop* desk = wldesk::WaylandDesktop::Start(Stopped(3), &why, &skip);
  const std::string said = ::testing::internal::GetCapturedStdout();
  if (desk == nullptr && skip && why.find("not installed") != std::string::npos) GTEST_SKIP() << why;
  EXPECT_EQ(desk, nullptr);
  EXPECT_FALSE(skip) << "a session that never answers fails the test: " << why;
  EXPECT_NE(why.find("did not come up in 3 attempts; the last: its X server (XWayland) did not answer"),
            std::string::npos)
      << why;
  EXPECT_NE(said.find("(attempt 3 of 3)"), std::string::npos) << said;
}

}  // namespace
