// The generated demo game under the game runner: it starts, shows its logo
// and title without a box or an error line, and exits from the title.
#include <filesystem>

#include "game/tests/game_test_env.h"

namespace game_test {
namespace {

class DemoGameStartTest : public DemoGameTest {};

TEST_F(DemoGameStartTest, ShowsLogoAndTitleAndExitsFromTheTitle) {
  auto& runner = DemoRunner();
  runner.ClickTitle(5);
  EXPECT_EQ(runner.Run(), 0);
  EXPECT_EQ(Trace({"logo", "title", "code", "box", "msgbox"}),
            (std::vector<std::string>{"logo", "title 0", "code 14"}));
  // The game wrote its config back where it found it, not into the build's data.
  EXPECT_TRUE(std::filesystem::is_regular_file(m_dir + "/config.cfg"));
  EXPECT_TRUE(std::filesystem::is_symlink(m_dir + "/pic.dat"));
}

}  // namespace
}  // namespace game_test
