// The desktop's own dialogs over the demo game, met as a player meets them:
// input through the X server (XTest) on a desktop in Japanese, without a
// window manager (DialogsBare) and under one (DialogsManaged).
// - The settings sheet opened from the title lies on the screen over the
//   game's centre, keeps its size and place on all four tabs (read back from
//   X), takes the keyboard, and answers Escape (cancel) and Return (OK).
// - The name dialog takes the keyboard, "山田" / "太郎" typed as keys; a
//   refused name's box answers Return and leaves the focus in the field at
//   fault; Return accepts, and the game's next page shows the name.
// - The quit question answers Escape and Return, its buttons labelled by
//   the toolkit in the desktop's language.
// - A game whose folders take no file, with a damaged title picture: its
//   boxes, and the title's stand-in buttons between them.
// Screenshots: artifacts/x_dialogs_{bare,managed}/.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "game/app/avg_text_window.h"
#include "game/runner/demo_game.h"
#include "game/runner/game_runner.h"
#include "game/screens/config_controls.h"
#include "game/screens/name_entry.h"
#include "game/screens/name_entry_dialog.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/desktop/desktop_native.h"
#include "platform/environment.h"
#include "platform/message_box.h"
#include "platform/native_dialog.h"
#include "platform/window.h"
#include "tests/support/box_key.h"
#include "tests/support/japanese_locale.h"
#include "tests/support/desktop_events.h"
#include "tests/support/patience.h"
#include "tests/support/picture_shown.h"
#include "tests/support/refusing_folder.h"
#include "tests/support/slow_writer.h"
#include "tests/support/x_desktop.h"

namespace {

namespace fs = std::filesystem;
using game_runner::GameRunner;
using xdesk::XDesktop;

// Japanese as the desktop's language (no root needed). Empty when it is set
// up, else why not. Before the toolkit starts.
std::string UseJapanese() {
  unsetenv("LC_ALL");
  unsetenv("LANGUAGE");
  setenv("LANG", "ja_JP.UTF-8", 1);
  return test_support::MakeJapaneseLocaleAvailable();
}

bool Contains(const xdesk::Rect& r, int x, int y) { return x >= r.x && y >= r.y && x < r.right() && y < r.bottom(); }

unsigned long XidOf(GtkWidget* window) {
  GdkWindow* gw = window != nullptr ? gtk_widget_get_window(window) : nullptr;
  return gw != nullptr ? gdk_x11_window_get_xid(gw) : 0;
}

// The screen point of a game point (client coordinates).
POINT OnScreen(POINT p) {
  platform::ClientToScreen(GetMainWindowHandle(), &p);
  return p;
}

// The screen centre of a widget.
POINT WidgetCentre(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int x = 0, y = 0, ox = 0, oy = 0;
  gtk_widget_translate_coordinates(widget, top, gtk_widget_get_allocated_width(widget) / 2,
                                   gtk_widget_get_allocated_height(widget) / 2, &x, &y);
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  return POINT{ox + x, oy + y};
}

// The message box standing open, or null.
GtkWidget* OpenBox() {
  GtkWidget* box = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l != nullptr; l = l->next) {
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) box = GTK_WIDGET(l->data);
  }
  g_list_free(windows);
  return box;
}

// The labels of a box's buttons, in the order they stand.
std::vector<std::string> ButtonLabels(GtkWidget* box) {
  std::vector<std::string> out;
  GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), platform::IDOK);
  GtkWidget* parent = ok != nullptr ? gtk_widget_get_parent(ok) : nullptr;
  if (parent == nullptr) return out;
  GList* children = gtk_container_get_children(GTK_CONTAINER(parent));
  for (GList* l = children; l != nullptr; l = l->next) {
    if (GTK_IS_BUTTON(l->data)) out.push_back(gtk_button_get_label(GTK_BUTTON(l->data)));
  }
  g_list_free(children);
  return out;
}

// The text a message box shows.
std::string BoxText(GtkWidget* box) {
  gchar* text = nullptr;
  g_object_get(box, "text", &text, nullptr);
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

// What a message box showed while it stood, read from inside its own loop,
// then answered by the key given, through X.
struct BoxSeen {
  bool seen = false;
  bool hadKeyboard = false;
  std::string title;
  std::string text;
  std::vector<std::string> labels;
};

BoxSeen SeenOf(GtkWidget* box, bool keyboard) {
  BoxSeen s;
  s.seen = true;
  s.hadKeyboard = keyboard;
  s.title = gtk_window_get_title(GTK_WINDOW(box));
  s.text = BoxText(box);
  s.labels = ButtonLabels(box);
  return s;
}

test_support::BoxKey KeyFor(XDesktop& x, const std::string& key) {
  return test_support::BoxKey([&x, key] { x.Key(key); }, [&x] { return x.InputIdle(); }, 50);
}

// A box still up when its key's liveness limit is over fails the test; the
// run then ends by a quit, which ends the box as its cancel answer would.
void GiveUp(GtkWidget* box, const test_support::BoxKey& answer, const std::string& key) {
  ADD_FAILURE() << "the box \"" << gtk_window_get_title(GTK_WINDOW(box)) << "\" is still up after " << answer.Presses()
                << " presses of " << key << ": " << BoxText(box);
  platform::PostQuitMessage(0);
}

// The next message box: answered once it holds the keyboard (or, to fail
// cleanly, when it never does), and watched until it goes.
void AnswerNextBox(XDesktop& x, BoxSeen* seen, const std::string& key) {
  struct Watch {
    XDesktop* x;
    BoxSeen* seen;
    std::string key;
    test_support::BoxKey answer;
    std::unique_ptr<test_support::Patience> patience;
    GtkWidget* box = nullptr;  // held from its first key until it goes
  };
  auto* w = new Watch{&x, seen, key, KeyFor(x, key), nullptr};
  g_timeout_add(50, [](gpointer p) -> gboolean {
    auto* w = static_cast<Watch*>(p);
    GtkWidget* box = w->box != nullptr ? w->box : OpenBox();
    if (box == nullptr) return G_SOURCE_CONTINUE;
    if (gtk_widget_get_mapped(box)) {
      if (!w->patience) w->patience = std::make_unique<test_support::Patience>(120000);
      const bool keyboard = w->x->HasFocus(XidOf(box));
      const bool mayTake = keyboard || w->patience->Over();
      if (w->box == nullptr) {
        if (!mayTake) return G_SOURCE_CONTINUE;
        *w->seen = SeenOf(box, keyboard);
        w->box = GTK_WIDGET(g_object_ref(box));
      }
      if (w->answer.Tick(mayTake)) return G_SOURCE_CONTINUE;
      GiveUp(box, w->answer, w->key);
    }
    g_object_unref(w->box);
    delete w;
    return G_SOURCE_REMOVE;
  }, w);
}

// Every message box that comes, in turn, up to `count`: what it showed and
// a picture of it (NAME_N.png) once it holds the keyboard, then answered by
// Return through X and watched until it goes. Armed before the game starts,
// for the boxes of its start.
void AnswerBoxes(XDesktop& x, std::vector<BoxSeen>* seen, size_t count, const std::string& name) {
  struct Watch {
    XDesktop* x;
    std::vector<BoxSeen>* seen;
    size_t count;
    std::string name;
    std::unique_ptr<test_support::Patience> patience;
    GtkWidget* box = nullptr;  // the one answered, held until it goes
    std::unique_ptr<test_support::BoxKey> answer;
  };
  auto* w = new Watch{&x, seen, count, name, nullptr, nullptr, nullptr};
  g_timeout_add(50, [](gpointer p) -> gboolean {
    auto* w = static_cast<Watch*>(p);
    if (w->box != nullptr) {
      if (gtk_widget_get_mapped(w->box)) {
        if (w->answer->Tick(w->x->HasFocus(XidOf(w->box)) || w->patience->Over())) return G_SOURCE_CONTINUE;
        GiveUp(w->box, *w->answer, "Return");
      }
      g_object_unref(w->box);
      w->box = nullptr;
      w->patience.reset();
      if (w->seen->size() < w->count) return G_SOURCE_CONTINUE;
      delete w;
      return G_SOURCE_REMOVE;
    }
    GtkWidget* box = OpenBox();
    if (box == nullptr) return G_SOURCE_CONTINUE;
    if (!w->patience) w->patience = std::make_unique<test_support::Patience>(120000);
    const bool keyboard = w->x->HasFocus(XidOf(box));
    if (!keyboard && !w->patience->Over()) return G_SOURCE_CONTINUE;
    w->seen->push_back(SeenOf(box, keyboard));
    w->x->SaveWindowShot(XidOf(box), w->name + "_" + std::to_string(w->seen->size()) + ".png", true);
    w->box = GTK_WIDGET(g_object_ref(box));
    w->answer = std::make_unique<test_support::BoxKey>(KeyFor(*w->x, "Return"));
    w->answer->Tick(true);
    return G_SOURCE_CONTINUE;
  }, w);
}

// A top level of the toolkit's paints once more, with what it was asked to
// show so far, and the X server has the picture: the first call asks, a
// later one (in a later frame of the game, outside the toolkit's own paint)
// answers true once a frame of the window's clock has begun since.
class Repainted {
 public:
  bool Done(GtkWidget* top) {
    GdkFrameClock* clock = top != nullptr && gtk_widget_get_mapped(top) ? gtk_widget_get_frame_clock(top) : nullptr;
    if (clock == nullptr) return false;
    const gint64 frame = gdk_frame_clock_get_frame_counter(clock);
    if (m_asked < 0) {
      m_asked = frame;
      gtk_widget_queue_draw(top);
      return false;
    }
    if (frame <= m_asked) return false;
    m_asked = -1;
    gdk_display_sync(gtk_widget_get_display(top));
    return true;
  }

 private:
  gint64 m_asked = -1;
};

// Steps polled once a frame, each done when it answers true; a step that
// never comes (a liveness limit) fails the run.
class Script {
 public:
  explicit Script(GameRunner& runner) : m_runner(runner) {}
  Script& Add(std::string name, std::function<bool()> step) {
    m_steps.push_back({std::move(name), std::move(step)});
    return *this;
  }
  void Frame() {
    if (m_next >= m_steps.size()) return;
    if (!m_patience) m_patience = std::make_unique<test_support::Patience>(300000);
    if (m_steps[m_next].run()) {
      m_runner.Record("step", m_steps[m_next].name);
      ++m_next;
      m_patience.reset();
      if (m_next == m_steps.size()) GLibGetApp()->RequestQuit(0);
    } else if (m_patience->Over()) {
      m_stuck = m_steps[m_next].name;
      m_next = m_steps.size();
      GLibGetApp()->RequestQuit(0);
    }
  }
  bool Done() const { return m_stuck.empty() && m_next == m_steps.size(); }
  const std::string& Stuck() const { return m_stuck; }

 private:
  struct Item {
    std::string name;
    std::function<bool()> run;
  };
  GameRunner& m_runner;
  std::vector<Item> m_steps;
  size_t m_next = 0;
  std::unique_ptr<test_support::Patience> m_patience;
  std::string m_stuck;
};

class DialogsTest : public ::testing::Test {
 protected:
  static void StartDesktop(bool manager) {
    if (XDesktop::Current() != nullptr) return;
    s_language = UseJapanese();
    xdesk::Options o;
    o.windowManager = manager;
    o.artifactDir = std::string(PETALLAMP_ARTIFACT_DIR) + (manager ? "/x_dialogs_managed" : "/x_dialogs_bare");
    XDesktop::Start(o);
    platform::SetEnvironmentVariable("SDL_AUDIODRIVER", "dummy");
    platform::RegisterDesktopBackend();
  }

  void SetUp() override {
    x = XDesktop::Current();
    ASSERT_NE(x, nullptr);
    m_dir = platform::MakeTemporaryFolder("petallamp_x_dialogs_");
    ASSERT_FALSE(m_dir.empty());
    ASSERT_TRUE(game_runner::PlaceDemoData(PETALLAMP_DEMO_DATA_DIR, m_dir));
    game_runner::Options options;
    options.workDir = m_dir;
    options.desktop = true;
    options.nativeMessageBoxes = true;
    options.wallClock = 0x01D2A3B4C5D6E7F8ULL;
    options.frameMs = 32;
    options.timeLimitMs = 0;
    options.writerDelayMs = test_support::SlowWriterMs();
    runner = std::make_unique<GameRunner>(options);
    script = std::make_unique<Script>(*runner);
    runner->OnFrame([this] {
      shown.Frame();
      // The game takes no input in its first moments with the keyboard (the
      // manager hands it back after a dialog when it gets to it).
      if (!GLibGetApp()->IsActive()) {
        m_activeSince = -1;
      } else if (m_activeSince < 0) {
        m_activeSince = runner->Now();
      }
      script->Frame();
    });
  }
  void TearDown() override {
    script.reset();
    runner.reset();
    fs::remove_all(m_dir);
  }

  void Run() {
    EXPECT_EQ(runner->Run(), 0);
    EXPECT_TRUE(script->Done()) << "stuck at: " << script->Stuck();
  }

  // A click through X on a point of the game (client coordinates), once
  // the probe gives one.
  std::function<bool()> ClickGame(std::function<POINT()> probe) {
    return [this, probe] {
      const POINT at = probe();
      if (at.x < 0 || !GameRunner::SceneSettled() || !x->InputIdle() || !GameTakesInput()) return false;
      const POINT s = OnScreen(at);
      // The pointer comes in from aside and the button is held a moment:
      // the game reads its buttons once a frame.
      x->MoveTo(s.x - 40, s.y - 40);
      x->Pause(100);
      x->Click(s.x, s.y, 1, 150, 150);
      return true;
    };
  }
  std::function<bool()> Keys(std::string combo) {
    return [this, combo] {
      x->Key(combo);
      return true;
    };
  }
  std::function<bool()> Typed(std::string utf8) {
    return [this, utf8] {
      x->Type(utf8);
      return true;
    };
  }
  std::function<bool()> InputGone() {
    return [this] { return x->InputIdle(); };
  }
  std::string Shot(xdesk::XWindow w, const std::string& name) { return x->SaveWindowShot(w, name, true); }
  xdesk::XWindow GameWindow() const { return x->FindWindow(getpid(), "\xE8\x8A\xB1\xE7\x81\xAF\xE5\xA5\xB3"); }

  void SettingsSheet();
  void NameDialog();
  void QuitQuestion();
  void SavesThatCannotBeKept();

  static std::string s_language;
  XDesktop* x = nullptr;
  std::string m_dir;
  bool GameTakesInput() const { return m_activeSince >= 0 && runner->Now() - m_activeSince >= 300; }

  std::unique_ptr<GameRunner> runner;
  std::unique_ptr<Script> script;
  int32_t m_activeSince = -1;
  // The game's picture as the X server shows it.
  test_support::PictureShown shown;
};

std::string DialogsTest::s_language;

HWND OpenSheet() {
  AVGConfigPropPage* page = GetConfigPage(0);
  return page != nullptr && page->GetPageWindow() != 0 ? platform::GetDialogSheet(page->GetPageWindow()) : 0;
}

void DialogsTest::SettingsSheet() {
  const std::string title = "\xE8\xA8\xAD\xE5\xAE\x9A";  // 設定
  xdesk::XWindow sheetX = 0;
  xdesk::WindowInfo first;
  std::vector<xdesk::WindowInfo> tabs;
  std::vector<int32_t> results;
  bool keyboard[2] = {false, false};
  bool over = false, inside = false, fontShown = false;
  auto settings = ClickGame([] { return GameRunner::TitleButtonCentre(4); });
  // The sheet on the screen, whole, holding the keyboard.
  auto standing = [&](int k) {
    return [&, k] {
      sheetX = OpenSheet() != 0 ? x->FindWindow(getpid(), title) : 0;
      if (sheetX == 0 || !x->Info(sheetX, &first)) return false;
      keyboard[k] = x->HasFocus(sheetX);
      return keyboard[k];
    };
  };
  auto tab = [&](int index) {
    return [&, index] {
      GtkWidget* nb = test_support::FindNotebook(platform::DesktopSheetWindow(OpenSheet()));
      if (nb == nullptr || !x->InputIdle()) return false;
      const POINT at = WidgetCentre(gtk_notebook_get_tab_label(GTK_NOTEBOOK(nb), gtk_notebook_get_nth_page(GTK_NOTEBOOK(nb), index)));
      x->Click(at.x, at.y, 1, 60, 100);
      return true;
    };
  };
  auto onTab = [&](int index) {
    return [&, index] {
      if (!x->InputIdle() || platform::GetSheetCurrentIndex(OpenSheet()) != index) return false;
      // A moment for a manager to move or a size to change, had it done so.
      g_usleep(150000);
      xdesk::WindowInfo info;
      if (!x->Info(sheetX, &info)) return false;
      tabs.push_back(info);
      Shot(sheetX, "settings_tab" + std::to_string(index) + ".png");
      return true;
    };
  };
  auto closed = [&] {
    if (OpenSheet() != 0 || !GameRunner::SceneSettled()) return false;
    results.push_back(GetConfigResultCode());
    return true;
  };
  script->Add("settings", settings)
      .Add("sheet", standing(0))
      .Add("placed", [&] {
        fontShown = platform::ComboGetCurSel(platform::GetDialogItem(GetConfigPage(0)->GetPageWindow(), 1104)) >= 0;
        RECT client{};
        platform::GetClientRect(GetMainWindowHandle(), &client);
        const POINT centre = OnScreen(POINT{(client.left + client.right) / 2, (client.top + client.bottom) / 2});
        over = Contains(first.frame, centre.x, centre.y);
        inside = x->Screen().Contains(first.frame);
        x->SaveShot("settings_over_game.png");
        return true;
      });
  for (int i : {1, 2, 3, 0}) script->Add("tab " + std::to_string(i), tab(i)).Add("on tab", onTab(i));
  script->Add("escape", Keys("Escape"))
      .Add("cancelled", closed)
      .Add("settings again", settings)
      .Add("sheet again", standing(1))
      .Add("return", Keys("Return"))
      .Add("taken", closed);
  Run();

  EXPECT_TRUE(keyboard[0]);
  EXPECT_TRUE(keyboard[1]);
  EXPECT_TRUE(over) << xdesk::ToString(first.frame);
  EXPECT_TRUE(inside) << xdesk::ToString(first.frame);
  // The stored face is in the font list also on a Japanese desktop.
  EXPECT_TRUE(fontShown);
  ASSERT_EQ(tabs.size(), 4u);
  for (const xdesk::WindowInfo& t : tabs) {
    EXPECT_EQ(t.frame, first.frame) << xdesk::ToString(t.frame) << " vs " << xdesk::ToString(first.frame);
    EXPECT_EQ(t.client, first.client) << xdesk::ToString(t.client) << " vs " << xdesk::ToString(first.client);
  }
  // Escape cancelled, Return took the settings.
  EXPECT_EQ(results, (std::vector<int32_t>{2, 0}));
}

void DialogsTest::NameDialog() {
  bool keyboard = false, focusAfterRefusal = false;
  std::string pageAfter;
  BoxSeen refusal;
  auto dialogWindow = [] {
    const HWND d = GetNameEntryDialog();
    GtkWidget* edit = d != 0 ? platform::DesktopDialogItemWidget(platform::GetDialogItem(d, kNameEditSurname)) : nullptr;
    return edit != nullptr ? gtk_widget_get_toplevel(edit) : nullptr;
  };
  auto edit = [](int32_t id) {
    const HWND d = GetNameEntryDialog();
    return d != 0 ? platform::DesktopDialogItemWidget(platform::GetDialogItem(d, id)) : nullptr;
  };
  // The keys typed have reached the fields (having gone out through X is not that).
  auto holding = [](const std::string& surname, const std::string& given) {
    const HWND d = GetNameEntryDialog();
    std::string s, g;
    return d != 0 && platform::EditGetText(platform::GetDialogItem(d, kNameEditSurname), &s) &&
           platform::EditGetText(platform::GetDialogItem(d, kNameEditGiven), &g) && s == game_runner::Sjis(surname) &&
           g == game_runner::Sjis(given);
  };
  Repainted repainted;
  int32_t nextReturn = 0;
  // Pages go on by Return through X until the name question stands.
  auto toQuestion = [&] {
    if (GameRunner::NamePromptButtonCentre(1).x >= 0) return true;
    AVG_TextWindow* window = GameRunner::MessageWindow();
    if (window != nullptr && window->GetWaitMark() && runner->Now() >= nextReturn && x->InputIdle()) {
      x->Key("Return");
      nextReturn = runner->Now() + 400;
    }
    return false;
  };
  script->Add("new game", ClickGame([] { return GameRunner::TitleButtonCentre(0); }))
      .Add("to the question", toQuestion)
      .Add("a name of one's own", ClickGame([] { return GameRunner::NamePromptButtonCentre(1); }))
      .Add("dialog", [&] {
        GtkWidget* w = dialogWindow();
        if (w == nullptr || !gtk_widget_get_mapped(w)) return false;
        keyboard = x->HasFocus(XidOf(w));
        return keyboard;
      })
      // A half-width surname: refused, and the focus goes back to it.
      .Add("type a refused surname", Typed("a"))
      .Add("to the given name", Keys("Tab"))
      .Add("type a given name", Typed("\xE5\xA4\xAA\xE9\x83\x8E"))
      .Add("typed", [&] {
        return x->InputIdle() && holding("a", "\xE5\xA4\xAA\xE9\x83\x8E") && edit(IDC_OK) != nullptr &&
               gtk_widget_is_sensitive(edit(IDC_OK));
      })
      .Add("return", [&] {
        AnswerNextBox(*x, &refusal, "Return");
        x->Key("Return");
        return true;
      })
      .Add("refused", [&] {
        if (!refusal.seen || !x->InputIdle() || OpenBox() != nullptr) return false;
        if (x->FindWindow(getpid(), refusal.title) != 0) return false;  // still on the screen
        // The focus comes back (a manager may pass it on a little later).
        GtkWidget* w = dialogWindow();
        focusAfterRefusal = w != nullptr && x->HasFocus(XidOf(w)) &&
                            gtk_window_get_focus(GTK_WINDOW(w)) == edit(kNameEditSurname);
        return focusAfterRefusal;
      })
      .Add("refused, shown", [&] {
        if (!repainted.Done(dialogWindow())) return false;
        Shot(XidOf(dialogWindow()), "name_dialog_after_refusal.png");
        return true;
      })
      .Add("type the surname", Typed("\xE5\xB1\xB1\xE7\x94\xB0"))  // 山田
      .Add("to the given name again", Keys("Tab"))
      .Add("type the given name", Typed("\xE5\xA4\xAA\xE9\x83\x8E"))  // 太郎
      .Add("typed again", [&] {
        return x->InputIdle() && holding("\xE5\xB1\xB1\xE7\x94\xB0", "\xE5\xA4\xAA\xE9\x83\x8E") &&
               edit(IDC_OK) != nullptr && gtk_widget_is_sensitive(edit(IDC_OK));
      })
      .Add("typed again, shown", [&] {
        if (!repainted.Done(dialogWindow())) return false;
        Shot(XidOf(dialogWindow()), "name_dialog_typed.png");
        return true;
      })
      .Add("accept", Keys("Return"))
      .Add("question again", [&] { return GetNameEntryDialog() == 0 && GameRunner::NamePromptButtonCentre(0).x >= 0; })
      .Add("take it", ClickGame([] { return GameRunner::NamePromptButtonCentre(0); }))
      .Add("next page", [&] {
        AVG_TextWindow* window = GameRunner::MessageWindow();
        if (GameRunner::NamePromptButtonCentre(0).x >= 0 || window == nullptr || !window->GetWaitMark()) return false;
        pageAfter = GameRunner::GlyphText(window->GetMessageText());
        return true;
      })
      .Add("next page shown", [&] {
        xdesk::WindowInfo info;
        if (!x->Info(GameWindow(), &info) || !shown.Latest(info.client.width, info.client.height)) return false;
        x->SaveWindowShot(GameWindow(), "name_on_the_page.png", true);
        return true;
      });
  Run();

  EXPECT_TRUE(keyboard);
  ASSERT_TRUE(refusal.seen);
  EXPECT_TRUE(refusal.hadKeyboard);
  EXPECT_EQ(refusal.title, "\xE5\x8D\x8A\xE8\xA7\x92\xE6\x96\x87\xE5\xAD\x97\xE3\x81\x8C\xE5\x90\xAB\xE3\x81\xBE\xE3\x82\x8C"
                           "\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x99");  // 半角文字が含まれています
  EXPECT_TRUE(focusAfterRefusal);
  EXPECT_NE(pageAfter.find("\xE5\xB1\xB1\xE7\x94\xB0"), std::string::npos) << pageAfter;  // 山田
  EXPECT_NE(pageAfter.find("\xE5\xA4\xAA\xE9\x83\x8E"), std::string::npos) << pageAfter;  // 太郎
}

void DialogsTest::QuitQuestion() {
  BoxSeen escaped, returned;
  bool titleAfterEscape = false;
  script->Add("title", [] { return GameRunner::TitleButtonCentre(0).x >= 0 && GameRunner::SceneSettled(); })
      .Add("close", [&] {
        AnswerNextBox(*x, &escaped, "Escape");
        GameRunner::RequestClose();  // as the window's close button
        return true;
      })
      .Add("still here", [&] {
        if (!escaped.seen || OpenBox() != nullptr) return false;
        titleAfterEscape = GameRunner::TitleButtonCentre(0).x >= 0;
        return true;
      })
      .Add("close again", [&] {
        AnswerNextBox(*x, &returned, "Return");
        GameRunner::RequestClose();
        return true;
      })
      .Add("never reached: the game has quit", [] { return false; });
  EXPECT_EQ(runner->Run(), 0);
  EXPECT_EQ(script->Stuck(), "");  // the run ended by the quit, not by waiting

  ASSERT_TRUE(escaped.seen);
  ASSERT_TRUE(returned.seen);
  EXPECT_TRUE(escaped.hadKeyboard);
  EXPECT_TRUE(returned.hadKeyboard);
  EXPECT_TRUE(titleAfterEscape);
  // The toolkit's own words, in the desktop's language.
  const std::vector<std::string> toolkit = {g_dgettext("gtk30", "_Cancel"), g_dgettext("gtk30", "_OK")};
  EXPECT_EQ(returned.labels, toolkit);
  if (!s_language.empty()) GTEST_SKIP() << "labels not checked in Japanese: " << s_language;
  EXPECT_EQ(returned.labels, (std::vector<std::string>{"\xE3\x82\xAD\xE3\x83\xA3\xE3\x83\xB3\xE3\x82\xBB\xE3\x83\xAB(_C)",
                                                       "OK(_O)"}));
}

// The game's folder takes no file and its "Saved Games" folder is a file in
// the way; the title's button picture is damaged. The boxes come as a player
// meets them, each pictured once it holds the keyboard and answered by Return:
// the folder's (this run's saves cannot be kept), the damaged picture's, the
// quit question's, and the one that tells of the settings and the records
// the disk did not take at quit. Between them the title shows its stand-in
// buttons, the two that cannot be chosen dimmed, the lantern beside the one
// under the pointer (moved there through X).
void DialogsTest::SavesThatCannotBeKept() {
  ASSERT_TRUE(game_runner::RewriteDemoArchive(PETALLAMP_DEMO_DATA_DIR, m_dir, "pic.dat", "pic",
                                              [](game_runner::DemoFiles& m) {
                                                std::string& bytes = m.at("parts/title/btn.pgx");
                                                bytes.resize(bytes.size() / 2);
                                              }));
  fs::create_directories(m_dir + "/xdg_config");
  fs::create_directories(m_dir + "/xdg_data");
  { std::ofstream(m_dir + "/xdg_data/Saved Games") << "a file"; }
  std::vector<BoxSeen> boxes;
  AnswerBoxes(*x, &boxes, 4, "saves_not_kept_box");
  xdesk::Picture title;
  POINT shown[6];
  script->Add("title", [] { return GameRunner::TitleButtonCentre(5).x >= 0 && GameRunner::SceneSettled(); })
      .Add("pointer", [this] {
        if (!x->InputIdle() || !GameTakesInput()) return false;
        const POINT s = OnScreen(GameRunner::TitleButtonCentre(0));
        x->MoveTo(s.x - 30, s.y + 20);
        x->Pause(100);
        x->MoveTo(s.x, s.y);
        return true;
      })
      .Add("lantern", [&, at = int32_t{-1}]() mutable {
        if (!x->InputIdle() || !GameRunner::FocusedAt(GameRunner::TitleButtonCentre(0))) return false;
        if (at < 0) at = runner->Now();
        if (runner->Now() < at + 600) return false;  // the lantern's tween
        // Pictured once the X server shows the lantern lit beside the button.
        for (int i = 0; i < 6; ++i) shown[i] = GameRunner::TitleButtonCentre(i);
        RECT client{};
        platform::GetClientRect(GetMainWindowHandle(), &client);
        const POINT origin = OnScreen(POINT{0, 0});
        title = x->Grab(xdesk::Rect{origin.x, origin.y, client.right - client.left, client.bottom - client.top});
        int lit = 0;
        for (int y = shown[0].y - 18; y <= shown[0].y + 18; ++y) {
          for (int px = shown[0].x - 160; px <= shown[0].x - 100; ++px) {
            if (px < 0 || y < 0 || px >= title.width || y >= title.height) continue;
            const uint32_t p = title.At(px, y);
            lit += ((p >> 16) & 0xFF) >= 0xE0 && ((p >> 8) & 0xFF) >= 0xC0 && (p & 0xFF) <= 0xB0 ? 1 : 0;
          }
        }
        if (lit < 20) return false;
        Shot(GameWindow(), "saves_not_kept_title.png");
        return true;
      })
      .Add("close", [] {
        GameRunner::RequestClose();
        return true;
      })
      .Add("never reached: the game has quit", [] { return false; });
  {
    test_support::RefusingFolder readOnly(m_dir);
    ASSERT_TRUE(readOnly.Refusing()) << "no way to make a folder refuse files here";
    EXPECT_EQ(runner->Run(), 0);
  }
  EXPECT_EQ(script->Stuck(), "");

  ASSERT_EQ(boxes.size(), 4u);
  for (const BoxSeen& b : boxes) EXPECT_TRUE(b.hadKeyboard) << b.text;
  const std::string saves = m_dir + "/xdg_data/Saved Games";
  EXPECT_EQ(boxes[0].text, "フォルダ「" + saves + "/Corvid Hall/花灯女/」は使えません。\n「" + saves +
                               "」はフォルダではありません。\n代わりの作業フォルダ「" + m_dir +
                               "/」にも書き込めません（書き込みが許可されていません）。\n今回のプレイのセーブデータは残せません。");
  EXPECT_NE(boxes[1].text.find("title/btn.pgx"), std::string::npos) << boxes[1].text;
  EXPECT_EQ(boxes[3].text, "設定ファイル「" + m_dir + "/config.cfg」を書き込めませんでした。\n前の設定はそのまま残っています。"
                           "\n\nシステムデータ「" + m_dir + "/gsave.dat」を書き込めませんでした。\n前の記録はそのまま残っています。");
  // The title: the two buttons that cannot be chosen (continue and the
  // gallery, on a first play) took no input, and their captions are grey
  // where the others' are white.
  EXPECT_LT(shown[1].x, 0);
  EXPECT_LT(shown[3].x, 0);
  ASSERT_GT(title.width, 0);
  auto whitePixels = [&](int index) {
    // Each button's band across the title's button column, stepped from the first.
    const int step = (shown[2].y - shown[0].y) / 2;
    const int cy = shown[0].y + step * index;
    int n = 0;
    for (int y = cy - 10; y <= cy + 10; ++y) {
      for (int x = shown[0].x - 80; x <= shown[0].x + 80; ++x) {
        if (x < 0 || y < 0 || x >= title.width || y >= title.height) continue;
        const uint32_t p = title.At(x, y);
        n += ((p >> 16) & 0xFF) >= 0xD8 && ((p >> 8) & 0xFF) >= 0xD8 && (p & 0xFF) >= 0xD8 ? 1 : 0;
      }
    }
    return n;
  };
  for (int i : {0, 2, 4, 5}) EXPECT_GT(whitePixels(i), 40) << "button " << i;
  for (int i : {1, 3}) EXPECT_LT(whitePixels(i), 4) << "button " << i;
}

class DialogsBare : public DialogsTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(false); }
};
class DialogsManaged : public DialogsTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(true); }
};

TEST_F(DialogsBare, SettingsSheet) { SettingsSheet(); }
TEST_F(DialogsBare, NameDialog) { NameDialog(); }
TEST_F(DialogsBare, QuitQuestion) { QuitQuestion(); }
TEST_F(DialogsBare, SavesThatCannotBeKept) { SavesThatCannotBeKept(); }
TEST_F(DialogsManaged, SettingsSheet) { SettingsSheet(); }
TEST_F(DialogsManaged, NameDialog) { NameDialog(); }
TEST_F(DialogsManaged, QuitQuestion) { QuitQuestion(); }

}  // namespace
