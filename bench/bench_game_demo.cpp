// The whole game over the generated demo data, headless on the virtual clock
// (the logo's and the fades' waits cost frames, not wall time):
//   start-up to the first title frame (goal: under 300 ms);
//   the frames of each scene fade's page until its first key, on one core,
//     in three kinds (counters per fade; "_cpu" ones count the thread's CPU
//     time, which a busy machine does not inflate by taking the core away):
//     - the fade's own frames, from its start to its end: "<fade>_max_ms",
//       "_median_ms", "_frames" (goal: each fade's slowest frame 5 ms);
//     - the page's set-up frames between the freeze of the old screen and
//       the fade's start, where the new page's pictures are read and decoded:
//       "<fade>_setup_max_ms". Bound: the decoders (an 800 x 600 JPEG, PNG or
//       PGX takes 3 to 8 ms; bench_pictures times them against their
//       libraries);
//     - the page's other frames: "<fade>_page_max_ms";
//   the peak resident size of a playthrough from a new game to the ending,
//     in a fresh process (goal: under 150 MB).
// The program pins itself to one core at start, as the frame goal asks. Each
// run works in temporary folders of its own (made fresh, removed after).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/director/glib_sc_services.h"
#include "engine/display/glib_display.h"
#include "engine/sprite/glib_scene_fader.h"
#include "engine/sprite/glib_ui_button.h"
#include "engine/scenario/ig_sc_player.h"
#include "game/app_class.h"
#include "game/runner/demo_game.h"
#include "game/runner/game_runner.h"
#include "game/screens/name_entry_query.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t kReturn = 0x0D;

std::string DemoDir() {
#ifdef PETALLAMP_DEMO_DATA_DIR
  return PETALLAMP_DEMO_DATA_DIR;
#else
  return "";
#endif
}

// A fresh working folder over the demo data, unique to this run (two runs on
// one machine never share one); empty on failure.
std::string WorkDir(const std::string& name) {
  std::string pattern = (fs::temp_directory_path() / ("petallamp_bench_" + name + ".XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return std::string();
  if (!game_runner::PlaceDemoData(DemoDir(), pattern)) {
    fs::remove_all(pattern);
    return std::string();
  }
  return pattern;
}

// The CPU time of the calling thread in milliseconds.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// What the display's scene fader does: 0 nothing, 1 a fade runs, 2 the old
// screen is frozen and the fade has not started yet.
int FaderState() {
  auto* device = GLibScFindService<IGDisplayDevice>(OBJID_IGDisplay);
  IGSceneFader* fader = device != nullptr ? device->GetSceneFader() : nullptr;
  if (fader == nullptr || !fader->IsRunning()) return 0;
  return fader->IsPending() ? 2 : 1;
}

game_runner::Options RunOptions(const std::string& dir, int32_t frameMs) {
  game_runner::Options options;
  options.workDir = dir;
  options.wallClock = 0x01D2A3B4C5D6E7F8ULL;
  options.frameMs = frameMs;
  options.staffRollFrameMs = 250;
  options.timeLimitMs = 600000;
  return options;
}

// The first job of type T below `job`, depth first.
template <class T>
T* FindJob(GLibJob* job) {
  if (job == nullptr) return nullptr;
  if (auto* found = dynamic_cast<T*>(job)) return found;
  T* found = nullptr;
  GLibJobEnumHandle* h = job->EnumChildrenBegin();
  while (found == nullptr) {
    GLibJob* child = job->EnumChildrenNext(h);
    if (child == nullptr) break;
    found = FindJob<T>(child);
  }
  job->EnumChildrenEnd(h);
  return found;
}

// The screen centre of the name prompt's first answer (keep the name) once
// it takes input; (-1, -1) otherwise.
POINT NamePromptKeep() {
  auto* query = FindJob<NameEnteryQueryWindow>(GLibScRootJob());
  GLibBasicButton* button = query != nullptr ? query->GetButton(0) : nullptr;
  if (button == nullptr || query->IsCommandRunning() || query->GetAnswer() != 3 || !query->IsVisible()) {
    return POINT{-1, -1};
  }
  float x = 0, y = 0;
  for (GLibJob* job = button; job != nullptr; job = job->GetParent()) {
    if (GLibSprite* s = job->AsSprite()) {
      x += s->GetPositionV()[0];
      y += s->GetPositionV()[1];
    }
  }
  int32_t w = 0, h = 0;
  button->GetSize(&w, &h);
  return POINT{static_cast<int32_t>(x) + w / 2, static_cast<int32_t>(y) + h / 2};
}

// Plays every game begun: Return once a page has stood `settleMs` (so its
// scene fade runs whole), then every 400 ms; the name prompt keeps the name;
// the choice's item `choices[n]` in the n-th game.
class Player {
 public:
  Player(game_runner::GameRunner& runner, std::vector<size_t> choices, int32_t settleMs)
      : m_runner(runner), m_choices(std::move(choices)), m_settleMs(settleMs) {}

  // Called every frame; the page shown while a game plays, or null.
  IGCDBNode* Step() {
    bool playing = false;
    size_t games = 0;
    for (const auto& e : m_runner.Events()) {
      if (e.kind == "play") ++games, playing = true;
      if (e.kind == "exit") playing = false;
    }
    if (!playing) return nullptr;
    IGScPlayer* player = AppClass::GetPlayer();
    IGCDBNode* page = player != nullptr ? player->GetPageCDB() : nullptr;
    const int32_t now = m_runner.Now();
    const int32_t line = page != nullptr ? static_cast<int32_t>(GLibScReadLong(page, "exec_ptr/lineno")) : 0;
    if (line != m_line) {
      m_line = line;
      m_pageStart = now;
      m_nextKey = now + m_settleMs;
    }
    const size_t choice = games > 0 && games <= m_choices.size() ? m_choices[games - 1] : 0;
    const POINT item = game_runner::GameRunner::ChoiceCentre(choice);
    const POINT keep = NamePromptKeep();
    if (keep.x >= 0 && now >= m_nextKey) {
      m_runner.ClickAt(now + 96, keep.x, keep.y);
      m_nextKey = now + 600;
    } else if (item.x >= 0 && now >= m_nextKey) {
      m_runner.ClickAt(now + 96, item.x, item.y);
      m_nextKey = now + 600;
    } else if (now >= m_nextKey && game_runner::GameRunner::QuestionButtonCentre(true).x < 0) {
      m_runner.KeyAt(now, kReturn);
      m_nextKey = now + 400;
    }
    return page;
  }
  // True while the page shown has not yet stood `settleMs` (no key yet).
  bool Settling() const { return m_runner.Now() < m_pageStart + m_settleMs; }

 private:
  game_runner::GameRunner& m_runner;
  std::vector<size_t> m_choices;
  int32_t m_settleMs;
  int32_t m_line = -1;
  int32_t m_pageStart = 0;
  int32_t m_nextKey = 0;
};

// The scene fade a page starts ("cross", "cross_rule", "zoom" ...), or "".
std::string FadeOf(IGCDBNode* page) {
  for (int k = 0;; ++k) {
    const std::string base = "effect/line/" + std::to_string(k);
    const std::string command = GLibScReadString(page, (base + "/command").c_str());
    if (command.empty()) return "";
    if (command != "s_fade") continue;
    const std::string type = GLibScReadString(page, (base + "/param/type").c_str());
    const std::string param = GLibScReadString(page, (base + "/param/param").c_str());
    return param.find("file=") != std::string::npos ? type + "_rule" : type;
  }
}

void BM_StartToFirstTitleFrame(benchmark::State& state) {
  const std::string dir = WorkDir("start");
  if (dir.empty()) {
    state.SkipWithError("no demo data");
    return;
  }
  double first = -1;
  for (auto _ : state) {
    game_runner::GameRunner runner(RunOptions(dir, 16));
    Clock::time_point start, shown;
    bool seen = false;
    runner.OnFrame([&] {
      if (seen) return;
      for (const auto& e : runner.Events()) seen = seen || e.kind == "title";
      if (!seen) return;
      // The first frame step inside the title.
      shown = Clock::now();
      if (IGApp* app = GLibGetApp()) app->RequestQuit(0);
    });
    start = Clock::now();
    if (runner.Run() != 0 || !seen) {
      state.SkipWithError("the title never showed");
      break;
    }
    const double seconds = std::chrono::duration<double>(shown - start).count();
    state.SetIterationTime(seconds);
    if (first < 0) first = seconds * 1000;
  }
  // The first start in the process, before any cache is warm.
  state.counters["first_ms"] = first;
  fs::remove_all(dir);
}
BENCHMARK(BM_StartToFirstTitleFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SceneFadePageFrames(benchmark::State& state) {
  const std::string dir = WorkDir("fades");
  if (dir.empty()) {
    state.SkipWithError("no demo data");
    return;
  }
  struct Frame {
    double ms, cpuMs;
  };
  // By fade, then by kind: 0 the page's other frames, 1 the fade's, 2 set-up.
  std::map<std::string, std::vector<Frame>[3]> frames;
  for (auto _ : state) {
    game_runner::GameRunner runner(RunOptions(dir, 16));
    // Both roads of the choice, one game each, to meet every fade.
    runner.ClickTitle(0);
    runner.ClickTitle(0);
    runner.ClickTitle(5);
    Player player(runner, {0, 1}, 1200);
    Clock::time_point left = Clock::now();
    double leftCpu = ThreadCpuMs();
    std::string fade;
    runner.OnFrame([&] {
      const Clock::time_point entered = Clock::now();
      const double enteredCpu = ThreadCpuMs();
      // The frame just drawn belongs to the page shown before it; only the
      // frames before the page's first key count (its fade and text). Its
      // kind is what the fader does at its end.
      if (!fade.empty()) {
        const double ms = std::chrono::duration<double, std::milli>(entered - left).count();
        frames[fade][FaderState()].push_back(Frame{ms, enteredCpu - leftCpu});
      }
      IGCDBNode* page = player.Step();
      fade = page != nullptr && player.Settling() ? FadeOf(page) : "";
      left = Clock::now();
      leftCpu = ThreadCpuMs();
    });
    if (runner.Run() != 0) state.SkipWithError("the game failed");
  }
  double worst = 0, worstCpu = 0;
  const char* const kKinds[3] = {"_page", "", "_setup"};
  for (auto& [name, kinds] : frames) {
    for (int k = 0; k < 3; ++k) {
      std::vector<Frame>& list = kinds[k];
      if (list.empty()) continue;
      const std::string base = name + kKinds[k];
      std::sort(list.begin(), list.end(), [](const Frame& a, const Frame& b) { return a.ms < b.ms; });
      double maxCpu = 0;
      for (const Frame& f : list) maxCpu = std::max(maxCpu, f.cpuMs);
      state.counters[base + "_max_ms"] = list.back().ms;
      state.counters[base + "_max_cpu_ms"] = maxCpu;
      if (k == 1) {
        state.counters[base + "_median_ms"] = list[list.size() / 2].ms;
        state.counters[base + "_frames"] = static_cast<double>(list.size());
        worst = std::max(worst, list.back().ms);
        worstCpu = std::max(worstCpu, maxCpu);
      }
    }
  }
  state.counters["worst_fade_ms"] = worst;
  state.counters["worst_fade_cpu_ms"] = worstCpu;
  fs::remove_all(dir);
}
BENCHMARK(BM_SceneFadePageFrames)->Unit(benchmark::kMillisecond)->Iterations(1);

// The playthrough of the child process: new game to the ending, the staff
// roll, the title, exit.
int PlaythroughChild() {
  const std::string dir = WorkDir("rss");
  if (dir.empty()) return 2;
  game_runner::GameRunner runner(RunOptions(dir, 32));
  runner.ClickTitle(0);
  runner.ClickTitle(5);
  Player player(runner, {0}, 400);
  runner.OnFrame([&] { player.Step(); });
  const int code = runner.Run();
  bool ended = false;
  for (const auto& e : runner.Events()) ended = ended || e.kind == "ending";
  fs::remove_all(dir);
  return code == 0 && ended ? 0 : 3;
}

void BM_PlaythroughPeakRss(benchmark::State& state) {
  for (auto _ : state) {
    const pid_t child = fork();
    if (child == 0) {
      execl("/proc/self/exe", "bench_game_demo", "--playthrough-child", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      state.SkipWithError("the playthrough failed");
      break;
    }
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  }
}
BENCHMARK(BM_PlaythroughPeakRss)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--playthrough-child") == 0) return PlaythroughChild();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
  sched_setaffinity(0, sizeof(one), &one);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
