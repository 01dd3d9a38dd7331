// Settings chosen before a message window exists reach it when it is made:
// the window density 薄い and a Mincho font, set in the settings sheet at the
// title, show on the first page of a new game, after a quick load, on
// continuing and in a scene replay just as they do on the same page once the
// sheet has applied them live there. Each check leaves its two frames
// (settings_apply_<way>_made.png and _live.png) among the artifacts.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_display.h"
#include "engine/scenario/ig_sc_player.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/storage/glib_cdb.h"
#include "engine/surface/glib_bg.h"
#include "game/app/avg_text_window.h"
#include "game/app/avg_text_window_controls.h"
#include "game/app_class.h"
#include "game/screens/config_controls.h"
#include "game/tests/demo_steps.h"
#include "game/tests/game_test_env.h"
#include "platform/native_dialog.h"

namespace game_test {
namespace {

namespace fs = std::filesystem;
using game_runner::GameRunner;
using Action = platform::HeadlessDialogAction;

constexpr int32_t VK_F1 = 0x70;
constexpr int32_t VK_F5 = 0x74;

struct Screen {
  int32_t w = 0, h = 0;
  std::vector<uint32_t> px;
};

Screen Capture() {
  Screen s;
  auto* display = GLibScFindService<IGDisplayDevice>(OBJID_IGDisplay);
  ref_ptr<GLibBg> bg(new GLibBg());
  if (display == nullptr || FAILED(display->CaptureScreen(bg.Get()))) return s;
  bg->GetSize(&s.w, &s.h);
  const auto* bits = reinterpret_cast<const uint8_t*>(bg->GetBitsConst());
  for (int32_t y = 0; y < s.h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(bits + static_cast<ptrdiff_t>(y) * bg->GetPitch());
    s.px.insert(s.px.end(), row, row + s.w);
  }
  return s;
}

RECT ScreenRect(GLibSprite* sprite) {
  const POINT c = GameRunner::SpriteCentre(sprite);
  int32_t w = 0, h = 0;
  sprite->GetSize(&w, &h);
  return RECT{c.x - w / 2, c.y - h / 2, c.x - w / 2 + w, c.y - h / 2 + h};
}

bool Inside(const RECT& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Share of the area's pixels (the skipped box left out) that differ by more
// than a rounding between the two pictures.
double ShareDiffering(const Screen& a, const Screen& b, RECT area, RECT skip) {
  if (a.w != b.w || a.h != b.h || a.px.empty()) return 1.0;
  int64_t total = 0, differ = 0;
  for (int32_t y = std::max(0, area.top); y < std::min(a.h, area.bottom); ++y) {
    for (int32_t x = std::max(0, area.left); x < std::min(a.w, area.right); ++x) {
      if (Inside(skip, x, y)) continue;
      ++total;
      const uint32_t p = a.px[size_t(y) * a.w + x], q = b.px[size_t(y) * b.w + x];
      for (int shift : {0, 8, 16}) {
        if (std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) > 24) {
          ++differ;
          break;
        }
      }
    }
  }
  return total > 0 ? double(differ) / double(total) : 1.0;
}

// The settings sheet's font list, and the first Mincho face in it.
int32_t MinchoIndex(HWND combo) {
  for (int32_t i = 0; i < platform::ComboGetCount(combo); ++i) {
    std::string text;
    platform::ComboGetText(combo, i, &text);
    if (text.find("\x96\xBE\x92\xA9") != std::string::npos || text.find("Mincho") != std::string::npos) return i;
  }
  return -1;
}

HWND SheetItem(int32_t id) {
  AVGConfigPropPage* page = GetConfigPage(0);
  return page != nullptr && page->GetPageWindow() != 0 ? platform::GetDialogItem(page->GetPageWindow(), id) : 0;
}

class DemoSettingsApplyTest : public DemoGameTest {
 protected:
  struct Check {
    double differing = 1.0;
    int32_t frameAlpha = -1;
    bool done = false;
  };

  GameRunner& NextRunner() {
    m_runner = std::make_unique<GameRunner>(BaseOptions());
    return *m_runner;
  }

  // A page waits: its look as made, then the sheet picks another font and
  // the chosen one again and moves the density away and back, and OK; the
  // look afterwards must be the same.
  void AddCheck(demo_steps::Steps& steps, GameRunner& runner, const std::string& way) {
    auto at = std::make_shared<int32_t>(-1);
    steps
        .Add(way + " page",
             [&runner, at] {
               AVG_TextWindow* window = GameRunner::MessageWindow();
               const bool standing = window != nullptr && window->GetWaitMark() &&
                                     GameRunner::NamePromptButtonCentre(0).x < 0 && GameRunner::SceneSettled();
               if (!standing) {
                 *at = -1;
                 return false;
               }
               if (*at < 0) *at = runner.Now();
               return runner.Now() >= *at + 800;  // the plate and the last glyphs have faded in
             })
        .Add(way + " made",
             [this, way] {
               m_made = Capture();
               m_checks[way].frameAlpha = GameRunner::MessageWindow()->GetFrame()->GetAlpha();
               GameRunner::DumpFrame(Artifact("settings_apply_" + way + "_made.png"));
               AppClass::GetPlayer()->PostRequest("config", nullptr);
               return true;
             })
        .Add(way + " sheet",
             [] {
               const HWND combo = SheetItem(1104);
               if (combo == 0) return false;
               const int32_t mincho = MinchoIndex(combo);
               platform::HeadlessDialogQueue({Action::SelectCombo, 1104, mincho == 0 ? 1 : 0, ""});
               platform::HeadlessDialogQueue({Action::SelectCombo, 1104, mincho, ""});
               platform::HeadlessDialogQueue({Action::TrackMove, 1103, 128, ""});
               platform::HeadlessDialogQueue({Action::TrackMove, 1103, 0, ""});
               platform::HeadlessDialogQueue({Action::SheetOk, 0, 0, ""});
               return true;
             })
        .Add(way + " applied", [at, &runner] {
          if (GetConfigPage(0) != nullptr) {
            *at = runner.Now();
            return false;
          }
          return runner.Now() >= *at + 800;
        })
        .Add(way + " live", [this, way] {
          const Screen live = Capture();
          GameRunner::DumpFrame(Artifact("settings_apply_" + way + "_live.png"));
          AVG_TextWindow* window = GameRunner::MessageWindow();
          RECT cursor = ScreenRect(window->GetWaitCursor());
          cursor = RECT{cursor.left - 24, cursor.top - 24, cursor.right + 24, cursor.bottom + 24};
          Check& c = m_checks[way];
          c.differing = ShareDiffering(m_made, live, ScreenRect(window->GetFrame()), cursor);
          c.done = true;
          return true;
        });
  }

  static std::string Artifact(const std::string& name) {
    const std::string dir = std::string(PETALLAMP_ARTIFACT_DIR) + "/";
    fs::create_directories(dir);
    return dir + name;
  }

  Screen m_made;
  std::map<std::string, Check> m_checks;
};

TEST_F(DemoSettingsApplyTest, NewGameLoadContinueAndReplayDrawTheWindowAsSet) {
  auto& runner = DemoRunner();
  runner.Answer(true);  // the quick load's question
  int32_t mincho = -1;
  demo_steps::Steps steps(runner);
  // The name question keeps the name; pages go on by themselves nowhere.
  steps.OnFrame([&] {
    const POINT keep = GameRunner::NamePromptButtonCentre(0);
    if (keep.x >= 0 && GameRunner::SceneSettled()) runner.ClickAt(runner.Now() + 96, keep.x, keep.y);
  });
  steps.Add("settings at the title", demo_steps::Click(runner, [] { return GameRunner::TitleButtonCentre(4); }))
      .Add("density and font",
           [&] {
             const HWND combo = SheetItem(1104);
             if (combo == 0) return false;
             mincho = MinchoIndex(combo);
             platform::HeadlessDialogQueue({Action::SelectCombo, 1104, mincho, ""});
             platform::HeadlessDialogQueue({Action::TrackMove, 1103, 0, ""});  // 薄い
             platform::HeadlessDialogQueue({Action::SheetOk, 0, 0, ""});
             // The gallery's scene stands open for the replay below.
             IGCDBNode* global = AppClass::GetPlayer()->GetGlobalCDB();
             global->GetLong("exitcount")->SetValue(1);
             global->GetLong("labels/ev01")->SetValue(1);
             return true;
           })
      .Add("sheet closed", [] { return GetConfigPage(0) == nullptr; })
      .Add("new game", demo_steps::Click(runner, [] { return GameRunner::TitleButtonCentre(0); }));
  AddCheck(steps, runner, "new_game");
  steps.Add("quick save", demo_steps::Key(runner, VK_F1))
      .Add("quick load",
           [&] { return runner.WritesHeard() && Trace({"note"}).size() == 1 && demo_steps::Key(runner, VK_F5)(); })
      .Add("loaded", [&] { return Trace({"play"}).size() == 2; });
  AddCheck(steps, runner, "load");
  steps.Add("close", [] {
    GameRunner::RequestClose();
    return true;
  });
  EXPECT_EQ(runner.Run(), 0);
  EXPECT_TRUE(steps.Done()) << steps.Stuck();
  ASSERT_GE(mincho, 0) << "no Mincho face in the font list";

  // The next run continues, then goes back to the title and replays a scene.
  auto& second = NextRunner();
  second.Answer(true);  // back to the title
  demo_steps::Steps again(second);
  again.OnFrame([&] {
    const POINT keep = GameRunner::NamePromptButtonCentre(0);
    if (keep.x >= 0 && GameRunner::SceneSettled()) second.ClickAt(second.Now() + 96, keep.x, keep.y);
  });
  again.Add("continue", demo_steps::Click(second, [] { return GameRunner::TitleButtonCentre(1); }));
  AddCheck(again, second, "continue");
  again.Add("menu", demo_steps::RightClick(second))
      .Add("to the title", demo_steps::Click(second, [] { return GameRunner::SystemMenuItemCentre(0); }))
      .Add("gallery", demo_steps::Click(second, [] { return GameRunner::TitleButtonCentre(3); }))
      .Add("scene page", demo_steps::Click(second, [] { return GameRunner::MemoryPageButtonCentre(3); }))
      .Add("scene", demo_steps::Click(second, [] { return GameRunner::MemoryEventCentre(0); }));
  AddCheck(again, second, "replay");
  again.Add("quit", [] {
    GLibGetApp()->RequestQuit(0);
    return true;
  });
  EXPECT_EQ(second.Run(), 0);
  EXPECT_TRUE(again.Done()) << again.Stuck();

  for (const char* way : {"new_game", "load", "continue", "replay"}) {
    const Check& c = m_checks[way];
    EXPECT_TRUE(c.done) << way;
    EXPECT_EQ(c.frameAlpha, 0) << way;
    // The wait cursor's box left out, the window looks the same.
    EXPECT_LT(c.differing, 0.002) << way;
  }
}

}  // namespace
}  // namespace game_test
