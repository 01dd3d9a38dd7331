// The menu bar's quick-slot lists: reading the ten slot files' times and
// rebuilding both submenus, with a hundred saves in the folder.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/glib_interface_mng.h"
#include "engine/factories/engine_factories.h"
#include "game/app/avg_menubar.h"

namespace {

void BM_BuildQuickSlots(benchmark::State& state) {
  GLibCreateInterfaceMng();
  GLibRegisterEngineFactories();
  // mkdtemp replaces the trailing XXXXXX in place, so afterwards the string holds the folder it
  // created.
  std::string pattern = (std::filesystem::temp_directory_path() / "petallamp_bench_menubar_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string folder = pattern;
  std::vector<std::string> files;
  // Numbers 1 to 10 give qsave01.sav to qsave10.sav and 11 to 100 give save011.sav to save100.sav:
  // ten quick-slot files among ninety others.
  for (int i = 1; i <= 100; ++i) {
    char name[64];
    if (i <= 10) {
      std::snprintf(name, sizeof name, "/qsave%02d.sav", i);
    } else {
      std::snprintf(name, sizeof name, "/save%03d.sav", i);
    }
    files.push_back(folder + name);
    if (FILE* f = std::fopen(files.back().c_str(), "wb")) {
      std::fputs("save", f);
      std::fclose(f);
    }
  }
  {
    // The inner scope ends the bar's life before the slot files are unlinked and the interface
    // manager is released.
    AVGMenubar::Hooks hooks;
    // The hook resolves every save name into the temporary folder.
    hooks.savePath = [&folder](const char* name) { return folder + "/" + name; };
    AVGMenubar bar(hooks);
    bar.BuildItems();
    bar.SetMode(4);
    for (auto _ : state) {
      bar.SlotTimes.clear();  // every pass rebuilds both lists
      benchmark::DoNotOptimize(bar.BuildQuickSlots());
    }
  }
  for (const std::string& f : files) unlink(f.c_str());
  rmdir(folder.c_str());
  GLibReleaseInterfaceMng();
}
BENCHMARK(BM_BuildQuickSlots)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
