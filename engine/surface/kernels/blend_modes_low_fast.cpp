// Fast row kernels of blend modes 0 to 15. They work on each byte widened to
// 16 bits and keep the results of the packed-register kernels they stand for,
// including their pair shortcuts and the alpha bytes they write.
#include <immintrin.h>

#include <cstdint>

#include "engine/surface/kernels/blend_modes_kernels.h"
#include "engine/surface/kernels/blend_modes_ops.h"
#include "engine/surface/kernels/blend_modes_simd.h"

namespace glib_kernels::fast {
namespace {

using namespace simd;

constexpr uint32_t kAlpha = 0xFF000000u;

// Only the low byte of the opacity counts, so 256 acts as 0.
inline uint32_t Op(int opacity) { return uint32_t(opacity) & 0xFF; }
inline bool Aligned8(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 7) == 0; }

// Walk of the pair kernels: rows of at most `small` pixels pixel by pixel; longer
// rows one single pixel first when the destination is not 8-byte aligned, then
// pairs while more than `small` pixels remain, then single pixels.
template <class One, class Two>
inline void PairWalk(uint32_t* dst, int count, int small, One one, Two two) {
  // Example: count 7, small 2, destination not 8-byte aligned: pixel 0 alone, pairs at 1 and 3,
  // then pixels 5 and 6 alone because only two remain.
  int i = 0;
  if (count > small) {
    if (!Aligned8(dst)) one(i++);
    for (; count - i > small; i += 2) two(i);
  }
  for (; i < count; ++i) one(i);
}

// Puts the low 16 bits of v in all eight lanes.
inline __m128i Splat(uint32_t v) { return _mm_set1_epi16(int16_t(v)); }

// Mode 0 B: all four bytes interpolated by the opacity.
void Mode0B(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  __m128i w = Splat(op);
  Rows4(
      dst, src, count,
      [w](__m128i d, __m128i s) { return Pack(Lerp16(Lo16(d), Lo16(s), w), Lerp16(Hi16(d), Hi16(s), w)); },
      [op](uint32_t d, uint32_t s) { return Lerp4(d, s, op); });
}

// Mode 2 B: pairs use floor(op * sa / 256); a single pixel floor(P * op / 2^32) of the whole source word.
void Mode2B(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  // The single-pixel weight uses the whole source word, so low bytes can raise it by one: src
  // 0x80FFFFFF with opacity 255 gives 128 there but 255 * 128 >> 8 = 127 in a pair.
  uint32_t op = Op(opacity);
  PairWalk(
      dst, count, 2, [&](int i) { dst[i] = Lerp4(dst[i], src[i], uint32_t((uint64_t(src[i]) * op) >> 32)); },
      [&](int i) {
        dst[i] = Lerp4(dst[i], src[i], op * Alpha(src[i]) >> 8);
        dst[i + 1] = Lerp4(dst[i + 1], src[i + 1], op * Alpha(src[i + 1]) >> 8);
      });
}

// Mode 2 C: colours by the source alpha, destination alpha kept (same as portable).
void Mode2C(uint32_t* dst, const uint32_t* src, int count) {
  // The alpha lanes select the destination, so destination alpha survives while the colours move
  // by the source alpha.
  __m128i am = AlphaLanes();
  auto half = [am](__m128i d, __m128i s) { return Select(am, d, Lerp16(d, s, SplatAlpha16(s))); };
  Rows4(
      dst, src, count, [half](__m128i d, __m128i s) { return Pack(half(Lo16(d), Lo16(s)), half(Hi16(d), Hi16(s))); },
      [](uint32_t d, uint32_t s) { return Lerp(d, s, Alpha(s)) | (d & kAlpha); });
}

// Mode 2 D: all four bytes by the source alpha, with the copy and skip shortcuts.
void Mode2D(uint32_t* dst, const uint32_t* src, int count) {
  // Rows of four pixels or fewer go singly. A single pixel with alpha 255 is copied; a pair is
  // copied when both alphas are 255 and left untouched when both are 0.
  PairWalk(
      dst, count, 4,
      [&](int i) {
        uint32_t s = src[i];
        dst[i] = Alpha(s) == 255 ? s : Lerp4(dst[i], s, Alpha(s));
      },
      [&](int i) {
        uint32_t a0 = Alpha(src[i]), a1 = Alpha(src[i + 1]);
        if (a0 == 255 && a1 == 255) {
          dst[i] = src[i];
          dst[i + 1] = src[i + 1];
        } else if (a0 != 0 || a1 != 0) {
          dst[i] = Lerp4(dst[i], src[i], a0);
          dst[i + 1] = Lerp4(dst[i + 1], src[i + 1], a1);
        }
      });
}

// Mode 3 opaque: pairs from the first pixel; a mixed pair rounds its alpha over 256.
void Mode3Opaque(uint32_t* dst, const uint32_t* src, int count) {
  // One pixel of a mixed pair: colour by the weight SrcWeight gives, alpha 255 - ((255 - sa) *
  // (255 - da) >> 8), so sa = da = 128 gives 255 - 63 = 192.
  auto mixed = [&](int i) {
    uint32_t d = dst[i], s = src[i], sa = Alpha(s), da = Alpha(d);
    dst[i] = Lerp(d, s, SrcWeight(sa, da)) | ((255 - ((255 - sa) * (255 - da) >> 8)) << 24);
  };
  int i = 0;
  // Pairs start at the first pixel whatever the alignment; both opaque copies, both transparent
  // skips.
  for (; count - i >= 2; i += 2) {
    uint32_t a0 = Alpha(src[i]), a1 = Alpha(src[i + 1]);
    if (a0 == 255 && a1 == 255) {
      dst[i] = src[i];
      dst[i + 1] = src[i + 1];
    } else if (a0 != 0 || a1 != 0) {
      mixed(i);
      mixed(i + 1);
    }
  }
  // An odd last pixel takes its alpha from AlphaUnion instead of the pair formula.
  if (i < count) {
    uint32_t d = dst[i], s = src[i], sa = Alpha(s), da = Alpha(d);
    dst[i] = Lerp(d, s, SrcWeight(sa, da)) | (AlphaUnion(sa, da) << 24);
  }
}

// Mode 4: saturating add (same as portable).
void Mode4AB(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  // _mm_set_epi16 lists lanes from the top, so lanes 3 and 7, the alpha bytes of the two widened
  // pixels, get weight 0 and the scaled source adds nothing to the destination alpha.
  __m128i w = _mm_set_epi16(0, int16_t(op), int16_t(op), int16_t(op), 0, int16_t(op), int16_t(op), int16_t(op));
  Rows4(
      dst, src, count,
      [w](__m128i d, __m128i s) { return _mm_adds_epu8(d, Pack(MulHi8(Lo16(s), w), MulHi8(Hi16(s), w))); },
      [op](uint32_t d, uint32_t s) { return SatAdd(d, Scale(s, op)); });
}
void Mode4C(uint32_t* dst, const uint32_t* src, int count) {
  // Clearing the source alpha makes the saturating add leave destination alpha unchanged.
  __m128i cm = _mm_set1_epi32(0xFFFFFF);
  Rows4(
      dst, src, count, [cm](__m128i d, __m128i s) { return _mm_adds_epu8(d, _mm_and_si128(s, cm)); },
      [](uint32_t d, uint32_t s) { return SatAdd(d, s & 0xFFFFFF); });
}
void Mode4D(uint32_t* dst, const uint32_t* src, int count) {
  // Case D adds all four bytes, alpha included, saturating at 255.
  Rows4(
      dst, src, count, [](__m128i d, __m128i s) { return _mm_adds_epu8(d, s); },
      [](uint32_t d, uint32_t s) { return SatAdd(d, s); });
}

// Mode 4 opaque on AVX2: eight pixels per step.
template <bool kKeepAlpha>
__attribute__((target("avx2"))) void Mode4OpaqueAvx2(uint32_t* dst, const uint32_t* src, int count) {
  // The all-ones mask in the no-alpha case lets the same loop add the alpha byte too.
  const __m256i cm = _mm256_set1_epi32(kKeepAlpha ? 0xFFFFFF : -1);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    auto* d = reinterpret_cast<__m256i*>(dst + i);
    const __m256i s = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), cm);
    _mm256_storeu_si256(d, _mm256_adds_epu8(_mm256_loadu_si256(d), s));
  }
  // Clears the upper vector halves before the scalar tail and the return to SSE code.
  _mm256_zeroupper();
  for (; i < count; ++i) dst[i] = SatAdd(dst[i], kKeepAlpha ? src[i] & 0xFFFFFF : src[i]);
}

// Mode 5: linear burn as d saturating-minus (255 - s) (same as portable).
inline uint32_t SatSub(uint32_t x, uint32_t y) { return ~SatAdd(~x, y); }
// SatSub(x, y) is x - y floored at 0 per byte: x = 100, y = 150 gives 155 + 150 saturated to 255,
// inverted to 0. The zero alpha lanes of w again leave destination alpha as it is.
void Mode5AB(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  __m128i w = _mm_set_epi16(0, int16_t(op), int16_t(op), int16_t(op), 0, int16_t(op), int16_t(op), int16_t(op));
  __m128i ones = _mm_set1_epi32(-1);
  Rows4(
      dst, src, count,
      [w, ones](__m128i d, __m128i s) {
        __m128i n = _mm_xor_si128(s, ones);
        return _mm_subs_epu8(d, Pack(MulHi8(Lo16(n), w), MulHi8(Hi16(n), w)));
      },
      [op](uint32_t d, uint32_t s) { return SatSub(d, Scale(~s, op)); });
}
void Mode5C(uint32_t* dst, const uint32_t* src, int count) {
  __m128i cm = _mm_set1_epi32(0xFFFFFF);
  // andnot gives ~s with its alpha byte cleared, so only the colours are burned.
  Rows4(
      dst, src, count, [cm](__m128i d, __m128i s) { return _mm_subs_epu8(d, _mm_andnot_si128(s, cm)); },
      [](uint32_t d, uint32_t s) { return SatSub(d, ~s & 0xFFFFFF); });
}
void Mode5D(uint32_t* dst, const uint32_t* src, int count) {
  __m128i ones = _mm_set1_epi32(-1);
  // D burns the alpha byte too: it becomes max(0, da - (255 - sa)).
  Rows4(
      dst, src, count, [ones](__m128i d, __m128i s) { return _mm_subs_epu8(d, _mm_xor_si128(s, ones)); },
      [](uint32_t d, uint32_t s) { return SatSub(d, ~s); });
}

// Mode 6: multiply; B and D multiply the alpha byte too.
inline uint32_t MulBytes(uint32_t d, uint32_t s) {
  // Each byte becomes d * s >> 8, so multiplying by 255 takes one off: 200 gives 199.
  uint32_t r = 0;
  for (int k = 0; k < 32; k += 8) r |= ((d >> k & 0xFF) * (s >> k & 0xFF) >> 8) << k;
  return r;
}
// Moves each source byte toward 255 as the opacity falls: 255 minus the opacity-scaled complement.
inline uint32_t CScale4(uint32_t s, uint32_t op) { return ~Scale4(~s, op); }
template <bool kKeepAlpha>
inline __m128i Mul16(__m128i d, __m128i s) {
  __m128i r = MulHi8(d, s);
  return kKeepAlpha ? Select(AlphaLanes(), d, r) : r;
}
template <bool kKeepAlpha>
void Mode6Op(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  __m128i w = Splat(op), ff = Splat(255);
  // Same lift as CScale4 on the lanes, 255 - ((255 - s) * op >> 8), followed by the multiply.
  auto half = [w, ff](__m128i d, __m128i s) { return Mul16<kKeepAlpha>(d, _mm_sub_epi16(ff, MulHi8(_mm_sub_epi16(ff, s), w))); };
  Rows4(
      dst, src, count, [half](__m128i d, __m128i s) { return Pack(half(Lo16(d), Lo16(s)), half(Hi16(d), Hi16(s))); },
      [op](uint32_t d, uint32_t s) {
        uint32_t r = MulBytes(d, CScale4(s, op));
        return kKeepAlpha ? (r & 0xFFFFFF) | (d & kAlpha) : r;
      });
}
template <bool kKeepAlpha>
void Mode6Opaque(uint32_t* dst, const uint32_t* src, int count) {
  auto half = [](__m128i d, __m128i s) { return Mul16<kKeepAlpha>(d, s); };
  Rows4(
      dst, src, count, [half](__m128i d, __m128i s) { return Pack(half(Lo16(d), Lo16(s)), half(Hi16(d), Hi16(s))); },
      [](uint32_t d, uint32_t s) {
        uint32_t r = MulBytes(d, s);
        return kKeepAlpha ? (r & 0xFFFFFF) | (d & kAlpha) : r;
      });
}

// Modes 8 and 9, opaque: byte-wise minimum and maximum (same as portable).
template <bool kMax, bool kKeepAlpha>
void PickOpaque(uint32_t* dst, const uint32_t* src, int count) {
  // Byte mask of the alpha byte of every pixel, for keeping destination alpha.
  __m128i am = _mm_set1_epi32(int32_t(kAlpha));
  auto vec = [am](__m128i d, __m128i s) {
    __m128i r = kMax ? _mm_max_epu8(d, s) : _mm_min_epu8(d, s);
    return kKeepAlpha ? Select(am, d, r) : r;
  };
  // The tail runs the same vector operation on one pixel placed in the low lane, so tail bytes
  // match the four-pixel steps.
  auto one = [vec](uint32_t d, uint32_t s) {
    return uint32_t(_mm_cvtsi128_si32(vec(_mm_cvtsi32_si128(int32_t(d)), _mm_cvtsi32_si128(int32_t(s)))));
  };
  Rows4(dst, src, count, vec, one);
}

// Mode 10: screen; B and D screen the alpha byte too.
inline uint32_t ScreenBytes(uint32_t d, uint32_t s) { return ~MulBytes(~d, ~s); }
template <bool kKeepAlpha>
inline __m128i Screen16(__m128i d, __m128i s) {
  // Screen per lane: 255 - (255 - d) * (255 - s) / 256, so d = 128, s = 64 gives 255 - 94 = 161.
  __m128i ff = Splat(255);
  __m128i r = _mm_sub_epi16(ff, MulHi8(_mm_sub_epi16(ff, d), _mm_sub_epi16(ff, s)));
  return kKeepAlpha ? Select(AlphaLanes(), d, r) : r;
}
template <bool kKeepAlpha>
void Mode10Op(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  uint32_t op = Op(opacity);
  __m128i w = Splat(op);
  // The source is scaled by the opacity before the screen.
  auto half = [w](__m128i d, __m128i s) { return Screen16<kKeepAlpha>(d, MulHi8(s, w)); };
  Rows4(
      dst, src, count, [half](__m128i d, __m128i s) { return Pack(half(Lo16(d), Lo16(s)), half(Hi16(d), Hi16(s))); },
      [op](uint32_t d, uint32_t s) {
        uint32_t r = ScreenBytes(d, Scale4(s, op));
        return kKeepAlpha ? (r & 0xFFFFFF) | (d & kAlpha) : r;
      });
}
template <bool kKeepAlpha>
void Mode10Opaque(uint32_t* dst, const uint32_t* src, int count) {
  auto half = [](__m128i d, __m128i s) { return Screen16<kKeepAlpha>(d, s); };
  Rows4(
      dst, src, count, [half](__m128i d, __m128i s) { return Pack(half(Lo16(d), Lo16(s)), half(Hi16(d), Hi16(s))); },
      [](uint32_t d, uint32_t s) {
        uint32_t r = ScreenBytes(d, s);
        return kKeepAlpha ? (r & 0xFFFFFF) | (d & kAlpha) : r;
      });
}

// Mode 11 B: source scaled with op + (op >> 7), then every byte over.
void Mode11B(uint32_t* dst, const uint32_t* src, int count, int opacity) {
  // Adding op >> 7 turns 128 to 255 into 129 to 256, so full opacity becomes 256; 127 and below
  // stay as they are.
  uint32_t op = Op(opacity);
  op += op >> 7;
  for (int i = 0; i < count; ++i) {
    uint32_t s = Scale4(src[i], op);
    // The over weight is the alpha of the scaled source.
    dst[i] = OverBytes(dst[i], s, Alpha(s));
  }
}

// Mode 11 C: colour min(255, d - floor(d * sa / 256) + s), alpha kept.
void Mode11C(uint32_t* dst, const uint32_t* src, int count) {
  __m128i am = AlphaLanes();
  auto half = [am](__m128i d, __m128i s) {
    // Colour d - d * sa / 256 + s per lane; alpha lanes keep the destination through the select.
    __m128i r = _mm_add_epi16(_mm_sub_epi16(d, MulHi8(d, SplatAlpha16(s))), s);
    return Select(am, d, r);
  };
  Rows4(
      dst, src, count, [half](__m128i d, __m128i s) { return Pack(half(Lo16(d), Lo16(s)), half(Hi16(d), Hi16(s))); },
      [](uint32_t d, uint32_t s) { return (OverBytes(d, s, Alpha(s)) & 0xFFFFFF) | (d & kAlpha); });
}

// Mode 11 D and mode 12 opaque: every byte over, with the pair shortcuts.
void OverPairs(uint32_t* dst, const uint32_t* src, int count) {
  // Unlike Mode2D, a pair is skipped only when both whole source words are 0, not merely their
  // alphas; rows of up to two pixels go singly.
  PairWalk(
      dst, count, 2, [&](int i) { dst[i] = OverBytes(dst[i], src[i], Alpha(src[i])); },
      [&](int i) {
        uint32_t s0 = src[i], s1 = src[i + 1];
        if (Alpha(s0) == 255 && Alpha(s1) == 255) {
          dst[i] = s0;
          dst[i + 1] = s1;
        } else if (s0 != 0 || s1 != 0) {
          dst[i] = OverBytes(dst[i], s0, Alpha(s0));
          dst[i + 1] = OverBytes(dst[i + 1], s1, Alpha(s1));
        }
      });
}

LowModeKernels MakeLow(int mode, bool avx2) {
  // Starts from the portable entries, so modes with no case below (1, 7, 13, 14, 15) and the slots
  // a case does not set keep the portable kernel.
  LowModeKernels k = portable::LowModes(mode);
  switch (mode) {
    case 0: k.b = Mode0B; break;
    case 2: k.b = Mode2B; k.c = Mode2C; k.d = Mode2D; break;
    // One kernel serves both opaque cases of mode 3.
    case 3: k.c = k.d = Mode3Opaque; break;
    case 4:
      k.a = k.b = Mode4AB;
      // With AVX2 the opaque mode 4 kernels take eight pixels per step.
      k.c = avx2 ? Mode4OpaqueAvx2<true> : Mode4C;
      k.d = avx2 ? Mode4OpaqueAvx2<false> : Mode4D;
      break;
    case 5: k.a = k.b = Mode5AB; k.c = Mode5C; k.d = Mode5D; break;
    case 6: k.a = Mode6Op<true>; k.b = Mode6Op<false>; k.c = Mode6Opaque<true>; k.d = Mode6Opaque<false>; break;
    case 8: k.c = PickOpaque<false, true>; k.d = PickOpaque<false, false>; break;
    case 9: k.c = PickOpaque<true, true>; k.d = PickOpaque<true, false>; break;
    case 10: k.a = Mode10Op<true>; k.b = Mode10Op<false>; k.c = Mode10Opaque<true>; k.d = Mode10Opaque<false>; break;
    case 11: k.b = Mode11B; k.c = Mode11C; k.d = OverPairs; break;
    case 12: k.c = k.d = OverPairs; break;
    default: break;
  }
  return k;
}

// Built once per flavour on first use; a function-local static is initialised once even with
// concurrent callers.
struct LowTable {
  LowModeKernels k[16];
  explicit LowTable(bool avx2) {
    for (int m = 0; m < 16; ++m) k[m] = MakeLow(m, avx2);
  }
};

}  // namespace

// Masking keeps any mode in 0 to 15.
const LowModeKernels& LowModes(int mode) {
  static const LowTable table(false);
  return table.k[mode & 15];
}

// The AVX2 table differs only in the opaque mode 4 kernels.
const LowModeKernels& LowModesAvx2(int mode) {
  static const LowTable table(true);
  return table.k[mode & 15];
}

}  // namespace glib_kernels::fast
