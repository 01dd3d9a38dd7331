// A start that no folder can hold the instance lock for, on a real X server
// as a player started from a launcher meets it: no game window, but a box
// that says the game cannot start and which folders were tried; Return
// (through X) dismisses it and the program ends with a non-zero code, the
// same said on the terminal. Screenshot: artifacts/x_start_refused/.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "game/entry.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/environment.h"
#include "platform/window.h"
#include "tests/support/box_key.h"
#include "tests/support/patience.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/x_desktop.h"

namespace {

// The box as the player saw it.
struct Seen {
  bool shown = false;
  bool viewable = false;
  bool keyboard = false;
  std::string text;
};

GtkWidget* OpenBox() {
  GtkWidget* box = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l != nullptr; l = l->next) {
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) box = GTK_WIDGET(l->data);
  }
  g_list_free(windows);
  return box;
}

TEST(XStartRefused, NoFolderForTheLockIsToldInABox) {
  xdesk::Options o;
  o.windowManager = true;
  o.artifactDir = std::string(PETALLAMP_ARTIFACT_DIR) + "/x_start_refused";
  xdesk::XDesktop& x = xdesk::XDesktop::Start(o);
  platform::RegisterDesktopBackend();
  platform::SetEnvironmentVariable("PETALLAMP_BACKEND", "desktop");
  const std::string dir = platform::MakeTemporaryFolder("petallamp_x_refused_");
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir + "/config.cfg") << "[setting]\npos=7,7\n";
  std::ofstream(dir + "/file") << "not a folder";
  for (const char* v : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    platform::SetEnvironmentVariable(v, (dir + "/file").c_str());
  }
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir);

  // Watched from inside the box's own loop; answered through X once it holds
  // the keyboard (or, to end cleanly, when it never does), and watched until
  // it goes.
  struct Watch {
    xdesk::XDesktop* x;
    Seen* seen;
    test_support::BoxKey answer;
    std::unique_ptr<test_support::Patience> patience;
    GtkWidget* box = nullptr;  // held from its first key until it goes
  };
  Seen seen;
  auto* watch = new Watch{&x, &seen,
                          test_support::BoxKey([&x] { x.Key("Return"); }, [&x] { return x.InputIdle(); }, 50), nullptr};
  g_timeout_add(50, [](gpointer p) -> gboolean {
    auto* w = static_cast<Watch*>(p);
    GtkWidget* box = w->box != nullptr ? w->box : OpenBox();
    if (box == nullptr) return G_SOURCE_CONTINUE;
    if (gtk_widget_get_mapped(box)) {
      if (!w->patience) w->patience = std::make_unique<test_support::Patience>(120000);
      const xdesk::XWindow id = w->x->FindWindow(getpid());
      xdesk::WindowInfo info;
      const bool viewable = id != 0 && w->x->Info(id, &info) && info.viewable;
      const bool keyboard = id != 0 && w->x->HasFocus(id);
      const bool mayTake = (viewable && keyboard) || w->patience->Over();
      if (w->box == nullptr) {
        w->seen->viewable = viewable;
        w->seen->keyboard = keyboard;
        if (!mayTake) return G_SOURCE_CONTINUE;
        w->seen->shown = true;
        gchar* text = nullptr;
        g_object_get(box, "text", &text, nullptr);
        w->seen->text = text != nullptr ? text : "";
        g_free(text);
        if (id != 0) w->x->SaveWindowShot(id, "box.png", true);
        w->box = GTK_WIDGET(g_object_ref(box));
      }
      if (w->answer.Tick(mayTake)) return G_SOURCE_CONTINUE;
      // Failed, naming the box; a quit ends it as its cancel answer would.
      ADD_FAILURE() << "the box \"" << gtk_window_get_title(GTK_WINDOW(box)) << "\" is still up after "
                    << w->answer.Presses() << " presses of Return: " << w->seen->text;
      platform::PostQuitMessage(0);
    }
    g_object_unref(w->box);
    delete w;
    return G_SOURCE_REMOVE;
  }, watch);

  std::string said;
  int code = 0;
  {
    test_support::StderrCapture err;
    char name[] = "petallamp";
    char* argv[] = {name, nullptr};
    code = PetallampMain(1, argv);
    said = err.Take();
  }
  std::filesystem::current_path(old);
  EXPECT_NE(code, 0);
  EXPECT_TRUE(seen.shown);
  EXPECT_TRUE(seen.viewable);
  EXPECT_TRUE(seen.keyboard);
  EXPECT_EQ(seen.text.rfind("ゲームを起動できません。\n", 0), 0u) << seen.text;
  EXPECT_NE(seen.text.find(dir + "/file/Petallamp_APP.lock.d"), std::string::npos) << seen.text;
  EXPECT_NE(said.find("petallamp: the single-instance lock could not be taken"), std::string::npos) << said;
  std::filesystem::remove_all(dir);
}

}  // namespace
