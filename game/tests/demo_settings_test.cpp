// The settings sheet over the demo game with the real scenario player,
// driven through the headless dialog script while the game runs on: opened
// on its sound page, the chime on letting go of the effects slider, full
// screen applied, a refused save folder, then cancelled back.
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_config.h"
#include "engine/core/glib_window.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_display.h"
#include "engine/scenario/ig_sc_player.h"
#include "game/app/avg_text_window.h"
#include "game/app_class.h"
#include "game/screens/config_controls.h"
#include "game/tests/game_test_env.h"
#include "platform/native_dialog.h"
#include "platform/window.h"

namespace game_test {
namespace {

using game_runner::GameRunner;
using Action = platform::HeadlessDialogAction;

constexpr int32_t VK_RET = 0x0D;

GLibApp* App() { return dynamic_cast<GLibApp*>(GLibGetApp()); }

// The display's and the window's full-screen state, "view/screen".
std::string Screen() {
  IGDisplay* display = GLibScFindService<IGDisplay>(OBJID_IGDisplay);
  int32_t w = 0, h = 0, bpp = 0;
  bool full = false;
  if (display != nullptr) display->GetScreenMode(&w, &h, &bpp, &full);
  const bool window = platform::IsWindowFullscreen(App()->GetWindow()->GetHandle());
  return std::string(full ? "full" : "windowed") + (window ? " full " : " windowed ") +
         GLibScReadString(AppClass::GetPlayer()->GetConfigCDB(), "view/screen");
}

std::string SaveFolder() {
  GLibSpecialFolder* folders = App()->GetSpecialFolder();
  return std::to_string(folders->GetMode()) + " " + folders->GetExplicitFolder();
}

class DemoSettingsTest : public DemoGameTest {};

TEST_F(DemoSettingsTest, OpensOnSoundChimesGoesFullScreenRefusesAFolderAndCancelsBackWhileFramesGoOn) {
  auto& runner = DemoRunner();
  runner.ClickTitle(0);

  size_t pages = 0;
  std::string nextPage;
  bool waiting = false;
  HWND sheet = 0;
  int32_t opened = -1, closedAt = -1, framesAtOpen = 0, framesAtClose = 0, step = 0;
  int32_t startPage = -1, chimes = -1;
  std::string folderBefore, screenBefore, fullAfterApply, afterRefusal, screenAfterCancel, folderAfterCancel;
  runner.OnFrame([&] {
    const int32_t now = runner.Now();
    if (sheet == 0) {
      AVGConfigPropPage* page = GetConfigPage(3);
      if (page != nullptr && page->GetPageWindow() != 0) {
        sheet = platform::GetDialogSheet(page->GetPageWindow());
        opened = now;
        framesAtOpen = runner.FrameCount();
        startPage = platform::GetSheetCurrentIndex(sheet);
      }
    }
    if (sheet != 0 && closedAt < 0) {
      if (platform::GetSheetCurrentPage(sheet) == 0) {
        closedAt = now;
        framesAtClose = runner.FrameCount();
        // Read once the sheet's loop has finished, a frame on.
        runner.At(now + 64, [&] {
          screenAfterCancel = Screen();
          folderAfterCancel = SaveFolder();
        });
        runner.KeyAt(now + 128, VK_RET);
        return;
      }
      // One step every 320 ms; the script runs one action a frame.
      if (now < opened + step * 320) return;
      switch (step++) {
        case 0:
          platform::HeadlessDialogQueue({Action::TrackMove, 1402, -3, ""});
          platform::HeadlessDialogQueue({Action::TrackRelease, 1402, 0, ""});
          break;
        case 1:
          chimes = static_cast<int32_t>(Trace({"se"}).size());
          platform::HeadlessDialogQueue({Action::SheetPage, 0, 0, ""});
          platform::HeadlessDialogQueue({Action::SelectCombo, 1100, 1, ""});
          platform::HeadlessDialogQueue({Action::SheetApply, 0, 0, ""});
          break;
        case 2:
          fullAfterApply = Screen();
          platform::HeadlessDialogQueue({Action::SheetPage, 0, 2, ""});
          platform::HeadlessDialogQueue({Action::Click, 1305, 0, ""});
          platform::HeadlessDialogQueue({Action::Type, 1307, 0, m_dir + "/no such folder"});
          platform::HeadlessDialogQueue({Action::SheetOk, 0, 0, ""});
          break;
        case 3:
          afterRefusal = std::to_string(platform::GetSheetCurrentPage(sheet) != 0) + " page " +
                         std::to_string(platform::GetSheetCurrentIndex(sheet));
          platform::HeadlessDialogQueue({Action::SheetCancel, 0, 0, ""});
          break;
        default:
          break;
      }
      return;
    }
    AVG_TextWindow* window = GameRunner::MessageWindow();
    if (window == nullptr) return;
    const bool wait = window->GetWaitMark();
    if (wait && !waiting) {
      ++pages;
      if (pages == 1) {
        screenBefore = Screen();
        folderBefore = SaveFolder();
        // As the menu bar's volume item does while a game plays.
        runner.At(now + 32, [] { AppClass::GetPlayer()->PostRequest("volume", nullptr); });
      } else {
        nextPage = GameRunner::GlyphText(window->GetNameText());
        runner.At(now, [] { GLibGetApp()->RequestQuit(0); });
      }
    }
    waiting = wait;
  });
  EXPECT_EQ(runner.Run(), 0);

  EXPECT_EQ(startPage, 3);
  // Letting go of the effects slider played the chime.
  EXPECT_EQ(chimes, 1);
  EXPECT_EQ(Trace({"se"}), (std::vector<std::string>{"se se/21_chime_md.wav"}));
  EXPECT_EQ(screenBefore, "windowed windowed window");
  EXPECT_EQ(fullAfterApply, "full full full32");
  // A folder that does not exist was refused: a box, the sheet kept open on
  // its page.
  EXPECT_EQ(afterRefusal, "1 page 2");
  ASSERT_EQ(runner.Texts("msgbox").size(), 1u);
  EXPECT_EQ(Utf8(runner.Texts("msgbox")[0]).rfind("セーブデータの保存先フォルダの指定が無効", 0), 0u);
  // Cancel put the screen mode, the window and the save folder back.
  EXPECT_EQ(screenAfterCancel, "windowed windowed window");
  EXPECT_EQ(folderAfterCancel, folderBefore);
  // The game's frames went on while the sheet stood open, and the game goes
  // on after it.
  ASSERT_GT(closedAt, opened);
  EXPECT_GE(framesAtClose - framesAtOpen, (closedAt - opened) / 32 - 2);
  EXPECT_EQ(pages, 2u);
  EXPECT_EQ(nextPage, "遥");
}

}  // namespace
}  // namespace game_test
