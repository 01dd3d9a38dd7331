// The demo game's message window, choice window and system menu under the
// runner with the real scenario player: pages with ruby, speaker names and
// the chosen hero name, the system menu opened and left, a choice with a
// disabled item.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/sprite/glib_sprite.h"
#include "engine/sprite/glib_text_sprite.h"
#include "game/app/avg_common_menu.h"
#include "game/app/avg_menu_window.h"
#include "game/app/avg_name_window.h"
#include "game/app/avg_text_window.h"
#include "game/app_class.h"
#include "game/tests/game_test_env.h"

namespace game_test {
namespace {

using game_runner::GameRunner;

constexpr int32_t VK_RET = 0x0D;
constexpr int32_t VK_ESC = 0x1B;

// What a page shows once it waits for the click.
struct Page {
  std::string name;
  bool plate = false;
  std::string text;
};

// The system menu as it stood open.
struct MenuSeen {
  std::vector<std::string> labels;
  int32_t x = 0, y = 0, w = 0, h = 0;
};

class DemoMessageTest : public DemoGameTest {};

TEST_F(DemoMessageTest, PagesShowRubyNamesAndTheChosenNameThenTheSystemMenuAndAChoice) {
  // The writer slowed as by a busy disk: the autosave's note comes in its
  // own time, and the run waits for it before it quits.
  game_runner::Options options = BaseOptions();
  options.writerDelayMs = std::max(options.writerDelayMs, 400);
  m_runner = std::make_unique<GameRunner>(options);
  auto& runner = *m_runner;
  runner.ClickTitle(0);
  runner.EnterName("山田", "太郎");

  std::vector<Page> pages;
  std::vector<MenuSeen> menus;
  std::vector<std::string> choices;
  std::vector<int> choiceStates;
  std::vector<POINT> choiceAt;
  bool waiting = false, menuOpen = false, menuClosing = false;
  int menuStep = 0, choiceStep = 0;
  int32_t busyUntil = 0;
  bool quit = false;
  size_t pressed = 0;
  std::string afterMenu;
  runner.OnFrame([&] {
    const int32_t now = runner.Now();
    if (now < busyUntil || quit) return;
    AVG_TextWindow* window = GameRunner::MessageWindow();
    if (window == nullptr) return;

    // The system menu: seen once it has opened, then left by Escape (the
    // first time) or by a click outside (the second).
    if (AvgCommonMenu* menu = GameRunner::SystemMenu()) {
      if (!menuOpen && !menu->IsCommandRunning()) {
        menuOpen = true;
        MenuSeen seen;
        for (const auto& item : menu->GetItems()) seen.labels.push_back(Utf8(item.text));
        seen.x = static_cast<int32_t>(menu->GetPositionV()[0]);
        seen.y = static_cast<int32_t>(menu->GetPositionV()[1]);
        menu->GetSize(&seen.w, &seen.h);
        menus.push_back(seen);
        if (menus.size() == 1) {
          runner.KeyAt(now + 64, VK_ESC);
        } else {
          runner.ClickAt(now + 160, 20, 20);
        }
        busyUntil = now + 320;
      }
      return;
    }
    if (menuOpen) {
      menuOpen = false;
      menuClosing = true;
    }

    // The choice: a click on the disabled third item first, then the second.
    const POINT second = GameRunner::ChoiceCentre(1);
    if (second.x >= 0) {
      auto* menuWindow = dynamic_cast<AVG_MenuWindow*>(AppClass::GetPlayer()->GetDirector()->GetMenuWindow());
      if (choiceStep == 0) {
        for (const auto& item : menuWindow->GetItems()) {
          const POINT at = GameRunner::ChoiceCentre(choices.size());
          choices.push_back(GameRunner::GlyphText(static_cast<AVGMenuParts*>(item.button->GetParts())->GetText()));
          choiceAt.push_back(at);
          choiceStates.push_back(static_cast<AVGMenuParts*>(item.button->GetParts())->GetShownState());
        }
        const POINT third = GameRunner::ChoiceCentre(2);
        runner.ClickAt(now + 96, third.x, third.y);
        choiceStep = 1;
        busyUntil = now + 600;
      } else if (choiceStep == 1) {
        EXPECT_FALSE(menuWindow->IsDecided()) << "the disabled item was taken";
        runner.ClickAt(now + 96, second.x, second.y);
        choiceStep = 2;
        busyUntil = now + 600;
      }
      return;
    }

    const bool wait = window->GetWaitMark();
    if (wait && !waiting) {
      pages.push_back({GameRunner::GlyphText(window->GetNameText()), window->GetNameWindow()->IsOpen(),
                       GameRunner::GlyphText(window->GetMessageText())});
      if (choiceStep == 2) {
        quit = true;
        runner.QuitOnceWritten();
        return;
      }
    }
    waiting = wait;
    if (!wait || pressed == pages.size()) return;
    // On the second page the system menu opens by Escape, then by a right
    // click near the bottom-right corner; the page waits on afterwards.
    if (pages.size() == 2 && (menuStep < 2 || menus.size() < 2 || !menuClosing)) {
      if (menuStep == 0 || (menuClosing && menuStep == 1)) {
        if (menuStep == 0) {
          runner.KeyAt(now + 32, VK_ESC);
        } else {
          afterMenu = GameRunner::GlyphText(window->GetMessageText()) + (window->IsVisible() ? " visible" : " hidden");
          runner.ClickAt(now + 96, 780, 585, true);
        }
        ++menuStep;
        menuClosing = false;
        busyUntil = now + 400;
      }
      return;
    }
    // The pages up to the choice in longer steps.
    if (pages.size() == 4) GameRunner::SetFrameMs(200);
    runner.KeyAt(now + 32, VK_RET);
    pressed = pages.size();
    busyUntil = now + 96;
  });
  EXPECT_EQ(runner.Run(), 0);

  ASSERT_GE(pages.size(), 6u);
  auto shown = [](const Page& p) { return p.name + (p.plate ? " [plate] " : " [] ") + p.text; };
  // Ruby over a kanji run and over the one kana before a bracket; the
  // speakers on the plate; emphasis dots; narration closes the plate.
  EXPECT_EQ(shown(pages[0]), "エナ [plate] 「きれいな灯り……。｜花灯《はなあかり》って言うんだって」");
  EXPECT_EQ(shown(pages[1]), "遥 [plate] 「ああ、毎年この季節になると｜灯《あかり》がともるんだ」");
  // After the name entry the page (kept on from the last) shows the chosen
  // names, the emotion marks and the dash as their own glyphs, and "\＜" plain.
  EXPECT_EQ(shown(pages[2]), "エナ [plate] 「ああ、毎年この季節になると｜灯《あかり》がともるんだ」"
                             "「{9880}山田 太郎くん、だよね？」\n「やっぱり！{9885}{9887}久しぶり。＜これは括弧＞も書けるよ」");
  EXPECT_EQ(shown(pages[3]), "ミナ [plate] 「お兄ちゃん、｜本《●》｜当《●》に来てくれたんだね」");
  EXPECT_EQ(shown(pages[4]), " [] 遠くで鐘が鳴った。");
  EXPECT_EQ(Trace({"name_prompt"}),
            (std::vector<std::string>{"name_prompt 主人公の名前を決定してください。\n現在の名前は「　」です。",
                                      "name_prompt 主人公の名前を決定してください。\n現在の名前は「山田　太郎」です。"}));

  // The system menu: every item outside a replay; by Escape at the corner
  // with a 10-pixel margin, by the right button at the pointer, moved to
  // stay on the screen. Leaving it changed nothing on the page.
  ASSERT_EQ(menus.size(), 2u);
  const std::vector<std::string> labels = {"ゲーム中断", "ウィンドウ消去", "スキップ開始", "セーブ",
                                           "ロード",     "設定",           "ゲーム終了",   "閉じる"};
  for (const auto& m : menus) EXPECT_EQ(m.labels, labels);
  EXPECT_EQ(menus[0].x, 790 - menus[0].w);
  EXPECT_EQ(menus[0].y, 590 - menus[0].h);
  EXPECT_EQ(menus[1].x, 800 - menus[1].w);
  EXPECT_EQ(menus[1].y, 600 - menus[1].h);
  EXPECT_EQ(afterMenu, pages[1].text + " visible");

  // The choice: three centred items at even steps, the third disabled and
  // drawn so; a click on it was ignored, the second took its branch.
  ASSERT_EQ(choices.size(), 3u);
  EXPECT_EQ(choices, (std::vector<std::string>{"川沿いを歩く", "橋を渡る", "引き返す"}));
  for (const POINT& at : choiceAt) EXPECT_EQ(at.x, 400);
  EXPECT_GT(choiceAt[1].y, choiceAt[0].y);
  EXPECT_EQ(choiceAt[2].y - choiceAt[1].y, choiceAt[1].y - choiceAt[0].y);
  EXPECT_EQ(choiceStates, (std::vector<int>{0, 0, 5}));
  EXPECT_EQ(shown(pages[pages.size() - 2]), "エナ [plate] 「ねえ、どっちへ行く？」");
  EXPECT_EQ(shown(pages.back()), " [] 古い石の橋を渡ると、向こう岸にも灯りが続いていた。");
  EXPECT_EQ(Trace({"note", "box", "msgbox", "question", "limit"}), (std::vector<std::string>{"note オートセーブしました。"}));
}

}  // namespace
}  // namespace game_test
