// The generated demo game under the game runner: it starts, shows its logo
// and title without a box or an error line, and exits from the title.
#include <filesystem>

#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_window.h"
#include "game/tests/game_test_env.h"
#include "platform/window.h"

namespace game_test {
namespace {

class DemoGameStartTest : public DemoGameTest {};

TEST_F(DemoGameStartTest, ShowsLogoAndTitleAndExitsFromTheTitle) {
  auto& runner = DemoRunner();
  runner.ClickTitle(5);
  // The window shows the program's own icons: a big one and a small one.
  int32_t big = 0, small = 0;
  runner.OnFrame([&] {
    IGWindow* window = GLibIfSingleton<IGWindow>::Get(OBJID_IGWindow);
    if (window == nullptr) return;
    const platform::IconPicture* b = platform::GetIconPicture(platform::GetWindowIcon(window->GetHandle(), true));
    const platform::IconPicture* s = platform::GetIconPicture(platform::GetWindowIcon(window->GetHandle(), false));
    big = b != nullptr ? b->width : 0;
    small = s != nullptr ? s->width : 0;
  });
  EXPECT_EQ(runner.Run(), 0);
  EXPECT_EQ(big, 48);
  EXPECT_EQ(small, 16);
  EXPECT_EQ(Trace({"logo", "title", "code", "box", "msgbox"}),
            (std::vector<std::string>{"logo", "title 0", "code 14"}));
  // The game wrote its config back where it found it, not into the build's data.
  EXPECT_TRUE(std::filesystem::is_regular_file(m_dir + "/config.cfg"));
  EXPECT_TRUE(std::filesystem::is_symlink(m_dir + "/pic.dat"));
}

}  // namespace
}  // namespace game_test
