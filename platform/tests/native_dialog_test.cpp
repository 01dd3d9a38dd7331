/*
 * Tests the dialog and property-sheet layer on the headless backend. The helpers build item
 * descriptions and a three-page sheet whose handlers append every event they get to `events`,
 * tagged with the page index. The tests then act as the user, either directly (UserClick,
 * UserSheetOk) or through scripted actions that PumpDialogs carries out, and check which events
 * arrive and in what order. Calls made by the program, such as SetCheck or EditSetText, are
 * checked to raise no events. The folder chooser and the opening of folders as file URIs are
 * tested through their headless scripts and records.
 */
#include "platform/native_dialog.h"
#include "platform/open_uri.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace platform {
namespace {

// Radio buttons that share a nonzero group switch each other off, as 11 and 12 do in Page.
DialogItemDesc It(DialogItemKind kind, int32_t id, const char* text = "", int32_t group = 0) {
  DialogItemDesc d;
  d.kind = kind;
  d.id = id;
  d.text = text;
  d.group = group;
  return d;
}

// item is a dialog item id; value depends on the kind, and for TrackKey it is the number of key
// steps.
HeadlessDialogAction Act(HeadlessDialogAction::Kind kind, int32_t item = 0, int32_t value = 0) {
  HeadlessDialogAction a;
  a.kind = kind;
  a.item = item;
  a.value = value;
  return a;
}

// page is the handler's index (0 to 2), not a window handle.
struct Recorded {
  int32_t page;
  DialogEventKind kind;
  int32_t item;
  uint32_t code;
};

class NativeDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDialogSystem(); }
  void TearDown() override { ResetDialogSystem(); }

  // All pages have the same item ids 10 to 15, so GetDialogItem(page, id) finds the same item on
  // any page.
  static DialogDesc Page(const char* title) {
    DialogDesc d;
    d.title = title;
    d.items = {
        It(DialogItemKind::CheckBox, 10, "check"), It(DialogItemKind::Radio, 11, "a", 1),
        It(DialogItemKind::Radio, 12, "b", 1),     It(DialogItemKind::TrackBar, 13),
        It(DialogItemKind::Combo, 14),             It(DialogItemKind::Edit, 15),
    };
    return d;
  }

  // Handler i records each event and answers Apply with applyAnswers[i] and every other event with
  // true, so applyAnswers needs at least three entries.
  HWND MakeSheet(int32_t start, std::vector<bool> applyAnswers = {true, true, true}) {
    std::vector<DialogDesc> pages = {Page("p0"), Page("p1"), Page("p2")};
    std::vector<DialogHandler> handlers;
    for (int32_t i = 0; i < 3; ++i) {
      handlers.push_back([this, i, applyAnswers](HWND, const DialogEvent& e) {
        events.push_back({i, e.kind, e.item, e.code});
        return e.kind == DialogEventKind::Apply ? bool(applyAnswers[i]) : true;
      });
    }
    return CreatePropertySheet(7, "sheet", pages, handlers, start);
  }

  std::vector<Recorded> Of(DialogEventKind kind) const {
    std::vector<Recorded> out;
    for (const Recorded& r : events)
      if (r.kind == kind) out.push_back(r);
    return out;
  }

  std::vector<Recorded> events;
};

TEST_F(NativeDialogTest, PagesInitOnceWhenFirstShownAndApplyStopsAtTheFirstRefusal) {
  HWND sheet = MakeSheet(2, {true, false, true});
  ASSERT_NE(sheet, 0u);
  EXPECT_EQ(GetSheetCurrentIndex(sheet), 2);
  // Pages are created only when first shown, so page 0 has no window yet.
  EXPECT_EQ(GetSheetPage(sheet, 0), 0u);  // never shown: not created
  ASSERT_TRUE(UserSheetShowPage(sheet, 1));
  ASSERT_TRUE(UserSheetShowPage(sheet, 2));
  ASSERT_TRUE(UserSheetShowPage(sheet, 1));
  auto inits = Of(DialogEventKind::Init);
  ASSERT_EQ(inits.size(), 2u);
  EXPECT_EQ(inits[0].page, 2);
  // Init follows the order pages were first shown (2 as the start, then 1); showing 1 again sends
  // no second Init.
  EXPECT_EQ(inits[1].page, 1);

  ASSERT_TRUE(UserSheetShowPage(sheet, 2));
  // Only shown pages are asked, in index order: 1 refuses, so 2 is never asked and 0 was never
  // shown.
  EXPECT_FALSE(UserSheetOk(sheet));  // page 1 refuses: page 2 is never asked
  auto applies = Of(DialogEventKind::Apply);
  ASSERT_EQ(applies.size(), 1u);
  EXPECT_EQ(applies[0].page, 1);
  // A refusal keeps the sheet open and moves it to the refusing page.
  EXPECT_EQ(GetSheetCurrentIndex(sheet), 1);
  EXPECT_NE(GetSheetCurrentPage(sheet), 0u);

  // Apply does nothing until SheetPageChanged turns it on.
  EXPECT_FALSE(UserSheetApply(sheet));  // off until a change
  SheetPageChanged(sheet);
  EXPECT_TRUE(IsSheetApplyEnabled(sheet));

  // QueryCancel goes only to the current page, page 1, and the sheet closes.
  EXPECT_TRUE(UserSheetCancel(sheet));
  EXPECT_EQ(GetSheetCurrentPage(sheet), 0u);
  ASSERT_EQ(Of(DialogEventKind::QueryCancel).size(), 1u);
  EXPECT_EQ(Of(DialogEventKind::QueryCancel)[0].page, 1);
  EXPECT_TRUE(DestroyPropertySheet(sheet));
  EXPECT_FALSE(IsDialog(GetSheetPage(sheet, 1)));
}

TEST_F(NativeDialogTest, OkAppliesShownPagesAndCloses) {
  HWND sheet = MakeSheet(0);
  UserSheetShowPage(sheet, 2);
  EXPECT_TRUE(UserSheetOk(sheet));
  auto applies = Of(DialogEventKind::Apply);
  ASSERT_EQ(applies.size(), 2u);
  EXPECT_EQ(applies[0].page, 0);
  EXPECT_EQ(applies[1].page, 2);
  EXPECT_EQ(GetSheetCurrentPage(sheet), 0u);
}

TEST_F(NativeDialogTest, UserActionsNotifyProgramSetsDoNot) {
  HWND sheet = MakeSheet(0);
  HWND page = GetSheetCurrentPage(sheet);
  HWND check = GetDialogItem(page, 10), ra = GetDialogItem(page, 11), rb = GetDialogItem(page, 12);
  HWND track = GetDialogItem(page, 13), combo = GetDialogItem(page, 14), edit = GetDialogItem(page, 15);
  events.clear();

  SetCheck(check, true);
  SetCheck(ra, true);
  TrackSetRange(track, -5, 5);
  // The range is -5 to 5, so 9 is stored as 5.
  TrackSetPos(track, 9);
  ComboInsert(combo, -1, "x");
  ComboInsert(combo, -1, "y");
  ComboSetCurSel(combo, 1);
  EditSetText(edit, "abc");
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(TrackGetPos(track), 5);  // clamped

  EXPECT_TRUE(UserClick(rb));
  EXPECT_FALSE(GetCheck(ra));
  // True with no second event, since the button was already on; the count of three commands below
  // depends on this.
  EXPECT_TRUE(UserClick(rb));  // already on: no store
  EXPECT_TRUE(UserSelectCombo(combo, 1));  // unchanged: no event
  EXPECT_TRUE(UserSelectCombo(combo, 0));
  // The edit stores text in CP932, so the three UTF-8 bytes are stored as the two checked below.
  EXPECT_TRUE(UserTypeText(edit, "\xE5\xB1\xB1"));  // 山
  std::string text;
  EditGetText(edit, &text);
  EXPECT_EQ(text, "\x8E\x52");
  // A character with no CP932 form rejects the whole input and leaves the text as it was.
  EXPECT_FALSE(UserTypeText(edit, "\xF0\x9F\x98\x80"));  // no CP932 form
  EditGetText(edit, &text);
  EXPECT_EQ(text, "\x8E\x52");
  EditSetReadOnly(edit, true);
  EXPECT_FALSE(UserTypeText(edit, "a"));
  EnableDialogItem(check, false);
  // Read-only edits and disabled items refuse user input with false and raise no event.
  EXPECT_FALSE(UserClick(check));

  auto cmds = Of(DialogEventKind::Command);
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0].item, 12);
  EXPECT_EQ(cmds[0].code, BN_CLICKED);
  EXPECT_EQ(cmds[1].item, 14);
  EXPECT_EQ(cmds[1].code, CBN_SELCHANGE);
  EXPECT_EQ(cmds[2].item, 15);
  EXPECT_EQ(cmds[2].code, EN_CHANGE);
}

TEST_F(NativeDialogTest, ScriptedKeyboardTrackMoveStoresEachStepAndReleasesOnce) {
  HWND sheet = MakeSheet(0);
  HWND track = GetDialogItem(GetSheetCurrentPage(sheet), 13);
  TrackSetRange(track, 0, 255);
  // Key steps and page steps are 16 each.
  TrackSetSteps(track, 16, 16);
  events.clear();
  HeadlessDialogQueue(Act(HeadlessDialogAction::TrackKey, 13, 3));
  HeadlessDialogQueue(Act(HeadlessDialogAction::SheetCancel));
  // One call carries out one queued action, so the cancel is still waiting.
  PumpDialogs();
  EXPECT_EQ(HeadlessDialogPending(), 1u);
  auto scrolls = Of(DialogEventKind::Scroll);
  ASSERT_EQ(scrolls.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(scrolls[i].code, TB_LINEDOWN);
  EXPECT_EQ(scrolls[3].code, TB_ENDTRACK);
  // Three steps of 16 from 0 give 48; each step raised a TB_LINEDOWN, and the release raised a
  // single TB_ENDTRACK.
  EXPECT_EQ(TrackGetPos(track), 48);
  PumpDialogs();
  EXPECT_EQ(GetSheetCurrentPage(sheet), 0u);
}

TEST_F(NativeDialogTest, PlainDialogCanDestroyItselfFromItsHandler) {
  DialogDesc d;
  d.title = "name";
  d.items = {It(DialogItemKind::Edit, 1001), It(DialogItemKind::Button, IDC_OK, "OK")};
  HWND dlg = 0;
  int inits = 0;
  dlg = CreateDialog(7, d, [&](HWND self, const DialogEvent& e) {
    if (e.kind == DialogEventKind::Init) ++inits;
    if (e.kind == DialogEventKind::Command && e.item == IDC_OK) DestroyDialog(self);
    return true;
  });
  ASSERT_NE(dlg, 0u);
  // Init is sent once, while CreateDialog runs.
  EXPECT_EQ(inits, 1);
  // The handler destroys the dialog from inside the click it is handling; afterwards its items no
  // longer resolve.
  HeadlessDialogQueue(Act(HeadlessDialogAction::Click, IDC_OK));
  PumpDialogs();
  EXPECT_FALSE(IsDialog(dlg));
  EXPECT_EQ(GetDialogItem(dlg, 1001), 0u);
}

TEST_F(NativeDialogTest, ReturnPressesTheDefaultButtonEscapeCancelsOrClosesFocusSkipsDisabledItems) {
  std::vector<std::string> seen;
  auto handler = [&](HWND, const DialogEvent& e) {
    if (e.kind == DialogEventKind::Command) seen.push_back("command " + std::to_string(e.item));
    if (e.kind == DialogEventKind::Close) seen.push_back("close");
    return true;
  };
  DialogDesc d;
  d.items = {It(DialogItemKind::Edit, 1001), It(DialogItemKind::Button, IDC_OK, "OK"),
             It(DialogItemKind::Button, IDC_CANCEL, "cancel")};
  d.items[1].defaultButton = true;
  HWND dlg = CreateDialog(7, d, handler);
  // Return presses the default button (command 1); Escape presses the cancel button (command 2).
  EXPECT_TRUE(UserDialogReturn(dlg));
  EXPECT_TRUE(UserDialogEscape(dlg));
  EnableDialogItem(GetDialogItem(dlg, IDC_OK), false);
  EXPECT_FALSE(UserDialogReturn(dlg));  // a disabled default button is not pressed
  // Disabled items cannot take the focus.
  EXPECT_FALSE(SetDialogFocus(GetDialogItem(dlg, IDC_OK)));
  EXPECT_TRUE(SetDialogFocus(GetDialogItem(dlg, 1001)));
  EXPECT_EQ(GetDialogFocus(dlg), GetDialogItem(dlg, 1001));
  EXPECT_EQ(seen, (std::vector<std::string>{"command 1", "command 2"}));

  // Without a default or a cancel button: Return does nothing, Escape closes.
  seen.clear();
  d.items = {It(DialogItemKind::Edit, 1001)};
  HWND bare = CreateDialog(7, d, handler);
  EXPECT_FALSE(UserDialogReturn(bare));
  // With no cancel button, Escape sends Close; a new dialog has no focused item until one is set.
  EXPECT_TRUE(UserDialogEscape(bare));
  EXPECT_EQ(seen, (std::vector<std::string>{"close"}));
  EXPECT_EQ(GetDialogFocus(bare), 0u);
}

TEST_F(NativeDialogTest, FolderChooserOkFollowsTheLastSelection) {
  auto validator = [](const std::string& p) { return p != "bad"; };
  // The second argument says whether OK is pressed at the end of the script; the validator decides
  // for each selection whether OK is on.
  HeadlessFolderScript({"good", "bad", "good2"}, true);
  auto chosen = BrowseForFolder(7, "t", validator, "start");
  EXPECT_EQ(HeadlessFolderStart(), "start");
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, "good2");
  // OK was on, off, then on for good, good2 rejected by nothing but bad; the result is the last
  // selection.
  EXPECT_EQ(HeadlessFolderOkStates(), (std::vector<bool>{true, false, true}));

  HeadlessFolderScript({"good", "bad"}, true);
  // The last selection is bad, so OK is off and the press gives nothing.
  EXPECT_FALSE(BrowseForFolder(7, "t", validator).has_value());  // OK stayed off
  HeadlessFolderScript({"good"}, false);
  EXPECT_FALSE(BrowseForFolder(7, "t", validator).has_value());
}

TEST_F(NativeDialogTest, OpensOnlyExistingFoldersAsFileUris) {
  ClearHeadlessOpenedUris();
  // The space and percent sign check the URI encoding: %20 and %25.
  std::string dir = ::testing::TempDir() + "/a b%";
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(OpenFolderInFileManager(dir.c_str()));
  EXPECT_FALSE(OpenFolderInFileManager((dir + "/no-such-folder-here").c_str()));
  // A missing folder and an empty path are refused and not recorded, leaving one opened URI.
  EXPECT_FALSE(OpenFolderInFileManager(""));
  ASSERT_EQ(HeadlessOpenedFolders().size(), 1u);
  const std::string uri = HeadlessOpenedFolders()[0];
  EXPECT_EQ(uri.rfind("file:///", 0), 0u);
  EXPECT_NE(uri.find("/a%20b%25"), std::string::npos);
}

}  // namespace
}  // namespace platform
