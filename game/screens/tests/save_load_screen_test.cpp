// The save and load screen run modally with scripted mouse and key input over
// a temporary save folder.
#include "game/screens/avg_save_load_screen.h"

#include <algorithm>
#include <functional>

#include "engine/core/glib_app.h"
#include "engine/core/glib_config.h"
#include "engine/core/glib_input.h"
#include "engine/scenario/ig_sc_player.h"
#include "game/screens/save_slots.h"
#include "game/screens/tests/save_screen_env.h"

namespace {

using save_test::Info;
using save_test::Solid;

// Expected question and note texts, compared byte for byte with what the screen hands to the host.
const char* const kAskSave =
    "\x83\x5A\x81\x5B\x83\x75\x82\xB5\x82\xC4\x82\xE0\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5\x82\xB7\x82\xA9\x81\x48";
const char* const kAskOverwrite =
    "\x8F\xE3\x8F\x91\x82\xAB\x83\x5A\x81\x5B\x83\x75\x82\xB5\x82\xC4\x82\xE0\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5"
    "\x82\xB7\x82\xA9\x81\x48";
const char* const kAskLoad =
    "\x83\x8D\x81\x5B\x83\x68\x82\xB5\x82\xC4\x82\xE0\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5\x82\xB7\x82\xA9\x81\x48";
const char* const kSaved = "\x83\x5A\x81\x5B\x83\x75\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42";
const char* const kSaveFailed =
    "\x83\x5A\x81\x5B\x83\x75\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42";

// Runs the real screen against the save player and host from SaveTest. SetUp points the special
// folder at the temporary folder and starts with lastsave 0.
class SaveLoadScreenTest : public save_test::SaveTest {
 public:
  void SetUp() override {
    SaveTest::SetUp();
    app->GetSpecialFolder()->SetMode(3, folder.path.c_str());
    SetLastSave(0);
  }
  void TearDown() override {
    app->beforeFrame = nullptr;
    SaveTest::TearDown();
  }
  // The full path of a slot file as the screen resolves it, for comparing with the recorded reads
  // and writes.
  std::string SlotPath(const char* name) { return app->GetSpecialFolder()->GetPath(name); }
  // lastsave lives in the save player's global data and decides the page the screen opens on.
  void SetLastSave(int32_t n) { director_test::SetLong(savePlayer->global.Get(), "/quillmoor/system/lastsave", n); }
  int32_t LastSave() {
    return savePlayer->global->GetLong("/quillmoor/system/lastsave")->GetValue();
  }

  // Steps run in order, one every 40 ms from 400 ms after the screen opens
  // (past its fade-in), while the screen is up. Once they are done the
  // cancel key is tapped every few frames, so that no screen stays open.
  // stepsDone: the steps run when the screen went away.
  using Step = std::function<void()>;
  // The seen flag keeps stepsDone at 0 until the screen has appeared, and stepsDone is set on the
  // first frame the screen is gone. Only one step runs per frame, so when frames are slower than
  // 40 ms the steps fall behind the schedule instead of running in bursts. The hook is cleared on
  // return because it captures this call's locals.
  bool RunScreen(int mode, std::vector<Step> steps) {
    const int32_t start = Now();
    size_t next = 0;
    int idle = 0;
    bool seen = false;
    stepsDone = 0;
    app->beforeFrame = [&, start]() {
      if (!ScreenShown()) {
        if (seen && stepsDone == 0) stepsDone = next;
        return;
      }
      seen = true;
      if (next < steps.size()) {
        if (Now() >= start + 400 + 40 * static_cast<int32_t>(next)) steps[next++]();
      } else if (++idle % 6 == 0) {
        Tap(GLIB_SC_KEY_CANCEL);
      }
    };
    const bool result = screen.Run(mode);
    app->beforeFrame = nullptr;
    return result;
  }
  static HWND Hwnd() { return GLibScFindService<IGWindow>(OBJID_IGWindow)->GetHandle(); }
  // A click as steps: move near, move onto, press, release.
  static void AddClick(std::vector<Step>& steps, int x, int y) {
    // Each of the four parts is its own step, so one click takes 160 ms of the schedule.
    steps.push_back([x, y]() { platform::InjectMouseMove(Hwnd(), x, y + 1); });
    steps.push_back([x, y]() { platform::InjectMouseMove(Hwnd(), x, y); });
    steps.push_back([x, y]() { platform::InjectMouseButton(Hwnd(), 0, true, x, y); });
    steps.push_back([x, y]() { platform::InjectMouseButton(Hwnd(), 0, false, x, y); });
  }
  static void Wait(std::vector<Step>& steps, int n) {
    // Each empty step holds the next real step back by 40 ms.
    for (int i = 0; i < n; ++i) steps.push_back([]() {});
  }
  // The release waits one frame so the key is seen held.
  void Tap(int32_t logical) {
    Press(logical);
    app->WaitFrame();
    Release(logical);
  }
  // Page button i, slot j of the shown page, the execute button.
  static POINT PageButton(int i) { return {45 + 60 * i, 25}; }
  // Ten cells sit in two columns 300 apart and rows 80 apart: cell 6 is at (170, 340) and cell 1
  // at (470, 100).
  static POINT SlotCell(int j) { return {170 + 300 * (j % 2), 100 + 80 * (j / 2)}; }
  static constexpr POINT kExec{710, 545};

  // The screen's base is the root child with key 1000; if there were several, the last would be
  // returned.
  static GLibJob* ScreenBase() {
    GLibJob* root = GLibScRootJob();
    GLibJob* found = nullptr;
    GLibJobEnumHandle* h = root->EnumChildrenBegin();
    while (GLibJob* j = root->EnumChildrenNext(h)) {
      if (j->GetKey() == 1000) found = j;
    }
    root->EnumChildrenEnd(h);
    return found;
  }
  static bool ScreenShown() { return ScreenBase() != nullptr; }
  // The buttons straight under the screen's base.
  int BaseButtons() {
    int n = 0;
    GLibJob* root = GLibScRootJob();
    GLibJobEnumHandle* h = root->EnumChildrenBegin();
    while (GLibJob* j = root->EnumChildrenNext(h)) {
      if (j->GetKey() != 1000) continue;
      GLibJobEnumHandle* k = j->EnumChildrenBegin();
      while (GLibJob* c = j->EnumChildrenNext(k)) n += dynamic_cast<PatternButtonEx*>(c) != nullptr;
      j->EnumChildrenEnd(k);
    }
    root->EnumChildrenEnd(h);
    return n;
  }
  // True if the save player recorded a read of path at any time since reads was last cleared.
  bool Read(const std::string& path) {
    return std::find(savePlayer->reads.begin(), savePlayer->reads.end(), path) != savePlayer->reads.end();
  }

  AVGSaveLoadScreen screen;
  size_t stepsDone = 0;
};

// Slot numbers follow 10 * page + cell + 1: lastsave 23 opens page 2 (slots 21 to 30), and cell 6
// of page 3 is slot 37.
TEST_F(SaveLoadScreenTest, SavingIntoAnEmptySlotThenOverwriting) {
  folder.Touch("save21.sav", 2026, 3, 3, 9, 5);
  folder.Touch("save01.sav", 2026, 3, 3, 9, 5);
  SetLastSave(23);
  int buttons = 0;
  std::vector<Step> steps;
  steps.push_back([&]() { buttons = BaseButtons(); });
  AddClick(steps, PageButton(3).x, PageButton(3).y);
  AddClick(steps, SlotCell(6).x, SlotCell(6).y);  // slot 37
  Wait(steps, 4);                                 // the execute button's greeting
  AddClick(steps, kExec.x, kExec.y);
  Wait(steps, 2);
  AddClick(steps, SlotCell(6).x, SlotCell(6).y);
  Wait(steps, 4);
  AddClick(steps, kExec.x, kExec.y);
  Wait(steps, 2);
  steps.push_back([this]() { Press(GLIB_SC_KEY_CANCEL); });
  steps.push_back([this]() { Release(GLIB_SC_KEY_CANCEL); });
  const size_t escapeAt = steps.size();
  Wait(steps, 10);
  // The first execute asks whether to save and gets yes. The second, on the now used slot, asks
  // whether to overwrite and gets no, so only one file is written.
  host.answers = {true, false};
  EXPECT_TRUE(RunScreen(0, steps));
  // Closed by the released Escape, within a few frames.
  EXPECT_GE(stepsDone, escapeAt);
  EXPECT_LE(stepsDone, escapeAt + 2);
  EXPECT_TRUE(screen.GetPath().empty());

  EXPECT_EQ(buttons, 6);  // five pages and the close button
  // "lastsave" 23 opened page 2: its file was read, page 0's was not.
  EXPECT_TRUE(Read(SlotPath("save21.sav")));
  EXPECT_FALSE(Read(SlotPath("save01.sav")));
  ASSERT_EQ(host.questions.size(), 2u);
  EXPECT_EQ(host.questions[0], kAskSave);
  EXPECT_EQ(host.questions[1], kAskOverwrite);
  ASSERT_EQ(savePlayer->written.size(), 1u);
  EXPECT_EQ(savePlayer->written[0], SlotPath("save37.sav"));
  EXPECT_EQ(LastSave(), 37);
  ASSERT_EQ(host.notes.size(), 1u);
  EXPECT_EQ(host.notes[0], kSaved);
  // A successful save shows its note for 2000 on layer 1001; a failed one, below, for 3000.
  EXPECT_EQ(host.noteTimes[0], 2000);
  EXPECT_EQ(host.noteLayers[0], 1001);
  EXPECT_GE(savePlayer->globalSaves, 1);

  // Reopening starts on page 3.
  savePlayer->reads.clear();
  // With no steps, the periodic cancel tap closes the screen, which must have opened on page 3
  // because lastsave is now 37.
  EXPECT_TRUE(RunScreen(0, {}));
  EXPECT_TRUE(Read(SlotPath("save37.sav")));
  EXPECT_FALSE(Read(SlotPath("save21.sav")));
}

TEST_F(SaveLoadScreenTest, AFailedSaveChangesNothing) {
  SetLastSave(4);
  // With owner read and execute only, creating save01.sav fails, so the screen must report the
  // failure and keep lastsave at 4.
  std::filesystem::permissions(folder.path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  std::vector<Step> steps;
  AddClick(steps, SlotCell(0).x, SlotCell(0).y);
  Wait(steps, 4);
  AddClick(steps, kExec.x, kExec.y);
  Wait(steps, 2);
  host.answers = {true};
  EXPECT_TRUE(RunScreen(0, steps));
  ASSERT_EQ(host.notes.size(), 1u);
  EXPECT_EQ(host.notes[0], kSaveFailed);
  EXPECT_EQ(host.noteTimes[0], 3000);
  EXPECT_TRUE(savePlayer->written.empty());
  EXPECT_FALSE(std::filesystem::exists(folder.File("save01.sav")));
  EXPECT_EQ(LastSave(), 4);
}

// The slot's new look, the last-saved number and the note wait for the
// writer's answer, and the screen, closed meanwhile, stays until it comes;
// a save that could not be written changes neither slot nor number.
TEST_F(SaveLoadScreenTest, TheSlotTheNumberAndTheNoteFollowTheWritersAnswer) {
  // hold makes the save player keep each write's completion callback in held instead of answering,
  // so the answer comes from the step that calls those callbacks.
  savePlayer->hold = true;
  for (const HRESULT answer : {S_OK, E_FAIL}) {
    SCOPED_TRACE(answer);
    SetLastSave(4);
    host.notes.clear();
    savePlayer->reads.clear();
    auto slotReads = [this] {
      return std::count(savePlayer->reads.begin(), savePlayer->reads.end(), SlotPath("save01.sav"));
    };
    bool quiet = false, open = false;
    std::ptrdiff_t readsBefore = 0;
    std::vector<Step> steps;
    AddClick(steps, SlotCell(0).x, SlotCell(0).y);
    Wait(steps, 4);
    AddClick(steps, kExec.x, kExec.y);
    Wait(steps, 4);
    // Taken after the execute click but before any answer: there is no note, lastsave is unchanged
    // and exactly one write is waiting.
    steps.push_back([&] {
      quiet = host.notes.empty() && LastSave() == 4 && savePlayer->held.size() == 1;
      readsBefore = slotReads();
    });
    steps.push_back([this]() { Press(GLIB_SC_KEY_CANCEL); });
    steps.push_back([this]() { Release(GLIB_SC_KEY_CANCEL); });
    Wait(steps, 6);
    // Escape came six steps earlier, yet the screen must still be shown; then every held callback
    // gets this round's answer and held is emptied for the next round.
    steps.push_back([&] {
      open = ScreenShown();
      for (auto& done : savePlayer->held) done(answer);
      savePlayer->held.clear();
    });
    host.answers = {true};
    EXPECT_TRUE(RunScreen(0, steps));
    EXPECT_TRUE(quiet);
    EXPECT_TRUE(open);
    EXPECT_EQ(host.notes, std::vector<std::string>{answer == S_OK ? kSaved : kSaveFailed});
    EXPECT_EQ(LastSave(), answer == S_OK ? 1 : 4);
    // A rise in reads of save01.sav after readsBefore shows the slot was reloaded, which only a
    // successful write may cause.
    EXPECT_EQ(slotReads() > readsBefore, answer == S_OK);
  }
}

TEST_F(SaveLoadScreenTest, LoadingReturnsTheChosenPath) {
  folder.Touch("save05.sav", 2026, 3, 3, 9, 5);
  savePlayer->saves[SlotPath("save05.sav")] = {Solid(160, 120, 0xFF808080), Info("t", "text")};
  // 77 lies past the last page and -3 below the first.
  for (int32_t odd : {77, -3}) {
    // Out of range: page 0 all the same.
    SetLastSave(odd);
    int buttons = 0;
    std::vector<Step> steps;
    steps.push_back([&]() { buttons = BaseButtons(); });
    AddClick(steps, SlotCell(1).x, SlotCell(1).y);  // empty: nothing to execute
    Wait(steps, 4);
    AddClick(steps, kExec.x, kExec.y);
    AddClick(steps, SlotCell(4).x, SlotCell(4).y);
    Wait(steps, 4);
    AddClick(steps, kExec.x, kExec.y);
    Wait(steps, 2);
    host.questions.clear();
    host.answers = {true};
    // Run returns false when a file was chosen to load, while the cancel closes in the other tests
    // return true.
    EXPECT_FALSE(RunScreen(1, steps)) << odd;
    // Load mode shows eight base buttons, against six in save mode.
    EXPECT_EQ(buttons, 8) << odd;
    ASSERT_EQ(host.questions.size(), 1u) << odd;
    EXPECT_EQ(host.questions[0], kAskLoad);
    EXPECT_EQ(screen.GetPath(), SlotPath("save05.sav"));
  }
}

// The cancel press and release while page button 1 is held down must not close the screen. Only
// the one after the mouse is released off the button, at (5, 590), may close it, within two steps.
TEST_F(SaveLoadScreenTest, EscapeWaitsWhileAButtonIsHeld) {
  std::vector<Step> steps;
  const POINT p = PageButton(1);
  steps.push_back([p]() { platform::InjectMouseMove(Hwnd(), p.x, p.y); });
  steps.push_back([p]() { platform::InjectMouseButton(Hwnd(), 0, true, p.x, p.y); });
  steps.push_back([this]() { Press(GLIB_SC_KEY_CANCEL); });
  steps.push_back([this]() { Release(GLIB_SC_KEY_CANCEL); });
  Wait(steps, 3);
  const size_t heldUntil = steps.size();
  steps.push_back([]() { platform::InjectMouseMove(Hwnd(), 5, 590); });
  steps.push_back([]() { platform::InjectMouseButton(Hwnd(), 0, false, 5, 590); });
  steps.push_back([this]() { Press(GLIB_SC_KEY_CANCEL); });
  steps.push_back([this]() { Release(GLIB_SC_KEY_CANCEL); });
  const size_t closeAt = steps.size();
  Wait(steps, 10);
  EXPECT_TRUE(RunScreen(1, steps));
  // The screen outlived the held-button Escape and the three waiting steps.
  EXPECT_GT(stepsDone, heldUntil);
  EXPECT_GE(stepsDone, closeAt);
  EXPECT_LE(stepsDone, closeAt + 2);
}

}  // namespace
