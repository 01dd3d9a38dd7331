// Demo-data generation: the whole data built and written on one core, and
// the size of each archive it writes (reported as counters), into a
// temporary folder unique to the run, removed after.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/core/glib_interface_mng.h"
#include "game/assets/game_assets.h"
#include "tools/demo_data/generator.h"

namespace fs = std::filesystem;

static void BM_GenerateDemoData(benchmark::State& state) {
  std::string pattern = (fs::temp_directory_path() / "petallamp_bench_demo_data.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path out = pattern;
  std::string error;
  for (auto _ : state) {
    if (!demo_data::GenerateDemoData(out.string(), &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  double total = 0;
  for (const std::string& name : demo_data::ArchiveNames()) {
    const double bytes = static_cast<double>(fs::file_size(out / name));
    state.counters[name] = bytes;
    total += bytes;
  }
  state.counters["total_bytes"] = total;
  state.counters["data.dat"] = static_cast<double>(fs::file_size(out / "data" / game_assets::kDataArchive));
  fs::remove_all(out);
}
BENCHMARK(BM_GenerateDemoData)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  GLibReleaseInterfaceMng();
  return 0;
}
