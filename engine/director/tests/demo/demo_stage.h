// The generated demo game on the real stage: the scenario player reads the
// demo's archives (as the game mounts them, patch included) and hands its
// pages to the director, while the headless page runner clicks, dumps the
// screen and notes the sound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/director/glib_page_runner.h"
#include "engine/director/glib_sc_plain_windows.h"
#include "engine/director/tests/director_env.h"
#include "engine/scenario/glib_scenario.h"

namespace demo_stage {

// A 24-bit BMP dump read back.
struct Frame {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bytes;
  bool Load(const std::string& path);
  uint32_t At(int32_t x, int32_t y) const;  // 0xRRGGBB
};

class DemoStageTest : public director_test::DirectorTest {
 public:
  // Page changes that ran a scene fade: the fade's type (with its rule file
  // after a "+"), the page it led to (index into `pages`), the screen as it
  // stood when the scene froze for the fade, frames taken inside it (at a
  // half and three quarters of its time after the transition took over, by
  // the engine clock) and the screen once it had ended.
  struct FadeShot {
    std::string type;
    size_t page = 0;
    int32_t ms = 0;
    std::string before;
    std::vector<std::string> inside;
    std::string after;
  };

 protected:
  void SetUp() override;
  void TearDown() override;

  // The real player over the demo data; false when it did not start.
  bool StartPlayer();
  // Plays from the label with the runner until the script ends or the
  // runner stops; true when the script ended by itself.
  bool Play(const char* label, const GLibPageRunner::Options& options);
  // A folder of the build's artifacts for this test's frames.
  std::string ArtifactDir(const std::string& name) const;
  // The picture at an engine path as 0xRRGGBB of (x, y).
  uint32_t PictureAt(const char* path, int32_t x, int32_t y);
  // A line of the runner's log holding `what`; its time or -1.
  int32_t TimeOf(const std::string& what, int32_t from = 0) const;

  std::filesystem::path work;
  std::filesystem::path cwd;
  ref_ptr<IGScPlayer> scenario;
  ref_ptr<GLibPageRunner> runner;
  ref_ptr<GLibScPlainTextWindow> window;
  ref_ptr<GLibScPlainMenuWindow> menuWindow;
  // Every page's text as it was set, with the runner's time.
  std::vector<std::pair<int32_t, std::string>> pages;
  std::vector<int32_t> pageClock;  // the same on the engine clock
  // Called before each frame, in order.
  std::vector<std::function<void()>> eachFrame;

  std::vector<FadeShot> fades;
  // Dumps the frames of every scene fade into the folder.
  void CaptureFades(const std::string& dir);
  // Presses and releases Enter every `period` ms from `from` to `to`.
  static void Clicks(GLibPageRunner::Options& o, int32_t from, int32_t to, int32_t period);
  // Ends the run (the application's quit) once `count` pages have shown
  // and the last one has stood for `ms`.
  void StopAfterPages(size_t count, int32_t ms);
  // Pixels of two frames that differ by more than `tolerance` in a channel.
  static int64_t Differing(const Frame& a, const Frame& b, int tolerance = 8);
  // The fade's two pictures differ, and every frame inside it is neither of
  // them and differs from the one before: a cut, a fade that shows the old
  // or the new picture all along, or one that stands still, fails.
  static void ExpectStrictlyBetween(const FadeShot& fade);
};

}  // namespace demo_stage
