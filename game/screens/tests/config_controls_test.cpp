/*
 * Drives config property-sheet pages and their controls through the headless dialog system, and
 * checks the order in which controls receive load, apply, store and release actions. A Recorder is
 * the callback for every control: it logs each control id and action, fills sliders and check
 * boxes on load, and refuses apply for one chosen id. The fixture builds two pages whose controls
 * and dialog descriptions share ids p*100+1 and p*100+3, then opens them as one sheet. Run queues
 * one action and pumps dialogs, so each step is fully handled before the next assertion.
 */
#include "game/screens/config_controls.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::DialogItemKind;
using platform::HeadlessDialogAction;

// One logged callback: the id of the control and the action it was invoked with.
struct Call {
  int32_t id;
  unsigned long action;
};

class Recorder {
 public:
  // On load it binds the control to the page window, gives a trackbar range 0..10 at position 5
  // and checks a check box, so later steps start from known values. It returns false only for
  // apply on the id held in failingApply, which is how a test makes the sheet refuse OK.
  bool OnControl(HWND page, AVGCCBase* control, unsigned long action) {
    calls.push_back({control->GetControlId(), action});
    if (action == kConfigActionLoad) {
      control->SetPageWindow(page);
      if (auto* t = dynamic_cast<AVGCCTrackBar*>(control)) {
        t->SetRange(0, 10, 1);
        t->SetPos(5);
      }
      if (auto* c = dynamic_cast<AVGCCCheckBox*>(control)) c->SetCheck(true);
    }
    return action != kConfigActionApply || control->GetControlId() != failingApply;
  }
  std::vector<Call> calls;
  // Zero refuses nothing in these tests, because the fixture's control ids are 1, 3, 101 and 103.
  int32_t failingApply = 0;
};

// Sets only kind and id; every other field keeps its default.
platform::DialogItemDesc It(DialogItemKind kind, int32_t id) {
  platform::DialogItemDesc d;
  d.kind = kind;
  d.id = id;
  return d;
}

// Item and value default to 0 for actions such as SheetOk that use neither.
HeadlessDialogAction Act(HeadlessDialogAction::Kind kind, int32_t item = 0, int32_t value = 0) {
  HeadlessDialogAction a;
  a.kind = kind;
  a.item = item;
  a.value = value;
  return a;
}

class ConfigControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetDialogSystem();
    // The callback forwards to rec, so rec must outlive every control holding it; rec is declared
    // first among the fields and is therefore destroyed last.
    callback = new GLibClassCallBackProc_mr3<Recorder, bool, HWND, AVGCCBase*, unsigned long>(&rec,
                                                                                               &Recorder::OnControl);
    // Page p gets ids p*100+1 and p*100+3: page 0 uses 1 and 3, page 1 uses 101 and 103.
    for (int32_t p = 0; p < 2; ++p) {
      pages.push_back(std::make_unique<AVGConfigPropPage>(p));
      // Added out of order: events still go in id order.
      pages[p]->AddControl(new AVGCCTrackBar(p * 100 + 3, callback.Get()));
      pages[p]->AddControl(new AVGCCCheckBox(p * 100 + 1, callback.Get()));
      pages[p]->AddControl(new AVGCCButton(p * 100 + 1, callback.Get()));  // same id: ignored
      platform::DialogDesc d;
      // The description lists the same ids as the controls, so each control can reach its dialog
      // item.
      d.items = {It(DialogItemKind::CheckBox, p * 100 + 1), It(DialogItemKind::TrackBar, p * 100 + 3)};
      descs.push_back(d);
      handlers.push_back(ConfigPageHandler(p));
    }
  }
  void TearDown() override {
    // The sheet is destroyed while the pages it was built over still exist.
    platform::DestroyPropertySheet(sheet);
    pages.clear();
    platform::ResetDialogSystem();
  }
  // Opens both pages as one sheet showing page start first; showing that page is what sends the
  // first load calls.
  void Open(int32_t start) { sheet = platform::CreatePropertySheet(1, "s", descs, handlers, start); }
  void Run(const HeadlessDialogAction& a) {
    platform::HeadlessDialogQueue(a);
    platform::PumpDialogs();
  }

  Recorder rec;
  ref_ptr<AVGConfigCallback> callback;
  std::vector<std::unique_ptr<AVGConfigPropPage>> pages;
  std::vector<platform::DialogDesc> descs;
  std::vector<platform::DialogHandler> handlers;
  HWND sheet = 0;
};

TEST_F(ConfigControlsTest, LoadsOnFirstShowingAndApplyStopsAtTheFirstRefusal) {
  // Id 1 on page 0 resolves to the check box, and FindEditBox gives null for a control of another
  // type.
  EXPECT_NE(dynamic_cast<AVGCCCheckBox*>(GetConfigPage(0)->FindControl(1)), nullptr);
  EXPECT_EQ(GetConfigPage(0)->FindEditBox(1), nullptr);
  // Opening at page 1 loads only page 1's controls, 101 before 103, although 103 was added first.
  Open(1);
  ASSERT_EQ(rec.calls.size(), 2u);
  EXPECT_EQ(rec.calls[0].id, 101);
  EXPECT_EQ(rec.calls[1].id, 103);
  // Switching to page 0 loads its two controls (calls 3 and 4); switching back to page 1 adds no
  // calls.
  Run(Act(HeadlessDialogAction::SheetPage, 0, 0));
  Run(Act(HeadlessDialogAction::SheetPage, 0, 1));
  EXPECT_EQ(rec.calls.size(), 4u);  // page 1 is not loaded again

  rec.calls.clear();
  // OK applies page 0 first; control 1 refuses, so the apply stops there and the sheet stays open
  // on page 0.
  rec.failingApply = 1;
  Run(Act(HeadlessDialogAction::SheetOk));
  ASSERT_EQ(rec.calls.size(), 1u);  // control 3 of page 0 is skipped
  EXPECT_EQ(rec.calls[0].id, 1);
  EXPECT_EQ(platform::GetSheetCurrentIndex(sheet), 0);
  EXPECT_NE(platform::GetSheetCurrentPage(sheet), 0u);

  rec.failingApply = 0;
  // With no refusal, OK closes the sheet, so there is no current page, and the result code is 0.
  Run(Act(HeadlessDialogAction::SheetOk));
  EXPECT_EQ(platform::GetSheetCurrentPage(sheet), 0u);
  EXPECT_EQ(GetConfigResultCode(), 0);
}

// Cancel ends with result 2; opening a new sheet and showing its first page sets the code back to
// 0.
TEST_F(ConfigControlsTest, CancelGivesResultTwoAndAPageShownResetsIt) {
  Open(0);
  Run(Act(HeadlessDialogAction::SheetCancel));
  EXPECT_EQ(GetConfigResultCode(), 2);
  EXPECT_EQ(platform::GetSheetCurrentPage(sheet), 0u);
  platform::DestroyPropertySheet(sheet);
  Open(1);
  EXPECT_EQ(GetConfigResultCode(), 0);
}

TEST_F(ConfigControlsTest, KeyboardTrackMoveStoresEachStepAndReleasesOnce) {
  Open(0);
  rec.calls.clear();
  // A keyboard move of -2 on control 3 from its loaded position 5 leaves it at 3.
  Run(Act(HeadlessDialogAction::TrackKey, 3, -2));
  std::vector<unsigned long> actions;
  for (const Call& c : rec.calls) actions.push_back(c.action);
  EXPECT_EQ(actions, (std::vector<unsigned long>{kConfigActionStore, kConfigActionStore, kConfigActionStore,
                                                 kConfigActionRelease}));
  EXPECT_EQ(static_cast<AVGCCTrackBar*>(GetConfigPage(0)->FindControl(3))->GetPos(), 3);
  // The check box was loaded as checked, so one click leaves it unchecked and is reported to
  // control 1.
  Run(Act(HeadlessDialogAction::Click, 1));
  EXPECT_EQ(rec.calls.back().id, 1);
  EXPECT_FALSE(static_cast<AVGCCCheckBox*>(GetConfigPage(0)->FindControl(1))->GetCheck());
}

TEST_F(ConfigControlsTest, ComboValuesFollowInsertionsAndMissingControlsAnswerTheirDefaults) {
  platform::DialogDesc d;
  d.items = {It(DialogItemKind::Combo, 7)};
  // A lone dialog with a single combo, outside any sheet and with no handler.
  HWND dlg = platform::CreateDialog(1, d, nullptr);
  AVGCCComboBox combo(7, nullptr);
  combo.SetPageWindow(dlg);
  // The first append returns index 0; inserting "a" at index 0 puts it before "b", so index 0 is
  // "a", 1 is "b", and an index past the end gives an empty value.
  EXPECT_EQ(combo.AddItem("b", "B"), 0);
  EXPECT_EQ(combo.AddItem("a", "A", 0), 0);
  EXPECT_EQ(combo.GetValue(0), "a");
  EXPECT_EQ(combo.GetValue(1), "b");
  EXPECT_EQ(combo.GetValue(5), "");
  EXPECT_FALSE(combo.Invoke(dlg, kConfigActionStore));  // no callback

  // Id 99 has no item in the dialog, so the trackbar answers -1 or false; the edit box 98 has no
  // page window at all and gives empty text.
  AVGCCTrackBar missing(99, nullptr);
  missing.SetPageWindow(dlg);
  EXPECT_EQ(missing.GetPos(), -1);
  EXPECT_EQ(missing.SetRange(0, 1, 1), -1);
  EXPECT_FALSE(missing.Enable(true));
  AVGCCEditBox noEdit(98, nullptr);
  EXPECT_EQ(noEdit.GetText(), "");
}

}  // namespace
