// Shared pieces of the scrambler tests: an interface manager that can make
// buffers, buffer helpers, and a plain model of a variant written straight
// from the algorithm (runtime tables, per-byte steps) to check the generated
// code against.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/glib_buffer.h"
#include "engine/core/glib_factory.h"
#include "engine/core/glib_interface_mng.h"
#include "engine/scrambler/glib_secure.h"
#include "engine/scrambler/sec_steps.h"

namespace sectest {

// A process interface manager for the test, with the buffer class registered
// unless asked not to.
class ScopedInterfaceMng {
 public:
  explicit ScopedInterfaceMng(bool withBuffers = true) {
    GLibCreateInterfaceMng();
    if (withBuffers) GLibGetInterfaceMng()->RegisterFactory(CLSID_GLibBuffer, new GLibFactory<GLibBuffer>());
  }
  ~ScopedInterfaceMng() { GLibReleaseInterfaceMng(); }
  ScopedInterfaceMng(const ScopedInterfaceMng&) = delete;
  ScopedInterfaceMng& operator=(const ScopedInterfaceMng&) = delete;
};

inline ref_ptr<IGBuffer> MakeBuffer(const std::vector<uint8_t>& bytes) {
  ref_ptr<IGBuffer> b(new GLibBuffer());
  b->Alloc(static_cast<uint32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(b->GetData(), bytes.data(), bytes.size());
  return b;
}

inline std::vector<uint8_t> Bytes(IGBuffer* b) {
  const uint8_t* p = b->GetData();
  return p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + b->GetSize());
}

// Deterministic filler.
inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t s = seed * 2654435761u + 1;
  for (auto& b : v) {
    s = s * 1103515245u + 12345u;
    b = static_cast<uint8_t>(s >> 16);
  }
  return v;
}

// (A, B, X, Y) of a variant, each numbered 1 to 7.
struct Params {
  int a, b, x, y;
  bool operator==(const Params&) const = default;
};

// The k-th (from 0) of the numbers 1..7 other than skip.
inline int Other(int skip, int k) { return k + 1 < skip ? k + 1 : k + 2; }

// Registration index (from 0) to parameters: lexicographic order of (A, B, X, Y).
inline Params ParamsOf(int index) {
  const int a = index / 252 + 1;
  const int b = Other(a, index % 252 / 42);
  const int x = index % 42 / 6 + 1;
  const int y = Other(x, index % 6);
  return {a, b, x, y};
}

inline uint8_t StepEncode(int step, uint32_t i, uint8_t v) {
  switch (step) {
    case 1: return SecScramble001::Encode(i, v);
    case 2: return SecScramble002::Encode(i, v);
    case 3: return SecScramble003::Encode(i, v);
    case 4: return SecScramble004::Encode(i, v);
    case 5: return SecScramble005::Encode(i, v);
    case 6: return SecScramble006::Encode(i, v);
    case 7: return SecScramble007::Encode(i, v);
  }
  ADD_FAILURE() << "no step " << step;
  return v;
}

inline uint8_t StepDecode(int step, uint32_t i, uint8_t v) {
  switch (step) {
    case 1: return SecScramble001::Decode(i, v);
    case 2: return SecScramble002::Decode(i, v);
    case 3: return SecScramble003::Decode(i, v);
    case 4: return SecScramble004::Decode(i, v);
    case 5: return SecScramble005::Decode(i, v);
    case 6: return SecScramble006::Decode(i, v);
    case 7: return SecScramble007::Decode(i, v);
  }
  ADD_FAILURE() << "no step " << step;
  return v;
}

// The converter as the algorithm states it, one byte per iteration.
inline std::vector<uint8_t> ModelConvert(const Params& p, const std::vector<uint8_t>& s, bool encode) {
  const uint32_t* ta = sec_tables::kAddresser[p.a - 1];
  const uint32_t* tb = sec_tables::kAddresser[p.b - 1];
  const uint32_t n = static_cast<uint32_t>(s.size());
  const uint32_t m = n - n % 4;
  std::vector<uint8_t> d(n, 0);
  const uint32_t* readTable = encode ? tb : ta;
  const uint32_t* writeTable = encode ? ta : tb;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t g = i - i % 4;
    const uint32_t from = i < m ? g + readTable[i % 4] : i;
    const uint32_t to = i < m ? g + writeTable[i % 4] : i;
    d[to] = encode ? StepEncode(p.y, i, StepEncode(p.x, i, s[from])) : StepDecode(p.x, i, StepDecode(p.y, i, s[from]));
  }
  return d;
}

}  // namespace sectest
