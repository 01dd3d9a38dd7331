// The demo game on the desktop backend under a virtual X screen: a short
// script from the logo through a page, the name dialog, the system menu, save
// and load screens, both backlogs, the settings sheet and the choice to the
// staff roll, the gallery and its viewer. Each screen on the way is kept as a
// picture among the test artifacts; the toolkit's dialogs are pictured from
// the X screen and closed by synthetic clicks on their OK buttons.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/director/glib_sc_director.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/storage/glib_cdb.h"
#include "engine/storage/glib_cdb_node.h"
#include "game/app/avg_common_menu.h"
#include "game/app_class.h"
#include "game/runner/demo_game.h"
#include "game/runner/game_runner.h"
#include "game/screens/config_controls.h"
#include "game/screens/name_entry.h"
#include "game/screens/name_entry_dialog.h"
#include "platform/debug_output.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/desktop/desktop_native.h"
#include "platform/environment.h"
#include "platform/native_dialog.h"
#include "platform/window.h"
#include "tests/support/desktop_events.h"
#include "tests/support/patience.h"
#include "tests/support/picture.h"
#include "tests/support/stderr_capture.h"

namespace {

namespace fs = std::filesystem;
using game_runner::GameRunner;

constexpr int32_t kVkReturn = 0x0D;
constexpr int32_t kVkEscape = 0x1B;
constexpr int32_t kVkPageUp = 0x21;
constexpr int32_t kVkLeft = 0x25;

std::string Artifact(const std::string& name) { return test_support::ArtifactDir("desktop_playthrough") + name; }

// Steps run in turn: each waits until it is ready, acts, and holds the next
// one back for a while (virtual time).
struct Step {
  std::string what;
  std::function<bool()> ready;
  std::function<void()> act;
  int32_t holdMs = 0;
};

class DesktopPlaythroughTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No sound card is touched, whatever the machine has.
    platform::SetEnvironmentVariable("SDL_AUDIODRIVER", "dummy");
    platform::RegisterDesktopBackend();
    m_dir = platform::MakeTemporaryFolder("petallamp_desktop_playthrough_");
    ASSERT_FALSE(m_dir.empty());
    ASSERT_TRUE(game_runner::PlaceDemoData(PETALLAMP_DEMO_DATA_DIR, m_dir));
  }
  void TearDown() override { fs::remove_all(m_dir); }

  bool Seen(const std::string& kind) const {
    for (const auto& e : m_runner->Events()) {
      if (e.kind == kind) return true;
    }
    return false;
  }
  // A frame of the game as drawn, for the artifacts.
  void Shot(const std::string& name) {
    const std::string path = Artifact(name);
    if (GameRunner::DumpFrame(path)) m_shots.push_back(name);
  }
  void Click(POINT at) { m_runner->ClickAt(m_runner->Now() + 96, at.x, at.y); }
  void Key(int32_t vk) { m_runner->KeyAt(m_runner->Now() + 16, vk); }

  std::string m_dir;
  std::unique_ptr<GameRunner> m_runner;
  std::vector<std::string> m_shots;
};

// The screen centre of an item (by its id) of the system menu standing open
// and ready for a click ((-1, -1) otherwise).
POINT MenuItemCentre(int32_t id) {
  AvgCommonMenu* menu = GameRunner::SystemMenu();
  if (menu == nullptr || menu->IsCommandRunning() || menu->GetChosenItem() != -1 || menu->IsCancelled()) {
    return POINT{-1, -1};
  }
  for (const AvgCommonMenu::Item& item : menu->GetItems()) {
    if (item.id == id) return GameRunner::SpriteCentre(item.button.Get());
  }
  return POINT{-1, -1};
}

// A control of the open name dialog, once it is on the screen.
GtkWidget* NameEdit(int32_t id) {
  const HWND dialog = GetNameEntryDialog();
  GtkWidget* widget = dialog != 0 ? platform::DesktopDialogItemWidget(platform::GetDialogItem(dialog, id)) : nullptr;
  return widget != nullptr && gtk_widget_get_mapped(widget) ? widget : nullptr;
}

// The OK button of the settings sheet standing on the screen, or null.
GtkWidget* SheetOkButton() {
  GtkWidget* ok = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l != nullptr && ok == nullptr; l = l->next) {
    if (gtk_widget_get_mapped(GTK_WIDGET(l->data))) ok = test_support::FindNamed(GTK_WIDGET(l->data), "sheet-ok");
  }
  g_list_free(windows);
  return ok;
}

// A click on a button as the windowing system would report it: the pointer
// enters, presses and releases over it.
void SynthesizeClick(GtkWidget* button) {
  GdkWindow* window = gtk_button_get_event_window(GTK_BUTTON(button));
  ASSERT_NE(window, nullptr);
  test_support::PutClick(window, gtk_widget_get_allocated_width(button) / 2.0,
                         gtk_widget_get_allocated_height(button) / 2.0, GDK_CURRENT_TIME, 0, true);
}

// The part of the X screen that the shown windows cover (the sheet over the
// game's window).
bool SaveXScreen(const std::string& path) {
  GdkRectangle all{0, 0, 0, 0};
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l != nullptr; l = l->next) {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(l->data));
    if (window == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(l->data))) continue;
    GdkRectangle r{};
    gdk_window_get_frame_extents(window, &r);
    if (all.width == 0) {
      all = r;
    } else {
      gdk_rectangle_union(&all, &r, &all);
    }
  }
  g_list_free(windows);
  if (all.width <= 0 || all.height <= 0) return false;
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), all.x, all.y, all.width, all.height);
  if (shot == nullptr) return false;
  const bool ok = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr) != 0;
  g_object_unref(shot);
  return ok;
}

// The engine's own backlog list over the running game, the game's director
// drawing pages as a plain one would.
void ShowEngineBacklog() {
  IGScPlayer* player = AppClass::GetPlayer();
  auto* director = player != nullptr ? dynamic_cast<GLibScDirector*>(player->GetDirector()) : nullptr;
  ASSERT_NE(director, nullptr);
  ref_ptr<IGCDBNode> tree = GLibNewCDBNode();
  const int32_t count = player->GetHistoryCount();
  tree->GetLong("info/max")->SetValue(count);
  tree->GetLong("info/num")->SetValue(count);
  for (int32_t i = 0; i < count; ++i) {
    tree->CreateNode(("history/" + std::to_string(i)).c_str())->CopyFrom(player->GetHistoryPage(i));
  }
  director->GLibScDirector::ShowHistory(tree.Get(), 0);
}

TEST_F(DesktopPlaythroughTest, EachScreenIsPicturedOnTheWay) {
  game_runner::Options options;
  options.workDir = m_dir;
  options.desktop = true;
  options.wallClock = 0x01D2A3B4C5D6E7F8ULL;
  options.frameMs = 32;
  options.staffRollFrameMs = 250;
  // Each step has a liveness limit of its own (below), in real time.
  options.timeLimitMs = 0;
  m_runner = std::make_unique<GameRunner>(options);
  GameRunner& runner = *m_runner;
  // The terminal stays quiet but for a missing sound output.
  platform::SetDebugOutputTarget("");
  auto terminal = std::make_unique<test_support::StderrCapture>();

  bool paging = false;
  int32_t nextPage = 0;
  bool engineBacklog = false;
  auto always = [] { return true; };
  auto menuItem = [](int32_t id) { return [id] { return MenuItemCentre(id).x >= 0; }; };
  auto openMenu = [&] { Key(kVkEscape); };
  std::vector<Step> steps = {
      {"logo", [&] { return Seen("logo"); }, [] {}, 700},
      {"logo shot", always, [&] { Shot("logo.png"); }, 0},
      {"title", [] { return GameRunner::TitleButtonCentre(5).x >= 0; },
       [&] {
         Shot("title.png");
         // The same as the window shows it.
         if (platform::DesktopSaveScreenshot(platform::GetForegroundWindow(), Artifact("title_window.png"))) {
           m_shots.push_back("title_window.png");
         }
         runner.ClickTitle(0);
       },
       0},
      {"play", [&] { return Seen("play"); }, [&] { paging = true; }, 0},
      {"name question", [] { return GameRunner::NamePromptButtonCentre(1).x >= 0; },
       [&] {
         paging = false;
         Click(GameRunner::NamePromptButtonCentre(1));  // a name of one's own
       },
       0},
      {"name dialog", [] { return NameEdit(kNameEditSurname) != nullptr; },
       [&] {
         gtk_entry_set_text(GTK_ENTRY(NameEdit(kNameEditSurname)), "\xE5\xB1\xB1\xE7\x94\xB0");  // 山田
         gtk_entry_set_text(GTK_ENTRY(NameEdit(kNameEditGiven)), "\xE5\xA4\xAA\xE9\x83\x8E");    // 太郎
       },
       0},
      {"name typed", [] { return NameEdit(IDC_OK) != nullptr && gtk_widget_is_sensitive(NameEdit(IDC_OK)); },
       [&] {
         EXPECT_TRUE(test_support::WaitForPaint(NameEdit(IDC_OK)));
         if (SaveXScreen(Artifact("name_dialog.png"))) m_shots.push_back("name_dialog.png");
         SynthesizeClick(NameEdit(IDC_OK));
       },
       0},
      {"name question again", [] { return GetNameEntryDialog() == 0 && GameRunner::NamePromptButtonCentre(0).x >= 0; },
       [&] {
         Shot("name_question.png");
         Click(GameRunner::NamePromptButtonCentre(0));  // take it
       },
       1000},
      {"pages", always, [&] { paging = true; }, 3000},
      {"page", always, [&] { paging = false; }, 3500},
      {"page shot", always,
       [&] {
         Shot("page.png");
         openMenu();
       },
       0},
      {"system menu", menuItem(6),
       [&] {
         Shot("system_menu.png");
         Click(MenuItemCentre(6));
       },
       2500},
      {"save screen", always,
       [&] {
         Shot("save.png");
         Key(kVkEscape);
       },
       2000},
      {"load menu", always, openMenu, 0},
      {"load item", menuItem(7), [&] { Click(MenuItemCentre(7)); }, 3500},
      {"load screen", always,
       [&] {
         Shot("load.png");
         Key(kVkEscape);
       },
       2000},
      {"backlog key", always, [&] { Key(kVkPageUp); }, 0},
      {"backlog", [] { return GameRunner::Backlog() != nullptr; }, [] {}, 1500},
      {"backlog shot", always,
       [&] {
         Shot("backlog.png");
         Key(kVkEscape);
       },
       0},
      {"backlog closed", [] { return GameRunner::Backlog() == nullptr; }, [] {}, 1500},
      {"engine backlog", always,
       [&] {
         engineBacklog = true;
         ShowEngineBacklog();
         engineBacklog = false;
       },
       1500},
      {"engine backlog shot", [&] { return engineBacklog; },
       [&] {
         Shot("engine_backlog.png");
         Key(kVkLeft);  // Escape would reach the game's system menu too
       },
       0},
      {"engine backlog closed", [&] { return !engineBacklog; }, [] {}, 1500},
      {"settings menu", always, openMenu, 0},
      {"settings item", menuItem(1), [&] { Click(MenuItemCentre(1)); }, 0},
      {"settings", [] { return SheetOkButton() != nullptr; },
       [&] {
         // Each page in turn, as the player's click on its tab shows it.
         GtkWidget* notebook = test_support::FindNotebook(gtk_widget_get_toplevel(SheetOkButton()));
         ASSERT_NE(notebook, nullptr);
         for (int page = 0; page < 4; ++page) {
           gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), page);
           EXPECT_TRUE(test_support::WaitForPaint(notebook));
           const std::string name = "settings_page" + std::to_string(page) + ".png";
           if (SaveXScreen(Artifact(name))) m_shots.push_back(name);
         }
         SynthesizeClick(SheetOkButton());
       },
       0},
      {"settings closed", [] { return SheetOkButton() == nullptr; },
       [&] {
         EXPECT_EQ(GetConfigResultCode(), 0);  // closed as by OK
         // The settings set the game's own frame pace; the script keeps its.
         GameRunner::SetFrameMs(options.frameMs);
         paging = true;
       },
       0},
      {"choice", [] { return GameRunner::ChoiceCentre(0).x >= 0; },
       [&] {
         paging = false;
         Shot("choice.png");
         Click(GameRunner::ChoiceCentre(0));
       },
       1500},
      {"to the ending", always, [&] { paging = true; }, 0},
      {"ending", [&] { return Seen("ending"); }, [&] { paging = false; }, 40000},
      {"staff roll", always, [&] { Shot("staff_roll.png"); }, 0},
      {"title again", [&] { return GameRunner::TitleButtonCentre(3).x >= 0; }, [&] { runner.ClickTitle(3); }, 0},
      {"gallery", [] { return GameRunner::SeenGalleryThumbCentre().x >= 0; },
       [&] {
         Shot("gallery.png");
         Click(GameRunner::SeenGalleryThumbCentre());
       },
       2500},
      {"viewer", always,
       [&] {
         Shot("viewer.png");
         Key(kVkEscape);
       },
       2500},
      {"leave gallery", always, [&] { Key(kVkEscape); }, 0},
      {"exit", [&] { return GameRunner::TitleButtonCentre(5).x >= 0; }, [&] { runner.ClickTitle(5); }, 0},
  };
  size_t next = 0;
  int32_t notBefore = 0;
  auto patience = std::make_unique<test_support::Patience>(300000);
  bool stopped = false;
  runner.OnFrame([&] {
    const int32_t now = runner.Now();
    if (paging && now >= nextPage) {
      Key(kVkReturn);
      nextPage = now + 400;
    }
    // A step may run frames of its own (a screen's loop): the next one is
    // set up before it acts.
    if (next < steps.size() && now >= notBefore && steps[next].ready()) {
      Step& step = steps[next++];
      runner.Record("step", step.what);
      notBefore = now + step.holdMs;
      step.act();
      patience = std::make_unique<test_support::Patience>(300000);
    } else if (next < steps.size() && patience->Over() && !stopped) {
      stopped = true;
      runner.Record("limit", steps[next].what);
      GLibGetApp()->RequestQuit(0);
    }
  });
  EXPECT_EQ(runner.Run(), 0);
  std::istringstream printed(terminal->Text());
  terminal.reset();
  int soundLines = 0;
  for (std::string line; std::getline(printed, line);) {
    if (line.rfind("audio: no sound output", 0) == 0 && ++soundLines == 1) continue;
    ADD_FAILURE() << "printed on the terminal: " << line;
  }
  std::string record;
  for (const auto& e : runner.Events()) record += std::to_string(e.ms) + " " + e.kind + " " + game_runner::Utf8(e.text) + "\n";
  EXPECT_EQ(next, steps.size()) << "stopped before: " << (next < steps.size() ? steps[next].what : "") << "\n"
                                << record;
  EXPECT_FALSE(Seen("limit"));
  // The name typed in the toolkit's dialog came back to the game's question.
  std::vector<std::string> prompts;
  for (const auto& e : runner.Events()) {
    if (e.kind == "name_prompt") prompts.push_back(game_runner::Utf8(e.text));
  }
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_NE(prompts[1].find("山田　太郎"), std::string::npos) << prompts[1];
  for (const std::string& shot : m_shots) {
    EXPECT_GT(test_support::CountColours(test_support::ReadPng(Artifact(shot)), 4), 4) << shot;
  }
  EXPECT_EQ(m_shots.size(), 19u);
}

}  // namespace
