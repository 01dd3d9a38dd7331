// The title and the gallery on the headless backend: one frame of the title
// while every part animates (update, drawing, presentation), and one gallery
// thumbnail (decode an 800 x 600 JPEG, shrink it, draw the overlay). Goal:
// under 16 ms each.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/core/glib_app_services.h"
#include "engine/core/glib_buffer.h"
#include "engine/core/glib_cdb.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/core/glib_job.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_display.h"
#include "engine/display/glib_jpeg.h"
#include "engine/display/glib_pgx.h"
#include "engine/factories/engine_factories.h"
#include "engine/sprite/glib_scene_helpers.h"
#include "engine/sprite/glib_sprite_services.h"
#include "engine/storage/glib_stream.h"
#include "engine/storage/glib_stream_mng.h"
#include "engine/surface/glib_bg.h"
#include "game/screens/memory_cg.h"
#include "game/screens/title_screen.h"
#include "platform/clock.h"
#include "tests/support/headless_app.h"
#include "tests/support/memory_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

using test_support::Files;

// Pixels depend on position alone, so every run builds the same picture. The multiply and the
// shift bind before the OR: the 32-bit product wraps, >> 8 empties its top byte, and the OR sets
// that byte to 0xC0, so every pixel has alpha 192 even when alpha is false.
ref_ptr<IGBg> Picture(int w, int h, bool alpha) {
  ref_ptr<IGBg> bg(new GLibBg());
  bg->Create(w, h, alpha, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bg->GetLines()[y][x] = 0xC0000000u | uint32_t(x * 7 + y * 13) * 2654435761u >> 8;
  return bg;
}

// Encodes bg with saver into a memory stream and returns its bytes; the Seek(0) before Read makes
// the copy start at the first of the GetSize() bytes.
Bytes Encode(IGBgSaver& saver, IGBg* bg) {
  ref_ptr<GLibMemStream> out(new GLibMemStream());
  saver.Save(out.Get(), bg);
  Bytes bytes(out->GetSize());
  out->Seek(0);
  out->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

// Builds a w x h alpha picture. Each layer becomes four longs (left, top, right, bottom) under
// LayerInfo/<name>/rect in a CDB tree, which is saved to a buffer and attached to the picture as
// "info"; with no layers nothing is attached.
Bytes Pgx(int w, int h, const std::vector<std::pair<std::string, RECT>>& layers = {}) {
  ref_ptr<IGBg> bg = Picture(w, h, true);
  if (!layers.empty()) {
    ref_ptr<IGCDBNode> tree = GLibNewCDBNode();
    for (const auto& l : layers) {
      IGCDBDataLongArray* a = tree->GetLongArray(("LayerInfo/" + l.first + "/rect").c_str());
      const int32_t v[4] = {l.second.left, l.second.top, l.second.right, l.second.bottom};
      for (int i = 0; i < 4; ++i) a->SetValue(v[i], i);
    }
    IGBuffer* raw = nullptr;
    tree->SaveToBuffer(&raw);
    bg->SetData("info", raw);
    // Releases the reference that SaveToBuffer handed back once SetData has been given the buffer.
    raw->Release();
  }
  GLibPGXSaver saver;
  return Encode(saver, bg.Get());
}

// A headless application on the virtual clock with the title's pictures.
struct World {
  // The virtual clock goes on before the application starts and goes off only after it stops, in
  // the destructor.
  World() {
    platform::SetVirtualClock(true);
    auto* made = new test_support::HeadlessApp();
    made->mixAudio = false;
    world.Start(made, "bench");
    app = world.app;

    // Files() holds in-memory contents keyed by path; every layer rectangle here lies inside the
    // 800 x 600 title picture.
    Files()["pic/parts/title/title.pgx"] =
        Pgx(800, 600, {{"%frame/0", {20, 20, 780, 580}},   {"%logo/0", {420, 50, 780, 190}},
                       {"%st/0", {40, 80, 340, 580}},      {"%sts/0", {180, 120, 460, 580}},
                       {"%hana1/0", {100, 40, 164, 104}},  {"%hana2/0", {300, 90, 364, 154}},
                       {"%hana3/0", {520, 220, 584, 284}}, {"%hana4/0", {680, 140, 744, 204}},
                       {"%sakura/0", {480, 0, 800, 180}},  {"%hamon/0", {300, 500, 700, 580}},
                       {"%btn/0", {560, 280, 760, 316}},   {"%btn/1", {560, 324, 760, 360}},
                       {"%cursor/0", {520, 280, 552, 316}}});
    std::vector<std::pair<std::string, RECT>> buttons;
    // Six 200 x 36 layers stacked every 40 pixels: layer 5 spans rows 200 to 236, inside the 400 x
    // 240 picture.
    for (int i = 0; i < 6; ++i) buttons.push_back({"%parts/" + std::to_string(i), {0, i * 40, 200, i * 40 + 36}});
    Files()["pic/parts/title/btn.pgx"] = Pgx(400, 240, buttons);
    Files()["pic/parts/title/focus.pgx"] = Pgx(96, 36);
    Files()["pic/parts/title/logo.pgx"] = Pgx(360, 140);
    Files()["pic/parts/title/st.pgx"] = Pgx(300, 500);
    Files()["pic/parts/title/sts.pgx"] = Pgx(280, 460);
    Files()["pic/parts/title/frame.pgx"] = Pgx(760, 560);
    for (int i = 1; i <= 4; ++i) Files()["pic/parts/title/hana" + std::to_string(i) + ".pgx"] = Pgx(64, 64);
    Files()["pic/parts/title/sakura.pgx"] = Pgx(320, 180);
    Files()["pic/parts/title/hamon.pgx"] = Pgx(400, 80);
    GLibJPEGSaver jpeg;
    jpeg.SetOption("<jpeg quality=90>");
    // The gallery picture is 800 x 600, made without alpha and encoded at JPEG quality 90;
    // cn_cg01.pgx beside it is 160 x 120.
    Files()["pic/cg/cg01.jpg"] = Encode(jpeg, Picture(800, 600, false).Get());
    Files()["pic/cg/cn_cg01.pgx"] = Pgx(160, 120);
  }
  ~World() {
    // Drops this reference to the application before Stop shuts the world down, the reverse order
    // of construction.
    app.Reset();
    world.Stop();
    platform::SetVirtualClock(false);
  }
  test_support::HeadlessWorld world;
  ref_ptr<test_support::HeadlessApp> app;
};

void BM_TitleFrameEveryPartAnimating(benchmark::State& state) {
  World world;
  GLibJob* root = GLibScRootJob();
  std::vector<ref_ptr<TitleParts>> parts;
  parts.emplace_back(new TitleBg());
  parts.emplace_back(new TitleParts("pic/parts/title/frame.pgx"));
  parts.emplace_back(new TitleLogo());
  parts.emplace_back(new TitleStand(300, nullptr));
  for (int i = 1; i <= 4; ++i) {
    parts.emplace_back(new TitleMoveObject(("pic/parts/title/hana" + std::to_string(i) + ".pgx").c_str(), -300));
  }
  parts.emplace_back(new TitleParts("pic/parts/title/sakura.pgx"));
  parts.emplace_back(new TitleMoveObject("pic/parts/title/hamon.pgx", 80));
  parts.emplace_back(new TitleButtonManager(nullptr));
  int key = 100;
  // Each part joins the root job under its own key, counting up from 100.
  for (auto& p : parts) root->AddChild(p.Get(), key++);
  // Every part restarts its second-long entrance every 50 frames, so each
  // frame moves, fades and scales all of them.
  int frame = 0;
  for (auto _ : state) {
    // Frames 0, 50, 100 and so on restart every part with Start(1000, 0).
    if (frame++ % 50 == 0) {
      for (auto& p : parts) p->Start(1000, 0);
    }
    world.app->WaitFrame();
  }
  // Parts leave the root and one more frame runs before World is destroyed, so the application
  // stops with no parts attached.
  for (auto& p : parts) p->Detach();
  world.app->WaitFrame();
}
BENCHMARK(BM_TitleFrameEveryPartAnimating)->Unit(benchmark::kMillisecond);

void BM_GalleryThumbnail(benchmark::State& state) {
  World world;
  for (auto _ : state) {
    // Each iteration decodes, shrinks and overlays from scratch into a 128 x 72 thumbnail;
    // DoNotOptimize keeps the result live.
    ref_ptr<IGBg> thumb = MemoryMakeThumbnailOf("cg/cg01.jpg", "cg/cn_cg01.pgx", 128, 72);
    benchmark::DoNotOptimize(thumb.Get());
  }
}
BENCHMARK(BM_GalleryThumbnail)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
