// The game's window on a real X server shows the program's own icons: the
// desktop reads two sizes, a big and a small picture, from _NET_WM_ICON.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/assets/window_icons.h"
#include "game/runner/demo_game.h"
#include "game/runner/game_runner.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "tests/support/patience.h"
#include "tests/support/slow_writer.h"
#include "tests/support/x_desktop.h"

namespace {

using game_runner::GameRunner;

// The pictures of a _NET_WM_ICON value: width, height, then the pixels, again
// for each size. Empty when the value is malformed.
std::vector<std::vector<unsigned long>> IconsOf(const std::vector<unsigned long>& value) {
  std::vector<std::vector<unsigned long>> out;
  size_t at = 0;
  while (at + 2 <= value.size()) {
    const unsigned long w = value[at], h = value[at + 1];
    if (w == 0 || h == 0 || at + 2 + w * h > value.size()) return {};
    out.emplace_back(value.begin() + static_cast<long>(at), value.begin() + static_cast<long>(at + 2 + w * h));
    at += 2 + w * h;
  }
  return out;
}

std::vector<unsigned long> Expected(const game_assets::WindowIcon& icon) {
  std::vector<unsigned long> v = {static_cast<unsigned long>(icon.size), static_cast<unsigned long>(icon.size)};
  for (int i = 0; i < icon.size * icon.size; ++i) v.push_back(icon.argb[i]);
  return v;
}

TEST(XWindowIcons, TheGameWindowCarriesTheBigAndTheSmallIcon) {
  // No window manager: it would give an icon-less window one of its own.
  xdesk::Options o;
  xdesk::XDesktop& x = xdesk::XDesktop::Start(o);
  platform::SetEnvironmentVariable("SDL_AUDIODRIVER", "dummy");
  platform::RegisterDesktopBackend();
  const std::string dir = platform::MakeTemporaryFolder("petallamp_x_icons_");
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(game_runner::PlaceDemoData(PETALLAMP_DEMO_DATA_DIR, dir));

  game_runner::Options options;
  options.workDir = dir;
  options.desktop = true;
  options.timeLimitMs = 0;
  options.writerDelayMs = test_support::SlowWriterMs();
  GameRunner runner(options);
  std::vector<unsigned long> icon;
  bool done = false, closed = false;
  const test_support::Patience patience(300000);
  runner.OnFrame([&] {
    if (done || closed) return;
    const xdesk::XWindow window = GameRunner::TitleButtonCentre(5).x >= 0 ? x.FindWindow(getpid()) : 0;
    if (window == 0) {
      // Never shown: the run ends and the test fails.
      if (patience.Over()) {
        closed = true;
        GameRunner::RequestClose();
      }
      return;
    }
    icon = x.CardinalProperty(window, "_NET_WM_ICON");
    // Xlib hands 32-bit items as longs: keep their 32 bits.
    for (unsigned long& v : icon) v &= 0xFFFFFFFFul;
    x.SaveWindowShot(window, "window_icons_title.png");
    done = true;
    GameRunner::RequestClose();
  });
  runner.Answer(true);  // the quit question
  EXPECT_EQ(runner.Run(), 0);
  std::filesystem::remove_all(dir);

  ASSERT_TRUE(done);
  const auto icons = IconsOf(icon);
  ASSERT_EQ(icons.size(), 2u) << icon.size() << " values";
  // The same pixels the build drew, whichever order the toolkit hands them in.
  const auto big = Expected(game_assets::WindowIconBig()), small = Expected(game_assets::WindowIconSmall());
  EXPECT_TRUE((icons[0] == big && icons[1] == small) || (icons[0] == small && icons[1] == big));
  EXPECT_NE(big, small);
}

}  // namespace
