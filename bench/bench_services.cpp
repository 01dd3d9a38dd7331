// Registry and cache costs: a service accessor after its first call, lookups
// and creation through the interface manager, and cache traffic.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/core/glib_counter.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_if_cash.h"
#include "engine/core/glib_if_singleton.h"
#include "engine/core/glib_interface_mng.h"

namespace {

// A fresh registry is built for each benchmark: a counter factory and a published counter
// singleton. The destructor releases the manager when the benchmark ends.
struct Manager {
  Manager() {
    GLibCreateInterfaceMng();
    GLibGetInterfaceMng()->RegisterFactory(CLSID_GLibCounter, new GLibFactory<GLibCounter>());
    GLibIfSingleton<IGCounter>::Publish(OBJID_IGCounter, new GLibCounter());
  }
  ~Manager() { GLibReleaseInterfaceMng(); }
};

void BM_SingletonGet(benchmark::State& state) {
  Manager m;
  for (auto _ : state) benchmark::DoNotOptimize(GLibIfSingleton<IGCounter>::Get(OBJID_IGCounter));
}
BENCHMARK(BM_SingletonGet);

void BM_GetObject(benchmark::State& state) {
  Manager m;
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  for (auto _ : state) {
    IUnknown* out = nullptr;
    // Each pass releases what GetObject handed out, which keeps the reference counts level.
    mng->GetObject(OBJID_IGCounter, &out);
    out->Release();
  }
}
BENCHMARK(BM_GetObject);

void BM_CreateInstance(benchmark::State& state) {
  Manager m;
  IGInterfaceMng* mng = GLibGetInterfaceMng();
  for (auto _ : state) {
    IUnknown* out = nullptr;
    // Each pass makes a new counter through the registered factory and releases it again.
    mng->CreateInstance(CLSID_GLibCounter, &out);
    out->Release();
  }
}
BENCHMARK(BM_CreateInstance);

void BM_CacheGet(benchmark::State& state) {
  ref_ptr<GLibIfCash2> cache(new GLibIfCash2());
  // Init gets the largest uint32_t value. The 1000 keys, 0 to 999, are all set before the timed
  // loop.
  cache->Init(0xFFFFFFFFu);
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  for (uint32_t i = 0; i < n; ++i) cache->Set(i, new GLibCounter(), 1, 5);
  uint32_t k = 0;
  for (auto _ : state) {
    IUnknown* out = nullptr;
    cache->Get(k, &out);
    out->Release();
    // Since 7 and 1000 share no factor, stepping by 7 visits every key: 0, 7, and so on up to 994,
    // then 1001 mod 1000 gives 1.
    k = (k + 7) % n;
  }
}
BENCHMARK(BM_CacheGet)->Arg(1000);

// Set trims the whole list, so its cost grows with the number of entries.
void BM_CacheSet(benchmark::State& state) {
  ref_ptr<GLibIfCash2> cache(new GLibIfCash2());
  // Keys only ever grow, so every Set adds a new entry to a cache initialized with 20 or 1000.
  cache->Init(static_cast<uint32_t>(state.range(0)));
  uint32_t k = 0;
  for (auto _ : state) cache->Set(k++, new GLibCounter(), 1, 5);
}
BENCHMARK(BM_CacheSet)->Arg(20)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
