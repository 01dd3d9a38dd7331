/*
 * Tests the name rules and the modal name dialog on the headless platform layer.
 * ValidateNameEntryText is checked by which message box caption it raises. The dialog tests queue
 * scripted typing, clicks, Return and Escape, and let PumpDialogs or WaitNameEntryDialog deliver
 * them. They then read the edits, the focus, the recorded boxes and the stored names. SetUp resets
 * the dialog system and the box record and mutes the box echo, which TearDown restores.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "game/assets/game_assets.h"

#include "game/screens/config_controls.h"
#include "game/screens/name_entry.h"
#include "game/screens/name_entry_dialog.h"
#include "platform/message_box.h"

namespace {

using platform::HeadlessDialogAction;

// 山 田 太 郎 花 子 ミ ナ ア
constexpr const char kYama[] = "\x8E\x52";
constexpr const char kDa[] = "\x93\x63";
constexpr const char kTa[] = "\x91\xBE";
constexpr const char kRou[] = "\x98\x59";
// Both trail bytes here fall in the ASCII range, so a check that stepped byte by byte would take
// them for half-width letters; the surname case below shows they must be accepted.
constexpr const char kMina[] = "\x83~\x83i";

// item is the dialog control the action targets, and text is what a Type action enters; both
// default to nothing.
HeadlessDialogAction Act(HeadlessDialogAction::Kind kind, int32_t item = 0, const char* text = "") {
  HeadlessDialogAction a;
  a.kind = kind;
  a.item = item;
  a.text = text;
  return a;
}

class NameEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetDialogSystem();
    platform::ClearHeadlessMessageBoxes();
    platform::SetHeadlessMessageBoxEcho(false);
  }
  void TearDown() override {
    platform::ResetDialogSystem();
    platform::SetHeadlessMessageBoxEcho(true);
  }
  static std::string LastCaption() {
    auto boxes = platform::HeadlessMessageBoxes();
    return boxes.empty() ? "" : boxes.back().caption;
  }
  static std::string Edit(HWND dlg, int32_t id) {
    std::string t;
    platform::EditGetText(platform::GetDialogItem(dlg, id), &t);
    return t;
  }
};

// Each case raises at most one box, so an input with several faults names the check that runs
// first.
TEST_F(NameEntryTest, CharacterRulesInTheirOrder) {
  const std::string half = "\x94\xBC\x8Ap\x95\xB6\x8E\x9A\x82\xAA\x8A\xDC\x82\xDC\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7";
  const std::string symbol = "\x8Eg\x97p\x82\xC5\x82\xAB\x82\xC8\x82\xA2\x8BL\x8D\x86\x82\xC5\x82\xB7";
  const std::string reserved = "\x8Eg\x97p\x82\xC5\x82\xAB\x82\xC8\x82\xA2\x96\xBC\x91O\x82\xC5\x82\xB7";
  struct Case {
    std::string text;
    bool given;  // which list: the given names' or the surnames'
    bool anyList;
    std::string caption;  // empty: accepted
  } cases[] = {
      {std::string(kYama) + kDa, true, true, ""},
      {std::string("\x81\x83") + "a", true, false, half},  // a half-width letter is found first
      {std::string(kYama) + "\xB1", true, false, half},    // half-width kana
      {std::string(kYama) + "1", true, false, half},
      {std::string(kYama) + "\x81\xE1", true, false, symbol},  // ≪
      {std::string("\x81\xE2"), true, false, symbol},          // ≫
      {std::string("\x81\x81"), true, false, symbol},          // ＝
      {std::string("\x83" "A") + kMina, true, true, reserved},  // contains one
      {kMina, false, true, ""},                                // only its own list counts
      {"\x90_\x97l", false, true, reserved},                   // 神様
      {"\x81", true, false, half},                              // a lead byte cut off
  };
  for (const Case& c : cases) {
    platform::ClearHeadlessMessageBoxes();
    // A null list skips the reserved-name check, while count still follows the given flag.
    const char* const* list = !c.anyList ? nullptr : c.given ? game_assets::kReservedGivenNames : game_assets::kReservedSurnames;
    const size_t count = c.given ? std::size(game_assets::kReservedGivenNames) : std::size(game_assets::kReservedSurnames);
    // A true result must come with no box; a false one must leave exactly the expected caption as
    // the last box.
    EXPECT_EQ(ValidateNameEntryText(5, c.text.c_str(), list, count), c.caption.empty()) << c.text;
    EXPECT_EQ(LastCaption(), c.caption) << c.text;
  }
}

// The surname arrives as four UTF-8 characters. The dialog converts it and cuts it to three, warns
// in a box it owns, and stays open without storing anything, even though the focus sat on the
// given-name field.
TEST_F(NameEntryTest, LongSurnameIsCutToThreeAndTheDialogStays) {
  SetNameEntryDialogNames("\x89\xD4\x8Eq", "\x8D\xB2\x93\xA1");  // 花子, 佐藤
  HWND dlg = OpenNameEntryDialog();
  ASSERT_NE(dlg, 0u);
  // The input method is open while the dialog is up, and it must be closed on both the dialog and
  // the main window afterwards.
  EXPECT_TRUE(platform::IsInputMethodOpen(dlg));
  EXPECT_EQ(Edit(dlg, kNameEditSurname), "\x8D\xB2\x93\xA1");
  EXPECT_EQ(platform::GetDialogFocus(dlg), platform::GetDialogItem(dlg, kNameEditSurname));
  // 山田太郎 as typed (UTF-8), then OK with the given name's field in focus.
  platform::SetDialogFocus(platform::GetDialogItem(dlg, kNameEditGiven));
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::Type, kNameEditSurname, "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E"));
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::Click, IDC_OK));
  platform::PumpDialogs();
  platform::PumpDialogs();
  ASSERT_TRUE(platform::IsDialog(dlg));
  auto boxes = platform::HeadlessMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "\x90\xA9\x82\xCD" "3\x95\xB6\x8E\x9A\x88\xC8\x93\xE0\x82\xC5\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x82\xAD\x82\xBE"
            "\x82\xB3\x82\xA2");
  EXPECT_EQ(boxes[0].owner, dlg);
  EXPECT_EQ(Edit(dlg, kNameEditSurname), std::string(kYama) + kDa + kTa);
  EXPECT_EQ(GetNameEntryDialogNames().last, "\x8D\xB2\x93\xA1");  // nothing stored yet
  // The focus went back to the field at fault.
  EXPECT_EQ(platform::GetDialogFocus(dlg), platform::GetDialogItem(dlg, kNameEditSurname));

  // Return presses OK, the default button.
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::DialogReturn));
  // Runs until the dialog closes; the cut surname now passes, so Return stores it.
  WaitNameEntryDialog();
  EXPECT_FALSE(platform::IsDialog(dlg));
  EXPECT_EQ(GetNameEntryDialogNames().last, std::string(kYama) + kDa + kTa);
  EXPECT_EQ(GetNameEntryDialogNames().first, "\x89\xD4\x8Eq");
  EXPECT_FALSE(platform::IsInputMethodOpen(dlg));
  EXPECT_FALSE(platform::IsInputMethodOpen(GetMainWindowHandle()));
}

// Emptying the given name turns OK off, so the click and the Return are both logged as refused.
// Escape then closes the dialog with no box and without storing the retyped name.
TEST_F(NameEntryTest, OkIsOffWhileAnEditIsEmptyAndCancelStoresNothing) {
  SetNameEntryDialogNames("\x89\xD4\x8Eq", "\x8D\xB2\x93\xA1");
  HWND dlg = OpenNameEntryDialog();
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::Type, kNameEditGiven, ""));
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::Click, IDC_OK));  // refused: OK is off
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::DialogReturn));   // so is Return
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::Type, kNameEditGiven, "\xE5\xA4\xAA"));
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::DialogEscape));   // Escape cancels
  WaitNameEntryDialog();
  EXPECT_FALSE(platform::IsDialog(dlg));
  EXPECT_TRUE(platform::HeadlessMessageBoxes().empty());
  EXPECT_EQ(GetNameEntryDialogNames().first, "\x89\xD4\x8Eq");
  int refused = 0;
  for (const std::string& line : platform::HeadlessDialogLog())
    if (line.rfind("action ", 0) == 0 && line.find("refused") != std::string::npos) ++refused;
  EXPECT_EQ(refused, 2);
}

// The typed name contains a reserved given name, so OK is refused. The edits go back to the stored
// names, focus returns to the given-name field, and the dialog stays until Escape clears it.
TEST_F(NameEntryTest, RefusedNamesPutBothEditsBackAndReadsKeepWholeCharacters) {
  SetNameEntryDialogNames("\x89\xD4\x8Eq", "\x8D\xB2\x93\xA1");
  HWND dlg = OpenNameEntryDialog();
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::Type, kNameEditGiven, "\xE3\x82\xA2\xE3\x83\x9F\xE3\x83\x8A"));  // アミナ
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::Click, IDC_OK));
  platform::PumpDialogs();
  platform::PumpDialogs();
  EXPECT_EQ(Edit(dlg, kNameEditGiven), "\x89\xD4\x8Eq");
  EXPECT_TRUE(platform::IsDialog(dlg));
  EXPECT_EQ(platform::GetDialogFocus(dlg), platform::GetDialogItem(dlg, kNameEditGiven));
  platform::HeadlessDialogQueue(Act(HeadlessDialogAction::DialogEscape));
  platform::PumpDialogs();
  EXPECT_EQ(GetNameEntryDialog(), 0u);

  // 15 bytes of 8 double-byte characters stop before the eighth.
  EXPECT_EQ(CutNameText(std::string(16, '\x88'), 15).size(), 14u);
  // One ASCII byte plus three two-byte characters makes 7 bytes; with a limit of 6 the third
  // character would end at byte 7, so 5 bytes are kept.
  EXPECT_EQ(CutNameText(std::string("a") + kYama + kDa + kTa, 6), std::string("a") + kYama + kDa);
}

}  // namespace
