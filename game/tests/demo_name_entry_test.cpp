// The demo game's name entry with the real player: at the prompt the player
// asks for a new name; the dialog refuses a half-width letter before a
// symbol, refuses "≪", cuts a long surname, keeps OK off while an edit is
// empty and stores nothing on キャンセル; the prompt comes back, the names
// entered then are stored, and the input method is open only while a dialog
// stands.
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "game/app/avg_text_window.h"
#include "game/app_class.h"
#include "game/screens/config_controls.h"
#include "game/screens/name_entry.h"
#include "game/screens/name_entry_dialog.h"
#include "game/tests/game_test_env.h"
#include "platform/native_dialog.h"

namespace game_test {
namespace {

using game_runner::GameRunner;
using platform::HeadlessDialogAction;

constexpr int32_t VK_RET = 0x0D;

void Queue(HeadlessDialogAction::Kind kind, int32_t item, const std::string& utf8 = "") {
  HeadlessDialogAction a;
  a.kind = kind;
  a.item = item;
  a.text = utf8;
  platform::HeadlessDialogQueue(a);
}

std::string EditUtf8(HWND dialog, int32_t id) {
  std::string text;
  platform::EditGetText(platform::GetDialogItem(dialog, id), &text);
  return Utf8(text);
}

std::string Var(IGCDBNode* node, const char* path) {
  const char* s = GLibScReadString(node, path);
  return s != nullptr ? Utf8(s) : std::string();
}

// Names typed and OK clicked in the first dialog, each refused.
struct Attempt {
  std::string surname, given;
  std::string message;                   // the box that tells why
  std::string surnameAfter, givenAfter;  // the edits once it was told
};

class DemoNameEntryTest : public DemoGameTest {};

TEST_F(DemoNameEntryTest, RefusedNamesCancelThenNamesTakenFromTheDialog) {
  const std::vector<Attempt> attempts = {
      // A half-width letter after a refused symbol is told first; both
      // edits go back to the names the dialog started from.
      {"山田", "＜a", "名前は全角文字で入力してください", "", ""},
      {"山田", "太≪", "次の記号は名前に使用できません\n  ＜,＞,＠,＝", "", ""},
      // A long surname is cut and the dialog stays.
      {"山田太郎", "太郎", "姓は3文字以内で入力してください", "山田太", "太郎"},
  };

  auto& runner = DemoRunner();
  runner.ClickTitle(0);

  size_t answered = 0;
  std::vector<bool> imeAtPrompt;
  HWND dialogs[2] = {0, 0};
  bool imeInDialog[2] = {false, false};
  bool imeAfter[2] = {true, true};
  bool checkedAfter[2] = {false, false};
  size_t step = 0;
  std::vector<std::string> boxes, edits;
  bool okOffWhenEmpty = false, stillOpenAfterRefusedOk = false;
  std::string namesAfterCancel;
  bool waiting = false, quit = false;
  int32_t busyUntil = 0;
  std::vector<std::string> stored;

  runner.OnFrame([&] {
    const int32_t now = runner.Now();
    if (quit || now < busyUntil) return;
    const HWND dialog = GetNameEntryDialog();
    const size_t prompts = runner.Texts("name_prompt").size();

    // A dialog gone: the input method closed with it.
    for (int k = 0; k < 2; ++k) {
      if (dialogs[k] != 0 && dialog != dialogs[k] && !checkedAfter[k]) {
        checkedAfter[k] = true;
        imeAfter[k] = platform::IsInputMethodOpen(dialogs[k]) || platform::IsInputMethodOpen(GetMainWindowHandle());
      }
    }

    if (dialog != 0) {
      if (platform::HeadlessDialogPending() != 0) return;
      const int k = dialogs[0] == 0 || dialogs[0] == dialog ? 0 : 1;
      if (dialogs[k] == 0) {
        dialogs[k] = dialog;
        imeInDialog[k] = platform::IsInputMethodOpen(dialog);
      }
      if (k == 1) {
        if (step == 100) return;
        step = 100;
        Queue(HeadlessDialogAction::Type, kNameEditSurname, "山田");
        Queue(HeadlessDialogAction::Type, kNameEditGiven, "太郎");
        Queue(HeadlessDialogAction::Click, IDC_OK);
        return;
      }
      // The previous attempt's box and edits, once its actions have run.
      if (step > 0 && step <= attempts.size()) {
        const auto shown = runner.Texts("msgbox");
        boxes.push_back(shown.empty() ? "" : Utf8(shown.back()));
        edits.push_back(EditUtf8(dialog, kNameEditSurname) + "/" + EditUtf8(dialog, kNameEditGiven));
      }
      if (step < attempts.size()) {
        const Attempt& a = attempts[step++];
        Queue(HeadlessDialogAction::Type, kNameEditSurname, a.surname);
        Queue(HeadlessDialogAction::Type, kNameEditGiven, a.given);
        Queue(HeadlessDialogAction::Click, IDC_OK);
      } else if (step == attempts.size()) {
        // An emptied edit turns OK off: its click is refused.
        ++step;
        Queue(HeadlessDialogAction::Type, kNameEditGiven, "");
        Queue(HeadlessDialogAction::Click, IDC_OK);
      } else if (step == attempts.size() + 1) {
        ++step;
        okOffWhenEmpty = !platform::IsDialogItemEnabled(platform::GetDialogItem(dialog, IDC_OK));
        stillOpenAfterRefusedOk = platform::IsDialog(dialog) && runner.Texts("msgbox").size() == attempts.size();
        Queue(HeadlessDialogAction::Click, IDC_CANCEL);
      }
      return;
    }

    // The prompt: a new name twice (the first dialog is cancelled), then
    // the names as they stand.
    if (prompts > answered) {
      const bool take = prompts >= 3;
      const POINT at = GameRunner::NamePromptButtonCentre(take ? 0 : 1);
      if (at.x < 0) return;
      if (prompts == 2) {
        IGScPlayer* player = AppClass::GetPlayer();
        namesAfterCancel = Utf8(GetNameEntryDialogNames().last) + "/" + Utf8(GetNameEntryDialogNames().first) + "/" +
                           Var(player->GetGlobalCDB(), "namemod/last_enter/last");
      }
      imeAtPrompt.push_back(platform::IsInputMethodOpen(GetMainWindowHandle()));
      answered = prompts;
      runner.ClickAt(now + 96, at.x, at.y);
      busyUntil = now + 200;
      return;
    }

    // Pages: on to the prompt; the first page after it ends the run.
    AVG_TextWindow* window = GameRunner::MessageWindow();
    if (window == nullptr) return;
    const bool wait = window->GetWaitMark();
    if (wait && !waiting) {
      if (answered >= 3) {
        IGScPlayer* player = AppClass::GetPlayer();
        IGCDBNode* local = player->GetLocalCDB();
        IGCDBNode* global = player->GetGlobalCDB();
        stored = {Var(local, "namemod/current/last"), Var(local, "namemod/current/first"),
                  Var(global, "namemod/last_enter/last"), Var(global, "namemod/last_enter/first")};
        stored.push_back(std::to_string(GLibScReadLong(local, "namemod/enable")));
        quit = true;
        runner.At(now, [] { GLibGetApp()->RequestQuit(0); });
        return;
      }
      runner.KeyAt(now + 32, VK_RET);
      busyUntil = now + 96;
    }
    waiting = wait;
  });
  EXPECT_EQ(runner.Run(), 0);

  EXPECT_EQ(Trace({"name_prompt"}),
            (std::vector<std::string>{"name_prompt 主人公の名前を決定してください。\n現在の名前は「　」です。",
                                      "name_prompt 主人公の名前を決定してください。\n現在の名前は「　」です。",
                                      "name_prompt 主人公の名前を決定してください。\n現在の名前は「山田　太郎」です。"}));
  ASSERT_EQ(boxes.size(), attempts.size());
  for (size_t i = 0; i < attempts.size(); ++i) {
    EXPECT_EQ(boxes[i], attempts[i].message) << i;
    EXPECT_EQ(edits[i], attempts[i].surnameAfter + "/" + attempts[i].givenAfter) << i;
  }
  EXPECT_TRUE(okOffWhenEmpty);
  EXPECT_TRUE(stillOpenAfterRefusedOk);
  // キャンセル kept the names the dialog started from and stored nothing.
  EXPECT_EQ(namesAfterCancel, "//");
  EXPECT_EQ(stored, (std::vector<std::string>{"山田", "太郎", "山田", "太郎", "1"}));

  // The input method: closed at each prompt, open in each dialog, closed
  // once it was gone.
  EXPECT_EQ(imeAtPrompt, (std::vector<bool>{false, false, false}));
  for (int k = 0; k < 2; ++k) {
    EXPECT_NE(dialogs[k], 0u) << k;
    EXPECT_TRUE(imeInDialog[k]) << k;
    EXPECT_FALSE(imeAfter[k]) << k;
  }
  EXPECT_EQ(Trace({"box", "limit"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace game_test
