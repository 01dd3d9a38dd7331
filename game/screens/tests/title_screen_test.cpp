// The title over small pictures with layout rectangles: its entrance, the
// six buttons with their codes and availability, the settings button.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/glib_job.h"
#include "engine/core/glib_window.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/tests/director_env.h"
#include "engine/display/glib_bg_mng.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/sprite/glib_sprite_parts.h"
#include "game/screens/tests/screens_test_util.h"
#include "game/screens/title_screen.h"
#include "platform/clock.h"
#include "platform/window.h"

using namespace director_test;
using screens_test::Layer;
using screens_test::MakeLayoutPgx;

namespace {

// Buttons 200 x 30, the first at (300, 300), one every 40 pixels down.
constexpr int kBtnX = 300, kBtnY = 300, kBtnStep = 40;
// The top of the %st rectangle, so any other y while the stand is past phase 0 means it slid.
constexpr int kStandY = 120;

// Lists a single "abort.sav" only when hasAbort is set and the filter is "abort", and only once
// per SetFindFilter, so a second find ends the listing.
class SavePlayer : public FakePlayer {
 public:
  bool FindNextSave(SaveFindData* out) override {
    if (!hasAbort || filter != "abort" || listed) return false;
    listed = true;
    snprintf(out->path, sizeof out->path, "abort.sav");
    return true;
  }
  // A null filter is stored as empty; every new filter allows one listing again.
  HRESULT SetFindFilter(const char* f) override {
    filter = f != nullptr ? f : "";
    listed = false;
    return S_OK;
  }
  bool hasAbort = false;
  bool listed = false;
  std::string filter;
};

class TitleScreenTest : public DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    // Frames 33 ms apart, so the millisecond times below hold to about a frame.
    app->SetFrameInterval(33);
    savePlayer = ref_ptr<SavePlayer>(new SavePlayer());
    // The two %btn rectangles give the button group its first position and a 40-pixel step for all
    // six buttons.
    std::vector<Layer> layout = {
        {"%frame", 0, {0, 0, 800, 600}},     {"%logo", 0, {500, 40, 700, 120}},
        {"%st", 0, {40, kStandY, 300, 600}}, {"%sts", 0, {60, 150, 300, 600}},
        {"%hana1", 0, {10, 10, 50, 50}},     {"%hana2", 0, {60, 10, 100, 50}},
        {"%hana3", 0, {110, 10, 150, 50}},   {"%hana4", 0, {160, 10, 200, 50}},
        {"%sakura", 0, {600, 0, 800, 100}},  {"%hamon", 0, {0, 500, 800, 600}},
        {"%btn", 0, {kBtnX, kBtnY, kBtnX + 200, kBtnY + 30}},
        {"%btn", 1, {kBtnX, kBtnY + kBtnStep, kBtnX + 200, kBtnY + kBtnStep + 30}},
        {"%cursor", 0, {kBtnX - 30, kBtnY, kBtnX - 10, kBtnY + 30}},
    };
    Files()["pic/parts/title/title.pgx"] = MakeLayoutPgx(800, 600, 0xFF8090A0, 1, layout);
    std::vector<Layer> regions;
    // Six 200 x 30 regions stacked in btn.pgx, one per button.
    for (int i = 0; i < 6; ++i) regions.push_back({"%parts", i, {0, i * 30, 200, i * 30 + 30}});
    Files()["pic/parts/title/btn.pgx"] = MakeLayoutPgx(400, 180, 0xFFFFFFFF, 2, regions);
    // Three patterns, since the cursor selects pattern 2.
    Files()["pic/parts/title/focus.pgx"] = MakeLayoutPgx(60, 30, 0xFFFF0000, 3);
    for (const char* name : {"logo", "st", "sts", "frame", "hana1", "hana2", "hana3", "hana4", "sakura", "hamon"}) {
      Files()[std::string("pic/parts/title/") + name + ".pgx"] = MakeLayoutPgx(40, 40, 0xFF204060);
    }
    Files()["music/bgm90.wav"] = MakeWav(3000);
    Files()["voice/sys_ena_title.wav"] = MakeWav(300);
    Files()["voice/sys_mna_title.wav"] = MakeWav(300);
    hwnd = GLibScFindService<IGWindow>(OBJID_IGWindow)->GetHandle();
    // Step runs before every frame for as long as the fixture lives.
    app->beforeFrame = [this] { Step(); };
  }
  void TearDown() override {
    // Cleared before the base teardown, so Step no longer runs while the fixture is being torn
    // down.
    app->beforeFrame = nullptr;
    savePlayer.Reset();
    DirectorTest::TearDown();
  }

  // Returns the first direct child of the root job of type T, or null; deeper jobs are not
  // searched.
  template <class T>
  T* Find() {
    GLibJob* root = GLibScRootJob();
    GLibJobEnumHandle* h = root->EnumChildrenBegin();
    T* found = nullptr;
    for (GLibJob* j = root->EnumChildrenNext(h); j != nullptr && found == nullptr; j = root->EnumChildrenNext(h)) {
      found = dynamic_cast<T*>(j);
    }
    root->EnumChildrenEnd(h);
    return found;
  }

  // Clicks the button at `at` ms after the title's start (down, then up a
  // frame later).
  void ClickAt(int32_t at, int index) { clicks.push_back({at, index}); }

  void Step() {
    const int32_t now = Now() - start;
    // A title that never returns fails the test instead of hanging it.
    if (now > 20000) throw std::runtime_error("the title did not end");
    // The release goes out one frame after the press.
    if (releasePending) {
      platform::InjectMouseButton(hwnd, 0, false, releaseX, releaseY);
      releasePending = false;
    }
    // The root focuses what the mouse moves onto: come from elsewhere.
    if (!clicks.empty() && now + 20 >= clicks.front().first) platform::InjectMouseMove(hwnd, 0, 0);
    // Aims at the button's centre: x is 300 + 100 = 400 and y is 300 + 15 + 40 × index, so button
    // 5 is pressed at (400, 515).
    if (!clicks.empty() && now >= clicks.front().first) {
      releaseX = kBtnX + 100;
      releaseY = kBtnY + 15 + clicks.front().second * kBtnStep;
      platform::InjectMouseMove(hwnd, releaseX, releaseY);
      platform::InjectMouseButton(hwnd, 0, true, releaseX, releaseY);
      releasePending = true;
      clicks.erase(clicks.begin());
    }
    // Records the first frame, in ms after start, at which the background leaves phase 0, which is
    // when its cover begins to fade.
    if (TitleBg* bg = Find<TitleBg>()) {
      if (coverFadeAt < 0 && bg->GetPhase() != 0) coverFadeAt = now;
    }
    if (TitleStand* stand = Find<TitleStand>()) {
      const float y = stand->GetPicture()->GetPositionV()[1];
      if (stand->GetPhase() != 0 && y != kStandY) standSlid = true;
    }
    // Remembers the last button group found so perFrame checks can reach it.
    if (TitleButtonManager* m = Find<TitleButtonManager>()) buttons = m;
    if (perFrame) perFrame();
  }

  int32_t Run(int32_t previous, int32_t exitCount) {
    // Each run resets the start time and what Step observes, so one fixture can run the title
    // several times.
    start = Now();
    coverFadeAt = -1;
    standSlid = false;
    try {
      // The settings callback counts each opening and keeps frames going for 100 ms with inDialog
      // set.
      const int32_t code = RunTitleScreen(savePlayer.Get(), previous, exitCount, [this] {
        ++settingsOpened;
        inDialog = true;
        RunFor(100);  // the dialog keeps frames running
        inDialog = false;
      });
      // One more frame so the released parts are gone before Find is checked.
      Frames(1);  // released parts leave the root at its next commit
      return code;
    } catch (const std::runtime_error& e) {
      ADD_FAILURE() << e.what();
      clicks.clear();
      return -1;
    }
  }

  ref_ptr<SavePlayer> savePlayer;
  HWND hwnd = 0;
  // Consumed from the front by time, so ClickAt calls must come in time order.
  std::vector<std::pair<int32_t, int>> clicks;
  bool releasePending = false;
  int releaseX = 0, releaseY = 0;
  int32_t start = 0;
  int32_t coverFadeAt = -1;
  bool standSlid = false;
  TitleButtonManager* buttons = nullptr;
  int settingsOpened = 0;
  bool inDialog = false;
  std::function<void()> perFrame;
};

TEST_F(TitleScreenTest, ButtonsReturnTheirCodes) {
  // An abort save enables continue, and exitCount 1 in Run keeps the gallery on, so every case can
  // be chosen; button 4 is left out because it opens settings.
  savePlayer->hasAbort = true;
  const struct {
    int button;
    int32_t code;
  } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 8}, {5, 14}};
  for (const auto& c : cases) {
    ClickAt(1500, c.button);
    EXPECT_EQ(Run(1, 1), c.code) << c.button;
    EXPECT_EQ(savePlayer->filter, "abort");
    EXPECT_EQ(Find<TitleButtonManager>(), nullptr) << "the title's parts are gone";
  }
}

// First entry: the cover fade follows the 1800 ms block fade and the stand rises 300 pixels.
// Re-entry: it follows the 600 ms cross fade and the stand has no offset.
TEST_F(TitleScreenTest, FirstEntryBlockFadesAndSlidesInReentryCrossFadesWithoutSliding) {
  ClickAt(5000, 5);
  EXPECT_EQ(Run(0, 1), 14);
  EXPECT_GE(coverFadeAt, 1800);
  EXPECT_LE(coverFadeAt, 1800 + 400);  // a few frames of freeze and start
  EXPECT_TRUE(standSlid);

  ClickAt(2000, 5);
  EXPECT_EQ(Run(14, 1), 14);
  EXPECT_GE(coverFadeAt, 600);
  EXPECT_LE(coverFadeAt, 600 + 400);
  EXPECT_FALSE(standSlid);
}

TEST_F(TitleScreenTest, UnavailableButtonsShowDisabledAndCannotBeChosen) {
  // No "abort" save and no ending reached: continue and gallery are off.
  savePlayer->hasAbort = false;
  bool checked = false;
  perFrame = [&] {
    // Checked once, 2500 ms in, after the appear tweens have run.
    if (buttons == nullptr || Now() - start < 2500 || checked) return;
    checked = true;
    for (int i = 0; i < 6; ++i) {
      const bool disabled = i == 1 || i == 3;
      EXPECT_EQ(buttons->GetButton(i)->GetParts()->HasPart("disable"), disabled) << i;
    }
  };
  // The clicks on the disabled buttons 1 and 3 must not end the title; the later click on button 2
  // returns its code 3.
  ClickAt(2000, 1);
  ClickAt(2300, 3);
  ClickAt(3000, 2);
  EXPECT_EQ(Run(0, 0), 3);
  EXPECT_TRUE(checked);
}

TEST_F(TitleScreenTest, SettingsOpenTheDialogAndTheTitleGoesOn) {
  int onAfterSettings = -2;
  perFrame = [&] {
    // Read in the first frame after the dialog closes: SetAllOn(false) must have cleared the
    // settings button.
    if (settingsOpened == 1 && !inDialog && onAfterSettings == -2) onAfterSettings = buttons->FindPressed();
  };
  ClickAt(1500, 4);
  ClickAt(2500, 0);
  EXPECT_EQ(Run(1, 1), 1);
  EXPECT_EQ(settingsOpened, 1);
  EXPECT_EQ(onAfterSettings, -1);
}

TEST_F(TitleScreenTest, FocusCursorTurnsBackFromWhereItStandsWithoutAJump) {
  // Drives a button group directly, without RunTitleScreen or Step; Start(0, 0) makes every appear
  // clock start at 0.
  app->beforeFrame = nullptr;
  ref_ptr<IGBg> layout = GLibLoadBg("pic/parts/title/title.pgx", 5);
  ref_ptr<TitleButtonManager> group(new TitleButtonManager(layout.Get()));
  GLibScRootJob()->AddChild(group.Get(), 500);
  group->Start(0, 0);
  RunFor(900);
  AvgTitleButton* button = group->GetButton(2);
  GLibSpriteBg* cursor = button->GetCursor();
  EXPECT_FALSE(cursor->IsVisible()) << "hidden until focused";
  // 120 ms into the 250 ms show tween, the alpha and x must both be partway.
  button->SetFocus();
  RunFor(120);
  const uint8_t shown = cursor->GetAlpha();
  const float x = cursor->GetPositionV()[0];
  EXPECT_GT(shown, 60);
  EXPECT_LT(shown, 200);
  EXPECT_GT(x, -40.0f);
  EXPECT_LT(x, 0.0f);
  button->KillFocus();
  Frames(1);
  // The hiding tween starts from what was shown (at most a frame on).
  const uint8_t turned = cursor->GetAlpha();
  EXPECT_NEAR(turned, shown, 40);
  EXPECT_NEAR(cursor->GetPositionV()[0], x, 8.0f);
  RunFor(100);
  EXPECT_LT(cursor->GetAlpha(), turned);
  EXPECT_GT(cursor->GetAlpha(), 0);
  RunFor(500);
  EXPECT_FALSE(cursor->IsVisible());
  // The hide tween ends at x -40, and the next SetFocus must bring the cursor fully back to x 0
  // and alpha 255.
  EXPECT_EQ(cursor->GetPositionV()[0], -40.0f);
  button->SetFocus();
  RunFor(300);
  EXPECT_TRUE(cursor->IsVisible());
  EXPECT_EQ(cursor->GetAlpha(), 255);
  EXPECT_EQ(cursor->GetPositionV()[0], 0.0f);
  group->Detach();
}

}  // namespace
