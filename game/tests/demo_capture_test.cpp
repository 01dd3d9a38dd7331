// Print Screen over the backlog: the capture is the screen the player sees,
// the backlog's window and text over the dimmed scene.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/display/glib_jpeg.h"
#include "engine/display/glib_sprite_draw_state.h"
#include "engine/sprite/glib_text_sprite.h"
#include "engine/storage/glib_stream.h"
#include "engine/surface/glib_bg.h"
#include "game/app/avg_text_window.h"
#include "game/runner/game_runner.h"
#include "game/screens/backlog.h"
#include "game/tests/game_test_env.h"

namespace game_test {
namespace {

namespace fs = std::filesystem;
using game_runner::GameRunner;
using game_runner::Picture;

constexpr int32_t VK_RET = 0x0D;
constexpr int32_t VK_PRIOR = 0x21;
constexpr int32_t VK_SNAPSHOT = 0x2C;

// The capture's pixels as 0xRRGGBB, or an empty picture.
Picture LoadCapture(const std::string &bytes) {
  Picture out;
  ref_ptr<GLibJPEGLoader> loader(new GLibJPEGLoader());
  ref_ptr<GLibMemStream> in(new GLibMemStream());
  in->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  in->Seek(0);
  ref_ptr<IGBg> picture;
  if (FAILED(loader->Load(in.Get(), picture.PutRef(), false)) || !picture) return out;
  picture->GetSize(&out.width, &out.height);
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) out.pixels.push_back(picture->GetLinesConst()[y][x] & 0xFFFFFF);
  }
  return out;
}

class DemoCaptureTest : public DemoGameTest {};

TEST_F(DemoCaptureTest, PrintScreenOverTheBacklogWritesTheBacklogAsShown) {
  auto &runner = DemoRunner();
  runner.ClickTitle(0);
  runner.EnterName("山田", "太郎");

  Picture shown, written;
  RECT box{};
  std::vector<std::string> captures;
  int32_t opened = -1, pages = 0, pressed = -1;
  bool waiting = false, quit = false;
  runner.OnFrame([&] {
    const int32_t now = runner.Now();
    if (HistoyScreenJob *job = GameRunner::Backlog()) {
      if (opened < 0 && job->GetKey() == 10001) opened = now;
      // Settled: the picture stays as it is while nothing is pressed.
      if (opened >= 0 && pressed < 0 && now >= opened + 640) {
        pressed = now;
        GameRunner::CaptureFrame(&shown);
        const GLibSpriteDrawState *w =
            dynamic_cast<AVG_TextWindow *>(job->GetWindow())->GetMessageText()->GetDrawState();
        box = RECT{int32_t(w->x), int32_t(w->y), int32_t(w->x) + w->width, int32_t(w->y) + w->height};
        runner.KeyAt(now, VK_SNAPSHOT);
      }
      // Decoded while the game still runs: the decoder makes its picture
      // through the game's interface manager.
      if (pressed >= 0 && !quit && now >= pressed + 320) {
        quit = true;
        runner.AwaitWrites();
        for (const auto &e : fs::directory_iterator(SaveFolderPath("screenshot")))
          captures.push_back(e.path().string());
        if (captures.size() == 1) written = LoadCapture(ReadFile(captures[0]));
        runner.At(now, [] { GLibGetApp()->RequestQuit(0); });
      }
      return;
    }
    AVG_TextWindow *window = GameRunner::MessageWindow();
    if (window == nullptr || opened >= 0) return;
    const bool wait = window->GetWaitMark();
    if (wait && !waiting && ++pages <= 3) runner.KeyAt(now + 32, pages == 3 ? VK_PRIOR : VK_RET);
    waiting = wait;
  });
  EXPECT_EQ(runner.Run(), 0);
  ASSERT_GE(pressed, 0);
  ASSERT_GT(shown.width, 0);

  ASSERT_EQ(captures.size(), 1u);
  ASSERT_EQ(written.width, shown.width);
  ASSERT_EQ(written.height, shown.height);
  // The backlog's window with its text, against the screen: JPEG blurs the
  // glyphs' edges a little, while the dimmed scene in its place is far off.
  ASSERT_GT(box.bottom - box.top, 32);
  ASSERT_GT(box.right - box.left, 32);
  box = RECT{std::max(0, box.left), std::max(0, box.top), std::min(shown.width, box.right),
             std::min(shown.height, box.bottom)};
  int64_t error = 0;
  for (int32_t y = box.top; y < box.bottom; ++y) {
    for (int32_t x = box.left; x < box.right; ++x) {
      const uint32_t p = shown.pixels[size_t(y) * size_t(shown.width) + size_t(x)];
      const uint32_t q = written.pixels[size_t(y) * size_t(shown.width) + size_t(x)];
      for (int shift = 0; shift < 24; shift += 8)
        error += std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF));
    }
  }
  const double mean = double(error) / (3.0 * (box.right - box.left) * (box.bottom - box.top));
  EXPECT_LT(mean, 5.0) << "window " << box.left << "," << box.top << " " << box.right << "," << box.bottom;
}

}  // namespace
}  // namespace game_test
