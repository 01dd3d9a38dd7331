/*
 * Runs the full config dialog over a fake player in the director test environment, queuing
 * headless sheet actions and watching state from the app's beforeFrame hook while the dialog's
 * loop keeps frames running. ConfigPlayer snapshots config on BeginConfig, restores it on a
 * cancelled EndConfig and switches the display to match "view/screen", so tests can see what
 * apply, OK and cancel leave behind. The tests cover the sound page's chime and master volume,
 * fullscreen on apply with the window restored on cancel, save-folder validation, truncation and
 * browsing, and a sorted font list with the stored font selected.
 */
#include "game/screens/config_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/core/glib_cdb.h"
#include "engine/core/glib_config.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/director/glib_sc_services.h"
#include "engine/director/tests/director_env.h"
#include "engine/display/glib_display.h"
#include "engine/sound/glib_se_mng.h"
#include "engine/sprite/ig_font.h"
#include "engine/storage/glib_cdb.h"
#include "platform/message_box.h"
#include "platform/open_uri.h"

namespace {

using director_test::FakePlayer;
using platform::HeadlessDialogAction;

// A player whose settings snapshot and screen mode behave as the real one's.
class ConfigPlayer : public FakePlayer {
 public:
  // Copies config into a fresh node; a cancelled EndConfig copies it back, so every change made
  // while the sheet is open can be undone.
  HRESULT BeginConfig() override {
    snapshot = GLibNewCDBNode();
    snapshot->CopyFrom(config.Get());
    return S_OK;
  }
  // Records each cancel flag in call order; the tests expect exactly one call per Run.
  HRESULT EndConfig(bool cancel) override {
    ends.push_back(cancel);
    if (cancel) config->CopyFrom(snapshot.Get());
    IGDisplay* display = GLibIfSingleton<IGDisplay>::Get(OBJID_IGDisplay);
    const std::string screen = config->GetString("view/screen")->GetString();
    int32_t w = 0, h = 0, bpp = 0;
    bool full = false;
    display->GetScreenMode(&w, &h, &bpp, &full);
    // The mode changes only when the fullscreen state differs from the wanted one: "full32" means
    // fullscreen at 32 bpp, any other value a window with bpp 0, keeping the current width and
    // height.
    if (full != (screen == "full32")) display->SetScreenMode(w, h, screen == "full32" ? 32 : 0, screen == "full32");
    return S_OK;
  }
  // Keeps the last value, so a test can see requests off while the dialog runs and on again after
  // it.
  HRESULT EnableRequests(bool on) override {
    requestsOn = on;
    return S_OK;
  }
  ref_ptr<IGCDBNode> snapshot;
  std::vector<bool> ends;
  bool requestsOn = true;
};

// Also carries text, which Type actions put into an edit box.
HeadlessDialogAction Act(HeadlessDialogAction::Kind kind, int32_t item = 0, int32_t value = 0,
                         const std::string& text = "") {
  HeadlessDialogAction a;
  a.kind = kind;
  a.item = item;
  a.value = value;
  a.text = text;
  return a;
}

class ConfigDialogTest : public director_test::DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    // Reset after the director environment is up, so no sheet or queued action from an earlier
    // test remains.
    platform::ResetDialogSystem();
    cp = ref_ptr<ConfigPlayer>(new ConfigPlayer());
    // Windowed with the normal effect: the values a cancel must bring back.
    director_test::SetStr(cp->config.Get(), "view/screen", "window");
    director_test::SetStr(cp->config.Get(), "view/screen_effect", "normal");
  }
  void TearDown() override {
    // Cleared first, since the hook's lambdas capture locals of the finished test.
    app->beforeFrame = nullptr;
    cp.Reset();
    platform::ResetDialogSystem();
    DirectorTest::TearDown();
  }
  bool FullScreen() {
    int32_t w = 0, h = 0, bpp = 0;
    bool full = false;
    GLibIfSingleton<IGDisplay>::Get(OBJID_IGDisplay)->GetScreenMode(&w, &h, &bpp, &full);
    return full;
  }
  // Reads the edit text of item id on the page the sheet is currently showing; meant for calls
  // from the frame hook while the sheet is open.
  std::string Edit(HWND sheet, int32_t id) {
    std::string t;
    platform::EditGetText(platform::GetDialogItem(platform::GetSheetCurrentPage(sheet), id), &t);
    return t;
  }
  ref_ptr<ConfigPlayer> cp;
};

TEST_F(ConfigDialogTest, SoundPageFirstChimeOnReleaseAndFramesGoOn) {
  // Supplies the chime wave that a slider release plays.
  director_test::Files()["se/21_chime_md.wav"] = director_test::MakeWav(500);
  auto* se = dynamic_cast<GLibSeMng*>(GLibScFindService<IGSeMngEx>(OBJID_IGSeMng));
  ASSERT_NE(se, nullptr);
  AVGConfigDlg dialog(cp.Get());
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::TrackRelease, 1401));  // the music slider: silent
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::TrackRelease, 1402));
  // A keyboard move of -3 on slider 1400, which later shows as sound/master -3.
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::TrackKey, 1400, -3));
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::SheetOk));
  int frames = 0;
  int32_t startPage = -1;
  size_t mostPlaying = 0, playingAfterMusic = 9;
  bool requestsOffMeanwhile = true;
  // Runs before each frame of Run's loop: the first frame records the page shown and how many
  // effects play after the music slider's release; every frame keeps the peak playing count and
  // whether requests stayed off.
  app->beforeFrame = [&] {
    if (++frames == 1) {
      startPage = platform::GetSheetCurrentIndex(dialog.GetSheet());
      playingAfterMusic = se->GetPlayingCount();
    }
    mostPlaying = std::max(mostPlaying, se->GetPlayingCount());
    requestsOffMeanwhile = requestsOffMeanwhile && !cp->requestsOn;
  };
  dialog.Run("sound");
  // Opening at "sound" shows page index 3, and only the second slider's release played a chime.
  EXPECT_EQ(startPage, 3);
  EXPECT_EQ(playingAfterMusic, 0u);
  EXPECT_EQ(mostPlaying, 1u);
  EXPECT_GE(frames, 4);
  EXPECT_TRUE(requestsOffMeanwhile);
  EXPECT_TRUE(cp->requestsOn);
  EXPECT_EQ(cp->ends, std::vector<bool>{false});
  EXPECT_EQ(cp->config->GetLong("sound/master")->GetValue(), -3);
  // Pages never shown were never loaded: their settings are untouched.
  EXPECT_EQ(cp->config->GetNode("view/textwindow_alpha"), nullptr);
  EXPECT_EQ(cp->config->GetData("view/textwindow_alpha"), nullptr);
}

TEST_F(ConfigDialogTest, FullScreenOnApplyAndCancelPutsTheWindowBack) {
  AVGConfigDlg dialog(cp.Get());
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::SelectCombo, 1101, 0));  // 高速
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::SelectCombo, 1100, 1));  // フルスクリーン
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::SheetApply));
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::SheetCancel));
  bool fullMeanwhile = false;
  std::string effectMeanwhile;
  // While two of the four actions remain (apply and cancel), both combo selections have been
  // handled but apply has not, so the effect read here shows what a selection alone stores.
  app->beforeFrame = [&] {
    fullMeanwhile = fullMeanwhile || FullScreen();
    if (effectMeanwhile.empty() && platform::HeadlessDialogPending() == 2)
      effectMeanwhile = cp->config->GetString("view/screen_effect")->GetString();
  };
  dialog.Run(nullptr);
  EXPECT_TRUE(fullMeanwhile);
  EXPECT_EQ(effectMeanwhile, "high");  // stored at once
  // The single cancelled EndConfig restored the snapshot, and with it the window mode.
  EXPECT_EQ(cp->ends, std::vector<bool>{true});
  EXPECT_STREQ(cp->config->GetString("view/screen")->GetString(), "window");
  EXPECT_STREQ(cp->config->GetString("view/screen_effect")->GetString(), "normal");
  EXPECT_FALSE(FullScreen());
}

TEST_F(ConfigDialogTest, BadFolderKeepsTheSheetOpenAndCancelRestoresTheFolder) {
  GLibSpecialFolder* folders = app->GetSpecialFolder();
  // Mode 1 with no path; before holds the path this mode gives.
  folders->SetMode(1, nullptr);
  const std::string before = folders->GetPath("");
  AVGConfigDlg dialog(cp.Get());
  // Over 260 bytes with a double-byte character across the limit.
  const std::string longPath = "/" + std::string(258, 'a') + "\xE5\xB1\xB1" + "bcd";
  // Button 1305 is clicked before edit 1307 is typed into.
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::Click, 1305));
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::Type, 1307, 0, longPath));
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::SheetOk));
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::SheetCancel));
  std::string cut, shown;
  bool openAfterOk = false;
  app->beforeFrame = [&] {
    if (shown.empty()) shown = Edit(dialog.GetSheet(), 1307);
    // With one action left, OK has been handled and only cancel remains: the edit shows the cut
    // text and the sheet is still open.
    if (platform::HeadlessDialogPending() == 1) {
      cut = Edit(dialog.GetSheet(), 1307);
      openAfterOk = platform::GetSheetCurrentPage(dialog.GetSheet()) != 0;
    }
  };
  // Cleared so that the count below holds only this dialog's boxes.
  platform::ClearHeadlessMessageBoxes();
  dialog.Run("system");
  // The folder is shown as the desktop writes paths.
  EXPECT_EQ(shown, before);
  EXPECT_EQ(shown.find('\\'), std::string::npos) << shown;
  EXPECT_EQ(cut, "/" + std::string(258, 'a'));  // 259 bytes: the character would end past 260
  EXPECT_TRUE(openAfterOk);
  ASSERT_EQ(platform::HeadlessMessageBoxes().size(), 1u);
  // The message carries the rejected path after a newline and a tab.
  EXPECT_NE(platform::HeadlessMessageBoxes()[0].text.find("\n\t/aaa"), std::string::npos);
  // Cancel leaves the folder mode and path as they were.
  EXPECT_EQ(folders->GetMode(), 1);
  EXPECT_EQ(folders->GetPath(""), before);
  EXPECT_EQ(cp->ends, std::vector<bool>{true});
}

TEST_F(ConfigDialogTest, BrowseTakesAGoodFolderAndOkFollowsTheSelection) {
  const std::string good = ::testing::TempDir();
  const std::string shown = GLibSlashPath(app->GetSpecialFolder()->GetPath(""));
  platform::ClearHeadlessOpenedUris();
  AVGConfigDlg dialog(cp.Get());
  // Three scripted folder picks, the temp dir, /proc and the temp dir again; the OK states
  // recorded for them are checked below.
  platform::HeadlessFolderScript({good, "/proc", good}, true);
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::Click, 1305));
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::Click, 1306));
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::Click, 1308));
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::SheetOk));
  std::string chosen;
  app->beforeFrame = [&] {
    if (platform::HeadlessDialogPending() == 1) chosen = Edit(dialog.GetSheet(), 1307);
  };
  dialog.Run("system");
  // The browser starts at the slash form of the special folder path, the form the edit shows.
  EXPECT_EQ(platform::HeadlessFolderStart(), shown);  // opened at the folder shown
  EXPECT_EQ(platform::HeadlessFolderOkStates(), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(chosen, good);
  ASSERT_EQ(platform::HeadlessOpenedFolders().size(), 1u);
  // After OK the special folder is in mode 3, and the global save file name is built from its
  // path.
  EXPECT_EQ(app->GetSpecialFolder()->GetMode(), 3);
  EXPECT_STREQ(cp->system->GetString("global_savedata/filename")->GetString(),
               app->GetSpecialFolder()->GetPath("gsave.dat").c_str());
  EXPECT_EQ(cp->ends, std::vector<bool>{false});
}

}  // namespace

namespace {

// Adds four faces out of order, one with non-ASCII bytes, to the maker's font list; each pass
// stores a face, then checks that the combo is in byte order and selects that face, or nothing
// (-1) when it is absent.
TEST_F(ConfigDialogTest, FontListInByteOrderWithTheStoredFontChosen) {
  IGFontMaker* maker = GLibIfSingleton<IGFontMaker>::Get(OBJID_IGFontMaker);
  ASSERT_NE(maker, nullptr);
  ASSERT_NE(maker->GetFontList(), nullptr);
  IGCDBNode* list = maker->GetFontList()->CreateNode("fontlist");
  for (const char* face : {"zeta", "Alpha", "\x82l\x82r \x83S\x83V\x83" "b\x83N", "beta"}) list->CreateNode(face);
  for (const char* stored : {"beta", "missing"}) {
    platform::ResetDialogSystem();
    director_test::SetStr(cp->config.Get(), "view/textfont", stored);
    AVGConfigDlg dialog(cp.Get());
    platform::HeadlessDialogQueue(Act(HeadlessDialogAction::SheetPage, 0, 0));  // a frame passes first
    platform::HeadlessDialogQueue(Act(HeadlessDialogAction::SheetCancel));
    std::vector<std::string> names;
    // -2 is not a combo value, so an unread selection fails either expectation.
    int32_t sel = -2;
    // Reads combo 1104 once, on the first frame its page exists.
    app->beforeFrame = [&] {
      if (!names.empty()) return;
      HWND combo = platform::GetDialogItem(platform::GetSheetCurrentPage(dialog.GetSheet()), 1104);
      for (int32_t i = 0; i < platform::ComboGetCount(combo); ++i) {
        std::string t;
        platform::ComboGetText(combo, i, &t);
        names.push_back(t);
      }
      sel = platform::ComboGetCurSel(combo);
    };
    dialog.Run("view");
    ASSERT_GE(names.size(), 4u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    const auto beta = std::find(names.begin(), names.end(), "beta");
    // Expected: the index of "beta" when it was stored, otherwise -1.
    EXPECT_EQ(sel, std::string(stored) == "beta" ? beta - names.begin() : -1) << stored;
  }
}

}  // namespace
