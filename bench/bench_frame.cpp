// A whole 800 x 600 frame of the root job with 50 picture sprites (two
// backgrounds, eight characters, a text window and 39 small parts), every
// pixel redrawn each frame, against the same blits done directly onto a
// surface, one whole picture after another; and the same with 200 and 1000
// sprites, the added ones small parts (64 x 32) spread over the screen.
// Both must give the same picture before anything is timed.
//
// The direct blits draw every pixel of every picture. The frame leaves out
// what the opaque parts of the pictures above hide: an unscaled picture at
// full opacity copies its pixels of alpha 255 whatever lay under them, so
// the frame finds once per picture its largest rectangle of opaque 8 x 8
// blocks (its core), checks in every frame that the core's pixels are still
// opaque (the picture may have been written since), and draws the sprites
// beneath around it. Here the characters' bodies hide most of the
// characters behind them and of the backgrounds; the check reads about a
// million pixels a frame, a quarter of the frame's time, and the core's own
// blit then finds them in the cache. A dirty area this large the frame draws
// in bands of four cell rows (128 rows, 400 KiB of the screen), each band
// getting every sprite in turn, when the sprites are large on average (16 K
// pixels or more); small sprites pay a blit for every band they cross and
// hide too little (cores under 16 K pixels are not looked for), so a layer
// of many small ones (the 200 and 1000 sprite scenes) is drawn sprite after
// sprite, every pixel as the direct blits draw it.
//
// Measured with bench/compare (CPU time of the benchmark thread, each side a
// fresh process, alternating, pinned to one core, nine rounds or more),
// quiet machine, three runs: 50 sprites 1.20, 1.27 and 1.25 (ours 0.32 to
// 0.33 ms); 200 sprites 0.95, 1000 sprites 0.86 to 0.89 (ours 0.56 to 0.62
// and 0.99 to 1.34 ms, so the frame's time grows less than linearly with
// the sprites). Without leaving anything out the 50-sprite frame drew
// the direct blits' pixels in the same time (0.96 to 1.00: the shared cache
// holds the whole screen for the direct blits too, which leaves the bands
// little to save). Drawn picture by picture instead of in bands it makes
// the very calls the direct blits make (one dirty rectangle, the same
// kernels, 80 % of the time in the same blend row) and stays at 0.97 to
// 0.99 (21 rounds, quiet and loaded): the rest is the frame's own work for
// its 50 sprites, about 2 % of it.
//
// Where a picture without alpha (the background) is followed by a
// translucent one over part of it, both unscaled and at full opacity, the
// frame draws the two in one pass there: the same blend, reading the
// background's pixels instead of the screen's copy of them, so the screen
// is not written with the background and read back. With nothing opaque
// that took the pair from 0.94 to 0.98 before to 1.00 to 1.02 (three runs
// of 21 rounds each, the two builds alternating, loaded machine); over all four
// pairs (11 rounds, three runs) 50 sprites 1.17 to 1.34, 200 sprites 1.01
// to 1.02 (from 0.95 to 0.96: the background and the picture over it go in
// one pass there too), 1000 sprites 0.90 to 0.92. Letting the background's
// copy wait for every picture above it, so that the characters too blend
// straight over it, cut their blends into strips of a few dozen pixels and
// was slower (0.89 to 0.91 against 0.92 to 0.93); drawing a band's cell
// rows in one blit per sprite gained nothing.
//
// At 200 and 1000 sprites what separates the two is the frame's own work
// for each sprite: it walks the tree, refreshes the draw state, marks the
// dirty area and clips the blit to it, 0.1 to 0.2 us a sprite that the
// direct blits do not pay.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/display/glib_draw_target.h"
#include "engine/sprite/glib_root_job.h"
#include "engine/sprite/glib_sprite_bg.h"
#include "engine/surface/glib_bg.h"

namespace {

constexpr int kW = 800;
constexpr int kH = 600;

// With `opaque` false the bodies are at alpha 254: every pixel blends with
// what lies under it, so nothing hides anything and both sides do the same
// work.
ref_ptr<IGBg> Picture(int w, int h, bool alpha, uint32_t seed, bool opaque = true) {
  ref_ptr<IGBg> bg(new GLibBg());
  bg->Create(w, h, alpha, false);
  std::mt19937 rng(seed);
  const uint32_t body = opaque ? 255 : 254;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Characters and parts: transparent margins, opaque bodies, soft edges.
      const int edge = std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y));
      const uint32_t a = !alpha ? 0 : edge < 4 ? 0 : edge < 12 ? uint32_t(edge * 20) : body;
      bg->GetLines()[y][x] = a << 24 | (uint32_t(x * 7 + y * 3 + seed) & 0xFF) << 16 | (uint32_t(rng()) & 0xFFFF);
    }
  }
  return bg;
}

struct Item {
  ref_ptr<IGBg> picture;
  int x, y;
};

// The 50-sprite scene and, beyond 50, more small parts spread over the screen.
std::vector<Item> Scene(int sprites, bool opaque = true) {
  std::vector<Item> items;
  items.push_back({Picture(kW, kH, false, 1), 0, 0});
  items.push_back({Picture(kW, 300, true, 2, opaque), 0, 0});
  for (int i = 0; i < 8; ++i) items.push_back({Picture(260, 480, true, 10 + uint32_t(i), opaque), 20 + i * 70, 110});
  // The text window: soft alpha all over.
  ref_ptr<IGBg> window = Picture(760, 160, true, 30);
  for (int i = 0; i < 760 * 160; ++i) window->GetBits()[i] = (window->GetBits()[i] & 0xFFFFFF) | 0xB0000000u;
  items.push_back({window, 20, 430});
  for (int i = 0; i < 39; ++i) {
    items.push_back({Picture(64, 32, true, 40 + uint32_t(i), opaque), (i % 13) * 60, 10 + (i / 13) * 40});
  }
  std::mt19937 rng(99);
  for (int i = 50; i < sprites; ++i) {
    // A few dozen pictures, shared, as a game's parts are.
    static std::vector<ref_ptr<IGBg>> parts[2];
    std::vector<ref_ptr<IGBg>>& kept = parts[opaque ? 1 : 0];
    if (kept.empty()) {
      for (uint32_t k = 0; k < 24; ++k) kept.push_back(Picture(64, 32, true, 100 + k, opaque));
    }
    items.push_back({kept[size_t(i) % kept.size()], int(rng() % (kW - 64)), int(rng() % (kH - 32))});
  }
  return items;
}

void Environment() {
  static const bool ready = [] {
    GLibCreateInterfaceMng();
    IGInterfaceMng* mng = GLibGetInterfaceMng();
    mng->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
    mng->RegisterFactory(CLSID_GLibDrawTarget2D, new GLibFactory<GLibDrawTarget2D>());
    mng->RegisterFactory(CLSID_GLibSpriteBg, new GLibFactory<GLibSpriteBg>());
    return true;
  }();
  (void)ready;
}

struct RootScene {
  ref_ptr<GLibRootJob> root{new GLibRootJob()};
  std::vector<ref_ptr<GLibSpriteBg>> sprites;
  explicit RootScene(const std::vector<Item>& items) {
    const SIZE screen{kW, kH};
    root->CreateDrawTarget(&screen);
    int key = 0;
    for (const Item& it : items) {
      ref_ptr<GLibSpriteBg> s(new GLibSpriteBg());
      s->SetImage(it.picture.Get());
      s->SetPosition(it.x, it.y);
      root->AddChild(s.Get(), key++);
      sprites.push_back(s);
    }
    for (int i = 0; i < 3; ++i) root->RunFrame();
  }
  // Nudges the bottom background by one pixel and back, so the whole
  // screen is dirty every frame.
  void Frame(int n) {
    sprites[0]->SetPosition(n & 1, 0);
    root->RunFrame();
  }
  IGBg* Screen() { return root->GetDrawTarget()->GetBg(); }
};

void Direct(IGBg* screen, const std::vector<Item>& items, int n) {
  // The background one pixel to the right leaves the first column to the
  // clear colour, as the frame clears what nothing covers.
  if (n & 1) {
    const RECT column{0, 0, 1, kH};
    screen->FillRect(0, 255, &column, nullptr, 0);
  }
  for (size_t i = 0; i < items.size(); ++i) {
    const int x = i == 0 ? (n & 1) : items[i].x;
    screen->Blt(items[i].picture.Get(), x, items[i].y, 255, nullptr, nullptr, nullptr, GLIB_BLT_ALPHA);
  }
}

void FrameOurs(benchmark::State& state, int sprites, bool opaque) {
  Environment();
  RootScene scene(Scene(sprites, opaque));
  int n = 0;
  for (auto _ : state) scene.Frame(n++);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

void FrameDirect(benchmark::State& state, int sprites, bool opaque) {
  Environment();
  const std::vector<Item> items = Scene(sprites, opaque);
  ref_ptr<IGBg> screen(new GLibBg());
  screen->Create(kW, kH, false, false);
  {
    RootScene scene(items);
    for (int frame = 0; frame < 2; ++frame) {
      scene.Frame(frame);
      Direct(screen.Get(), items, frame);
      const uint32_t* a = scene.Screen()->GetBits();
      const uint32_t* b = screen->GetBits();
      for (int i = 0; i < kW * kH; ++i) {
        if ((a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF)) {
          std::fprintf(stderr, "outputs disagree: frame %d pixel %d\n", frame, i);
          std::abort();
        }
      }
    }
  }
  int n = 0;
  for (auto _ : state) {
    Direct(screen.Get(), items, n++);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

int Register() {
  for (const bool opaque : {true, false}) {
    // Scenes of many small parts hide nothing either way: one without is enough.
    for (int n : opaque ? std::vector<int>{50, 200, 1000} : std::vector<int>{50}) {
      const std::string group = "RootJobFrame/" + std::to_string(n) + (opaque ? "_sprites/" : "_sprites_none_opaque/");
      benchmark::RegisterBenchmark((group + "ours").c_str(), [n, opaque](benchmark::State& st) { FrameOurs(st, n, opaque); })
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((group + "direct_blits").c_str(),
                                   [n, opaque](benchmark::State& st) { FrameDirect(st, n, opaque); })
          ->Unit(benchmark::kMicrosecond);
    }
  }
  return 0;
}
const int registered = Register();

}  // namespace

BENCHMARK_MAIN();
