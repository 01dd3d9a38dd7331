// The whole demo game in three runs of the program sharing one home.
// Run 1: logo, title (continue and gallery off), a new game, the name
// prompt's defaults, the story up to the page after the choice's first
// branch, a save to slot 1 there, two pages more, the window closed.
// Run 2: continue on; slot 1 loaded from the title shows the saved page; the
// save screen shows slot 1 at a file time set by the test; each menu of the
// window's menu bar opens once for an item that changes nothing lasting
// (the load screen, the backlog, hiding the text window, the volume page of
// the settings cancelled, the about box); the game menu goes back to the
// automatic save at the choice, which takes the second road (its block,
// raster and wipe fades caught half way and three quarters in); the backlog
// opens with the wheel, replays a voice and closes; the settings
// change text speed and music volume; the ending, the staff roll, the
// gallery (viewer and scene replay), exit. Run 3: the settings held; exit.
//
// The trace is compared with data/playthrough_trace.txt and frames with the
// PNG files data/playthrough_*.png. To write them anew from a run, set
// PETALLAMP_REFRESH_GOLDEN=1 and copy them back from the artifacts folder
// (artifacts/playthrough/golden/), then check them by eye. Every run leaves
// its timed events (run1.txt ...) and frames in artifacts/playthrough/.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "engine/director/glib_sc_cdb_read.h"
#include "engine/scenario/ig_sc_player.h"
#include "game/app/avg_common_menu.h"
#include "game/app/avg_text_window_controls.h"
#include "game/app_class.h"
#include "game/screens/memory_cg.h"
#include "game/screens/memory_event.h"
#include "game/screens/memory_screen.h"
#include "game/screens/name_entry_query.h"
#include "game/screens/save_preview.h"
#include "game/screens/save_slots.h"
#include "game/tests/game_test_env.h"
#include "platform/debug_output.h"
#include "platform/file.h"
#include "platform/native_dialog.h"
#include "platform/window.h"
#include "tests/support/picture.h"

namespace game_test {
namespace {

namespace fs = std::filesystem;
using game_runner::GameRunner;

constexpr int32_t VK_RET = 0x0D;
constexpr int32_t VK_ESC = 0x1B;

std::string DataDir() {
#ifdef PETALLAMP_GAME_TEST_DATA
  return std::string(PETALLAMP_GAME_TEST_DATA) + "/";
#else
  return (fs::path(__FILE__).parent_path() / "data").string() + "/";
#endif
}
std::string ArtifactDir() {
  return std::string(PETALLAMP_ARTIFACT_DIR) + "/playthrough/";
}
// A digest of every archive of the demo data (FNV-1a over the bytes).
std::map<std::string, uint64_t> ArchiveDigests(const std::string& dir) {
  std::map<std::string, uint64_t> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".dat") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    uint64_t h = 1469598103934665603ULL;
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) h = (h ^ uint8_t(*it)) * 1099511628211ULL;
    out[entry.path().filename().string()] = h;
  }
  return out;
}

bool Refresh() { return std::getenv("PETALLAMP_REFRESH_GOLDEN") != nullptr; }

// Empty when the frames match: within 2 levels per channel on all but
// 0.5 % of the pixels. Otherwise a diff picture is written beside `actual`.
std::string CompareFrames(const std::string& expected, const std::string& actual) {
  const test_support::Picture a = test_support::ReadPng(expected), b = test_support::ReadPng(actual);
  if (a.empty()) return "no golden frame " + expected;
  if (b.empty()) return "no frame " + actual;
  const test_support::Tolerance tolerance{2, 5};
  const test_support::PictureDiff diff = test_support::Compare(a, b, tolerance);
  if (!diff.sameSize) return "size differs: " + actual;
  if (diff.Within(tolerance)) return "";
  test_support::WritePng(actual.substr(0, actual.size() - 4) + "_diff.png", diff.marked);
  return actual + ": " + std::to_string(diff.off) + " pixels differ";
}

// A tiny script of steps run in order, each polled once a frame until it
// reports done; a step starts no sooner than its delay after the last one.
class Steps {
 public:
  explicit Steps(GameRunner& runner) : m_runner(runner) {}
  Steps& Then(std::function<bool()> step, int32_t delayMs = 0) {
    m_steps.push_back({std::move(step), delayMs});
    return *this;
  }
  void Poll() {
    const int32_t now = m_runner.Now();
    while (m_next < m_steps.size() && now >= m_doneAt + m_steps[m_next].delay && m_steps[m_next].run()) {
      m_doneAt = now;
      ++m_next;
    }
  }
  size_t Done() const { return m_next; }
  size_t Count() const { return m_steps.size(); }

 private:
  struct Step {
    std::function<bool()> run;
    int32_t delay;
  };
  GameRunner& m_runner;
  std::vector<Step> m_steps;
  size_t m_next = 0;
  int32_t m_doneAt = 0;
};

class DemoPlaythroughTest : public DemoGameTest {
 protected:
  void SetUp() override {
    DemoGameTest::SetUp();
    // Save dates show in local time: the same on every machine.
    const char* tz = std::getenv("TZ");
    m_tz = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "UTC", 1);
    tzset();
    fs::create_directories(ArtifactDir() + "golden");
    platform::SetFileWriteObserver([this](const std::string& path) { m_written.insert(path); });
  }
  void TearDown() override {
    platform::SetFileWriteObserver(nullptr);
    if (m_tz) {
      setenv("TZ", m_tz->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    DemoGameTest::TearDown();
  }

  // A fresh runner over the same home.
  GameRunner& NewRun(int32_t limitMs) {
    m_runner.reset();
    game_runner::Options options = BaseOptions();
    options.timeLimitMs = limitMs;
    options.writesDoneEachFrame = true;
    m_runner = std::make_unique<GameRunner>(options);
    return *m_runner;
  }

  // The events of the run as trace lines (timeless), appended to the whole story.
  void Collect(const std::string& title) {
    std::ofstream timed(ArtifactDir() + title + ".txt", std::ios::binary);
    for (const auto& e : m_runner->Events()) timed << e.ms << " " << e.kind << " " << Utf8(e.text) << "\n";
    m_trace += "# " + title + "\n";
    for (const auto& e : m_runner->Events()) {
      if (e.kind == "log") continue;
      std::string text = Utf8(e.text);
      for (char& c : text) c = c == '\n' ? '/' : c;
      m_trace += e.kind + (text.empty() ? "" : " " + text) + "\n";
    }
  }

  // Dumps the frame as artifact `name` and, when golden, compares it.
  void Frame(const std::string& name, bool golden) {
    const std::string path = ArtifactDir() + name + ".png";
    ASSERT_TRUE(GameRunner::DumpFrame(path)) << name;
    if (!golden) return;
    if (Refresh()) {
      fs::copy_file(path, ArtifactDir() + "golden/playthrough_" + name + ".png", fs::copy_options::overwrite_existing);
      return;
    }
    m_frameFaults += CompareFrames(DataDir() + "playthrough_" + name + ".png", path);
  }

  int32_t Count(const std::string& kind, const std::string& text = "") const {
    int32_t n = 0;
    for (const auto& e : m_runner->Events()) n += e.kind == kind && (text.empty() || Utf8(e.text) == text) ? 1 : 0;
    return n;
  }
  // The last page event's text (UTF-8) and its time.
  std::pair<std::string, int32_t> LastPage() const {
    std::pair<std::string, int32_t> last{"", -1};
    for (const auto& e : m_runner->Events()) {
      if (e.kind == "page") last = {Utf8(e.text), e.ms};
    }
    return last;
  }
  bool Click(POINT at) {
    if (at.x < 0) return false;
    m_runner->ClickAt(m_runner->Now() + 96, at.x, at.y);
    return true;
  }
  bool Key(int32_t vk) {
    m_runner->KeyAt(m_runner->Now(), vk);
    return true;
  }
  // A step that reads pages with Return until a page holding `text` has
  // shown for `settleMs` (the name prompt taking its defaults and the
  // choice taking item `choice` on the way).
  std::function<bool()> ReadUntil(const std::string& text, int32_t settleMs = 1600, size_t choice = 0) {
    return [this, text, settleMs, choice] {
      const auto [page, at] = LastPage();
      const int32_t now = m_runner->Now();
      if (at >= 0 && page.find(text) != std::string::npos) return now >= at + settleMs;
      if (now < m_nextKey) return false;
      m_nextKey = now + 400;
      if (Click(GameRunner::ControlCentre([](GLibJob* j) -> GLibUISprite* {
            auto* q = dynamic_cast<NameEnteryQueryWindow*>(j);
            return q != nullptr && !q->IsCommandRunning() && q->GetAnswer() == 3 ? q->GetButton(0) : nullptr;
          })) ||
          Click(GameRunner::ChoiceCentre(choice))) {
        m_nextKey = now + 1200;
        return false;
      }
      // Each page is read to its end before the next is asked for.
      if (at >= 0 && now < at + 1500) return false;
      Key(VK_RET);
      return false;
    };
  }
  // A step that opens the system menu with Escape and chooses an item.
  std::function<bool()> MenuItem(int32_t id) {
    return [this, id] {
      const POINT at = GameRunner::ControlCentre([id](GLibJob* j) -> GLibUISprite* {
        auto* menu = dynamic_cast<AvgCommonMenu*>(j);
        if (menu == nullptr) return nullptr;
        for (const auto& item : menu->GetItems())
          if (item.id == id) return item.button.Get();
        return nullptr;
      });
      if (Click(at)) return true;
      if (m_runner->Now() >= m_nextKey) {
        m_nextKey = m_runner->Now() + 1500;
        Key(VK_ESC);
      }
      return false;
    };
  }
  static POINT SlotCentre(int number) {
    return GameRunner::ControlCentre([number](GLibJob* j) -> GLibUISprite* {
      auto* slot = dynamic_cast<AVGSaveDataItem*>(j);
      return slot != nullptr && slot->GetRecord()->number == number ? slot : nullptr;
    });
  }
  static POINT ExecCentre() {
    return GameRunner::ControlCentre([](GLibJob* j) -> GLibUISprite* { return dynamic_cast<SaveExecButton*>(j); });
  }
  std::function<bool()> WaitFor(const std::string& kind, const std::string& text = "", int32_t count = 1) {
    return [this, kind, text, count] { return Count(kind, text) >= count; };
  }
  // A step that opens a menu of the window's menu bar as a player does (the
  // pointer up at the top of the window until the bar shows), chooses an
  // item of it and takes the pointer back down.
  std::function<bool()> MenuBar(const std::string& title, const std::string& item) {
    auto stage = std::make_shared<int>(0);
    auto shownAt = std::make_shared<int32_t>(-1);
    return [this, title, item, stage, shownAt] {
      switch (*stage) {
        case 0:
          m_runner->PointAtMenuBar(true);
          *stage = 1;
          return false;
        case 1:
          // The bar is clicked a moment after it has appeared, as a hand would.
          if (!GameRunner::MenuBarShown()) {
            *shownAt = -1;
          } else if (*shownAt < 0) {
            *shownAt = m_runner->Now();
          } else if (m_runner->Now() >= *shownAt + 300 && m_runner->OpenMenu(title)) {
            *stage = 2;
          }
          return false;
        default:
          if (!m_runner->ChooseMenuItem(item)) return false;
          m_runner->PointAtMenuBar(false);
          return true;
      }
    };
  }
  static int32_t SystemValue(const char* path) {
    IGScPlayer* player = AppClass::GetPlayer();
    return player != nullptr ? GLibScReadLong(player->GetSystemCDB(), path) : -1;
  }

  std::optional<std::string> m_tz;
  std::set<std::string> m_written;
  std::string m_trace;
  std::string m_frameFaults;
  int32_t m_nextKey = 0;
};

TEST_F(DemoPlaythroughTest, ThreeRunsTellTheWholeStory) {
  const std::string savedPage = "川沿いの道を、灯りをたどって歩いた。";

  const auto archives = ArchiveDigests(DemoDataDir());
  ASSERT_FALSE(archives.empty());
  // The engine's debugger output goes nowhere unless asked for: the terminal
  // stays quiet but for the one line about a missing sound output.
  platform::SetDebugOutputTarget("");
  auto terminal = std::make_unique<StderrCapture>();

  // ---- Run 1 ----
  GameRunner* runner = &NewRun(90000);
  bool continueOn = true, galleryOn = true;
  Steps one(*runner);
  // The title once its buttons have all come in.
  one.Then([&] { return GameRunner::TitleButtonCentre(0).x >= 0; })
      .Then(
          [&] {
            continueOn = GameRunner::TitleButtonCentre(1).x >= 0;
            galleryOn = GameRunner::TitleButtonCentre(3).x >= 0;
            Frame("title", true);
            return Click(GameRunner::TitleButtonCentre(0));
          },
          1500)
      .Then(ReadUntil("毎年この季節"))
      // The name question once it stands (frames without a golden twin are
      // left for the eye).
      .Then([&] {
        if (GameRunner::NamePromptButtonCentre(0).x >= 0) return GameRunner::SceneSettled();
        if (m_runner->Now() >= m_nextKey) {
          m_nextKey = m_runner->Now() + 800;
          Key(VK_RET);
        }
        return false;
      })
      .Then(
          [&] {
            Frame("name_question", false);
            return true;
          },
          400)
      .Then(ReadUntil("やっぱり！"))
      .Then([&] {
        Frame("dash_page", false);
        return true;
      })
      .Then(ReadUntil("お兄ちゃん、≪本当≫に来てくれたんだね"))
      .Then([&] {
        Frame("page", true);
        return true;
      })
      .Then(ReadUntil("光が、あふれた"))
      .Then([&] {
        Frame("macro_page", false);
        return true;
      })
      .Then(ReadUntil(savedPage, 2500))
      .Then([&] {
        Frame("saved_page_run1", false);
        return true;
      })
      .Then(MenuItem(6))
      .Then([&] { return SlotCentre(1).x >= 0; })
      .Then([&] { return Click(SlotCentre(1)); }, 800)
      .Then([&] { return Click(ExecCentre()); }, 600)
      .Then(WaitFor("save", "1"))
      .Then([&] { return Key(VK_ESC); }, 2500)
      .Then(ReadUntil("水の音が"), 1500)
      .Then(ReadUntil("やがて道は"))
      .Then([&] {
        GameRunner::RequestClose();
        return true;
      });
  runner->Answer(true);  // save to the empty slot
  runner->Answer(true);  // quit
  runner->OnFrame([&] { one.Poll(); });
  EXPECT_EQ(runner->Run(), 0);
  Collect("run1");
  GameRunner::DumpFrame(ArtifactDir() + "run1_end.png");
  ASSERT_EQ(one.Done(), one.Count());
  EXPECT_FALSE(continueOn);
  EXPECT_FALSE(galleryOn);

  // The file time the save list shows: 2026-04-01 09:30:00 UTC.
  const std::string slot1 = SaveFolderPath("save01.sav");
  ASSERT_TRUE(fs::is_regular_file(slot1));
  fs::last_write_time(slot1,
                      fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1775035800))));

  // ---- Run 2 ----
  runner = &NewRun(200000);
  m_nextKey = 0;
  bool stillOnSavedPage = false;
  Steps two(*runner);
  two.Then([&] {
       if (GameRunner::TitleButtonCentre(0).x < 0) return false;
       continueOn = GameRunner::TitleButtonCentre(1).x >= 0;
       return Click(GameRunner::TitleButtonCentre(2));
     })
      .Then([&] { return SlotCentre(1).x >= 0; })
      .Then(
          [&] {
            Frame("load_screen", true);
            return Click(SlotCentre(1));
          },
          800)
      .Then([&] { return Click(ExecCentre()); }, 600)
      .Then(WaitFor("load", "1"))
      .Then(ReadUntil(savedPage, 2500))
      .Then([&] {
        Frame("saved_page_run2", false);
        return true;
      })
      // The save screen shows slot 1 at the time set above.
      .Then(MenuItem(6))
      .Then([&] { return SlotCentre(1).x >= 0; })
      .Then(
          [&] {
            Frame("save_screen", true);
            return Key(VK_ESC);
          },
          1000)
      .Then([&] { return !GameRunner::SaveScreenOpen() && GameRunner::SceneSettled(); })
      // Each menu of the menu bar once, for an item that changes nothing lasting.
      .Then(MenuBar("ファイル(&F)", "ロード(&L)..."), 1000)
      .Then([&] { return GameRunner::SaveSlotCentre(1).x >= 0; })
      .Then([&] { return Key(VK_ESC); }, 1000)
      .Then([&] { return !GameRunner::SaveScreenOpen() && GameRunner::SceneSettled(); })
      .Then(MenuBar("ゲーム(&G)", "テキストログ表示(&L)"), 1000)
      .Then(WaitFor("backlog", "open"))
      .Then([&] { return Key(VK_ESC); }, 1500)
      .Then(WaitFor("backlog", "close"))
      .Then(MenuBar("表示(&V)", "テキストウィンドウ消去(&H)\tSPACE"), 1000)
      .Then([&] { return SystemValue("avg/window_hide/state") == 1; })
      .Then(
          [&] {
            Frame("window_hidden", false);
            return Key('A');
          },
          800)
      .Then([&] { return SystemValue("avg/window_hide/state") == 0; })
      .Then(
          [&] {
            using A = platform::HeadlessDialogAction;
            platform::HeadlessDialogQueue({A::SheetCancel, 0, 0, ""});
            return true;
          },
          1000)
      .Then(MenuBar("サウンド(&S)", "音量調節(&C)..."))
      .Then(WaitFor("settings", "cancel"))
      .Then(MenuBar("ヘルプ(&H)", "バージョン情報(&A)..."), 1000)
      .Then(WaitFor("msgbox"))
      // Back to the automatic save made at the choice, for the second road.
      .Then(
          [&] {
            stillOnSavedPage = LastPage().first.find(savedPage) != std::string::npos;
            runner->WatchSceneFades(true);
            return true;
          },
          1000)
      .Then(MenuBar("ゲーム(&G)", "最後のオートセーブまで戻る(&B)"))
      .Then(WaitFor("question", "", 2))
      .Then(WaitFor("play", "", 2))
      .Then(ReadUntil("やがて道は", 1600, 1))
      .Then([&] {
        runner->WatchSceneFades(false);
        return true;
      })
      .Then(ReadUntil("広場いっぱいに"))
      .Then([&] {
        Frame("plaza_page", false);
        return true;
      })
      .Then(ReadUntil("来年も、また一緒に見ようね"))
      .Then([&] {
        Frame("plaza_speaker", false);
        return true;
      })
      // The backlog opens on the page before: the voiced one.
      .Then(ReadUntil("この灯りのこと", 2000), 1500)
      .Then([&] {
        GameRunner::Wheel(120);
        return true;
      })
      .Then(WaitFor("backlog", "open", 2))
      .Then(
          [&] {
            return Click(GameRunner::ControlCentre([](GLibJob* j) -> GLibUISprite* {
              auto* bar = dynamic_cast<AVG_TextwinToolbar*>(j);
              return bar != nullptr && bar->GetButtonNames().size() > 3 && bar->GetButtonNames()[3] == "play"
                         ? bar->GetButton(3)
                         : nullptr;
            }));
          },
          800)
      .Then(WaitFor("backlog", "voice t01_0005.wav"))
      .Then([&] { return Key(VK_ESC); }, 1500)
      .Then(WaitFor("backlog", "close", 2))
      .Then(
          [&] {
            using A = platform::HeadlessDialogAction;
            platform::HeadlessDialogQueue({A::SelectCombo, 1102, 0, ""});  // text speed: fast
            platform::HeadlessDialogQueue({A::SheetPage, 0, 3, ""});
            platform::HeadlessDialogQueue({A::TrackMove, 1401, -4, ""});  // music volume
            platform::HeadlessDialogQueue({A::TrackRelease, 1401, 0, ""});
            platform::HeadlessDialogQueue({A::SheetOk, 0, 0, ""});
            return true;
          },
          800)
      .Then(MenuItem(1))
      .Then(WaitFor("settings", "ok"))
      .Then([&] { return Key(VK_RET); }, 1500)
      .Then(WaitFor("title"))
      .Then([&] {
        galleryOn = GameRunner::TitleButtonCentre(3).x >= 0;
        return Click(GameRunner::TitleButtonCentre(3));
      })
      .Then(WaitFor("gallery", "open"))
      .Then(
          [&] {
            Frame("gallery", true);
            return Click(GameRunner::ControlCentre([](GLibJob* j) -> GLibUISprite* {
              auto* thumb = dynamic_cast<MemoryCgThumb*>(j);
              return thumb != nullptr && thumb->GetGroup() != nullptr && thumb->GetGroup()->seen != 0 ? thumb : nullptr;
            }));
          },
          1500)
      .Then(WaitFor("viewer"))
      .Then([&] { return Key(VK_ESC); }, 1500)
      // The last list of scenes, left for the eye.
      .Then(
          [&] {
            int seen = 0;
            return Click(GameRunner::ControlCentre([&seen](GLibJob* j) -> GLibUISprite* {
              auto* button = dynamic_cast<AVGMemoryButton*>(j);
              return button != nullptr && seen++ == 5 ? button : nullptr;
            }));
          },
          2000)
      .Then(
          [&] {
            Frame("gallery_scenes", false);
            return true;
          },
          2000)
      .Then(
          [&] {
            // The fourth page button: the first list of scenes.
            int seen = 0;
            return Click(GameRunner::ControlCentre([&seen](GLibJob* j) -> GLibUISprite* {
              auto* button = dynamic_cast<AVGMemoryButton*>(j);
              return button != nullptr && seen++ == 3 ? button : nullptr;
            }));
          },
          2000)
      .Then(
          [&] {
            return Click(GameRunner::ControlCentre([](GLibJob* j) -> GLibUISprite* {
              auto* item = dynamic_cast<MemoryEventItem*>(j);
              return item != nullptr && item->IsSeen() ? item : nullptr;
            }));
          },
          1500)
      .Then(WaitFor("replay"))
      .Then(WaitFor("page", "ev01:49 エナ|「この灯りのこと、ずっと覚えていてね」", 2))
      .Then([&] { return Key(VK_RET); }, 1600)
      .Then([&] { return Key(VK_ESC); }, 5000)
      .Then(WaitFor("gallery", "close"))
      .Then([&] { return Click(GameRunner::TitleButtonCentre(5)); }, 300);
  runner->Answer(true);  // load
  runner->Answer(true);  // back to the automatic save
  runner->OnFrame([&] { two.Poll(); });
  EXPECT_EQ(runner->Run(), 0);
  Collect("run2");
  GameRunner::DumpFrame(ArtifactDir() + "run2_end.png");
  EXPECT_EQ(two.Done(), two.Count());
  EXPECT_TRUE(continueOn);
  EXPECT_TRUE(galleryOn);
  // The menus opened and their items left the game where it stood.
  std::vector<std::string> menubar;
  for (const std::string& text : runner->Texts("menubar")) menubar.push_back(Utf8(text));
  EXPECT_EQ(menubar, (std::vector<std::string>{"ファイル(&F)", "ロード(&L)...", "ゲーム(&G)", "テキストログ表示(&L)",
                                               "表示(&V)", "テキストウィンドウ消去(&H)", "サウンド(&S)",
                                               "音量調節(&C)...", "ヘルプ(&H)", "バージョン情報(&A)...",
                                               "ゲーム(&G)", "最後のオートセーブまで戻る(&B)"}));
  EXPECT_TRUE(stillOnSavedPage);
  // The second road's fades, each caught strictly between its two pictures.
  std::vector<std::string> fadeTypes;
  for (const auto& fade : runner->SceneFades()) fadeTypes.push_back(fade.type);
  ASSERT_GE(fadeTypes.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(fadeTypes.end() - 3, fadeTypes.end()),
            (std::vector<std::string>{"block", "raster", "wipe"}));
  for (size_t i = fadeTypes.size() - 3; i < fadeTypes.size(); ++i) {
    const game_runner::SceneFade& fade = runner->SceneFades()[i];
    EXPECT_EQ(game_runner::CheckStrictlyBetween(fade), "");
    // Left beside the frames to be looked at.
    auto write = [&](const game_runner::Picture& p, const std::string& when) {
      test_support::Picture img(p.width, p.height);
      for (size_t k = 0; k < p.pixels.size() && k < img.argb.size(); ++k) img.argb[k] = 0xFF000000u | p.pixels[k];
      if (!p.pixels.empty()) test_support::WritePng(ArtifactDir() + "fade_" + fade.type + "_" + when + ".png", img);
    };
    write(fade.before, "before");
    for (size_t k = 0; k < fade.inside.size(); ++k) write(fade.inside[k], k == 0 ? "half" : "three_quarters");
    write(fade.after, "after");
  }
  // The loaded page looks as it did when it was saved.
  m_frameFaults += CompareFrames(ArtifactDir() + "saved_page_run1.png", ArtifactDir() + "saved_page_run2.png");

  // ---- Run 3 ----
  runner = &NewRun(20000);
  std::string textSpeed;
  int32_t musicVolume = 0, exitCount = 0;
  runner->OnFrame([&] {
    IGScPlayer* player = AppClass::GetPlayer();
    if (player == nullptr || GameRunner::TitleButtonCentre(5).x < 0) return;
    textSpeed = GLibScReadString(player->GetConfigCDB(), "view/text_speed");
    musicVolume = GLibScReadLong(player->GetConfigCDB(), "sound/bgm");
    exitCount = GLibScReadLong(player->GetGlobalCDB(), "exitcount");
  });
  runner->ClickTitle(5);
  EXPECT_EQ(runner->Run(), 0);
  Collect("run3");
  EXPECT_EQ(textSpeed, "high");
  EXPECT_EQ(musicVolume, -4);
  EXPECT_EQ(exitCount, 1);
  std::istringstream printed(terminal->Text());
  terminal.reset();
  int soundLines = 0;
  for (std::string line; std::getline(printed, line);) {
    if (line.rfind("audio: no sound output", 0) == 0 && ++soundLines == 1) continue;
    ADD_FAILURE() << "printed on the terminal: " << line;
  }

  // The story, told the same way every time.
  std::ofstream(ArtifactDir() + "trace.txt", std::ios::binary) << m_trace;
  if (Refresh()) {
    std::ofstream(ArtifactDir() + "golden/playthrough_trace.txt", std::ios::binary) << m_trace;
  } else {
    EXPECT_TRUE(m_trace == ReadFile(DataDir() + "playthrough_trace.txt"))
        << "the trace differs from its golden file: see " << ArtifactDir() << "trace.txt";
  }
  EXPECT_EQ(m_frameFaults, "");

  // Nothing was written outside the home's user folders but "config.cfg".
  const std::string home = fs::weakly_canonical(m_dir).string();
  for (const std::string& path : m_written) {
    const std::string p = fs::weakly_canonical(fs::absolute(path)).string();
    const bool user = p.rfind(home + "/xdg_data/", 0) == 0 || p.rfind(home + "/xdg_config/", 0) == 0;
    // "config.cfg" is written beside itself first and renamed over.
    EXPECT_TRUE(user || p == home + "/config.cfg" || p == home + "/config.cfg.tmp") << p;
  }
  EXPECT_TRUE(fs::is_symlink(m_dir + "/scenario.dat"));
  EXPECT_EQ(ArchiveDigests(DemoDataDir()), archives);
  EXPECT_TRUE(fs::is_regular_file(SaveFolderPath("gsave.dat")));
}

}  // namespace
}  // namespace game_test
