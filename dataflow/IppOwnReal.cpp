// Our own real-valued arithmetic and the conversions from reals to single
// precision and to 32-bit integers.

#include <cfloat>
#include <cmath>
#include <cstring>

#include "dataflow/IppOwn_p.h"
#include "dataflow/IppPrimitives.h"

namespace ipp::own {

namespace {

// 2^-scaleFactor by repeated halving or doubling, stopping once the factor
// has run out to 0 or infinity so that no scale factor can make this spin.
double PowerOfTwoFactor(int scaleFactor) {
  double factor = 1;
  for (int i = 0; i < scaleFactor && factor != 0; ++i) factor *= 0.5;
  for (int i = scaleFactor; i < 0 && !std::isinf(factor); ++i) factor *= 2;
  return factor;
}

// Rounds half to even, for |x| < 2^51. Adding and taking away 1.5 * 2^52
// leaves no bits below the units, and the default rounding of the sum is to
// nearest with ties to even: exactly the rounding wanted, without branches.
// (Adding 0.5 and truncating would round 0.49999999999999994 up to 1.)
inline double RoundHalfEven(double x) {
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52
#if FLT_EVAL_METHOD == 0
  const double sum = x + kShift;
#else
  volatile double sum = x + kShift;  // force the rounding to double precision
#endif
  return sum - kShift;
}

inline Ipp32s ConvertToInt32(double x, bool toNearest) {
  if (x >= 2147483647.0) return 2147483647;
  if (x > -2147483648.0) return static_cast<Ipp32s>(toNearest ? RoundHalfEven(x) : x);
  return -2147483647 - 1;  // also NaN, as the hardware's "indefinite" integer
}

template <typename S>
IppStatus ConvertScaled(const S* src, Ipp32s* dst, int len, IppRoundMode rndMode,
                        int scaleFactor) {
  if (src == nullptr || dst == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  const double factor = PowerOfTwoFactor(scaleFactor);
  const bool toNearest = rndMode == ippRndNear;
  for (int i = 0; i < len; ++i) dst[i] = ConvertToInt32(static_cast<double>(src[i]) * factor, toNearest);
  return ippStsNoErr;
}

template <typename T>
IppStatus SubtractFromConstant(T val, T* srcDst, int len) {
  if (srcDst == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  for (int i = 0; i < len; ++i) srcDst[i] = val - srcDst[i];
  return ippStsNoErr;
}

}  // namespace

IppStatus ippsConvert_32s64f(const Ipp32s* src, Ipp64f* dst, int len) {
  if (src == nullptr || dst == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  for (int i = 0; i < len; ++i) dst[i] = src[i];
  return ippStsNoErr;
}

IppStatus ippsMulC_64f(const Ipp64f* src, Ipp64f val, Ipp64f* dst, int len) {
  if (src == nullptr || dst == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  if (val == 1) {
    if (src != dst) std::memmove(dst, src, std::size_t(len) * sizeof(Ipp64f));
  } else if (val == 0) {
    std::memset(dst, 0, std::size_t(len) * sizeof(Ipp64f));
  } else {
    for (int i = 0; i < len; ++i) dst[i] = val * src[i];
  }
  return ippStsNoErr;
}

IppStatus ippsAddC_64f_I(Ipp64f val, Ipp64f* srcDst, int len) {
  if (srcDst == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  if (val != 0) {
    for (int i = 0; i < len; ++i) srcDst[i] += val;
  }
  return ippStsNoErr;
}

IppStatus ippsMin_64f(const Ipp64f* src, int len, Ipp64f* pMin) {
  if (src == nullptr || pMin == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  double result = src[0];
  for (int i = 1; i < len; ++i) {
    if (src[i] < result) result = src[i];
  }
  *pMin = result;
  return ippStsNoErr;
}

IppStatus ippsMax_64f(const Ipp64f* src, int len, Ipp64f* pMax) {
  if (src == nullptr || pMax == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  double result = src[0];
  for (int i = 1; i < len; ++i) {
    if (src[i] > result) result = src[i];
  }
  *pMax = result;
  return ippStsNoErr;
}

IppStatus ippsSubCRev_64f_I(Ipp64f val, Ipp64f* srcDst, int len) {
  return SubtractFromConstant(val, srcDst, len);
}

IppStatus ippsSubCRev_32f_I(Ipp32f val, Ipp32f* srcDst, int len) {
  return SubtractFromConstant(val, srcDst, len);
}

IppStatus ippsThreshold_GT_32s_I(Ipp32s* srcDst, int len, Ipp32s level) {
  if (srcDst == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  for (int i = 0; i < len; ++i) srcDst[i] = srcDst[i] > level ? level : srcDst[i];
  return ippStsNoErr;
}

IppStatus ippsConvert_64f32f(const Ipp64f* src, Ipp32f* dst, int len) {
  if (src == nullptr || dst == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  constexpr double kMax = 3.4028234663852886e38;
  for (int i = 0; i < len; ++i) {
    const double x = src[i];
    if (x >= kMax)
      dst[i] = static_cast<Ipp32f>(kMax);
    else if (x > -kMax)
      dst[i] = static_cast<Ipp32f>(x);
    else
      dst[i] = static_cast<Ipp32f>(-kMax);  // also NaN
  }
  return ippStsNoErr;
}

IppStatus ippsConvert_64f32s_Sfs(const Ipp64f* src, Ipp32s* dst, int len, IppRoundMode rndMode,
                                 int scaleFactor) {
  return ConvertScaled(src, dst, len, rndMode, scaleFactor);
}

IppStatus ippsConvert_32f32s_Sfs(const Ipp32f* src, Ipp32s* dst, int len, IppRoundMode rndMode,
                                 int scaleFactor) {
  // A float converts to double exactly, and against the double limits a
  // float compares exactly as against the single ones (no float lies
  // between 2147483647 and 2^31).
  return ConvertScaled(src, dst, len, rndMode, scaleFactor);
}

}  // namespace ipp::own
