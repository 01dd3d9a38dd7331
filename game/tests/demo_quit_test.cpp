// The window's close request, confirmed, while the demo game waits in its
// various loops: a scene fade on a page, a question standing open, the
// settings sheet, the box of a failed load, the staff roll, the gallery, its
// viewer and a replayed scene. Each run leaves at once with exit code 0 and
// writes only what a quit writes: "config.cfg", "gsave.dat" and, during
// play, the "abort" save, all whole.
// A close request refused goes on where it was.
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_services.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/storage/glib_cdb.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/storage/glib_seal_stream.h"
#include "engine/storage/glib_stream.h"
#include "game/app_class.h"
#include "game/screens/config_controls.h"
#include "game/tests/demo_steps.h"
#include "game/tests/game_test_env.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/native_dialog.h"

namespace game_test {
namespace {

namespace fs = std::filesystem;
using demo_steps::Steps;
using game_runner::GameRunner;

constexpr int32_t VK_RET = 0x0D;
const char kQuitQuestion[] = "終了してもよろしいですか？";

class DemoQuitTest : public DemoGameTest {
 protected:
  void SetUp() override {
    DemoGameTest::SetUp();
    platform::SetFileWriteObserver([this](const std::string& path) { m_written.insert(path); });
  }
  void TearDown() override {
    platform::SetFileWriteObserver(nullptr);
    platform::SetHeadlessMessageBoxAnswer(0);
    DemoGameTest::TearDown();
  }

  // A fresh runner over the same home.
  GameRunner& NewRun() {
    m_runner.reset();
    m_written.clear();
    m_closeFrame = m_closeAt = -1;
    m_runner = std::make_unique<GameRunner>(BaseOptions());
    return *m_runner;
  }

  size_t Count(const std::string& kind) const { return Trace({kind}).size(); }

  // Return every half second, taking the name prompt's defaults and the
  // choice's first item on the way.
  void PressOn() {
    GameRunner& runner = *m_runner;
    const int32_t now = runner.Now();
    if (now < m_nextKey) return;
    for (const POINT at : {GameRunner::NamePromptButtonCentre(0), GameRunner::ChoiceCentre(0)}) {
      if (at.x >= 0 && GameRunner::SceneSettled()) {
        runner.ClickAt(now + 96, at.x, at.y);
        m_nextKey = now + 1200;
        return;
      }
    }
    runner.KeyAt(now, VK_RET);
    m_nextKey = now + 500;
  }

  // A new game up to its first page, read to its end.
  void NewGame(Steps& steps) {
    m_runner->ClickTitle(0);
    steps.Add("first page", [] { return !GameRunner::PageText().empty() && GameRunner::SceneSettled(); });
  }
  // The system menu's item (right click mid-page).
  void MenuItem(Steps& steps, int32_t id) {
    steps.Add("menu", demo_steps::RightClick(*m_runner))
        .Add("item", demo_steps::Click(*m_runner, [id] { return GameRunner::SystemMenuItemCentre(id); }));
  }
  // The close request once `waiting` holds (the quit box answered yes).
  void CloseWhen(Steps& steps, std::function<bool()> waiting) {
    steps.Add("close", [this, waiting = std::move(waiting)] {
      if (!waiting()) return false;
      m_closeFrame = m_runner->FrameCount();
      m_closeAt = m_runner->Now();
      // The saves made before the close, also those the writer still has.
      m_runner->AwaitWrites();
      m_savesAtClose = SaveNames();
      m_writtenBeforeClose = m_written;
      GameRunner::RequestClose();
      return true;
    });
  }

  // The run left within a few frames of the confirmed close, showing no
  // further page, and wrote only whole files of a quit.
  void ExpectQuit(bool inPlay, size_t asked = 1) {
    ASSERT_GE(m_closeAt, 0) << "never closed";
    EXPECT_EQ(Trace({"msgbox"}), std::vector<std::string>(asked, std::string("msgbox ") + kQuitQuestion));
    EXPECT_LE(m_runner->FrameCount() - m_closeFrame, 3);
    for (const auto& e : m_runner->Events()) {
      EXPECT_FALSE(e.ms > m_closeAt && (e.kind == "page" || e.kind == "title" || e.kind == "limit"))
          << e.kind << " " << Utf8(e.text) << " after the close";
    }

    // The quit added the global save and, during play, one abort save.
    const fs::path saves = fs::path(SaveFolderPath("gsave.dat")).parent_path();
    platform::FlushFileWrites();  // the quit's own writes, done
    std::set<std::string> names = SaveNames();
    ASSERT_TRUE(names.count("gsave.dat"));
    names.erase("gsave.dat");
    names.erase("gsave.dat.bak");  // the generation it keeps
    for (const std::string& name : m_savesAtClose) names.erase(name);
    if (inPlay) {
      ASSERT_EQ(names.size(), 1u);
      m_abortSave = *names.begin();
      EXPECT_EQ(m_abortSave.rfind("abort", 0), 0u) << m_abortSave;
      EXPECT_EQ(fs::path(m_abortSave).extension(), ".sav");
    } else {
      EXPECT_TRUE(names.empty()) << *names.begin();
    }

    // Nothing written beside them but the logs (and the story's own saves
    // before the close); files are written beside themselves (".tmp") and
    // renamed over.
    const std::string home = fs::weakly_canonical(m_dir).string();
    for (const std::string& path : m_written) {
      fs::path p = fs::weakly_canonical(fs::absolute(path));
      if (p.extension() == ".tmp") p.replace_extension();
      if (p.parent_path() == fs::weakly_canonical(saves)) {
        if (m_writtenBeforeClose.count(path) && p.filename() != "gsave.dat") continue;
        EXPECT_TRUE(p.filename() == "gsave.dat" || p.filename() == m_abortSave) << p;
      } else {
        const bool log = p.extension() == ".log" && p.string().rfind(home + "/xdg_config/", 0) == 0;
        EXPECT_TRUE(log || p == home + "/config.cfg") << p;
      }
    }
    for (const auto& entry : fs::recursive_directory_iterator(m_dir)) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.find(".tmp") != std::string::npos || name.find('~') != std::string::npos) << entry.path();
    }

    // "config.cfg" whole: every line a section or a key, the last ended.
    const std::string config = ReadFile(m_dir + "/config.cfg");
    ASSERT_FALSE(config.empty());
    EXPECT_EQ(config.back(), '\n');
    EXPECT_NE(config.find("[archive]"), std::string::npos);
    std::istringstream lines(config);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      EXPECT_TRUE(line.empty() || line[0] == '[' || line[0] == ';' || line.find('=') != std::string::npos) << line;
    }

    // "gsave.dat" is read back by the next run.
    m_gsave = ReadFile(SaveFolderPath("gsave.dat"));
    ASSERT_FALSE(m_gsave.empty());
  }

  std::set<std::string> SaveNames() const {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::path(SaveFolderPath("gsave.dat")).parent_path(), error)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // The global save the last quit wrote, read back (a game must be running:
  // the data nodes come from it); null when it does not read.
  ref_ptr<IGCDBNode> LastGlobalSave() const {
    ref_ptr<GLibMemStream> bytes(new GLibMemStream());
    bytes->Write(m_gsave.data(), static_cast<uint32_t>(m_gsave.size()));
    bytes->Seek(0);
    ref_ptr<GLibSealStream> seal(new GLibSealStream());
    ref_ptr<IGCDBNode> node = GLibNewCDBNode();
    if (!node || !seal->Load(bytes.Get()) || node->Load(seal.Get()) == 0) return {};
    if (std::string(GLibScReadString(node.Get(), "app/name")).empty()) return {};
    return node;
  }

  // A second run continues from the abort save: the page quit on shows.
  void ExpectContinues() {
    const std::vector<std::string> pagesBefore = Trace({"page"});
    const std::string pageAtClose = pagesBefore.empty() ? "" : pagesBefore.back();
    GameRunner& runner = NewRun();
    bool continueOn = false;
    std::string page;
    ref_ptr<IGCDBNode> global;
    Steps steps(runner);
    steps.Add("title",
             [&] {
               if (GameRunner::TitleButtonCentre(0).x < 0) return false;
               global = LastGlobalSave();
               m_textSpeed = TextSpeed();
               return true;
             })
        .Add("continue",
             [&] {
               continueOn = GameRunner::TitleButtonCentre(1).x >= 0;
               return demo_steps::Click(runner, [] { return GameRunner::TitleButtonCentre(1); })();
             })
        .Add("page", [&] {
          const std::vector<std::string> pages = Trace({"page"});
          if (pages.empty() || !GameRunner::SceneSettled()) return false;
          page = pages.back();
          GameRunner::RequestClose();
          return true;
        });
    EXPECT_EQ(runner.Run(), 0);
    EXPECT_TRUE(steps.Done()) << steps.Stuck();
    EXPECT_TRUE(global);
    EXPECT_TRUE(continueOn);
    EXPECT_EQ(page, pageAtClose);
  }

  // A short run to the title: the last quit's global save reads back; the
  // gallery's and continue's buttons as they stand.
  void ExpectTitle(bool* galleryOn, bool* continueOn) {
    GameRunner& runner = NewRun();
    ref_ptr<IGCDBNode> global;
    runner.OnFrame([&] {
      if (global || GameRunner::TitleButtonCentre(5).x < 0) return;
      global = LastGlobalSave();
      *galleryOn = GameRunner::TitleButtonCentre(3).x >= 0;
      *continueOn = GameRunner::TitleButtonCentre(1).x >= 0;
      GameRunner::RequestClose();
    });
    EXPECT_EQ(runner.Run(), 0);
    EXPECT_TRUE(global);
  }

  static std::string TextSpeed() {
    IGScPlayer* player = AppClass::GetPlayer();
    return player != nullptr ? GLibScReadString(player->GetConfigCDB(), "view/text_speed") : "";
  }

  std::set<std::string> m_written;
  std::set<std::string> m_writtenBeforeClose;
  std::set<std::string> m_savesAtClose;
  int32_t m_closeFrame = -1;
  int32_t m_closeAt = -1;
  int32_t m_nextKey = 0;
  std::string m_abortSave;
  std::string m_gsave;
  // Text speed at the title of the last continue run.
  std::string m_textSpeed;
};

TEST_F(DemoQuitTest, ClosingAtAnyWaitOfPlayLeavesAtOnceWithAWholeAbortSave) {
  struct Case {
    const char* name;
    std::function<void(Steps&)> reach;
    std::function<void()> check;
  };
  std::string speedBefore, speedInSheet;
  const std::vector<Case> cases = {
      {"scene fade on a page",
       [this](Steps& steps) {
         NewGame(steps);
         // Pages on until one comes in through a fade.
         CloseWhen(steps, [this] {
           IGSceneFader* fader = GLibScSceneFader();
           if (fader != nullptr && fader->IsRunning() && Count("page") > 0) return true;
           PressOn();
           return false;
         });
       },
       nullptr},
      {"question standing open",
       [this](Steps& steps) {
         NewGame(steps);
         MenuItem(steps, 0);  // back to the title: asks first
         CloseWhen(steps, [] { return GameRunner::QuestionButtonCentre(true).x >= 0; });
       },
       nullptr},
      {"settings sheet",
       [&, this](Steps& steps) {
         NewGame(steps);
         MenuItem(steps, 1);
         // A change made in the sheet but never confirmed.
         steps
             .Add("change text speed",
                  [&] {
                    AVGConfigPropPage* page = GetConfigPage(0);
                    if (page == nullptr || page->GetPageWindow() == 0) return false;
                    speedBefore = TextSpeed();
                    platform::HeadlessDialogQueue({platform::HeadlessDialogAction::SelectCombo, 1102, 0, ""});
                    return true;
                  })
             .Add("changed", [&] {
               if (platform::HeadlessDialogPending() != 0) return false;
               speedInSheet = TextSpeed();
               return true;
             });
         CloseWhen(steps, [] { return GetConfigPage(0) != nullptr && GetConfigPage(0)->GetPageWindow() != 0; });
       },
       [&, this] {
         // The sheet shows its changes at once; quitting cancels them.
         EXPECT_EQ(speedBefore, "normal");
         EXPECT_EQ(speedInSheet, "high");
         EXPECT_EQ(m_textSpeed, speedBefore) << "changed in the sheet to " << speedInSheet;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(fs::path(SaveFolderPath("gsave.dat")).parent_path());
    m_nextKey = 0;
    GameRunner& runner = NewRun();
    Steps steps(runner);
    c.reach(steps);
    EXPECT_EQ(runner.Run(), 0);
    EXPECT_TRUE(steps.Done()) << steps.Stuck();
    ExpectQuit(true);
    ExpectContinues();
    if (c.check) c.check();
  }
}

TEST_F(DemoQuitTest, ClosingInTheStaffRollAndTheGalleryKeepsTheEndingSeen) {
  // The story to its ending; closed while the roll runs.
  GameRunner& runner = NewRun();
  Steps steps(runner);
  NewGame(steps);
  steps.Add("to the ending", [this] {
    if (Count("ending") > 0) return true;
    PressOn();
    return false;
  });
  CloseWhen(steps, [this] { return m_runner->Now() >= TimeOf("ending") + 3000; });
  EXPECT_EQ(runner.Run(), 0);
  EXPECT_TRUE(steps.Done()) << steps.Stuck();
  ExpectQuit(false);

  // The ending counts: the gallery opens (its button is clicked once
  // enabled); closed in its CG viewer.
  GameRunner& second = NewRun();
  second.ClickTitle(3);
  Steps gallery(second);
  gallery.Add("gallery", [] { return GameRunner::MemoryCgCentre(0).x >= 0; })
      .Add("open cg", demo_steps::Click(second, [] { return GameRunner::MemoryCgCentre(0); }));
  CloseWhen(gallery, [] { return GameRunner::MemoryViewerOpen() && GameRunner::SceneSettled(); });
  EXPECT_EQ(second.Run(), 0);
  EXPECT_TRUE(gallery.Done()) << gallery.Stuck();
  ExpectQuit(false);

  // Closed in a scene replayed from the gallery: a replay leaves no abort save.
  GameRunner& third = NewRun();
  third.ClickTitle(3);
  Steps replay(third);
  int32_t nextClick = 0;
  replay
      .Add("scene list",
           [&] {
             // Pressed again until the list shows: a press while the
             // screen still opens goes unseen.
             if (GameRunner::MemoryEventList() != nullptr) return true;
             const POINT at = GameRunner::MemoryPageButtonCentre(3);
             if (at.x >= 0 && GameRunner::SceneSettled() && third.Now() >= nextClick) {
               third.ClickAt(third.Now() + 96, at.x, at.y);
               nextClick = third.Now() + 800;
             }
             return false;
           })
      .Add("replay", demo_steps::Click(third, [] { return GameRunner::MemoryEventCentre(0); }));
  CloseWhen(replay, [this] { return Count("page") > 0 && GameRunner::SceneSettled(); });
  EXPECT_EQ(third.Run(), 0);
  EXPECT_TRUE(replay.Done()) << replay.Stuck();
  EXPECT_EQ(Count("replay"), 1u);
  ExpectQuit(false);

  bool continueOn = true, galleryOn = false;
  ExpectTitle(&galleryOn, &continueOn);
  EXPECT_TRUE(galleryOn);
  EXPECT_FALSE(continueOn);
}

TEST_F(DemoQuitTest, ClosingOverTheBoxOfAFailedLoadWritesNoAbortSave) {
  // An abort save cut short: continue's load fails with a timed box.
  GameRunner& first = NewRun();
  Steps play(first);
  NewGame(play);
  CloseWhen(play, [] { return true; });
  EXPECT_EQ(first.Run(), 0);
  ExpectQuit(true);
  const std::string damaged = m_abortSave;
  std::string bytes = ReadFile(SaveFolderPath(damaged));
  bytes.resize(bytes.size() / 2);
  WriteFile(SaveFolderPath(damaged), bytes);

  GameRunner& runner = NewRun();
  runner.ClickTitle(1);
  Steps steps(runner);
  CloseWhen(steps, [this] { return Count("box") > 0 && m_runner->Now() >= TimeOf("box") + 500; });
  EXPECT_EQ(runner.Run(), 0);
  EXPECT_TRUE(steps.Done()) << steps.Stuck();
  ExpectQuit(false);
  EXPECT_EQ(ReadFile(SaveFolderPath(damaged)), bytes);
}

TEST_F(DemoQuitTest, ACloseRefusedGoesOnWhereItWas) {
  GameRunner& runner = NewRun();
  Steps steps(runner);
  NewGame(steps);
  int32_t refusedAt = -1;
  steps
      .Add("refused close",
           [&] {
             platform::SetHeadlessMessageBoxAnswer(platform::IDCANCEL);
             GameRunner::RequestClose();
             refusedAt = runner.Now();
             return true;
           })
      .Add("asked", [&] {
        if (Count("msgbox") == 0) return false;
        platform::SetHeadlessMessageBoxAnswer(0);
        return true;
      })
      .Add("next page", [this] {
        if (Count("page") > 1) return true;
        PressOn();
        return false;
      });
  CloseWhen(steps, [] { return GameRunner::SceneSettled(); });
  EXPECT_EQ(runner.Run(), 0);
  EXPECT_TRUE(steps.Done()) << steps.Stuck();
  // The story went on from the page it stood on.
  const std::vector<std::string> pages = Trace({"page"});
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NE(pages[1].find("t01_petallamp_entry_:4"), std::string::npos) << pages[1];
  EXPECT_GT(TimeOf("page", pages[1].substr(5)), refusedAt);
  // Asked twice; only the second answer saved and let it go.
  for (const std::string& name : m_savesAtClose) EXPECT_NE(name.rfind("abort", 0), 0u) << name;
  ExpectQuit(true, 2);
}

}  // namespace
}  // namespace game_test
