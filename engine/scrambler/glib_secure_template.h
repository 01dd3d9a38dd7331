// The variant template GLibSecure<A, B, C, X, Y> and its converter.
//
// Encode reads each whole 4-byte group through B's table and writes through
// A's, passing every byte through X then Y at its position index (the loop
// counter, not the offset read or written); the last size mod 4 bytes stay in
// place. Decode reads through A, undoes Y then X and writes through B.
// Only the variant files under variants/ (and the tests) include this header.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "engine/scrambler/glib_secure.h"
#include "engine/scrambler/sec_steps.h"

// See sec_steps.h: the vectors never cross a call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

#if defined(__x86_64__) || defined(__i386__)
#define SEC_HAS_WIDE 1
// Whether the processor runs the AVX2 build of the converter; asked once.
inline bool SecWide() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
}
#else
#define SEC_HAS_WIDE 0
#endif

// What every variant shares: the count, the identifier and the buffer handling.
class GLibSecureBase : public IGSecure {
  GLIB_IUNKNOWN_IMPL
 public:
  GLibSecureBase() = default;
  ~GLibSecureBase() override = default;
  GLibSecureBase(const GLibSecureBase&) = delete;
  GLibSecureBase& operator=(const GLibSecureBase&) = delete;

  const GUID* GetId() override { return &m_id; }
  void SetId(const GUID& id) override { m_id = id; }

 protected:
  // Transforms n bytes from s into d (distinct blocks).
  using Kernel = void (*)(const uint8_t* s, uint8_t* d, uint32_t n);

  // Makes the result buffer, runs the kernel once over the whole source and
  // hands the result out. When no buffer can be made it returns the failure
  // and leaves *out untouched.
  static HRESULT Run(IGBuffer* src, IGBuffer** out, Kernel kernel);

 private:
  GUID m_id{};
};

// The one converter: the byte loops of Encode and Decode.
struct SecConvert01 {
  // Lane permutation inside every 32-bit word: destination byte r takes
  // source byte P[r].
  template <class P>
  SEC_INLINE static SecV8 Permute(SecV8 v) {
    const SecV32 x = __builtin_bit_cast(SecV32, v);
    SecV32 acc = {};
    sec_detail::ForEachDelta([&]<int D>() SEC_LAMBDA_INLINE {
      constexpr uint32_t mask = [] {
        uint32_t m = 0;
        for (int r = 0; r < 4; ++r) {
          if (r - int(P::Get(r)) == D) m |= 0xFFu << (8 * r);
        }
        return m;
      }();
      if constexpr (mask != 0) acc |= sec_detail::Shift<8 * D>(x) & mask;
    });
    return __builtin_bit_cast(SecV8, acc);
  }

  // Destination byte r of a group comes from source byte W[R^-1[r]] (W: the
  // table read through, R: the table written through).
  template <class W, class R>
  struct GroupMove {
    static constexpr uint32_t Get(int r) { return W::kTable[R::kInverse[r]]; }
  };

  template <class A, class B, class X, class Y>
  static void Encode(const uint8_t* s, uint8_t* d, uint32_t n) {
    using L = SecLanes<A>;
    const uint32_t m = n - n % 4;
    uint32_t i = 0;
    for (; m - i >= kSecChunk; i += kSecChunk) {
      SecV8 v;
      std::memcpy(&v, s + i, sizeof v);
      const SecV8 w = static_cast<uint8_t>(i) + L::kIndex;
      v = Y::template EncodeV<L>(X::template EncodeV<L>(Permute<GroupMove<B, A>>(v), w), w);
      std::memcpy(d + i, &v, sizeof v);
    }
    for (; i < m; i += 4) {
      for (uint32_t k = 0; k < 4; ++k) d[i + A::kTable[k]] = Y::Encode(i + k, X::Encode(i + k, s[i + B::kTable[k]]));
    }
    for (; i < n; ++i) d[i] = Y::Encode(i, X::Encode(i, s[i]));
  }

  // The loops of Decode, inlined whole into each build of it below.
  template <class A, class B, class X, class Y>
  [[gnu::always_inline]] static inline void DecodeLoops(const uint8_t* s, uint8_t* d, uint32_t n) {
    using L = SecLanes<B>;
    const uint32_t m = n - n % 4;
    uint32_t i = 0;
    for (; m - i >= kSecChunk; i += kSecChunk) {
      SecV8 v;
      std::memcpy(&v, s + i, sizeof v);
      const SecV8 w = static_cast<uint8_t>(i) + L::kIndex;
      v = X::template DecodeV<L>(Y::template DecodeV<L>(Permute<GroupMove<A, B>>(v), w), w);
      std::memcpy(d + i, &v, sizeof v);
    }
    for (; i < m; i += 4) {
      for (uint32_t k = 0; k < 4; ++k) d[i + B::kTable[k]] = X::Decode(i + k, Y::Decode(i + k, s[i + A::kTable[k]]));
    }
    for (; i < n; ++i) d[i] = X::Decode(i, Y::Decode(i, s[i]));
  }

  // Decode for any processor (on x86-64 without AVX2, two 16-byte halves a
  // chunk).
  template <class A, class B, class X, class Y>
  [[gnu::flatten]] static void Decode(const uint8_t* s, uint8_t* d, uint32_t n) {
    DecodeLoops<A, B, X, Y>(s, d, n);
  }

#if SEC_HAS_WIDE
  // The same for processors with AVX2, a chunk per instruction: reading an
  // archive, this is most of the time not spent copying the file.
  template <class A, class B, class X, class Y>
  [[gnu::flatten, gnu::target("avx2")]] static void DecodeWide(const uint8_t* s, uint8_t* d, uint32_t n) {
    DecodeLoops<A, B, X, Y>(s, d, n);
  }
#endif

  // Decode through the widest build the processor runs.
  template <class A, class B, class X, class Y>
  static void DecodeBest(const uint8_t* s, uint8_t* d, uint32_t n) {
#if SEC_HAS_WIDE
    if (SecWide()) return DecodeWide<A, B, X, Y>(s, d, n);
#endif
    Decode<A, B, X, Y>(s, d, n);
  }
};

template <class A, class B, class C, class X, class Y>
class GLibSecure final : public GLibSecureBase, public IGSecureBytes {
  static_assert(A::kNumber != B::kNumber, "the two addressers differ");
  static_assert(!std::is_same_v<X, Y>, "the two steps differ");

 public:
  void DecodeBytes(const uint8_t* src, uint8_t* dst, uint32_t n) override {
    if (n != 0) C::template DecodeBest<A, B, X, Y>(src, dst, n);
  }
  GLibSecureKernel EncodeKernel() const override { return &C::template Encode<A, B, X, Y>; }
  HRESULT Encode(IGBuffer* src, IGBuffer** out) override {
    return Run(src, out, &C::template Encode<A, B, X, Y>);
  }
  HRESULT Decode(IGBuffer* src, IGBuffer** out) override {
    return Run(src, out, &C::template DecodeBest<A, B, X, Y>);
  }
};

// ---- Registration ----------------------------------------------------------

template <int N>
struct SecAddresserOf;
template <> struct SecAddresserOf<1> { using type = SecAddresser001; };
template <> struct SecAddresserOf<2> { using type = SecAddresser002; };
template <> struct SecAddresserOf<3> { using type = SecAddresser003; };
template <> struct SecAddresserOf<4> { using type = SecAddresser004; };
template <> struct SecAddresserOf<5> { using type = SecAddresser005; };
template <> struct SecAddresserOf<6> { using type = SecAddresser006; };
template <> struct SecAddresserOf<7> { using type = SecAddresser007; };

template <int N>
struct SecScrambleOf;
template <> struct SecScrambleOf<1> { using type = SecScramble001; };
template <> struct SecScrambleOf<2> { using type = SecScramble002; };
template <> struct SecScrambleOf<3> { using type = SecScramble003; };
template <> struct SecScrambleOf<4> { using type = SecScramble004; };
template <> struct SecScrambleOf<5> { using type = SecScramble005; };
template <> struct SecScrambleOf<6> { using type = SecScramble006; };
template <> struct SecScrambleOf<7> { using type = SecScramble007; };

// The k-th (from 0) of the six numbers 1..7 other than `skip`.
constexpr int SecOther(int skip, int k) { return k + 1 < skip ? k + 1 : k + 2; }

// Registers the 252 variants with first addresser A, in the order (B, X, Y).
// Their identifiers start at index 252 * (A - 1) of the table.
template <int A>
void SecRegisterFirstAddresser(IGSecureMng* mng) {
  [&]<int... K>(std::integer_sequence<int, K...>) {
    (
        [&] {
          constexpr int b = SecOther(A, K / 42);
          constexpr int x = (K % 42) / 6 + 1;
          constexpr int y = SecOther(x, K % 6);
          using V = GLibSecure<typename SecAddresserOf<A>::type, typename SecAddresserOf<b>::type, SecConvert01,
                               typename SecScrambleOf<x>::type, typename SecScrambleOf<y>::type>;
          mng->AddSecure(sec_tables::kSecureIds[252 * (A - 1) + K], new V(), false);
        }(),
        ...);
  }(std::make_integer_sequence<int, 252>{});
}

// One per file under variants/.
void GLibRegisterSecures001(IGSecureMng* mng);
void GLibRegisterSecures002(IGSecureMng* mng);
void GLibRegisterSecures003(IGSecureMng* mng);
void GLibRegisterSecures004(IGSecureMng* mng);
void GLibRegisterSecures005(IGSecureMng* mng);
void GLibRegisterSecures006(IGSecureMng* mng);
void GLibRegisterSecures007(IGSecureMng* mng);

#pragma GCC diagnostic pop
