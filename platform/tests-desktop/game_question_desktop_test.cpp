// The game's yes/no question over a page of the message window, drawn by the
// real display on a virtual X screen; the screenshot is kept as an artifact.
#include <gtest/gtest.h>

#include "engine/core/glib_app.h"
#include "engine/director/glib_sc_services.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_ui_button.h"
#include "game/app/avg_popup.h"
#include "game/app/avg_text_window.h"
#include "game/app/tests/avg_text_window_env.h"
#include "platform/window.h"
#include "tests/support/desktop_app.h"

namespace {

using avg_test::PutPicture;

// Takes the screenshot once the question stands open, then answers no.
class QuestionApp : public GLibApp {
 public:
  // Runs on every frame the app waits through, including those inside AskYesNo. It does the base
  // wait and a 15 ms event pump, then acts only when a question is open, its command has finished
  // and it has no answer yet. Ten such frames must pass before it takes the screenshot and presses
  // No.
  void WaitFrame() override {
    GLibApp::WaitFrame();
    platform::MsgWaitForEvent(nullptr, 15);
    AvgCommonYesNo* question = AvgOpenQuestion();
    // Skipping frames while the command runs keeps the opening animation out of the shot.
    // GetAnswer() != -1 means the question is already answered, so the shot is taken only once.
    if (question == nullptr || question->IsCommandRunning() || question->GetAnswer() != -1) return;
    // Only frames that pass the check above are counted, so the screenshot comes on the tenth
    // settled frame, not the tenth frame overall.
    if (++settled < 10) return;
    shot = desktop->Shot("question_over_page.png");
    // Switching the No button on is what lets AskYesNo return, and the test expects it to return
    // false.
    question->GetNoButton()->SetOn(true);
  }
  int settled = 0;
  // WaitFrame uses this only when it takes the screenshot; it is set right after construction,
  // before Start.
  test_support::DesktopApp* desktop = nullptr;
  test_support::Picture shot;
};

TEST(GameQuestionDesktopTest, YesNoQuestionOverAPage) {
  test_support::DesktopApp desktop;
  ref_ptr<QuestionApp> app(new QuestionApp());
  app->desktop = &desktop;
  ASSERT_TRUE(desktop.Start("question", app));

  // A layout picture whose named regions place the name and text windows within the 800x600
  // screen.
  PutPicture("pic/parts/frame/textframe.pgx", 800, 600, 1,
             {{"%name", 0, {40, 418, 240, 446}, nullptr},
              {"%namewin_pos", 0, {30, 410, 250, 452}, nullptr},
              {"%text", 0, {40, 466, 760, 590}, nullptr},
              {"%textwin_pos", 0, {0, 452, 800, 600}, nullptr}});
  PutPicture("pic/parts/frame/textwin.pgx", 800, 148, 2, {}, 0xC0102040);
  PutPicture("pic/parts/frame/namewin.pgx", 220, 42, 2, {}, 0xE0304880);
  PutPicture("pic/parts/common/cmn_window_yesno.pgx", 240, 120, 1,
             {{"%text", 0, {10, 10, 230, 70}, nullptr},
              {"%zoom", 0, {20, 20, 220, 60}, nullptr},
              {"%yes", 0, {40, 80, 100, 110}, nullptr},
              {"%no", 0, {140, 80, 200, 110}, nullptr}},
             0xE0283850);
  PutPicture("pic/parts/common/cmn_buttons.pgx", 180, 30, 3,
             {{"%parts", 0, {0, 0, 60, 30}, nullptr},
              {"%parts", 1, {60, 0, 120, 30}, nullptr},
              {"%parts", 2, {120, 0, 180, 30}, nullptr}},
             0xFF5070A0);
  avg_test::RegisterGameStyles();
  PutPicture("bg", 800, 600, 1, {}, 0xFF6080A0);
  ref_ptr<GLibSpriteBg> background(new GLibSpriteBg());
  background->SetImage(GLibLoadBg("bg", 5).Get());
  GLibScRootJob()->AddChild(background.Get(), 0);

  ref_ptr<AVG_TextWindow> text(new AVG_TextWindow(nullptr));
  GLibScRootJob()->AddChild(text.Get(), 100);
  text->SetName("\x83\x47\x83\x69", "");
  text->SetText("\x8F\x89\x82\xDF\x82\xC4\x82\xCC\x92\xA9\x81\x42");
  text->SetCommand("text_effect");
  // Plays the text effect to its end with the app's own frames, capped at 300 so a stuck effect
  // cannot hang the test; no question is open yet, so these frames take no screenshot.
  for (int i = 0; i < 300 && text->IsCommandRunning(); ++i) app->WaitFrame();

  // "上書きしますか？"
  EXPECT_FALSE(AskYesNo("\x8F\xE3\x8F\x91\x82\xAB\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81\x48", 0, 100000, nullptr));
  // An empty picture means the question never settled for ten frames, so the pixel check below
  // would mean nothing.
  ASSERT_FALSE(app->shot.empty());
  // The question's frame lies mid-screen over the background.
  EXPECT_NE(app->shot.at(400, 300) & 0xFFFFFF, 0x6080A0u);

  // Detaching first makes the root job drop its references. The locals are then reset and the
  // desktop stopped last, after everything that draws on it is gone.
  text->Detach();
  background->Detach();
  background.Reset();
  text.Reset();
  app.Reset();
  desktop.Stop();
}

}  // namespace
