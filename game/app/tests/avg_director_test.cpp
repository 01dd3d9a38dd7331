// The game director inside a playthrough of the fake player: quick save and
// load, the autosave before a choice, the "$" commands and chapters.
#include <filesystem>

#include "engine/core/glib_config.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_services.h"
#include "engine/sprite/ig_font.h"
#include "game/app/avg_styles.h"
#include "engine/storage/glib_cdb_node.h"
#include "game/app/avg_director.h"
#include "game/app_class.h"
#include "game/screens/name_entry_query.h"
#include "engine/sprite/glib_ui_button.h"
#include "game/tests/game_test_env.h"
#include "platform/file.h"

namespace game_test {
namespace {


// Resolves a save file name inside the application's special folder, so the path matches what the
// game itself would read or write.
std::string SavePath(const char* name) { return AppClass::GetInstance()->GetSpecialFolder()->GetPath(name); }
// Converts the engine path into a native one so the test's WriteFile and ReadFile helpers touch
// the same file the game sees.
std::string Native(const std::string& enginePath) { return platform::ToNativePath(enginePath.c_str()); }

// Each test builds its results inside the script passed to Play and asserts only after Play
// returns, because Run drives the whole playthrough until the title screen is left.
class AvgDirectorTest : public GameTest {
 protected:
  // Plays one scripted playthrough from a new game, then leaves.
  void Play(std::function<void(FakeGamePlayer&)> script) {
    // The script runs as a queued run of the fake player; the appended Exit("") ends the
    // playthrough once the script returns, so the game goes back to the title instead of waiting
    // on more script.
    player->runs.push_back([script](FakeGamePlayer& p) {
      script(p);
      p.Exit("");
    });
    auto& runner = Runner();
    // New game, and back at the title after the playthrough: leave.
    runner.ClickTitle(0);
    runner.ClickTitle(5);
    // The frame hook is installed once and reads m_everyFrame on each frame, so a test may assign
    // m_everyFrame before calling Play; an empty function is skipped.
    runner.OnFrame([this] {
      if (m_everyFrame) m_everyFrame();
    });
    runner.Run();
  }
  // Gathers every text the runner recorded under the "note" tag, converted to UTF-8 and kept in
  // order, which is how the tests see the messages reported after a save.
  std::vector<std::string> Notes() const {
    std::vector<std::string> out;
    for (const auto& t : m_runner->Texts("note")) out.push_back(Utf8(t));
    return out;
  }

  // An optional per-frame action for things the script cannot do itself, such as clicking a
  // choice, because the script is blocked inside Choose or Call while that UI is shown.
  std::function<void()> m_everyFrame;
};

// Slot arguments "0" and "x" both land on slot 1, as the question text and the qsave01.sav file
// show, while "12" and "3" are slots with no file yet.
TEST_F(AvgDirectorTest, QuickSaveAsksBeforeOverwritingAndReportsFailure) {
  std::vector<int32_t> results;
  std::string afterDecline;
  // Answers are queued in order: the first question is declined and the second accepted; a slot
  // with no file asks nothing and uses up no answer.
  Runner().Answer(false);
  Runner().Answer(true);
  Play([&](FakeGamePlayer& p) {
    // The old content makes slot 1 an existing file, so the first qsave has to ask before
    // overwriting it.
    const std::string slot1 = Native(SavePath("qsave01.sav"));
    WriteFile(slot1, "OLD");
    results.push_back(p.Call("qsave", "0"));  // exists: asked, declined
    // Read right after the declined call: the file must still hold "OLD".
    afterDecline = ReadFile(slot1);
    results.push_back(p.Call("qsave", "x"));  // slot 1 again: asked, accepted
    results.push_back(p.Call("qsave", "12"));  // new: not asked
    // With saveFails set the fake player's save fails; slot 3 has no file, so no question is asked
    // and only the failure note appears.
    p.saveFails = true;
    results.push_back(p.Call("qsave", "3"));
  });
  // The return value is 1 whether the save was declined, written or failed; the outcome shows only
  // in the notes, the questions and the file.
  EXPECT_EQ(results, (std::vector<int32_t>{1, 1, 1, 1}));
  EXPECT_EQ(afterDecline, "OLD");
  // Exactly two questions, both for slot 1; slots 12 and 3 had no file.
  ASSERT_EQ(m_runner->Texts("question").size(), 2u);
  EXPECT_EQ(Utf8(m_runner->Texts("question")[0]), "クイックセーブデータ 1番に上書きセーブします。よろしいですか？");
  EXPECT_EQ(Notes(), (std::vector<std::string>{"クイックセーブデータ 1番にセーブしました。",
                                                "クイックセーブデータ12番にセーブしました。", "セーブに失敗しました。"}));
  // Three saves reached the player: the accepted overwrite of slot 1, slot 12 and the failing slot
  // 3; the declined call never did.
  EXPECT_EQ(player->CountCalls("save "), 3);
  // The accepted overwrite replaced "OLD" with what the fake player writes, in the slot-1 file
  // under the test's XDG data folder.
  EXPECT_EQ(ReadFile(Native(m_dir + "/xdg_data/Saved Games/Corvid Hall/\x89\xD4\x93\x94\x8F\x97/qsave01.sav")),
            "SAVE SaveData");
}

TEST_F(AvgDirectorTest, QuickLoadAsksOnlyForAnExistingSlotAndParksItWhenConfirmed) {
  std::vector<int32_t> results;
  std::vector<bool> parked;
  // The missing slot 5 asks nothing, so the declined answer goes to slot 2 and the accepted one to
  // qloadex.
  Runner().Answer(false);
  Runner().Answer(true);
  Play([&](FakeGamePlayer& p) {
    // A second queued run lets the playthrough go on after the parked save is reloaded, then
    // leaves from there.
    p.runs.push_back([](FakeGamePlayer& q) { q.Exit(""); });  // after the reload
    WriteFile(Native(SavePath("qsave02.sav")), "SAVE two");
    // A missing slot returns 1 and parks no return stream.
    results.push_back(p.Call("qload", "5"));  // missing: nothing asked
    parked.push_back(p.HasReturnStream());
    results.push_back(p.Call("qload", "2"));  // declined
    parked.push_back(p.HasReturnStream());
    // qloadex takes a full path instead of a slot number; once confirmed it returns 2 and parks
    // the save as a return stream, which the game flow then loads.
    results.push_back(p.Call("qloadex", SavePath("qsave02.sav").c_str()));  // accepted
    parked.push_back(p.HasReturnStream());
  });
  // Only the confirmed load returns 2.
  EXPECT_EQ(results, (std::vector<int32_t>{1, 1, 2}));
  EXPECT_EQ(parked, (std::vector<bool>{false, false, true}));
  // The second question comes from qloadex; its text names no slot.
  ASSERT_EQ(m_runner->Texts("question").size(), 2u);
  EXPECT_EQ(Utf8(m_runner->Texts("question")[1]), "クイックロードします。よろしいですか？");
  // The game flow loaded the parked save in the same playthrough.
  EXPECT_EQ(player->CountCalls("load SAVE two"), 1);
}

TEST_F(AvgDirectorTest, AutosaveBeforeAChoiceSkipsTheLineJustLoadedAndReplays) {
  std::vector<int32_t> answers;
  int32_t clickAfter = 0;
  // Clicks the first choice 96 ms after seeing it, then waits 600 ms before clicking again; for
  // example, a choice seen at Now()=1000 is clicked at 1096, and the next click is not before
  // 1600. ChoiceCentre gives a negative x while no choice is shown.
  m_everyFrame = [&] {
    const POINT first = game_runner::GameRunner::ChoiceCentre(0);
    if (first.x < 0 || m_runner->Now() < clickAfter) return;
    clickAfter = m_runner->Now() + 600;
    m_runner->ClickAt(m_runner->Now() + 96, first.x, first.y);
  };
  Play([&](FakeGamePlayer& p) {
    // The autosave before a choice is tied to the current script line set here.
    p.SetLine(10);
    answers.push_back(p.Choose({"a", "b"}));  // saved
    p.local->GetLong("autosave/lastload_lineno")->SetValue(10);
    answers.push_back(p.Choose({"a", "b"}));  // the line just loaded: not saved
    p.SetLine(11);
    answers.push_back(p.Choose({"a", "b"}));  // saved
    // ismemory set to 1 marks a replay, which is never autosaved; it is reset to 0 before the last
    // choice.
    p.system->GetLong("avg/memory/ismemory")->SetValue(1);
    p.SetLine(12);
    answers.push_back(p.Choose({"a", "b"}));  // replay: not saved
    p.system->GetLong("avg/memory/ismemory")->SetValue(0);
    p.saveFails = true;
    p.SetLine(13);
    answers.push_back(p.Choose({"a", "b"}));  // failed: told as a failed save is
  });
  // The frame hook always clicks the first item, so every choice answers 1.
  EXPECT_EQ(answers, (std::vector<int32_t>{1, 1, 1, 1, 1}));
  EXPECT_EQ(player->CountCalls("history autosave"), 3);
  EXPECT_EQ(Notes(), (std::vector<std::string>{"オートセーブしました。", "オートセーブしました。", "セーブに失敗しました。"}));
}

TEST_F(AvgDirectorTest, CommandsChaptersAndTheHeroNamePrompt) {
  // Each row holds a command and the results expected from ExecCommand in check mode (true) and in
  // run mode (false). "$unknown" and the wrongly cased "$Set_title" are rejected by the check but
  // still return 1 when run, so names are matched by case.
  struct Row {
    const char* command;
    int32_t checked, run;
  };
  const Row rows[] = {{"$set_title", 1, 1}, {"$warning", 1, 1}, {"$staffroll", 1, 1}, {"$name_entry", 1, 1},
                      {"$unknown", 0, 1},   {"$Set_title", 0, 1}};
  std::vector<std::string> failures;
  std::string title, chapter, storedGame;
  int32_t enable = -1;
  std::vector<std::string> missingStyles;
  // The hero-name question is answered with its first button: take the shown name.
  m_everyFrame = [] {
    GLibJob* root = GLibScRootJob();
    if (root == nullptr) return;
    GLibJobEnumHandle* h = root->EnumChildrenBegin();
    // The enumeration handle from EnumChildrenBegin is closed by EnumChildrenEnd after the loop.
    while (GLibJob* j = root->EnumChildrenNext(h)) {
      auto* query = dynamic_cast<NameEnteryQueryWindow*>(j);
      if (query != nullptr && query->GetButton(0) != nullptr) query->GetButton(0)->SetOn(true);
    }
    root->EnumChildrenEnd(h);
  };
  Play([&](FakeGamePlayer& p) {
    auto* director = dynamic_cast<AvgDirector*>(p.GetDirector());
    ASSERT_NE(director, nullptr);
    // Begin registered the styles of every speaker kind, the extra persons'
    // and the other ruby included.
    IGFontMaker* maker = GLibScFindService<IGFontMaker>(OBJID_IGFontMaker);
    // Six style names paired with their ids; any one that cannot be fetched is reported by name.
    const std::pair<const char*, const GUID*> styles[] = {
        {"MsgPerson3", &STYLEID_MsgPerson3},   {"MsgPerson4", &STYLEID_MsgPerson4},
        {"RubyPerson3", &STYLEID_RubyPerson3}, {"RubyPerson4", &STYLEID_RubyPerson4},
        {"RubyOther", &STYLEID_RubyOther},     {"ChoiceAlt", &STYLEID_ChoiceAlt}};
    for (const auto& [name, id] : styles) {
      IGFont* font = nullptr;
      // A style counts as missing if there is no font maker, the lookup fails or it yields no
      // font; a returned font is released either way.
      if (maker == nullptr || FAILED(maker->GetStyle(id, &font, nullptr)) || font == nullptr) {
        missingStyles.push_back(name);
      }
      if (font != nullptr) font->Release();
    }
    // The names shown in the question are plain text inside tag markup.
    p.global->GetString("namemod/last_enter/first")->SetString("<b>");
    // Per the prompt expectation, a backslash is doubled and "<" gets a backslash before it, and
    // the last name comes first, followed by a full-width space.
    p.global->GetString("namemod/last_enter/last")->SetString("a\\b");
    for (const Row& row : rows) {
      // A fresh page for each row, with parameter 0 "Chapter One", which $set_title stores as the
      // chapter title.
      ref_ptr<IGCDBNode> page(new GLibCDBNode());
      page->GetString("sequence/command")->SetString(row.command);
      page->GetStringArray("sequence/param")->SetString("Chapter One", 0);
      // The check pass runs before the run pass on the same page; any mismatch is recorded with
      // the command and the pass.
      if (director->ExecCommand(page.Get(), true) != row.checked) failures.push_back(std::string(row.command) + " check");
      if (director->ExecCommand(page.Get(), false) != row.run) failures.push_back(std::string(row.command) + " run");
    }
    // Reads the local title that $set_title wrote during the loop.
    title = GLibScReadString(p.GetLocalCDB(), "game/chaptor/title");
    // Reads the flag $name_entry set once the question was answered with names different from the
    // defaults.
    enable = GLibScReadLong(p.GetLocalCDB(), "namemod/enable");
    // Chapters match without case; the last match wins.
    p.table->GetString("chapter/T02/title")->SetString("upper");
    // Two entries differ only by case and t03 is a decoy; the expectation accepts either case
    // variant but never "other".
    p.table->GetString("chapter/t02/title")->SetString("lower");
    p.table->GetString("chapter/t03/title")->SetString("other");
    director->SetChapter("t02");
    chapter = GLibScReadString(p.GetLocalCDB(), "game/chaptor/title");
    ref_ptr<IGCDBNode> info(new GLibCDBNode());
    p.page->GetString("text/body")->SetString("page text");
    // StorePage copies the page under "page/" and the local chapter title under "game/" in the
    // given node.
    director->StorePage(info.Get());
    storedGame = std::string(GLibScReadString(info.Get(), "page/text/body")) + "|" +
                 GLibScReadString(info.Get(), "game/chaptor/title");
  });
  // The failures name the command and pass, so the message shows exactly which ones went wrong.
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
  EXPECT_TRUE(missingStyles.empty()) << ::testing::PrintToString(missingStyles);
  EXPECT_EQ(title, "Chapter One");
  // The question takes the shown names; they differ from the (empty)
  // defaults, so they are kept.
  EXPECT_EQ(enable, 1);
  ASSERT_FALSE(m_runner->Texts("name_prompt").empty());
  EXPECT_EQ(Utf8(m_runner->Texts("name_prompt")[0]),
            "主人公の名前を決定してください。\n現在の名前は「a\\\\b　\\<b>」です。");
  EXPECT_TRUE(chapter == "lower" || chapter == "upper");
  // The stored title must equal the one SetChapter wrote to the local data.
  EXPECT_EQ(storedGame, "page text|" + chapter);
}

}  // namespace
}  // namespace game_test
