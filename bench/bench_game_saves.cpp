// Long play and saves over the generated demo data, headless on the virtual
// clock:
//   the resident size at the title after 10 and after 50 games played in one
//     run of the program, both roads of the choice in turn, with the heap in
//     use beside it (goal: no growth beyond noise between the two readings);
//   the frames of two playthroughs that quick save on every page (answering
//     the overwrite question) and autosave at every choice, the abort save,
//     the global data and the settings written as they come: the slowest
//     frame, and apart the frames that handed a save to the writer thread,
//     wall and CPU time (goal: 16 ms, on one core; the disk's part of a save
//     is never the frame's).
// The program pins itself to one core at start, as the frame goal asks.
//
// Measured on an 8-core machine shared with a load average of 8 to 25 (so
// every figure is two to three times a quiet machine's):
//   50 games: 56.3 MB after 10, 57.5 MB after 50 (31 kB a game, of which
//   16 kB is the runner's own record of events; the heap in use 42.0 and
//   42.6 MB). Before: 74.5 and 81.6 MB (181 kB a game): the headless GPU kept
//   a record of every quad and texture update drawn (now the latest few
//   thousand), and the allocator kept the freed parts of each game (given
//   back at each return to the title).
//   Save frames (49 a run, quick saves and the two autosaves; 3 runs): median
//   3.0 ms, slowest 7.7 to 11.3 ms wall with 6.8 to 7.7 ms of CPU. What is
//   left of a save in its frame is taking the state (the tree and its bytes,
//   about 1 ms), the thumbnail's JPEG (about 1.5) and the note; the packing
//   (LZSS, 0.5 to 7 ms as the backlog grows) and the coding are made by the
//   writer thread (at the process's own priority), which then writes,
//   fsyncs, renames and fsyncs the folder; the note and the slot follow its
//   answer, frames later (bench_save_latency measures that wait). Before, with the packing in the
//   frame: median 5.4 to 6.4 ms, slowest 12 to 20 ms, the first save of a run
//   16 to 48 ms (its capture made a screen-sized surface, now made when the
//   game starts). With all the writes in the frame (ext4): median 8.7 to 11.6
//   ms, slowest 25 to 58 ms wall against 17 to 28 ms of CPU, the rest waiting
//   for the disk. The slowest frames overall (80 to 180 ms) are no save's:
//   the return to the title (the allocator's free pages given back, 50 to 70
//   ms of it on this virtual machine, and the title's construction), picture
//   decoding at a page, and the machine's load.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/glib_app.h"
#include "engine/director/glib_sc_cdb_read.h"
#include "engine/scenario/ig_sc_player.h"
#include "game/app_class.h"
#include "game/runner/demo_game.h"
#include "game/runner/game_runner.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/memory.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using game_runner::GameRunner;

constexpr int32_t kReturn = 0x0D;
constexpr int32_t kF1 = 0x70;

std::string DemoDir() {
#ifdef PETALLAMP_DEMO_DATA_DIR
  return PETALLAMP_DEMO_DATA_DIR;
#else
  return "";
#endif
}

// A working folder of this run's own over the demo data; empty on failure.
std::string WorkDir() {
  const std::string dir = platform::MakeTemporaryFolder("petallamp_bench_saves_");
  if (dir.empty()) return dir;
  return game_runner::PlaceDemoData(DemoDir(), dir) ? dir : std::string();
}

game_runner::Options RunOptions(const std::string& dir) {
  game_runner::Options options;
  options.workDir = dir;
  options.wallClock = 0x01D2A3B4C5D6E7F8ULL;
  options.frameMs = 32;
  options.staffRollFrameMs = 250;
  options.timeLimitMs = 8 * 3600 * 1000;  // fifty games with their staff rolls take about an hour
  return options;
}

// CPU time of the calling thread, in milliseconds.
double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Bytes the allocator has handed out and not had back, in MB.
double HeapInUseMB() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

double ResidentMB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Where a run stopped, for a run that went wrong.
void PrintLastEvents(const GameRunner& runner) {
  const auto& events = runner.Events();
  for (size_t i = events.size() > 60 ? events.size() - 60 : 0; i < events.size(); ++i) {
    if (events[i].kind == "log") continue;
    std::fprintf(stderr, "%d %s %s\n", events[i].ms, events[i].kind.c_str(), game_runner::Utf8(events[i].text).c_str());
  }
}

// Plays every game begun: Return every 400 ms, the name prompt's and the
// choice's items clicked, every question answered yes (by the runner); in game n the
// choice's item n % 2. `onPage` is told of each new page.
class Driver {
 public:
  explicit Driver(GameRunner& runner) : m_runner(runner) {
    for (int i = 0; i < 1000; ++i) runner.Answer(true);
  }

  void Step(const std::function<void(int32_t line)>& onPage) {
    const int32_t now = m_runner.Now();
    if (GameRunner::QuestionButtonCentre(true).x >= 0) return;  // answered by the runner
    IGScPlayer* player = AppClass::GetPlayer();
    IGCDBNode* page = player != nullptr ? player->GetPageCDB() : nullptr;
    if (page == nullptr || !Playing()) return;
    const int32_t line = static_cast<int32_t>(GLibScReadLong(page, "exec_ptr/lineno"));
    if (line != m_line && line > 0) {
      m_line = line;
      if (onPage) onPage(line);
    }
    const POINT name = GameRunner::NamePromptButtonCentre(0);
    const POINT item = GameRunner::ChoiceCentre(m_games % 2);
    if (now < m_nextKey) return;
    m_nextKey = now + 400;
    if (name.x >= 0) {
      m_runner.ClickAt(now + 64, name.x, name.y);
    } else if (item.x >= 0) {
      m_runner.ClickAt(now + 64, item.x, item.y);
    } else {
      m_runner.KeyAt(now, kReturn);
    }
  }
  // Games begun, endings reached and titles shown so far.
  size_t Games() const { return m_games; }
  size_t Endings() const { return m_endings; }
  size_t Titles() const { return m_titles; }

 private:
  bool Playing() {
    const auto& events = m_runner.Events();
    for (; m_seen < events.size(); ++m_seen) {
      const auto& e = events[m_seen];
      if (e.kind == "play") ++m_games, m_playing = true;
      if (e.kind == "exit") m_playing = false;
      if (e.kind == "ending") ++m_endings;
      if (e.kind == "title") ++m_titles;
    }
    return m_playing;
  }

  GameRunner& m_runner;
  size_t m_seen = 0;
  size_t m_games = 0;
  size_t m_endings = 0;
  size_t m_titles = 0;
  bool m_playing = false;
  int32_t m_line = -1;
  int32_t m_nextKey = 0;
};

void BM_FiftyGamesResidentMemory(benchmark::State& state) {
  constexpr size_t kGames = 50;
  for (auto _ : state) {
    const std::string dir = WorkDir();
    if (dir.empty()) {
      state.SkipWithError("no demo data");
      return;
    }
    double after10 = 0, after50 = 0, first = 0, heap10 = 0, heap50 = 0;
    {
      GameRunner runner(RunOptions(dir));
      for (size_t i = 0; i < kGames; ++i) runner.ClickTitle(0);
      runner.ClickTitle(5);
      Driver driver(runner);
      // Each reading at the title that follows a game's staff roll, when
      // what the game and the roll used is let go.
      size_t games = 0, titles = 0;
      unsigned releases = 0;
      runner.OnFrame([&] {
        driver.Step(nullptr);
        if (driver.Titles() < 2) return;
        // What the game freed is handed back by a helper once the title
        // stands: read after it has.
        if (driver.Titles() != titles) {
          titles = driver.Titles();
          releases = platform::FreeMemoryReleases();
          return;
        }
        if (titles - 1 == games || platform::FreeMemoryReleases() == releases) return;
        games = titles - 1;
        if (games == 1) first = ResidentMB();
        if (games == 10) after10 = ResidentMB(), heap10 = HeapInUseMB();
        if (games == kGames) after50 = ResidentMB(), heap50 = HeapInUseMB();
      });
      if (runner.Run() != 0 || games != kGames || driver.Endings() != kGames) {
        PrintLastEvents(runner);
        state.SkipWithError("the games did not all reach their ending");
        break;
      }
    }
    state.counters["rss_after_1_MB"] = first;
    state.counters["rss_after_10_MB"] = after10;
    state.counters["rss_after_50_MB"] = after50;
    state.counters["growth_per_game_kB"] = (after50 - after10) * 1024.0 / 40.0;
    state.counters["heap_after_10_MB"] = heap10;
    state.counters["heap_after_50_MB"] = heap50;
    fs::remove_all(dir);
  }
}
BENCHMARK(BM_FiftyGamesResidentMemory)->Unit(benchmark::kSecond)->Iterations(1);

void BM_SavesSlowestFrame(benchmark::State& state) {
  std::vector<double> frames;
  std::vector<double> saveFrames;     // frames in which a save (".sav") was handed to the writer
  std::vector<double> saveFramesCpu;  // the frame thread's CPU time in those
  size_t saves = 0;
  bool wrote = false;
  platform::SetFileWriteObserver([&wrote](const std::string& path) {
    wrote = wrote || (path.size() > 4 && path.compare(path.size() - 4, 4, ".sav") == 0);
  });
  for (auto _ : state) {
    const std::string dir = WorkDir();
    if (dir.empty()) {
      state.SkipWithError("no demo data");
      return;
    }
    {
      GameRunner runner(RunOptions(dir));
      // Both roads of the choice.
      runner.ClickTitle(0);
      runner.ClickTitle(0);
      runner.ClickTitle(5);
      Driver driver(runner);
      Clock::time_point left = Clock::now();
      double leftCpu = ThreadCpuMs();
      bool measuring = false;
      runner.OnFrame([&] {
        const Clock::time_point entered = Clock::now();
        const double enteredCpu = ThreadCpuMs();
        if (measuring) {
          frames.push_back(std::chrono::duration<double, std::milli>(entered - left).count());
          if (wrote) {
            saveFrames.push_back(frames.back());
            saveFramesCpu.push_back(enteredCpu - leftCpu);
          }
        }
        wrote = false;
        // A quick save a little after each new page shows (the first asks
        // nothing, the later ones ask to overwrite and are answered yes).
        driver.Step([&](int32_t) {
          runner.KeyAt(runner.Now() + 150, kF1);
          ++saves;
        });
        measuring = driver.Games() > 0;
        left = Clock::now();
        leftCpu = ThreadCpuMs();
      });
      if (runner.Run() != 0 || driver.Endings() != 2) {
        PrintLastEvents(runner);
        state.SkipWithError("the games did not reach their endings");
      }
    }
    fs::remove_all(dir);
  }
  platform::SetFileWriteObserver(nullptr);
  if (frames.empty()) return;
  std::sort(frames.begin(), frames.end());
  std::sort(saveFrames.begin(), saveFrames.end());
  if (!saveFrames.empty()) {
    state.counters["slowest_save_frame_ms"] = saveFrames.back();
    state.counters["median_save_frame_ms"] = saveFrames[saveFrames.size() / 2];
    state.counters["save_frames"] = static_cast<double>(saveFrames.size());
    std::sort(saveFramesCpu.begin(), saveFramesCpu.end());
    state.counters["slowest_save_frame_cpu_ms"] = saveFramesCpu.back();
  }
  state.counters["slowest_frame_ms"] = frames.back();
  state.counters["p99_frame_ms"] = frames[frames.size() * 99 / 100];
  state.counters["median_frame_ms"] = frames[frames.size() / 2];
  state.counters["frames"] = static_cast<double>(frames.size());
  state.counters["quick_saves"] = static_cast<double>(saves);
}
BENCHMARK(BM_SavesSlowestFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
  sched_setaffinity(0, sizeof(one), &one);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
