// Scrambler throughput: Encode and Decode of whole buffers (each call makes its
// result buffer) next to a memcpy into a freshly allocated buffer of the same
// size. Target: at least 2 GB/s at 128 KiB on one core for every step pair.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/scrambler/glib_secure.h"

namespace {

// The interface manager (with the buffer class) and one scrambler manager for
// the whole run.
struct Scrambler {
  Scrambler() {
    GLibCreateInterfaceMng();
    GLibGetInterfaceMng()->RegisterFactory(CLSID_GLibBuffer, new GLibFactory<GLibBuffer>());
    mng.Reset(new GLibSecureMng());
  }
  ref_ptr<GLibSecureMng> mng;
};

Scrambler& Shared() {
  static Scrambler s;
  return s;
}

ref_ptr<IGSecure> Variant(int index) {
  ref_ptr<IGSecure> v;
  Shared().mng->GetSecure(*Shared().mng->GetSecureId(index), v.PutRef());
  return v;
}

ref_ptr<IGBuffer> Source(size_t n) {
  ref_ptr<IGBuffer> b(new GLibBuffer());
  b->Alloc(static_cast<uint32_t>(n));
  for (size_t i = 0; i < n; ++i) b->GetData()[i] = static_cast<uint8_t>(i * 131 + 7);
  return b;
}

void Run(benchmark::State& state, int index, bool encode) {
  const auto n = static_cast<size_t>(state.range(0));
  ref_ptr<IGSecure> v = Variant(index);
  ref_ptr<IGBuffer> src = Source(n);
  for (auto _ : state) {
    IGBuffer* out = nullptr;
    if (encode) {
      v->Encode(src.Get(), &out);
    } else {
      v->Decode(src.Get(), &out);
    }
    benchmark::DoNotOptimize(out->GetData());
    out->Release();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// The variant that protects archive headers, at every size.
void BM_Encode(benchmark::State& state) { Run(state, sec_tables::kArchiveHeaderIndex, true); }
void BM_Decode(benchmark::State& state) { Run(state, sec_tables::kArchiveHeaderIndex, false); }

void BM_MemcpyFresh(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> src(n, 0x5A);
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> dst(new uint8_t[n]);
    std::memcpy(dst.get(), src.data(), n);
    benchmark::DoNotOptimize(dst.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// Every step pair at 128 KiB; the argument is the pair's place (0 to 41)
// among the variants of addressers (1, 2).
void BM_EncodePair(benchmark::State& state) { Run(state, static_cast<int>(state.range(1)), true); }
void BM_DecodePair(benchmark::State& state) { Run(state, static_cast<int>(state.range(1)), false); }

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {92, 4096, 128 * 1024, 1024 * 1024}) b->Arg(n);
}
void Pairs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bytes", "pair"});
  for (int64_t p = 0; p < 42; ++p) b->Args({128 * 1024, p});
}

}  // namespace

BENCHMARK(BM_MemcpyFresh)->Apply(Sizes);
BENCHMARK(BM_Encode)->Apply(Sizes);
BENCHMARK(BM_Decode)->Apply(Sizes);
BENCHMARK(BM_EncodePair)->Apply(Pairs)->MinTime(0.05);
BENCHMARK(BM_DecodePair)->Apply(Pairs)->MinTime(0.05);

BENCHMARK_MAIN();
