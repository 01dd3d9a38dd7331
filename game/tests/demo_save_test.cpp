// Saving and loading over the demo data with the real scenario player and
// real save files: the save screen opened from the system menu, a save into
// an empty slot and the overwrite question, and loads from the in-game load
// screen and from the title that resume on the saved page.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "engine/director/glib_sc_cdb_read.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/storage/glib_cdb.h"
#include "game/app/avg_popup.h"
#include "game/app_class.h"
#include "game/tests/demo_steps.h"
#include "game/screens/number_sprite.h"
#include "game/screens/save_slots.h"
#include "game/tests/game_test_env.h"
#include "platform/file.h"
#include "tests/support/picture.h"
#include "tests/support/refusing_folder.h"

namespace game_test {
namespace {

namespace fs = std::filesystem;
using game_runner::GameRunner;

constexpr int32_t VK_ESC = 0x1B;

// The slot's shown state, read while its page stands open.
struct SlotLook {
  bool exists = false;
  bool number = false;
  bool thumbnail = false;
  std::string date;
  std::string title;
};

SlotLook LookOf(AVGSaveDataItem* slot) {
  SlotLook look;
  if (slot == nullptr) return look;
  look.exists = slot->GetRecord()->exists;
  look.number = slot->GetNumberSprite() != nullptr && slot->GetNumberSprite()->IsVisible();
  look.thumbnail = slot->GetThumbnailSprite() != nullptr && slot->GetThumbnailSprite()->IsVisible();
  look.date = Utf8(slot->GetDateLine());
  look.title = Utf8(slot->GetTitleLine());
  return look;
}

class DemoSaveTest : public DemoGameTest {
 protected:
  // A second run of the game in the same folder.
  GameRunner& NextRunner() {
    m_runner = std::make_unique<GameRunner>(BaseOptions());
    return *m_runner;
  }
  int32_t LastTime(const std::string& kind) const {
    int32_t at = -1;
    for (const auto& e : m_runner->Events()) at = e.kind == kind ? e.ms : at;
    return at;
  }
  // The first page text the game showed after its n-th start (0-based).
  std::string FirstPageAfterPlay(size_t n) const {
    size_t plays = 0;
    for (const auto& e : m_runner->Events()) {
      if (e.kind == "play") ++plays;
      if (e.kind == "shown" && plays == n + 1) return Utf8(e.text);
    }
    return "";
  }
  // Records each new page text as a "shown" event.
  void RecordPages(demo_steps::Steps& steps, GameRunner& runner) {
    steps.OnFrame([this, &runner] {
      if (GameRunner::PageText() != m_shown) runner.Record("shown", m_shown = GameRunner::PageText());
    });
  }
  // A new game: a quick save on `kSavedPage`, a save into `slot`, on to the
  // choice (the autosave), then the game aborted to the title, each moving on
  // once it was told (the writer's report awaited); closed there once
  // `notes` notes were told.
  std::unique_ptr<demo_steps::Steps> PlaySaves(GameRunner& runner, int slot, bool overwrite, size_t notes,
                                              std::function<void()> afterSave) {
    runner.ClickTitle(0);
    if (overwrite) runner.Answer(true);  // the quick save's question
    runner.Answer(true);                 // save
    runner.Answer(true);                 // abort
    auto told = std::make_shared<size_t>(0);  // the notes before the save asked
    auto mark = [this, told] {
      *told = Trace({"note"}).size();
      return true;
    };
    auto more = [this, told] { return Trace({"note"}).size() > *told; };
    auto steps = std::make_unique<demo_steps::Steps>(runner);
    steps->Add("page", demo_steps::AdvanceTo(runner, kSavedPage))
        .Add("mark", mark)
        .Add("quick save", demo_steps::Key(runner, VK_F1))
        .Add("told", demo_steps::WriterTold(runner, more))
        .Add("menu", demo_steps::RightClick(runner))
        .Add("save item", demo_steps::Click(runner, [] { return GameRunner::SystemMenuItemCentre(6); }))
        .Add("page 1", demo_steps::Click(runner, [] { return GameRunner::SavePageButtonCentre(1); }))
        .Add("slot", demo_steps::Click(runner, [slot] { return GameRunner::SaveSlotCentre(slot); }))
        .Add("mark", mark)
        .Add("execute", demo_steps::Click(runner, [] { return GameRunner::SaveExecCentre(); }))
        .Add("told", demo_steps::WriterTold(runner, more))
        .Add("looked", [afterSave] {
          afterSave();
          return true;
        })
        .Add("escape", demo_steps::Key(runner, VK_ESC))
        .Add("closed", [] { return !GameRunner::SaveScreenOpen(); })
        .Add("mark", mark)
        .Add("to the choice", demo_steps::WriterTold(runner, more, [&runner, next = std::make_shared<int32_t>(0)] {
          const int32_t now = runner.Now();
          if (now < *next || !GameRunner::SceneSettled()) return;
          for (const POINT at : {GameRunner::NamePromptButtonCentre(0), GameRunner::ChoiceCentre(0)}) {
            if (at.x >= 0) {
              runner.ClickAt(now + 96, at.x, at.y);
              *next = now + 1200;
              return;
            }
          }
          runner.KeyAt(now, 0x0D);
          *next = now + 500;
        }))
        .Add("menu", demo_steps::RightClick(runner))
        .Add("abort item", demo_steps::Click(runner, [] { return GameRunner::SystemMenuItemCentre(0); }))
        .Add("title", demo_steps::WriterTold(runner, [this, notes] {
          if (Trace({"title"}).size() < 2 || Trace({"note"}).size() < notes) return false;
          GameRunner::RequestClose();
          return true;
        }));
    return steps;
  }
  static constexpr const char* kSavedPage = "「きれいな灯り……。＜花灯＝はなあかり＞って言うんだって」";
  static constexpr int32_t VK_F1 = 0x70;
  std::string m_shown;
  std::vector<std::string> Questions() const {
    std::vector<std::string> out;
    for (const auto& q : m_runner->Texts("question")) out.push_back(Utf8(q));
    return out;
  }
};

TEST_F(DemoSaveTest, SavesFromTheSystemMenuThenLoadsInGameAndFromTheTitle) {
  const std::string kSavedPage = "「きれいな灯り……。＜花灯＝はなあかり＞って言うんだって」";
  const std::string kNextPage = "「ああ、毎年この季節になると灯＜あかり＞がともるんだ」";
  const std::string kAskSave = "セーブしてもよろしいですか？";
  const std::string kAskOverwrite = "上書きセーブしてもよろしいですか？";
  const std::string kAskLoad = "ロードしてもよろしいですか？";
  const std::string kAskAbort = "現在のゲームを中断してタイトル画面へ戻ります。\nよろしいですか？";

  // The first run: a new game, a save into slot 12 (page 1), a load of it
  // from the in-game load screen a page later, then back to the title.
  auto& runner = DemoRunner();
  runner.ClickTitle(0);
  runner.ClickTitle(5);
  runner.Answer(true);   // save
  runner.Answer(false);  // overwrite
  runner.Answer(true);   // load
  runner.Answer(true);   // abort
  SlotLook saved;
  std::string resumed;
  demo_steps::Steps steps(runner);
  steps.Add("page", demo_steps::AdvanceTo(runner, kSavedPage))
      .Add("menu", demo_steps::RightClick(runner))
      .Add("save item", demo_steps::Click(runner, [] { return GameRunner::SystemMenuItemCentre(6); }))
      .Add("page 1", demo_steps::Click(runner, [] { return GameRunner::SavePageButtonCentre(1); }))
      .Add("slot 12", demo_steps::Click(runner, [] { return GameRunner::SaveSlotCentre(12); }))
      .Add("execute", demo_steps::Click(runner, [] { return GameRunner::SaveExecCentre(); }))
      .Add("saved", [&] {
        if (!runner.WritesHeard() || TimeOf("note", "セーブしました。") < 0) return false;
        saved = LookOf(GameRunner::SaveSlot(12));
        return true;
      })
      .Add("execute again", demo_steps::Click(runner, [] { return GameRunner::SaveExecCentre(); }))
      .Add("overwrite asked",
           [&] {
             if (Questions().size() != 2 || AvgOpenQuestion() != nullptr) return false;
             // The pane with the saved page's ruby, left for the eye.
             GameRunner::DumpFrame(test_support::ArtifactDir("demo_save") + "save_preview.png");
             return true;
           })
      .Add("escape", demo_steps::Key(runner, VK_ESC))
      .Add("closed", [] { return !GameRunner::SaveScreenOpen(); })
      .Add("next page", demo_steps::AdvanceTo(runner, kNextPage))
      .Add("menu", demo_steps::RightClick(runner))
      .Add("load item", demo_steps::Click(runner, [] { return GameRunner::SystemMenuItemCentre(7); }))
      // The load screen opens on the page of the last save.
      .Add("slot 12", demo_steps::Click(runner, [] { return GameRunner::SaveSlotCentre(12); }))
      .Add("execute", demo_steps::Click(runner, [] { return GameRunner::SaveExecCentre(); }))
      .Add("resumed", [&] {
        if (Trace({"play"}).size() < 2 || runner.Now() < LastTime("play") + 1000) return false;
        resumed = Utf8(GameRunner::PageText());
        return true;
      })
      .Add("menu", demo_steps::RightClick(runner))
      .Add("abort item", demo_steps::Click(runner, [] { return GameRunner::SystemMenuItemCentre(0); }));
  RecordPages(steps, runner);
  EXPECT_EQ(runner.Run(), 0);
  EXPECT_TRUE(steps.Done()) << steps.Stuck();

  EXPECT_EQ(Questions(), (std::vector<std::string>{kAskSave, kAskOverwrite, kAskLoad, kAskAbort}));
  EXPECT_EQ(Trace({"note"}), (std::vector<std::string>{"note セーブしました。"}));
  const std::string slot = SaveFolderPath("save12.sav");
  ASSERT_TRUE(fs::is_regular_file(slot));
  for (const auto& f : fs::directory_iterator(SaveFolderPath(""))) {
    const std::string name = f.path().filename().string();
    EXPECT_TRUE(name == "save12.sav" || name.rfind("save", 0) != 0) << name;  // no other slot was written
  }
  // The slot showed filled once saved: number, thumbnail, date and chapter.
  EXPECT_TRUE(saved.exists);
  EXPECT_TRUE(saved.number);
  EXPECT_TRUE(saved.thumbnail);
  EXPECT_FALSE(saved.date.empty());
  EXPECT_EQ(saved.title, "第一章　花灯の夜");
  // The in-game load went straight back to the saved page.
  EXPECT_EQ(FirstPageAfterPlay(1), kSavedPage);
  EXPECT_EQ(resumed, kSavedPage);
  EXPECT_EQ(Trace({"title", "code", "play", "exit"}),
            (std::vector<std::string>{"title 0", "code 1", "play", "exit", "play", "exit", "title 1", "code 14"}));

  // The second run in the same folder loads the slot from the title; the
  // slot dates itself by its file's time.
  const auto written = std::chrono::sys_days{std::chrono::year{2026} / 3 / 3} + std::chrono::hours{9} +
                       std::chrono::minutes{5};
  fs::last_write_time(slot, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{written}));
  auto& second = NextRunner();
  second.ClickTitle(2);
  second.ClickTitle(5);
  second.Answer(true);  // load
  second.Answer(true);  // abort
  SlotLook listed;
  std::string loaded;
  demo_steps::Steps again(second);
  again
      .Add("slot 12", [&] {
        if (GameRunner::SaveSlotCentre(12).x < 0) return false;
        listed = LookOf(GameRunner::SaveSlot(12));
        return demo_steps::Click(second, [] { return GameRunner::SaveSlotCentre(12); })();
      })
      .Add("execute", demo_steps::Click(second, [] { return GameRunner::SaveExecCentre(); }))
      .Add("resumed", [&] {
        if (Trace({"play"}).empty() || second.Now() < LastTime("play") + 1000) return false;
        loaded = Utf8(GameRunner::PageText());
        return true;
      })
      .Add("menu", demo_steps::RightClick(second))
      .Add("abort item", demo_steps::Click(second, [] { return GameRunner::SystemMenuItemCentre(0); }));
  m_shown.clear();
  RecordPages(again, second);
  EXPECT_EQ(second.Run(), 0);
  EXPECT_TRUE(again.Done()) << again.Stuck();
  EXPECT_TRUE(listed.exists);
  EXPECT_EQ(listed.date, "3 月03日09時05分");
  EXPECT_EQ(FirstPageAfterPlay(0), kSavedPage);
  EXPECT_EQ(loaded, kSavedPage);
  EXPECT_EQ(Questions(), (std::vector<std::string>{kAskLoad, kAskAbort}));
  EXPECT_EQ(Trace({"title", "code", "play"}),
            (std::vector<std::string>{"title 0", "code 3", "play", "title 3", "code 14"}));
}

// Saves the writer cannot write (a full disk: every write of a save fails)
// are told as failures, from the quick save, the save screen, the autosave
// and the abort save alike: the slot keeps its look, the last-saved number
// stays, and the files of the run before are as they were and load (no
// rotation removed one). The run before, with a disk that takes them, hears
// each success once its file is there.
TEST_F(DemoSaveTest, SavesTheDiskRefusesAreToldAsFailuresAndChangeNothing) {
  const std::string kFailed = "note セーブに失敗しました。";
  IGScPlayer* player = nullptr;
  auto lastSave = [&player] {
    player = AppClass::GetPlayer();
    return player != nullptr ? GLibScReadLong(player->GetGlobalCDB(), "/quillmoor/system/lastsave") : -1;
  };
  auto& first = DemoRunner();
  SlotLook saved;
  auto steps = PlaySaves(first, 12, false, 3, [&] { saved = LookOf(GameRunner::SaveSlot(12)); });
  EXPECT_EQ(first.Run(), 0);
  EXPECT_TRUE(steps->Done()) << steps->Stuck();
  EXPECT_EQ(Trace({"note"}), (std::vector<std::string>{"note クイックセーブデータ 1番にセーブしました。",
                                                       "note セーブしました。", "note オートセーブしました。"}));
  EXPECT_TRUE(saved.exists && saved.thumbnail);
  std::map<std::string, std::string> before;
  for (const auto& f : fs::directory_iterator(SaveFolderPath(""))) {
    if (f.path().extension() == ".sav") before[f.path().filename().string()] = ReadFile(f.path().string());
  }
  ASSERT_EQ(before.size(), 4u);  // quick, slot, autosave, abort

  platform::SetFileFaults({{platform::FileStep::kWrite, ENOSPC, ".sav"}});
  auto& second = NextRunner();
  SlotLook tried;
  int32_t numberAfter = 0;
  auto again = PlaySaves(second, 13, true, 4, [&] {
    tried = LookOf(GameRunner::SaveSlot(13));
    numberAfter = lastSave();
  });
  EXPECT_EQ(second.Run(), 0);
  platform::SetFileFaults({});
  EXPECT_TRUE(again->Done()) << again->Stuck();
  EXPECT_EQ(Trace({"note"}), std::vector<std::string>(4, kFailed));
  EXPECT_FALSE(tried.exists);
  EXPECT_FALSE(tried.thumbnail);
  EXPECT_EQ(numberAfter, 12);
  std::map<std::string, std::string> after;
  for (const auto& f : fs::directory_iterator(SaveFolderPath(""))) {
    if (f.path().extension() == ".sav") after[f.path().filename().string()] = ReadFile(f.path().string());
    EXPECT_FALSE(platform::IsTemporaryName(f.path().filename().string())) << f.path();
  }
  EXPECT_TRUE(after == before);

  // Each of them loads.
  std::vector<std::string> unreadable;
  auto& third = NextRunner();
  third.OnFrame([&, done = false]() mutable {
    IGScPlayer* p = AppClass::GetPlayer();
    if (done || p == nullptr || Trace({"title"}).empty()) return;
    done = true;
    GameRunner::RequestClose();
    for (const auto& [name, bytes] : before) {
      ref_ptr<IGCDBNode> tree;
      if (FAILED(p->ReadSaveDataFile(Sjis(SaveFolderPath(name)).c_str(), nullptr, tree.PutRef()))) unreadable.push_back(name);
    }
  });
  EXPECT_EQ(third.Run(), 0);
  EXPECT_EQ(unreadable, std::vector<std::string>());
}

// Neither the save folder ("Saved Games" a file) nor the working folder (the
// game's folder read-only) takes files: the start box and the log say that
// this run's saves cannot be kept, every save says so as it fails (the quick
// save, the save screen's, the autosave, the abort save, and the records once),
// and at quit one box tells of the settings and the records.
TEST_F(DemoSaveTest, WithNoFolderToTakeThemEverySaveIsToldAsItFails) {
  fs::create_directories(m_dir + "/xdg_config");
  fs::create_directories(m_dir + "/xdg_data");
  WriteFile(m_dir + "/xdg_data/Saved Games", "a file");
  const std::string config = ReadFile(m_dir + "/config.cfg");
  std::vector<std::string> before;
  for (const auto& e : fs::directory_iterator(m_dir)) before.push_back(e.path().filename().string());
  std::sort(before.begin(), before.end());
  {
    test_support::RefusingFolder readOnly(m_dir);
    ASSERT_TRUE(readOnly.Refusing()) << "no way to make a folder refuse files here";
    auto& runner = DemoRunner();
    auto steps = PlaySaves(runner, 12, false, 5, [] {});
    EXPECT_EQ(runner.Run(), 0);
    EXPECT_TRUE(steps->Done()) << steps->Stuck();
  }
  const std::string failed = "note セーブに失敗しました。";
  EXPECT_EQ(Trace({"note"}), (std::vector<std::string>{"note システムデータのセーブに失敗しました。", failed, failed,
                                                       failed, failed}));
  std::vector<std::string> boxes;
  for (const std::string& text : m_runner->Texts("msgbox")) {
    if (Utf8(text).rfind("フォルダ", 0) == 0 || Utf8(text).rfind("設定", 0) == 0) boxes.push_back(Utf8(text));
  }
  const std::string saves = m_dir + "/xdg_data/Saved Games";
  EXPECT_EQ(boxes, (std::vector<std::string>{
                       "フォルダ「" + saves + "/Corvid Hall/花灯女/」は使えません。\n「" + saves +
                           "」はフォルダではありません。\n代わりの作業フォルダ「" + m_dir +
                           "/」にも書き込めません（書き込みが許可されていません）。\n今回のプレイのセーブデータは残せません。",
                       "設定ファイル「" + m_dir + "/config.cfg」を書き込めませんでした。\n前の設定はそのまま残っています。"
                       "\n\nシステムデータ「" + m_dir + "/gsave.dat」を書き込めませんでした。\n前の記録はそのまま残っています。"}));
  std::string logged;
  for (const std::string& line : m_runner->Texts("log")) {
    if (Utf8(line).rfind("folder ", 0) == 0) logged += Utf8(line) + "\n";
  }
  EXPECT_NE(logged.find("; the working folder " + m_dir + "/ cannot take files either (permission denied): this run's "
                        "saves cannot be kept"),
            std::string::npos)
      << logged;
  // Nothing was written, and nothing half written is left.
  std::vector<std::string> after;
  for (const auto& e : fs::directory_iterator(m_dir)) after.push_back(e.path().filename().string());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
  EXPECT_EQ(ReadFile(m_dir + "/config.cfg"), config);
}

// The save of the game a quit interrupts, refused by the disk: no frame is
// left to note it in, so the box at quit tells of it.
TEST_F(DemoSaveTest, AnInterruptedGameTheDiskRefusesIsToldAtQuit) {
  platform::SetFileFaults({{platform::FileStep::kWrite, ENOSPC, "/abort"}});
  auto& runner = DemoRunner();
  runner.ClickTitle(0);
  demo_steps::Steps steps(runner);
  steps.Add("page", demo_steps::AdvanceTo(runner, kSavedPage)).Add("close", [] {
    GameRunner::RequestClose();
    return true;
  });
  EXPECT_EQ(runner.Run(), 0);
  platform::SetFileFaults({});
  EXPECT_TRUE(steps.Done()) << steps.Stuck();
  std::vector<std::string> boxes;
  for (const std::string& text : m_runner->Texts("msgbox")) {
    if (Utf8(text).rfind("中断", 0) == 0) boxes.push_back(Utf8(text));
  }
  EXPECT_EQ(boxes, std::vector<std::string>{"中断したゲームをセーブできませんでした。"});
  for (const auto& f : fs::directory_iterator(SaveFolderPath(""))) {
    EXPECT_EQ(f.path().filename().string().rfind("abort", 0), std::string::npos) << f.path();
    EXPECT_FALSE(platform::IsTemporaryName(f.path().filename().string())) << f.path();
  }
}

}  // namespace
}  // namespace game_test
