// Our own scaled integer arithmetic. One rule serves the family: the exact
// result of the operation is multiplied by 2^-scaleFactor (a positive factor
// divides, a negative one multiplies), rounded half to even and saturated to
// the destination's range.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "dataflow/IppOwnKernels_p.h"
#include "dataflow/IppOwn_p.h"
#include "dataflow/IppPrimitives.h"

namespace ipp::own {

namespace {

using detail::LoadAt;
using detail::StoreAt;

// Wide enough for the exact sum, difference or product of two elements:
// 16-bit products stay below 2^30, 32-bit ones below 2^62.
template <typename T>
using Wide = std::conditional_t<(sizeof(T) < 4), std::int32_t, std::int64_t>;

template <typename T, typename W>
inline T Saturate(W v) {
  constexpr W lo = std::numeric_limits<T>::min();
  constexpr W hi = std::numeric_limits<T>::max();
  return static_cast<T>(std::clamp(v, lo, hi));
}

template <typename T>
inline T Saturate128(__int128 v) {
  constexpr __int128 lo = std::numeric_limits<T>::min();
  constexpr __int128 hi = std::numeric_limits<T>::max();
  return static_cast<T>(v < lo ? lo : (v > hi ? hi : v));
}

// num / den (den > 0) rounded to the nearest integer, ties to even.
template <typename I>
I DivideRoundHalfEven(I num, I den) {
  I q = num / den;
  I r = num % den;
  if (r < 0) {  // make q the floor and 0 <= r < den
    q -= 1;
    r += den;
  }
  if (2 * r > den || (2 * r == den && (q & 1) != 0)) q += 1;
  return q;
}

// Beyond these shifts the result no longer changes (it rounds to 0, or it
// saturates), and the 128-bit intermediate cannot overflow: dividends stay
// below 2^63 and divisors below 2^16.
constexpr int kMaxRightShift = 100;
constexpr int kMaxLeftShift = 60;

// The exact quotient num/den (den != 0) times 2^-scaleFactor, rounded half to
// even and saturated into T.
template <typename T>
T ScaleQuotient(std::int64_t num, std::int64_t den, int scaleFactor) {
  // Element quotients have operands below 2^32 and usual scale factors are
  // small: then 64 bits hold every intermediate and no 128-bit division is
  // needed.
  constexpr std::int64_t kSmall = std::int64_t{1} << 32;
  if (scaleFactor >= -30 && scaleFactor <= 30 && num > -kSmall && num < kSmall &&
      den > -kSmall && den < kSmall) {
    std::int64_t n = den < 0 ? -num : num;
    std::int64_t d = den < 0 ? -den : den;
    if (scaleFactor > 0)
      d <<= scaleFactor;
    else
      n *= std::int64_t{1} << -scaleFactor;
    return Saturate<T>(DivideRoundHalfEven(n, d));
  }
  __int128 n = num;
  __int128 d = den;
  if (d < 0) {
    n = -n;
    d = -d;
  }
  if (scaleFactor > 0)
    d <<= std::min(scaleFactor, kMaxRightShift);
  else if (scaleFactor < 0)
    n <<= std::min(-scaleFactor, kMaxLeftShift);
  return Saturate128<T>(DivideRoundHalfEven(n, d));
}

// r times 2^-scaleFactor, rounded half to even and saturated into T. Sums and
// products are below 2^63 in magnitude, so a right shift of up to 62 bits
// can round in 64-bit arithmetic.
template <typename T>
inline T ScaleResult(std::int64_t r, int scaleFactor) {
  if (scaleFactor == 0) return Saturate<T>(r);
  if (scaleFactor > 0 && scaleFactor < 63) {
    std::int64_t q = r >> scaleFactor;  // floor
    const std::int64_t rest = r - q * (std::int64_t{1} << scaleFactor);
    const std::int64_t half = std::int64_t{1} << (scaleFactor - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    return Saturate<T>(q);
  }
  return ScaleQuotient<T>(r, 1, scaleFactor);
}

struct Add {
  template <typename W>
  W operator()(W a, W b) const { return a + b; }
};
struct Sub {
  template <typename W>
  W operator()(W a, W b) const { return a - b; }
};
struct Mul {
  template <typename W>
  W operator()(W a, W b) const { return a * b; }
};

// x := x op val over a contiguous run. The common scale factor 0 needs no
// rounding and stays a plain saturating loop the compiler can vectorise.
template <typename T, typename Op>
IppStatus ConstInPlace(T val, T* srcDst, int len, int scaleFactor, Op op) {
  if (srcDst == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  using W = Wide<T>;
  if (scaleFactor == 0) {
    for (int i = 0; i < len; ++i) srcDst[i] = Saturate<T>(op(W{srcDst[i]}, W{val}));
  } else {
    for (int i = 0; i < len; ++i) srcDst[i] = ScaleResult<T>(op(W{srcDst[i]}, W{val}), scaleFactor);
  }
  return ippStsNoErr;
}

// Calls visit(pointerToElement) for every element of an image region whose
// rows lie step bytes apart.
template <typename T, typename Visit>
void ForEachInRegion(T* base, int step, IppiSize roi, Visit visit) {
  for (int y = 0; y < roi.height; ++y) {
    char* row = reinterpret_cast<char*>(base) + std::ptrdiff_t(y) * step;
    for (int x = 0; x < roi.width; ++x) visit(row + std::size_t(x) * sizeof(T));
  }
}

template <typename T, typename Op>
IppStatus RegionConstInPlace(T value, T* srcDst, int step, IppiSize roi, int scaleFactor, Op op) {
  if (srcDst == nullptr) return ippStsNullPtrErr;
  if (detail::BadRegion(roi)) return ippStsSizeErr;
  using W = Wide<T>;
  ForEachInRegion<T>(srcDst, step, roi, [&](char* p) {
    StoreAt(p, ScaleResult<T>(op(W{LoadAt<T>(p)}, W{value}), scaleFactor));
  });
  return ippStsNoErr;
}

template <typename T>
IppStatus RegionDivConstInPlace(T value, T* srcDst, int step, IppiSize roi, int scaleFactor) {
  if (srcDst == nullptr) return ippStsNullPtrErr;
  if (detail::BadRegion(roi)) return ippStsSizeErr;
  if (step <= 0) return ippStsStepErr;
  if (value == 0) return ippStsDivByZeroErr;
  ForEachInRegion<T>(srcDst, step, roi, [&](char* p) {
    StoreAt(p, ScaleQuotient<T>(LoadAt<T>(p), value, scaleFactor));
  });
  return ippStsNoErr;
}

// srcDst := srcDst op src, element by element; the two regions walk their own
// steps.
template <typename T, typename Combine>
void ZipRegions(const T* src, int srcStep, T* srcDst, int srcDstStep, IppiSize roi,
                Combine combine) {
  for (int y = 0; y < roi.height; ++y) {
    const char* s = reinterpret_cast<const char*>(src) + std::ptrdiff_t(y) * srcStep;
    char* d = reinterpret_cast<char*>(srcDst) + std::ptrdiff_t(y) * srcDstStep;
    for (int x = 0; x < roi.width; ++x) {
      const std::size_t at = std::size_t(x) * sizeof(T);
      StoreAt(d + at, combine(LoadAt<T>(d + at), LoadAt<T>(s + at)));
    }
  }
}

template <typename T, typename Op>
IppStatus RegionInPlace(const T* src, int srcStep, T* srcDst, int srcDstStep, IppiSize roi,
                        int scaleFactor, Op op) {
  if (src == nullptr || srcDst == nullptr) return ippStsNullPtrErr;
  if (detail::BadRegion(roi)) return ippStsSizeErr;
  using W = Wide<T>;
  ZipRegions(src, srcStep, srcDst, srcDstStep, roi,
             [&](T x, T s) { return ScaleResult<T>(op(W{x}, W{s}), scaleFactor); });
  return ippStsNoErr;
}

template <typename T>
IppStatus RegionDivInPlace(const T* src, int srcStep, T* srcDst, int srcDstStep, IppiSize roi,
                           int scaleFactor) {
  if (src == nullptr || srcDst == nullptr) return ippStsNullPtrErr;
  if (detail::BadRegion(roi)) return ippStsSizeErr;
  if (srcStep <= 0 || srcDstStep <= 0) return ippStsStepErr;
  bool metZero = false;
  ZipRegions(src, srcStep, srcDst, srcDstStep, roi, [&](T x, T s) -> T {
    if (s != 0) return ScaleQuotient<T>(x, s, scaleFactor);
    metZero = true;
    if (x == 0) return 0;
    return x > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
  });
  return metZero ? ippStsDivByZero : ippStsNoErr;
}

// Regions narrower than this walk element by element: a call through the
// kernel table for every row of a one-element column would cost more than
// it saves.
constexpr int kMinKernelRow = 16;

using kernels::Chosen;
using kernels::KernelSet;

IppStatus ConstInPlace16(Ipp16s val, Ipp16s* srcDst, int len, int scaleFactor,
                         kernels::ScaledC16Fn KernelSet::*kernel) {
  if (srcDst == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  (Chosen().*kernel)(val, srcDst, len, scaleFactor);
  return ippStsNoErr;
}

template <typename Op>
IppStatus RegionConstInPlace16(Ipp16s value, Ipp16s* srcDst, int step, IppiSize roi,
                               int scaleFactor, Op op, kernels::ScaledC16Fn KernelSet::*kernel) {
  if (srcDst != nullptr && !detail::BadRegion(roi) && roi.width >= kMinKernelRow) {
    const kernels::ScaledC16Fn run = Chosen().*kernel;
    for (int y = 0; y < roi.height; ++y)
      run(value, detail::OffsetBytes(srcDst, std::ptrdiff_t(y) * step), roi.width, scaleFactor);
    return ippStsNoErr;
  }
  return RegionConstInPlace(value, srcDst, step, roi, scaleFactor, op);
}

template <typename Op>
IppStatus RegionInPlace16(const Ipp16s* src, int srcStep, Ipp16s* srcDst, int srcDstStep,
                          IppiSize roi, int scaleFactor, Op op,
                          kernels::Scaled16Fn KernelSet::*kernel) {
  if (src != nullptr && srcDst != nullptr && !detail::BadRegion(roi) &&
      roi.width >= kMinKernelRow) {
    const kernels::Scaled16Fn run = Chosen().*kernel;
    for (int y = 0; y < roi.height; ++y)
      run(detail::OffsetBytes(src, std::ptrdiff_t(y) * srcStep),
          detail::OffsetBytes(srcDst, std::ptrdiff_t(y) * srcDstStep), roi.width, scaleFactor);
    return ippStsNoErr;
  }
  return RegionInPlace(src, srcStep, srcDst, srcDstStep, roi, scaleFactor, op);
}

// The plain loops behind the 16-bit kernels: today's element rule, through
// unaligned loads and stores.
template <typename Op>
void PlainScaled16(const Ipp16s* src, Ipp16s* srcDst, std::ptrdiff_t n, int sf, Op op) {
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const std::int32_t x = LoadAt<Ipp16s>(srcDst + i);
    const std::int32_t s = LoadAt<Ipp16s>(src + i);
    StoreAt(srcDst + i, ScaleResult<Ipp16s>(op(x, s), sf));
  }
}

template <typename Op>
void PlainScaledC16(Ipp16s value, Ipp16s* srcDst, std::ptrdiff_t n, int sf, Op op) {
  const std::int32_t v = value;
  for (std::ptrdiff_t i = 0; i < n; ++i)
    StoreAt(srcDst + i, ScaleResult<Ipp16s>(op(std::int32_t{LoadAt<Ipp16s>(srcDst + i)}, v), sf));
}

}  // namespace

namespace kernels::plain {

void Add16(const Ipp16s* src, Ipp16s* srcDst, std::ptrdiff_t n, int sf) {
  PlainScaled16(src, srcDst, n, sf, Add{});
}
void Sub16(const Ipp16s* src, Ipp16s* srcDst, std::ptrdiff_t n, int sf) {
  PlainScaled16(src, srcDst, n, sf, Sub{});
}
void Mul16(const Ipp16s* src, Ipp16s* srcDst, std::ptrdiff_t n, int sf) {
  PlainScaled16(src, srcDst, n, sf, Mul{});
}
void AddC16(Ipp16s value, Ipp16s* srcDst, std::ptrdiff_t n, int sf) {
  PlainScaledC16(value, srcDst, n, sf, Add{});
}
void SubC16(Ipp16s value, Ipp16s* srcDst, std::ptrdiff_t n, int sf) {
  PlainScaledC16(value, srcDst, n, sf, Sub{});
}
void MulC16(Ipp16s value, Ipp16s* srcDst, std::ptrdiff_t n, int sf) {
  PlainScaledC16(value, srcDst, n, sf, Mul{});
}

}  // namespace kernels::plain

IppStatus ippsAddC_8u_ISfs(Ipp8u val, Ipp8u* srcDst, int len, int sf) {
  return ConstInPlace(val, srcDst, len, sf, Add{});
}
IppStatus ippsAddC_16s_ISfs(Ipp16s val, Ipp16s* srcDst, int len, int sf) {
  return ConstInPlace16(val, srcDst, len, sf, &KernelSet::addC16);
}
IppStatus ippsAddC_32s_ISfs(Ipp32s val, Ipp32s* srcDst, int len, int sf) {
  return ConstInPlace(val, srcDst, len, sf, Add{});
}
IppStatus ippsSubC_8u_ISfs(Ipp8u val, Ipp8u* srcDst, int len, int sf) {
  return ConstInPlace(val, srcDst, len, sf, Sub{});
}
IppStatus ippsSubC_16s_ISfs(Ipp16s val, Ipp16s* srcDst, int len, int sf) {
  return ConstInPlace16(val, srcDst, len, sf, &KernelSet::subC16);
}
IppStatus ippsSubC_32s_ISfs(Ipp32s val, Ipp32s* srcDst, int len, int sf) {
  return ConstInPlace(val, srcDst, len, sf, Sub{});
}
IppStatus ippsMulC_8u_ISfs(Ipp8u val, Ipp8u* srcDst, int len, int sf) {
  return ConstInPlace(val, srcDst, len, sf, Mul{});
}
IppStatus ippsMulC_16s_ISfs(Ipp16s val, Ipp16s* srcDst, int len, int sf) {
  return ConstInPlace16(val, srcDst, len, sf, &KernelSet::mulC16);
}
IppStatus ippsMulC_32s_ISfs(Ipp32s val, Ipp32s* srcDst, int len, int sf) {
  return ConstInPlace(val, srcDst, len, sf, Mul{});
}

IppStatus ippsDivC_16s_ISfs(Ipp16s val, Ipp16s* srcDst, int len, int sf) {
  if (srcDst == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  if (val == 0) return ippStsDivByZeroErr;
  for (int i = 0; i < len; ++i) srcDst[i] = ScaleQuotient<Ipp16s>(srcDst[i], val, sf);
  return ippStsNoErr;
}

IppStatus ippiAdd_16s_C1IRSfs(const Ipp16s* src, int srcStep, Ipp16s* srcDst, int srcDstStep,
                              IppiSize roi, int sf) {
  return RegionInPlace16(src, srcStep, srcDst, srcDstStep, roi, sf, Add{}, &KernelSet::add16);
}
IppStatus ippiSub_16s_C1IRSfs(const Ipp16s* src, int srcStep, Ipp16s* srcDst, int srcDstStep,
                              IppiSize roi, int sf) {
  return RegionInPlace16(src, srcStep, srcDst, srcDstStep, roi, sf, Sub{}, &KernelSet::sub16);
}
IppStatus ippiMul_16s_C1IRSfs(const Ipp16s* src, int srcStep, Ipp16s* srcDst, int srcDstStep,
                              IppiSize roi, int sf) {
  return RegionInPlace16(src, srcStep, srcDst, srcDstStep, roi, sf, Mul{}, &KernelSet::mul16);
}
IppStatus ippiDiv_16s_C1IRSfs(const Ipp16s* src, int srcStep, Ipp16s* srcDst, int srcDstStep,
                              IppiSize roi, int sf) {
  return RegionDivInPlace(src, srcStep, srcDst, srcDstStep, roi, sf);
}

IppStatus ippiAddC_8u_C1IRSfs(Ipp8u value, Ipp8u* srcDst, int step, IppiSize roi, int sf) {
  return RegionConstInPlace(value, srcDst, step, roi, sf, Add{});
}
IppStatus ippiAddC_16s_C1IRSfs(Ipp16s value, Ipp16s* srcDst, int step, IppiSize roi, int sf) {
  return RegionConstInPlace16(value, srcDst, step, roi, sf, Add{}, &KernelSet::addC16);
}
IppStatus ippiSubC_8u_C1IRSfs(Ipp8u value, Ipp8u* srcDst, int step, IppiSize roi, int sf) {
  return RegionConstInPlace(value, srcDst, step, roi, sf, Sub{});
}
IppStatus ippiSubC_16s_C1IRSfs(Ipp16s value, Ipp16s* srcDst, int step, IppiSize roi, int sf) {
  return RegionConstInPlace16(value, srcDst, step, roi, sf, Sub{}, &KernelSet::subC16);
}
IppStatus ippiMulC_8u_C1IRSfs(Ipp8u value, Ipp8u* srcDst, int step, IppiSize roi, int sf) {
  return RegionConstInPlace(value, srcDst, step, roi, sf, Mul{});
}
IppStatus ippiMulC_16s_C1IRSfs(Ipp16s value, Ipp16s* srcDst, int step, IppiSize roi, int sf) {
  return RegionConstInPlace16(value, srcDst, step, roi, sf, Mul{}, &KernelSet::mulC16);
}
IppStatus ippiDivC_8u_C1IRSfs(Ipp8u value, Ipp8u* srcDst, int step, IppiSize roi, int sf) {
  return RegionDivConstInPlace(value, srcDst, step, roi, sf);
}
IppStatus ippiDivC_16s_C1IRSfs(Ipp16s value, Ipp16s* srcDst, int step, IppiSize roi, int sf) {
  return RegionDivConstInPlace(value, srcDst, step, roi, sf);
}

}  // namespace ipp::own
