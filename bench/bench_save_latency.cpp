// The time from a save's request (SaveFile in the frame) to its answer that
// the file is on disk (written, synced, renamed, folder synced), as the game
// hears it through WhenSaved, polled as a frame would. Reported: the median
// and the slowest of the saves, with every core kept busy by a spinning
// process of our own (started and stopped here) and, for comparison, without.
// The writer runs at the process's own priority: behind every other process
// (as it once did, at nice 19) it waited seconds on a busy machine, and the
// player was told "saved" only after all that.
//
// Measured (Release) on an 8-core virtual machine shared with other builds
// (load average 30 to 70), 40 saves each: idle median 12 to 29 ms, slowest
// 66 to 92 ms; every core busy besides, median 20 to 33 ms, slowest 470 to
// 700 ms, the tail being fsync waits on the shared disk. The frame's own part
// of a save (taking the state, the thumbnail) is 3 to 4 ms of CPU.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/glib_helpers.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/display/glib_display.h"
#include "engine/display/glib_draw_target.h"
#include "engine/factories/engine_factories.h"
#include "engine/scenario/glib_scenario.h"
#include "engine/storage/glib_cdb.h"
#include "engine/surface/glib_bg.h"
#include "platform/environment.h"

namespace {

using Clock = std::chrono::steady_clock;

// A display whose screen is an 800 x 600 picture with some detail in it.
class ScreenDisplay : public IGDisplayDevice {
  GLIB_IUNKNOWN_IMPL
 public:
  ScreenDisplay() {
    const SIZE size{800, 600};
    target->Create(&size);
    auto* px = reinterpret_cast<uint32_t*>(target->GetBg()->GetBits());
    for (int i = 0; i < 800 * 600; ++i) px[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
  }
  HRESULT Init(IGWindow*, int32_t, int32_t, int32_t, bool, int32_t, int32_t, int32_t, int32_t) override { return 0; }
  HRESULT Update(bool) override { return 0; }
  GLibRootJob* GetRootJob() override { return nullptr; }
  HRESULT GetScreenMode(int32_t*, int32_t*, int32_t*, bool*) override { return 0; }
  HRESULT SetScreenMode(int32_t, int32_t, int32_t, bool) override { return 0; }
  HRESULT Term() override { return 0; }
  HRESULT SetViewSize(int32_t, int32_t, int32_t) override { return 0; }
  HRESULT SetViewRect(const RECT*) override { return 0; }
  HRESULT GetViewRect(RECT*) override { return 0; }
  HRESULT GetViewSize(int32_t*, int32_t*, int32_t*) override { return 0; }
  HRESULT Invalidate(const RECT*) override { return 0; }
  IGWindow* GetWindow() override { return nullptr; }
  HRESULT CaptureScreen(IGBg*) override { return E_FAIL; }
  IGDrawTarget* GetDrawTarget() override { return target.Get(); }
  IGSceneFader* GetSceneFader() override { return nullptr; }
  ref_ptr<GLibDrawTarget2D> target{new GLibDrawTarget2D()};
};

// One spinning process per core, ours to end.
class BusyCores {
 public:
  BusyCores() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        volatile uint64_t spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) m_pids.push_back(pid);
    }
  }
  ~BusyCores() {
    for (pid_t pid : m_pids) kill(pid, SIGKILL);
    for (pid_t pid : m_pids) waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> m_pids;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

// Arg 1: every core busy; 0: the machine as it is.
void BM_SaveRequestToDurable(benchmark::State& state) {
  const std::string dir = platform::MakeTemporaryFolder("petallamp_bench_latency_");
  if (dir.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  GLibInstallEngineFactories();
  GLibCreateInterfaceMng();
  GLibRegisterScenarioFactory();
  ref_ptr<ScreenDisplay> display(new ScreenDisplay());
  GLibGetInterfaceMng()->SetObject(OBJID_IGDisplay, static_cast<IGDisplay*>(display.Get()));
  std::vector<double> latencies;
  {
    ref_ptr<IGCDBNode> system = GLibNewCDBNode();
    system->GetString("app/name")->SetString("bench");
    system->GetLong("savedata/thumbnail")->SetValue(1);
    system->GetLong("savedata/thumbnail_size_cx")->SetValue(160);
    ref_ptr<IGScPlayer> made;
    GLibCreateInstance(CLSID_GLibScenario, made);
    auto* player = dynamic_cast<GLibScenario*>(made.Get());
    player->Initialize(system.Get(), false);
    std::string script = "%line%,%seq%,%text%\r\n1,@start,\r\n";
    for (int r = 2; r < 200; ++r) script += std::to_string(r) + ",,page text of row " + std::to_string(r) + "\r\n";
    ref_ptr<GLibMemStream> s(new GLibMemStream());
    s->Write(script.data(), static_cast<uint32_t>(script.size()));
    s->Seek(0);
    player->AppendFile(s.Get(), "main");
    player->ResetGame("start");
    for (int i = 0; i < 10; ++i) {
      IGCDBNode* page = player->GetPageCDB();
      page->GetString("text/text")->SetString(("a backlog page with a line of text, number " + std::to_string(i)).c_str());
      player->AddHistory(page, true);
    }
    player->MarkSavePoint();
    player->CaptureThumbnail(0);

    std::unique_ptr<BusyCores> busy;
    if (state.range(0) != 0) busy = std::make_unique<BusyCores>();
    int n = 0;
    for (auto _ : state) {
      const std::string path = dir + "/qsave" + std::to_string(n++ % 10 + 1) + ".sav";
      bool answered = false;
      const Clock::time_point start = Clock::now();
      if (FAILED(player->SaveFile(path.c_str(), nullptr))) {
        state.SkipWithError("save refused");
        break;
      }
      player->WhenSaved([&answered](HRESULT) { answered = true; });
      // Polled as the frames poll, a little more often than a frame.
      while (!answered) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        player->FinishSaves(false);
      }
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      state.SetIterationTime(seconds);
      latencies.push_back(seconds * 1000.0);
    }
    busy.reset();
    player->Terminate();
  }
  GLibGetInterfaceMng()->SetObject(OBJID_IGDisplay, nullptr);
  GLibReleaseInterfaceMng();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  state.counters["median_ms"] = Percentile(latencies, 0.5);
  state.counters["slowest_ms"] = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
}
BENCHMARK(BM_SaveRequestToDurable)->Arg(0)->Arg(1)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
