// The parameter classes of the scrambler variants: the byte moves of two
// addressers (each a permutation of the four bytes of a group, a table in
// sec_tables.h) and seven byte steps (a byte map that may depend on the
// byte's position index, with its inverse).
//
// Each step has a scalar form, used for the bytes outside whole 32-byte
// chunks, and a vector form that treats 32 bytes at once. The lane pattern
// type L tells the vector form which position index (relative to the chunk
// start) each lane carries, so all per-lane constants fold at compile time;
// the converter passes chunks in position order (SecNatural).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/scrambler/sec_tables.h"

// The vectors never cross a call (every helper is inlined), so the calling
// convention of 32-byte vectors without AVX does not matter.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

static_assert(std::endian::native == std::endian::little, "byte lanes assume little-endian words");

// A chunk is as wide as one AVX2 register: where the converter is built for
// it, one instruction treats a chunk; elsewhere the compiler splits each
// operation into two 16-byte ones.
constexpr uint32_t kSecChunk = 32;

// Every vector helper is inlined whole into the loop that uses it, so that
// each build of a loop (see SecConvert01) treats chunks at its own width.
#define SEC_INLINE [[gnu::always_inline]] inline
#define SEC_LAMBDA_INLINE __attribute__((always_inline))

using SecV8 = uint8_t __attribute__((vector_size(kSecChunk)));
using SecV16 = uint16_t __attribute__((vector_size(kSecChunk)));
using SecV32 = uint32_t __attribute__((vector_size(kSecChunk)));

namespace sec_detail {

template <class F, size_t... I>
constexpr SecV8 MakeV8(F f, std::index_sequence<I...>) {
  return SecV8{static_cast<uint8_t>(f(I))...};
}
// A vector whose lane l holds f(l).
template <class F>
constexpr SecV8 MakeV8(F f) {
  return MakeV8(f, std::make_index_sequence<kSecChunk>{});
}

template <class F, size_t... I>
constexpr SecV16 MakeV16(F f, std::index_sequence<I...>) {
  return SecV16{static_cast<uint16_t>(f(I))...};
}
// A vector whose 16-bit word w holds f(w).
template <class F>
constexpr SecV16 MakeV16(F f) {
  return MakeV16(f, std::make_index_sequence<kSecChunk / 2>{});
}

constexpr uint32_t Replicate(uint32_t byte) { return byte * 0x01010101u; }

// Shift of every 32-bit word, left for D > 0, right for D < 0.
template <int D>
SEC_INLINE SecV32 Shift(SecV32 x) {
  if constexpr (D > 0) {
    return x << D;
  } else if constexpr (D < 0) {
    return x >> -D;
  } else {
    return x;
  }
}

// Calls f.template operator()<D>() for D = -7 .. 7.
template <class F>
SEC_INLINE void ForEachDelta(F&& f) {
  [&]<int... I>(std::integer_sequence<int, I...>) SEC_LAMBDA_INLINE {
    (f.template operator()<I - 7>(), ...);
  }(std::make_integer_sequence<int, 15>{});
}

// Every byte rotated left by K (0 < K < 8).
template <int K>
SEC_INLINE SecV8 RotateAll(SecV8 v) {
  static_assert(K > 0 && K < 8);
  const SecV32 x = __builtin_bit_cast(SecV32, v);
  const SecV32 r = ((x << K) & Replicate((0xFFu << K) & 0xFFu)) | ((x >> (8 - K)) & Replicate(0xFFu >> (8 - K)));
  return __builtin_bit_cast(SecV8, r);
}

// Lane l rotated left by Amount::Get(l) mod 8. Each byte is multiplied, inside
// its 16-bit word, by 2^amount: the low byte of the product is the part
// shifted left, the high byte the part that wrapped around.
template <class Amount>
SEC_INLINE SecV8 RotateLanes(SecV8 v) {
  constexpr SecV16 evenFactor = MakeV16([](size_t w) { return 1u << (Amount::Get(2 * w) & 7); });
  constexpr SecV16 oddFactor = MakeV16([](size_t w) { return 1u << (Amount::Get(2 * w + 1) & 7); });
  const SecV16 x = __builtin_bit_cast(SecV16, v);
  const SecV16 even = (x & 0x00FF) * evenFactor;
  const SecV16 odd = (x >> 8) * oddFactor;
  const SecV16 r = ((even | (even >> 8)) & 0x00FF) | (((odd << 8) | odd) & 0xFF00);
  return __builtin_bit_cast(SecV8, r);
}

// Bit p of every byte takes bit Source(p) of the same byte, for the bits in
// the set Moved; the other bits of the result are zero.
template <class Source, uint8_t Moved>
SEC_INLINE SecV8 GatherBits(SecV8 v) {
  const SecV32 x = __builtin_bit_cast(SecV32, v);
  SecV32 acc = {};
  ForEachDelta([&]<int D>() SEC_LAMBDA_INLINE {
    constexpr uint32_t mask = [] {
      uint32_t m = 0;
      for (int p = 0; p < 8; ++p) {
        if ((Moved >> p & 1) != 0 && p - int(Source::Get(p)) == D) m |= 1u << p;
      }
      return m;
    }();
    if constexpr (mask != 0) acc |= Shift<D>(x) & Replicate(mask);
  });
  return __builtin_bit_cast(SecV8, acc);
}

constexpr uint8_t RotateLeft(uint8_t b, uint32_t r) {
  r &= 7;
  return static_cast<uint8_t>((b << r) | (b >> ((8 - r) & 7)));
}

}  // namespace sec_detail

// Lanes in position order: the lane at offset l holds the byte handled at l.
struct SecNatural {
  static constexpr uint32_t Index(size_t l) { return uint32_t(l); }
  static constexpr SecV8 kIndex = sec_detail::MakeV8([](size_t l) { return l; });
};

// A permutation inside every 4-byte group of a chunk, destination byte r
// taking source byte P[r]: as a byte shuffle (indices within each 16 bytes)
// and as the masks of the bytes that move by each distance -3 .. 3.
struct SecMove {
  alignas(32) uint8_t shuffle[kSecChunk];
  uint32_t masks[7];
};

constexpr SecMove MakeSecMove(const uint32_t (&p)[4]) {
  SecMove m{};
  for (uint32_t l = 0; l < kSecChunk; ++l) m.shuffle[l] = static_cast<uint8_t>((l & 12) + p[l & 3]);
  for (int r = 0; r < 4; ++r) m.masks[r - int(p[r]) + 3] |= 0xFFu << (8 * r);
  return m;
}

// The byte moves of a converter that reads each group through one addresser
// table and writes it through another: `gather` brings a chunk into position
// order, `scatter` takes it to the order it is written in.
struct SecMoves {
  SecMove gather, scatter;
  uint32_t read[4], write[4];
};

constexpr SecMoves MakeSecMoves(int readNumber, int writeNumber) {
  SecMoves m{};
  uint32_t inverse[4] = {};
  for (uint32_t k = 0; k < 4; ++k) {
    m.read[k] = sec_tables::kAddresser[readNumber - 1][k];
    m.write[k] = sec_tables::kAddresser[writeNumber - 1][k];
    inverse[m.write[k]] = k;
  }
  m.gather = MakeSecMove(m.read);
  m.scatter = MakeSecMove(inverse);
  return m;
}

inline constexpr auto kSecMoves = [] {
  std::array<std::array<SecMoves, 7>, 7> all{};
  for (int r = 1; r <= 7; ++r) {
    for (int w = 1; w <= 7; ++w) all[r - 1][w - 1] = MakeSecMoves(r, w);
  }
  return all;
}();

// Reading through addresser `readNumber`, writing through `writeNumber` (1 to 7).
inline const SecMoves& SecMovesOf(int readNumber, int writeNumber) {
  return kSecMoves[readNumber - 1][writeNumber - 1];
}

// ---- Steps ---------------------------------------------------------------
// Scalar forms: Encode(i, b) and Decode(i, b), with Decode(i, Encode(i, b)) == b.
// Vector forms: EncodeV<L>(v, w) and DecodeV<L>(v, w), w holding each lane's
// position index mod 256. Chunks start at multiples of 32, so a lane's index
// mod 8 and its parity are L::Index(l) mod 8 and mod 2.

// Rotation by position.
struct SecScramble001 {
  static constexpr uint32_t Amount(uint32_t i) { return sec_tables::kRotate001[i & 7]; }
  static constexpr uint8_t Encode(uint32_t i, uint8_t b) { return sec_detail::RotateLeft(b, Amount(i)); }
  static constexpr uint8_t Decode(uint32_t i, uint8_t b) { return sec_detail::RotateLeft(b, 8 - Amount(i)); }

  template <class L>
  struct Forward {
    static constexpr uint32_t Get(size_t l) { return Amount(L::Index(l)); }
  };
  template <class L>
  struct Backward {
    static constexpr uint32_t Get(size_t l) { return 8 - Amount(L::Index(l)); }
  };
  template <class L>
  SEC_INLINE static SecV8 EncodeV(SecV8 v, SecV8) {
    return sec_detail::RotateLanes<Forward<L>>(v);
  }
  template <class L>
  SEC_INLINE static SecV8 DecodeV(SecV8 v, SecV8) {
    return sec_detail::RotateLanes<Backward<L>>(v);
  }
};

// Rotation by position, then one bit chosen by position.
struct SecScramble002 {
  static constexpr uint8_t Bit(uint32_t i) { return static_cast<uint8_t>(1u << sec_tables::kBit002[i & 7]); }
  static constexpr uint8_t Encode(uint32_t i, uint8_t b) { return SecScramble001::Encode(i, b) ^ Bit(i); }
  static constexpr uint8_t Decode(uint32_t i, uint8_t b) { return SecScramble001::Decode(i, b ^ Bit(i)); }

  template <class L>
  static constexpr SecV8 kBits = sec_detail::MakeV8([](size_t l) { return Bit(L::Index(l)); });
  template <class L>
  SEC_INLINE static SecV8 EncodeV(SecV8 v, SecV8 w) {
    return SecScramble001::EncodeV<L>(v, w) ^ kBits<L>;
  }
  template <class L>
  SEC_INLINE static SecV8 DecodeV(SecV8 v, SecV8 w) {
    return SecScramble001::DecodeV<L>(v ^ kBits<L>, w);
  }
};

// Neighbouring-bit mix: in each of four adjacent pairs one bit takes the XOR
// of both. The bits read are never written, so the step is its own inverse.
struct SecScramble003 {
  struct Source {
    static constexpr uint32_t Get(int p) {
      for (int k = 0; k < 4; ++k) {
        if (sec_tables::kMixChanged003[k] == p) return sec_tables::kMixSource003[k];
      }
      return uint32_t(p);
    }
  };
  static constexpr uint8_t kChanged = [] {
    uint8_t m = 0;
    for (int k = 0; k < 4; ++k) m |= static_cast<uint8_t>(1u << sec_tables::kMixChanged003[k]);
    return m;
  }();
  static constexpr uint8_t Encode(uint32_t, uint8_t b) {
    uint8_t out = b;
    for (int k = 0; k < 4; ++k) out ^= static_cast<uint8_t>(((b >> sec_tables::kMixSource003[k]) & 1) << sec_tables::kMixChanged003[k]);
    return out;
  }
  static constexpr uint8_t Decode(uint32_t i, uint8_t b) { return Encode(i, b); }

  template <class L>
  SEC_INLINE static SecV8 EncodeV(SecV8 v, SecV8) {
    return v ^ sec_detail::GatherBits<Source, kChanged>(v);
  }
  template <class L>
  SEC_INLINE static SecV8 DecodeV(SecV8 v, SecV8 w) {
    return EncodeV<L>(v, w);
  }
};

// Mask by position: the pattern shifted right by the position mod 8.
struct SecScramble004 {
  static constexpr uint8_t Mask(uint32_t i) { return static_cast<uint8_t>(sec_tables::kPattern004 >> (i & 7)); }
  static constexpr uint8_t Encode(uint32_t i, uint8_t b) { return b ^ Mask(i); }
  static constexpr uint8_t Decode(uint32_t i, uint8_t b) { return b ^ Mask(i); }

  template <class L>
  static constexpr SecV8 kMasks = sec_detail::MakeV8([](size_t l) { return Mask(L::Index(l)); });
  template <class L>
  SEC_INLINE static SecV8 EncodeV(SecV8 v, SecV8) {
    return v ^ kMasks<L>;
  }
  template <class L>
  SEC_INLINE static SecV8 DecodeV(SecV8 v, SecV8) {
    return v ^ kMasks<L>;
  }
};

// Addition of the position's low byte at one parity, subtraction at the other.
struct SecScramble005 {
  static constexpr bool Adds(uint32_t i) { return (i & 1) == sec_tables::kAddParity005; }
  static constexpr uint8_t Encode(uint32_t i, uint8_t b) {
    return static_cast<uint8_t>(Adds(i) ? b + (i & 0xFF) : b - (i & 0xFF));
  }
  static constexpr uint8_t Decode(uint32_t i, uint8_t b) {
    return static_cast<uint8_t>(Adds(i) ? b - (i & 0xFF) : b + (i & 0xFF));
  }

  template <class L>
  static constexpr SecV8 kAdd = sec_detail::MakeV8([](size_t l) { return Adds(L::Index(l)) ? 0xFF : 0x00; });
  template <class L>
  SEC_INLINE static SecV8 EncodeV(SecV8 v, SecV8 w) {
    return v + (w & kAdd<L>) - (w & ~kAdd<L>);
  }
  template <class L>
  SEC_INLINE static SecV8 DecodeV(SecV8 v, SecV8 w) {
    return v - (w & kAdd<L>) + (w & ~kAdd<L>);
  }
};

// Fixed rotation.
struct SecScramble006 {
  static constexpr int kAmount = sec_tables::kRotate006;
  static_assert(kAmount > 0 && kAmount < 8);
  static constexpr uint8_t Encode(uint32_t, uint8_t b) { return sec_detail::RotateLeft(b, kAmount); }
  static constexpr uint8_t Decode(uint32_t, uint8_t b) { return sec_detail::RotateLeft(b, 8 - kAmount); }

  template <class L>
  SEC_INLINE static SecV8 EncodeV(SecV8 v, SecV8) {
    return sec_detail::RotateAll<kAmount>(v);
  }
  template <class L>
  SEC_INLINE static SecV8 DecodeV(SecV8 v, SecV8) {
    return sec_detail::RotateAll<8 - kAmount>(v);
  }
};

// Exchange within four adjacent pairs, then one bit flipped at odd positions.
struct SecScramble007 {
  struct Source {
    static constexpr uint32_t Get(int p) { return sec_tables::kPartner007[p]; }
  };
  static constexpr uint8_t Flip(uint32_t i) { return (i & 1) != 0 ? static_cast<uint8_t>(1u << sec_tables::kFlip007) : 0; }
  static constexpr uint8_t Swap(uint8_t b) {
    uint8_t out = 0;
    for (int p = 0; p < 8; ++p) out |= static_cast<uint8_t>(((b >> sec_tables::kPartner007[p]) & 1) << p);
    return out;
  }
  static constexpr uint8_t Encode(uint32_t i, uint8_t b) { return Swap(b) ^ Flip(i); }
  static constexpr uint8_t Decode(uint32_t i, uint8_t b) { return Swap(b ^ Flip(i)); }

  template <class L>
  static constexpr SecV8 kFlips = sec_detail::MakeV8([](size_t l) { return Flip(L::Index(l)); });
  template <class L>
  SEC_INLINE static SecV8 EncodeV(SecV8 v, SecV8) {
    return sec_detail::GatherBits<Source, 0xFF>(v) ^ kFlips<L>;
  }
  template <class L>
  SEC_INLINE static SecV8 DecodeV(SecV8 v, SecV8) {
    return sec_detail::GatherBits<Source, 0xFF>(v ^ kFlips<L>);
  }
};

#pragma GCC diagnostic pop
