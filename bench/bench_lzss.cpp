// LZSS coding next to zlib (inflate, deflate level 6) on 1 MiB of text-like
// and picture-like data. Counters report the coded size as a fraction of the
// input ("ratio").
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/glib_lzss.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Both generators fill exactly this many bytes, and every benchmark counts this size as its bytes
// processed, whatever the coded size turns out to be.
constexpr size_t kSize = 1 << 20;

// Script-like text: words from a small vocabulary, some Shift-JIS pairs, lines.
Bytes TextLike() {
  // Eighteen entries of two to six bytes, drawn over and over, so the coder finds many repeated
  // runs, much as in a script.
  static const char* const kWords[] = {"the",   "garden", "lamp",  "night", "petal", "and",  "of",
                                       "light", "she",    "said",  "quiet", "\x82\xa0\x82\xa2",
                                       "\x89\xd4", "\x93\x94", "door", "rain", "wind", "\x81\x41"};
  // A fixed seed makes the text the same on every run, so ratios and times can be compared between
  // runs.
  std::mt19937 rng(7);
  Bytes out;
  out.reserve(kSize);
  // The last word and its separator can run past the end; the resize below cuts the buffer back to
  // exactly kSize.
  while (out.size() < kSize) {
    // The sizeof quotient is the entry count, so the index stays in range if words are added or
    // removed.
    const std::string w = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
    out.insert(out.end(), w.begin(), w.end());
    // About one separator in eleven is a line break, the rest are spaces.
    out.push_back(rng() % 11 == 0 ? '\n' : ' ');
  }
  out.resize(kSize);
  return out;
}

// A 512 x 512 ARGB picture: soft gradients, a few shapes, mild noise.
Bytes PictureLike() {
  std::mt19937 rng(11);
  Bytes out(kSize);
  // 512 rows of 512 pixels at 4 bytes each is 1,048,576 bytes, exactly kSize, so every byte is
  // written.
  for (int y = 0; y < 512; ++y) {
    for (int x = 0; x < 512; ++x) {
      uint8_t* p = &out[(static_cast<size_t>(y) * 512 + x) * 4];
      // A solid disc of radius 90 centred at (300, 200) gives the first two channels flat runs
      // inside it.
      const bool disc = (x - 300) * (x - 300) + (y - 200) * (y - 200) < 90 * 90;
      // Noise of -2 to +2 is added to the gradients and the wave, then clamped to 0..255.
      const int n = static_cast<int>(rng() % 5) - 2;
      p[0] = static_cast<uint8_t>(disc ? 40 : std::clamp(x / 2 + n, 0, 255));
      p[1] = static_cast<uint8_t>(disc ? 200 : std::clamp(y / 2 + n, 0, 255));
      // The third channel is a sine wave around 128 with amplitude 60 along x, the same on every
      // row.
      p[2] = static_cast<uint8_t>(std::clamp(128 + static_cast<int>(60 * std::sin(x * 0.02)) + n, 0, 255));
      // The fourth byte is always 255, which adds one predictable byte in every four.
      p[3] = 255;
    }
  }
  return out;
}

// Both inputs are built once, on the first call, and shared by every benchmark; 0 picks the text
// and any other value picks the picture.
const Bytes& Input(int which) {
  static const Bytes text = TextLike();
  static const Bytes picture = PictureLike();
  return which == 0 ? text : picture;
}

Bytes LzssEncode(const Bytes& in) {
  GLibLZSS lzss;
  uint8_t* out = nullptr;
  uint32_t size = 0;
  lzss.Compress(in.data(), static_cast<uint32_t>(in.size()), &out, &size, true);
  // The unique_ptr frees the buffer Compress handed out when the function returns, after its bytes
  // have been copied into the vector.
  std::unique_ptr<uint8_t[]> hold(out);
  return Bytes(out, out + size);
}

Bytes ZlibEncode(const Bytes& in) {
  // compressBound is zlib's worst case, so compress2 has room; it then overwrites size with the
  // real coded length, which the resize keeps.
  uLongf size = compressBound(in.size());
  Bytes out(size);
  compress2(out.data(), &size, in.data(), in.size(), 6);
  out.resize(size);
  return out;
}

void Label(benchmark::State& state, const Bytes& coded) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
  // For example, 300,000 coded bytes from 1 MiB report a ratio of about 0.29.
  state.counters["ratio"] = static_cast<double>(coded.size()) / kSize;
  state.SetLabel(state.range(0) == 0 ? "text" : "picture");
}

void BM_LzssDecode(benchmark::State& state) {
  // Coding happens once before the loop, so only decoding is timed.
  const Bytes coded = LzssEncode(Input(static_cast<int>(state.range(0))));
  Bytes out(kSize);
  GLibLZSS lzss;
  for (auto _ : state) {
    // The pointer and size are set again on every pass because Decompress is given their
    // addresses.
    uint8_t* p = out.data();
    uint32_t size = kSize;
    lzss.Decompress(coded.data(), static_cast<uint32_t>(coded.size()), &p, &size, false);
    benchmark::DoNotOptimize(out.data());
  }
  Label(state, coded);
}

void BM_ZlibInflate(benchmark::State& state) {
  const Bytes coded = ZlibEncode(Input(static_cast<int>(state.range(0))));
  Bytes out(kSize);
  for (auto _ : state) {
    uLongf size = kSize;
    // uncompress overwrites size with the length it produced, so it is reset to the full buffer on
    // every pass.
    uncompress(out.data(), &size, coded.data(), coded.size());
    benchmark::DoNotOptimize(out.data());
  }
  Label(state, coded);
}

void BM_LzssEncode(benchmark::State& state) {
  const Bytes& in = Input(static_cast<int>(state.range(0)));
  Bytes coded;
  for (auto _ : state) {
    // Each pass also pays for the vector allocation and copy, just as ZlibEncode does on the zlib
    // side.
    coded = LzssEncode(in);
    benchmark::DoNotOptimize(coded.data());
  }
  // The ratio comes from the last pass's output.
  Label(state, coded);
}

void BM_ZlibDeflate(benchmark::State& state) {
  const Bytes& in = Input(static_cast<int>(state.range(0)));
  Bytes coded;
  for (auto _ : state) {
    coded = ZlibEncode(in);
    benchmark::DoNotOptimize(coded.data());
  }
  Label(state, coded);
}

// Pairs for bench/compare; the argument picks the data (0 text-like, 1 picture-like).
BENCHMARK(BM_LzssDecode)->Name("Decode/ours")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Name("Decode/zlib")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzssEncode)->Name("Encode/ours")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDeflate)->Name("Encode/zlib_level6")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
