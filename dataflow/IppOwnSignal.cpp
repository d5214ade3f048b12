// Our own waveform synthesis routines: tone, triangle, ramp, and the two
// small helpers the generator applies to a synthesised block.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dataflow/IppOwnKernels_p.h"
#include "dataflow/IppOwn_p.h"
#include "dataflow/IppPrimitives.h"

namespace ipp::own {

namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;
constexpr long double kTwoPi = 2 * kPi;
constexpr long double kInvTwoPi = 1 / kTwoPi;
// Argument checks of the triangle use the double-precision value of pi.
constexpr double kPiChecked = 3.141592653589793;

// The phase after len samples, wrapped into [0, 2pi). It is kept in single
// precision by the caller; a value just below 2pi would round up to 2pi as a
// float and be refused by the next call, so it is stored as 0, its equal.
Ipp32f AdvancePhase(long double phase, long double step, int len) {
  long double g = phase + step * len;
  g -= std::floor(g * kInvTwoPi) * kTwoPi;
  if (!(g >= 0 && g < kTwoPi)) return 0;
  const auto stored = static_cast<Ipp32f>(g);
  return static_cast<long double>(stored) < kTwoPi ? stored : 0;
}

// Truncates y toward zero, for |y| well inside the 32-bit range. Converting
// long double straight to an integer makes x87 code switch its rounding mode
// for every sample, which is slow; instead y goes through double (to nearest)
// and is truncated there, and the one case where that rounding crossed an
// integer is stepped back.
inline int TruncateExtended(long double y) {
  int v = static_cast<int>(static_cast<double>(y));
  if (y >= 0) {
    if (static_cast<long double>(v) > y) --v;
  } else if (static_cast<long double>(v) < y) {
    ++v;
  }
  return v;
}

// Truncates toward zero into 16 bits. Rounding in a long recurrence may carry
// a full-scale value a hair past the range, which must not wrap.
struct ViaDouble {
  static Ipp16s Truncate16(long double y) {
    if (y >= 32767) return 32767;
    if (y <= -32768) return -32768;
    return static_cast<Ipp16s>(TruncateExtended(y));
  }
  // A ramp value already moved half a step away from zero, truncated and
  // saturated.
  static Ipp16s RampSample(long double r) {
    if (r >= 32768) return 32767;
    if (r > -32769) return detail::SaturateTo<Ipp16s>(TruncateExtended(r));
    return -32768;  // also NaN, as the hardware's "indefinite" integer
  }
};

#if defined(__x86_64__)
// The same truncation in one instruction: SSE3's fisttp truncates whatever
// the rounding mode, so neither the detour through double nor a switch of
// the mode is needed. Exact for |y| < 2^63.
inline std::int64_t TruncateFisttp64(long double y) {
  std::int64_t v;
  __asm__("fisttpll %0" : "=m"(v) : "t"(y) : "st");
  return v;
}

// The same results as ViaDouble for every finite |y| < 2^63, which holds for
// the recurrences' values (they stay within a hair of the magnitude):
// truncating first and clamping the integer spares two floating-point
// compares a sample.
struct ViaFisttp {
  static Ipp16s Truncate16(long double y) {
    const std::int64_t v = TruncateFisttp64(y);
    return static_cast<Ipp16s>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
  }
  // Only large positive values need the compare: NaN, -inf and everything
  // below -2^63 truncate to the "indefinite" integer, the most negative one,
  // which clamps to -32768 as it should.
  static Ipp16s RampSample(long double r) {
    if (r >= 32768) return 32767;
    return Truncate16(r);
  }
};

bool HasFisttp() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse3");
  }();
  return has;
}
#else
// Elsewhere there is no fisttp.
constexpr bool HasFisttp() { return false; }
struct ViaFisttp : ViaDouble {};
#endif

template <class Trunc>
inline Ipp16s Trunc16(long double y) {
  return Trunc::Truncate16(y);
}

// The synthesis loops after the arguments were checked, with the truncation
// as a parameter: identical values, only the instruction differs.

// A cosine recurrence on unrounded values instead of one cosine a sample:
// y[n] = 2cos(2w) * y[n-2] - y[n-4], as two interleaved chains.
template <class Trunc>
void SynthesiseTone(Ipp16s* dst, int len, Ipp16s magn, long double phi, long double step) {
  const long double m = magn;
  long double y0 = m * std::cos(phi);
  dst[0] = Trunc16<Trunc>(y0);
  if (len == 1) return;
  long double y1 = m * std::cos(phi + step);
  dst[1] = Trunc16<Trunc>(y1);
  if (len == 2) return;
  const long double c = 2 * std::cos(step);
  long double y2 = c * y1 - y0;
  dst[2] = Trunc16<Trunc>(y2);
  if (len == 3) return;
  long double y3 = c * y2 - y1;
  dst[3] = Trunc16<Trunc>(y3);

  const long double c2 = c * c - 2;
  long double evenPrev = y0, even = y2, oddPrev = y1, odd = y3;
  int n = 4;
  for (; n + 1 < len; n += 2) {
    const long double nextEven = c2 * even - evenPrev;
    const long double nextOdd = c2 * odd - oddPrev;
    evenPrev = even;
    even = nextEven;
    oddPrev = odd;
    odd = nextOdd;
    dst[n] = Trunc16<Trunc>(even);
    dst[n + 1] = Trunc16<Trunc>(odd);
  }
  if (n < len) dst[n] = Trunc16<Trunc>(c2 * even - evenPrev);
}

template <class Trunc>
void SynthesiseTriangle(Ipp16s* dst, int len, Ipp16s magn, Ipp32f rFreq, Ipp32f asym,
                        long double phi) {
  // Over one period the wave falls from +magn to -magn during t radians of
  // phase and rises back during f radians. Both are positive because asym
  // lies strictly inside (-pi, pi) once it has passed the check as a float.
  const long double m = magn;
  const long double t = kPi + asym;
  const long double f = kPi - asym;
  const long double falling = -4 * kPi * m * rFreq / t;
  const long double rising = 4 * kPi * m * rFreq / f;
  const long double reflectAtTop = -f / t;
  const long double reflectAtBottom = -t / f;
  const long double risePerTurn = 4 * kPi * m / f;
  const long double fallPerTurn = 4 * kPi * m / t;

  long double k;
  long double slope;
  if (phi < t) {
    k = m * (1 - 2 * phi / t);
    slope = falling;
  } else {
    k = m * (2 * (phi - t) / f - 1);
    slope = rising;
  }
  bool goingUp = slope > 0;

  for (int i = 0; i < len; ++i) {
    dst[i] = Trunc16<Trunc>(k);
    k += slope;
    if (goingUp && k > m) {
      const long double reflected = m + reflectAtTop * (k - m);
      if (reflected < -m) {
        k -= risePerTurn;  // the falling edge is shorter than one sample
      } else {
        k = reflected;
        goingUp = false;
        slope = falling;
      }
    } else if (!goingUp && k < -m) {
      const long double reflected = -m + reflectAtBottom * (k + m);
      if (reflected > m) {
        k += fallPerTurn;  // the rising edge is shorter than one sample
      } else {
        k = reflected;
        goingUp = true;
        slope = rising;
      }
    }
  }
}

template <class Trunc>
void SynthesiseRamp(Ipp16s* dst, int len, Ipp32f offset, Ipp32f slope) {
  const long double base = offset;
  const long double step = slope;
  // The index counts in extended precision, where every int is exact: the
  // same products as converting i each time, without the trip through memory.
  long double index = 0;
  for (int i = 0; i < len; ++i, index += 1) {
    const long double h = base + index * step;
    const long double r = h > 0 ? h + 0.5L : h - 0.5L;  // then truncated
    dst[i] = Trunc::RampSample(r);
  }
}

}  // namespace

IppStatus ippsTone_Direct_16s(Ipp16s* dst, int len, Ipp16s magn, Ipp32f rFreq, Ipp32f* phase,
                              IppHintAlgorithm /*hint*/) {
  if (phase == nullptr) return ippStsNullPtrErr;
  if (magn < 1) return ippStsToneMagnErr;
  if (!(rFreq >= 0 && rFreq < 0.5f)) return ippStsToneFreqErr;
  const long double phi = *phase;
  if (!(phi >= 0 && phi < kTwoPi)) return ippStsTonePhaseErr;
  if (dst == nullptr) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;

  const long double step = kTwoPi * rFreq;
  *phase = AdvancePhase(phi, step, len);
  if (HasFisttp())
    SynthesiseTone<ViaFisttp>(dst, len, magn, phi, step);
  else
    SynthesiseTone<ViaDouble>(dst, len, magn, phi, step);
  return ippStsNoErr;
}

IppStatus ippsTriangle_Direct_16s(Ipp16s* dst, int len, Ipp16s magn, Ipp32f rFreq, Ipp32f asym,
                                  Ipp32f* phase) {
  if (phase == nullptr) return ippStsNullPtrErr;
  if (magn < 1) return ippStsTrnglMagnErr;
  if (!(rFreq >= 0 && rFreq < 0.5f)) return ippStsTrnglFreqErr;
  if (!(asym >= -kPiChecked && asym < kPiChecked)) return ippStsTrnglAsymErr;
  const long double phi = *phase;
  if (!(phi >= 0 && phi < kTwoPi)) return ippStsTrnglPhaseErr;
  if (dst == nullptr) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;

  *phase = AdvancePhase(phi, kTwoPi * rFreq, len);
  if (HasFisttp())
    SynthesiseTriangle<ViaFisttp>(dst, len, magn, rFreq, asym, phi);
  else
    SynthesiseTriangle<ViaDouble>(dst, len, magn, rFreq, asym, phi);
  return ippStsNoErr;
}

IppStatus ippsVectorRamp_16s(Ipp16s* dst, int len, Ipp32f offset, Ipp32f slope) {
  if (dst == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  if (HasFisttp())
    SynthesiseRamp<ViaFisttp>(dst, len, offset, slope);
  else
    SynthesiseRamp<ViaDouble>(dst, len, offset, slope);
  return ippStsNoErr;
}

namespace kernels::plain {

void AddSat16(const Ipp16s* src, Ipp16s* srcDst, std::ptrdiff_t n) {
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const std::int32_t sum = std::int32_t{src[i]} + srcDst[i];
    srcDst[i] = static_cast<Ipp16s>(std::clamp(sum, -32768, 32767));
  }
}

}  // namespace kernels::plain

IppStatus ippsAdd_16s_I(const Ipp16s* src, Ipp16s* srcDst, int len) {
  if (src == nullptr || srcDst == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  kernels::Chosen().addSat16(src, srcDst, len);
  return ippStsNoErr;
}

IppStatus ippsThreshold_LTValGTVal_16s_I(Ipp16s* srcDst, int len, Ipp16s levelLT, Ipp16s valueLT,
                                         Ipp16s levelGT, Ipp16s valueGT) {
  if (srcDst == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  if (levelGT < levelLT) return ippStsThresholdErr;
  for (int i = 0; i < len; ++i) {
    const Ipp16s x = srcDst[i];
    srcDst[i] = x < levelLT ? valueLT : (x > levelGT ? valueGT : x);
  }
  return ippStsNoErr;
}

}  // namespace ipp::own
