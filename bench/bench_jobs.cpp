// Frame cost of the job tree: RunFrame over trees of 1k, 10k and 100k painting
// sprites (in groups of 100), with 1 % of them moving every frame; the time
// per job is the "per_job" counter (goal: within 2 times from 1k to 100k).
//
// What bounds it: memory, not work. Each job is a 1 KiB sprite; a frame
// reads its job record and its local, current and previous draw states and
// writes its draw-list entry, about 7 cache lines, and does the same ~540
// instructions per job at every size (callgrind). At 1k and 10k jobs (1 and
// 10 MiB of sprites) those lines stay in the caches; at 100k (100 MiB) about
// 6 of them miss the last-level cache (callgrind's cache simulation, 8 MiB).
// The frame asks for each sprite's lines a few entries ahead, so that the
// fetches overlap; what is left is the memory's bandwidth: 100k jobs take
// 1.5 to 1.8 times the time per job of 1k on this machine (2.0 to 2.2 before
// the fetches were asked for ahead).
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/display/glib_draw_target.h"
#include "engine/sprite/glib_root_job.h"
#include "engine/sprite/glib_sprite.h"
#include "engine/surface/glib_bg.h"

namespace {

class BenchSprite : public GLibSprite {
 public:
  BenchSprite() { SetFlags(GLIB_JOB_DRAWN | GLIB_JOB_DRAWS); }
  void Draw(IGBg*, const DrawState*, const RECT*) override { benchmark::DoNotOptimize(this); }
};

void BM_RunFrame(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  GLibCreateInterfaceMng();
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  mng->RegisterFactory(CLSID_GLibBg, new GLibFactory<GLibBg>());
  mng->RegisterFactory(CLSID_GLibDrawTarget2D, new GLibFactory<GLibDrawTarget2D>());
  {
    ref_ptr<GLibRootJob> root(new GLibRootJob());
    const SIZE screen{800, 600};
    root->CreateDrawTarget(&screen);
    std::vector<ref_ptr<GLibSprite>> groups;
    std::vector<ref_ptr<BenchSprite>> sprites;
    sprites.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
      if (i % 100 == 0) {
        groups.emplace_back(new GLibSprite());
        root->AddChild(groups.back().Get(), i / 100);
      }
      ref_ptr<BenchSprite> s(new BenchSprite());
      s->SetPosition((i * 37) % 792, (i * 53) % 592);
      s->SetSize(8, 8);
      groups.back()->AddChild(s.Get(), i % 100);
      sprites.push_back(s);
    }
    for (int i = 0; i < 4; ++i) root->RunFrame();  // attach and settle
    int frame = 0;
    for (auto _ : state) {
      const int shift = (frame++ & 1) ? 1 : -1;
      for (int i = 0; i < count; i += 100) {
        const float* p = sprites[size_t(i)]->GetPositionV();
        const float moved[3] = {p[0] + float(shift), p[1], p[2]};
        sprites[size_t(i)]->SetPositionV(moved);
      }
      root->RunFrame();
    }
    state.counters["jobs"] = double(count);
    state.counters["per_job"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  }
  GLibReleaseInterfaceMng();
}

}  // namespace

BENCHMARK(BM_RunFrame)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
