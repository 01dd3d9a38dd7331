// The variant template GLibSecure<C, X, Y> and its converter.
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
  // Makes the result buffer, runs the kernel once over the whole source and
  // hands the result out. When no buffer can be made it returns the failure
  // and leaves *out untouched.
  static HRESULT Run(IGBuffer* src, IGBuffer** out, GLibSecureKernel kernel);

 private:
  GUID m_id{};
};

// The one converter: the byte loops of Encode and Decode, built once per
// pair of steps. The two addressers come as a table of byte moves: each
// chunk is gathered into position order, passed through the steps (whose
// per-lane constants then fold at compile time) and scattered to the order
// it is written in.
struct SecConvert01 {
  // Lane permutation inside every 32-bit word by shifts and the masks of a
  // SecMove (any processor).
  SEC_INLINE static SecV8 Permute(SecV8 v, const uint32_t (&masks)[7]) {
    const SecV32 x = __builtin_bit_cast(SecV32, v);
    SecV32 acc = {};
    [&]<int... I>(std::integer_sequence<int, I...>) SEC_LAMBDA_INLINE {
      ((acc |= sec_detail::Shift<8 * (I - 3)>(x) & (SecV32{} + masks[I])), ...);
    }(std::make_integer_sequence<int, 7>{});
    return __builtin_bit_cast(SecV8, acc);
  }

  struct Any {
    SEC_INLINE static SecV8 Move(SecV8 v, const SecMove& m) { return Permute(v, m.masks); }
  };

  // The loops of Encode and Decode; P moves the lanes of a chunk.
  template <class X, class Y, bool kEncode, class P>
  [[gnu::always_inline]] static inline void Loops(const SecMoves& m, const uint8_t* s, uint8_t* d, uint32_t n) {
    const uint32_t m4 = n - n % 4;
    uint32_t i = 0;
    for (; m4 - i >= kSecChunk; i += kSecChunk) {
      SecV8 v;
      std::memcpy(&v, s + i, sizeof v);
      const SecV8 w = static_cast<uint8_t>(i) + SecNatural::kIndex;
      v = P::Move(v, m.gather);
      if constexpr (kEncode) {
        v = Y::template EncodeV<SecNatural>(X::template EncodeV<SecNatural>(v, w), w);
      } else {
        v = X::template DecodeV<SecNatural>(Y::template DecodeV<SecNatural>(v, w), w);
      }
      v = P::Move(v, m.scatter);
      std::memcpy(d + i, &v, sizeof v);
    }
    for (; i < m4; i += 4) {
      for (uint32_t k = 0; k < 4; ++k) {
        const uint8_t b = s[i + m.read[k]];
        d[i + m.write[k]] = kEncode ? Y::Encode(i + k, X::Encode(i + k, b)) : X::Decode(i + k, Y::Decode(i + k, b));
      }
    }
    for (; i < n; ++i) d[i] = kEncode ? Y::Encode(i, X::Encode(i, s[i])) : X::Decode(i, Y::Decode(i, s[i]));
  }

  template <class X, class Y>
  [[gnu::flatten]] static void Encode(const SecMoves& m, const uint8_t* s, uint8_t* d, uint32_t n) {
    Loops<X, Y, true, Any>(m, s, d, n);
  }

  // Decode for any processor (on x86-64 without AVX2, two 16-byte halves a
  // chunk).
  template <class X, class Y>
  [[gnu::flatten]] static void Decode(const SecMoves& m, const uint8_t* s, uint8_t* d, uint32_t n) {
    Loops<X, Y, false, Any>(m, s, d, n);
  }

#if SEC_HAS_WIDE
  // The moves stay inside each 4-byte group, so one in-lane byte shuffle
  // makes each.
  // (Expanded only inside the AVX2 build, into which it is inlined.)
  struct Wide {
    using Bytes = char __attribute__((vector_size(kSecChunk)));
    SEC_INLINE static SecV8 Move(SecV8 v, const SecMove& m) {
#if defined(__clang__)
      // clang checks the builtin's target before the loop is inlined into
      // the AVX2 build, so there the lanes move by shifts as elsewhere.
      return Permute(v, m.masks);
#else
      Bytes k;
      std::memcpy(&k, m.shuffle, sizeof k);
      return __builtin_bit_cast(SecV8, __builtin_ia32_pshufb256(__builtin_bit_cast(Bytes, v), k));
#endif
    }
  };

  // The same for processors with AVX2, a chunk per instruction: reading an
  // archive, this is most of the time not spent copying the file.
  template <class X, class Y>
  [[gnu::flatten, gnu::target("avx2")]] static void DecodeWide(const SecMoves& m, const uint8_t* s, uint8_t* d,
                                                                 uint32_t n) {
    Loops<X, Y, false, Wide>(m, s, d, n);
  }
#endif

  // Decode through the widest build the processor runs.
  template <class X, class Y>
  static void DecodeBest(const SecMoves& m, const uint8_t* s, uint8_t* d, uint32_t n) {
#if SEC_HAS_WIDE
    if (SecWide()) return DecodeWide<X, Y>(m, s, d, n);
#endif
    Decode<X, Y>(m, s, d, n);
  }
};

// A variant: the addressers A (written through by Encode) and B (read
// through), numbers 1 to 7, and the two steps.
template <class C, class X, class Y>
class GLibSecure final : public GLibSecureBase, public IGSecureBytes {
  static_assert(!std::is_same_v<X, Y>, "the two steps differ");

 public:
  GLibSecure(int a, int b) : m_encode(&SecMovesOf(b, a)), m_decode(&SecMovesOf(a, b)) {}

  void DecodeBytes(const uint8_t* src, uint8_t* dst, uint32_t n) override {
    if (n != 0) C::template DecodeBest<X, Y>(*m_decode, src, dst, n);
  }
  GLibSecureKernel EncodeKernel() const override { return {&C::template Encode<X, Y>, m_encode}; }
  HRESULT Encode(IGBuffer* src, IGBuffer** out) override { return Run(src, out, {&C::template Encode<X, Y>, m_encode}); }
  HRESULT Decode(IGBuffer* src, IGBuffer** out) override {
    return Run(src, out, {&C::template DecodeBest<X, Y>, m_decode});
  }

 private:
  const SecMoves* m_encode;
  const SecMoves* m_decode;
};

// ---- Registration ----------------------------------------------------------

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
          using V = GLibSecure<SecConvert01, typename SecScrambleOf<x>::type, typename SecScrambleOf<y>::type>;
          mng->AddSecure(sec_tables::kSecureIds[252 * (A - 1) + K], new V(A, b), false);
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
