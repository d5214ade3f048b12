#pragma once

// The SIMD kernels, written once over a description of the instruction set
// (Isa: SSE2 or AVX2) and instantiated by one source file per set. All of it
// has internal linkage on purpose: the AVX2 file is compiled with -mavx2, and
// a shared copy of any helper could be the one the linker keeps for the SSE2
// callers too, which would then fault on processors without AVX2. For the
// same reason nothing here calls standard-library templates; tails and
// unusual scale factors go to the plain loops, which live in other files.
//
// Lane order: Widen* and Pack32InLane are exact inverses of each other (on
// AVX2 both work within 128-bit halves); loads, stores, Narrow32To16 and
// StoreNarrow16To8 keep memory order.

#include <immintrin.h>

#include <cstddef>

#include "dataflow/IppOwnKernels_p.h"

namespace ipp::own::kernels {
namespace {

enum class Arith { Add, Sub, Mul };

template <Arith op>
void PlainScaled(const Ipp16s* src, Ipp16s* srcDst, std::ptrdiff_t n, int sf) {
  if constexpr (op == Arith::Add) plain::Add16(src, srcDst, n, sf);
  if constexpr (op == Arith::Sub) plain::Sub16(src, srcDst, n, sf);
  if constexpr (op == Arith::Mul) plain::Mul16(src, srcDst, n, sf);
}

template <Arith op>
void PlainScaledC(Ipp16s value, Ipp16s* srcDst, std::ptrdiff_t n, int sf) {
  if constexpr (op == Arith::Add) plain::AddC16(value, srcDst, n, sf);
  if constexpr (op == Arith::Sub) plain::SubC16(value, srcDst, n, sf);
  if constexpr (op == Arith::Mul) plain::MulC16(value, srcDst, n, sf);
}

// The exact 32-bit results of x op s, as the low and high halves' lanes.
template <class Isa, Arith op>
inline void Widen(typename Isa::V x, typename Isa::V s, typename Isa::V& lo, typename Isa::V& hi) {
  if constexpr (op == Arith::Mul) {
    const typename Isa::V pl = Isa::MulLo16(x, s);
    const typename Isa::V ph = Isa::MulHi16(x, s);
    lo = Isa::UnpackLo16(pl, ph);
    hi = Isa::UnpackHi16(pl, ph);
  } else {
    const typename Isa::V xl = Isa::SignExtendLo16(x);
    const typename Isa::V xh = Isa::SignExtendHi16(x);
    const typename Isa::V sl = Isa::SignExtendLo16(s);
    const typename Isa::V sh = Isa::SignExtendHi16(s);
    lo = op == Arith::Add ? Isa::Add32(xl, sl) : Isa::Sub32(xl, sl);
    hi = op == Arith::Add ? Isa::Add32(xh, sh) : Isa::Sub32(xh, sh);
  }
}

// r * 2^-sf rounded half to even, for 1 <= sf <= 30 and |r| <= 2^30:
// (r + 2^(sf-1) - 1 + bit sf of r) >> sf, which cannot overflow.
template <class Isa>
inline typename Isa::V RoundShift(typename Isa::V r, typename Isa::V bias, typename Isa::V one,
                                  __m128i count) {
  const typename Isa::V odd = Isa::And(Isa::Sra32(r, count), one);
  return Isa::Sra32(Isa::Add32(Isa::Add32(r, bias), odd), count);
}

template <class Isa>
struct FromArray {
  const Ipp16s* p;
  typename Isa::V At(std::ptrdiff_t i) const { return Isa::Load(p + i); }
};

template <class Isa>
struct FromValue {
  typename Isa::V v;
  typename Isa::V At(std::ptrdiff_t) const { return v; }
};

// Runs whole vectors for 0 <= sf <= 30; returns how many elements it did.
template <class Isa, Arith op, class Src>
inline std::ptrdiff_t ScaledBody(const Src& src, Ipp16s* d, std::ptrdiff_t n, int sf) {
  using V = typename Isa::V;
  constexpr std::ptrdiff_t kLanes = Isa::kLanes16;
  std::ptrdiff_t i = 0;
  if (sf == 0) {
    for (; i + kLanes <= n; i += kLanes) {
      const V x = Isa::Load(d + i);
      const V s = src.At(i);
      V r;
      if constexpr (op == Arith::Add) {
        r = Isa::AddSat16(x, s);
      } else if constexpr (op == Arith::Sub) {
        r = Isa::SubSat16(x, s);
      } else {
        V lo, hi;
        Widen<Isa, op>(x, s, lo, hi);
        r = Isa::Pack32InLane(lo, hi);
      }
      Isa::Store(d + i, r);
    }
    return i;
  }
  const __m128i count = _mm_cvtsi32_si128(sf);
  const V bias = Isa::Set32((1 << (sf - 1)) - 1);
  const V one = Isa::Set32(1);
  for (; i + kLanes <= n; i += kLanes) {
    V lo, hi;
    Widen<Isa, op>(Isa::Load(d + i), src.At(i), lo, hi);
    Isa::Store(d + i, Isa::Pack32InLane(RoundShift<Isa>(lo, bias, one, count),
                                        RoundShift<Isa>(hi, bias, one, count)));
  }
  return i;
}

constexpr int kMaxVectorShift = 30;

template <class Isa, Arith op>
void Scaled(const Ipp16s* src, Ipp16s* srcDst, std::ptrdiff_t n, int sf) {
  std::ptrdiff_t done = 0;
  if (sf >= 0 && sf <= kMaxVectorShift)
    done = ScaledBody<Isa, op>(FromArray<Isa>{src}, srcDst, n, sf);
  if (done < n) PlainScaled<op>(src + done, srcDst + done, n - done, sf);
}

template <class Isa, Arith op>
void ScaledC(Ipp16s value, Ipp16s* srcDst, std::ptrdiff_t n, int sf) {
  std::ptrdiff_t done = 0;
  if (sf >= 0 && sf <= kMaxVectorShift)
    done = ScaledBody<Isa, op>(FromValue<Isa>{Isa::Set16(value)}, srcDst, n, sf);
  if (done < n) PlainScaledC<op>(value, srcDst + done, n - done, sf);
}

template <class Isa>
void AddSat16(const Ipp16s* src, Ipp16s* srcDst, std::ptrdiff_t n) {
  constexpr std::ptrdiff_t kLanes = Isa::kLanes16;
  std::ptrdiff_t i = 0;
  // Two vectors a step keep two loads in flight each way.
  for (; i + 2 * kLanes <= n; i += 2 * kLanes) {
    const typename Isa::V a = Isa::AddSat16(Isa::Load(srcDst + i), Isa::Load(src + i));
    const typename Isa::V b =
        Isa::AddSat16(Isa::Load(srcDst + i + kLanes), Isa::Load(src + i + kLanes));
    Isa::Store(srcDst + i, a);
    Isa::Store(srcDst + i + kLanes, b);
  }
  for (; i + kLanes <= n; i += kLanes)
    Isa::Store(srcDst + i, Isa::AddSat16(Isa::Load(srcDst + i), Isa::Load(src + i)));
  if (i < n) plain::AddSat16(src + i, srcDst + i, n - i);
}

// v * 257 - 32768: the byte repeated in both halves, its top bit flipped.
template <class Isa>
void U8ToS16(const Ipp8u* src, Ipp16s* dst, std::ptrdiff_t n) {
  using V = typename Isa::V;
  constexpr std::ptrdiff_t kLanes = Isa::kLanes16;
  const V flip = Isa::Set16(-32768);
  std::ptrdiff_t i = 0;
  for (; i + 2 * kLanes <= n; i += 2 * kLanes) {
    V lo, hi;
    Isa::LoadU8To16(src + i, lo, hi);
    Isa::Store(dst + i, Isa::Xor(Isa::Or(lo, Isa::Slli16(lo, 8)), flip));
    Isa::Store(dst + i + kLanes, Isa::Xor(Isa::Or(hi, Isa::Slli16(hi, 8)), flip));
  }
  if (i < n) plain::U8ToS16(src + i, dst + i, n - i);
}

// v * 0x01010101 - 2^31: the byte in all four, the top bit flipped.
template <class Isa>
void U8ToS32(const Ipp8u* src, Ipp32s* dst, std::ptrdiff_t n) {
  using V = typename Isa::V;
  constexpr std::ptrdiff_t kLanes32 = Isa::kLanes16 / 2;
  const V flip = Isa::Set32(static_cast<int>(0x80000000u));
  std::ptrdiff_t i = 0;
  for (; i + 4 * kLanes32 <= n; i += 4 * kLanes32) {
    V q[4];
    Isa::LoadU8To32(src + i, q);
    for (int k = 0; k < 4; ++k) {
      V x = Isa::Or(q[k], Isa::Slli32(q[k], 8));
      x = Isa::Or(x, Isa::Slli32(x, 16));
      Isa::Store(dst + i + k * kLanes32, Isa::Xor(x, flip));
    }
  }
  if (i < n) plain::U8ToS32(src + i, dst + i, n - i);
}

// ((w - (w >> 8)) >> 8) + 128, which stays inside 16 bits.
template <class Isa>
inline typename Isa::V FastByte16(typename Isa::V w) {
  return Isa::Add16(Isa::Srai16(Isa::Sub16(w, Isa::Srai16(w, 8)), 8), Isa::Set16(128));
}

template <class Isa>
void S16ToU8Fast(const Ipp16s* src, Ipp8u* dst, std::ptrdiff_t n) {
  constexpr std::ptrdiff_t kLanes = Isa::kLanes16;
  std::ptrdiff_t i = 0;
  for (; i + 2 * kLanes <= n; i += 2 * kLanes) {
    Isa::StoreNarrow16To8(dst + i, FastByte16<Isa>(Isa::Load(src + i)),
                          FastByte16<Isa>(Isa::Load(src + i + kLanes)));
  }
  if (i < n) plain::S16ToU8Fast(src + i, dst + i, n - i);
}

// ((w + 32768) * 255 + 32767) / 65535, the quotient as
// (t + (t >> 16) + 1) >> 16, exact for every t this can produce.
template <class Isa>
inline typename Isa::V AccurateByte16(typename Isa::V w) {
  using V = typename Isa::V;
  const V u = Isa::Xor(w, Isa::Set16(-32768));
  const V half = Isa::Set32(32767);
  const V one = Isa::Set32(1);
  V parts[2] = {Isa::ZeroExtendLo16(u), Isa::ZeroExtendHi16(u)};
  for (V& x : parts) {
    const V t = Isa::Add32(Isa::Sub32(Isa::Slli32(x, 8), x), half);
    x = Isa::Srli32(Isa::Add32(Isa::Add32(t, Isa::Srli32(t, 16)), one), 16);
  }
  return Isa::Pack32InLane(parts[0], parts[1]);
}

template <class Isa>
void S16ToU8Accurate(const Ipp16s* src, Ipp8u* dst, std::ptrdiff_t n) {
  constexpr std::ptrdiff_t kLanes = Isa::kLanes16;
  std::ptrdiff_t i = 0;
  for (; i + 2 * kLanes <= n; i += 2 * kLanes) {
    Isa::StoreNarrow16To8(dst + i, AccurateByte16<Isa>(Isa::Load(src + i)),
                          AccurateByte16<Isa>(Isa::Load(src + i + kLanes)));
  }
  if (i < n) plain::S16ToU8Accurate(src + i, dst + i, n - i);
}

// ((v - (v >> 8)) >> 24) + 128, which stays inside 32 bits.
template <class Isa>
inline typename Isa::V FastByte32(typename Isa::V v) {
  return Isa::Add32(Isa::Srai32(Isa::Sub32(v, Isa::Srai32(v, 8)), 24), Isa::Set32(128));
}

template <class Isa>
void S32ToU8Fast(const Ipp32s* src, Ipp8u* dst, std::ptrdiff_t n) {
  constexpr std::ptrdiff_t kLanes32 = Isa::kLanes16 / 2;
  std::ptrdiff_t i = 0;
  for (; i + 4 * kLanes32 <= n; i += 4 * kLanes32) {
    const typename Isa::V a = Isa::Narrow32To16(FastByte32<Isa>(Isa::Load(src + i)),
                                                FastByte32<Isa>(Isa::Load(src + i + kLanes32)));
    const typename Isa::V b = Isa::Narrow32To16(FastByte32<Isa>(Isa::Load(src + i + 2 * kLanes32)),
                                                FastByte32<Isa>(Isa::Load(src + i + 3 * kLanes32)));
    Isa::StoreNarrow16To8(dst + i, a, b);
  }
  if (i < n) plain::S32ToU8Fast(src + i, dst + i, n - i);
}

template <class Isa>
constexpr KernelSet MakeKernelSet() {
  return KernelSet{
      .addSat16 = AddSat16<Isa>,
      .add16 = Scaled<Isa, Arith::Add>,
      .sub16 = Scaled<Isa, Arith::Sub>,
      .mul16 = Scaled<Isa, Arith::Mul>,
      .addC16 = ScaledC<Isa, Arith::Add>,
      .subC16 = ScaledC<Isa, Arith::Sub>,
      .mulC16 = ScaledC<Isa, Arith::Mul>,
      .u8ToS16 = U8ToS16<Isa>,
      .u8ToS32 = U8ToS32<Isa>,
      .s16ToU8Fast = S16ToU8Fast<Isa>,
      .s16ToU8Accurate = S16ToU8Accurate<Isa>,
      .s32ToU8Fast = S32ToU8Fast<Isa>,
      // A 40-bit quotient a sample: the plain loop is as good.
      .s32ToU8Accurate = nullptr,
  };
}

}  // namespace
}  // namespace ipp::own::kernels
