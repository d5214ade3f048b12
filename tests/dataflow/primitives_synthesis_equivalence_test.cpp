// The tone, triangle and ramp against the routines they replaced, kept here
// word for word as the reference: over a long random table of frequencies,
// phases, magnitudes, asymmetries and lengths (odd ones and ones that end a
// two-sample step half way) every sample, the stored phase and the status
// must be the same bits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dataflow/IppPrimitives.h"

namespace {

using namespace ipp;

// --- The routines as they were ------------------------------------------------

constexpr long double kPi = 3.141592653589793238462643383279502884L;
constexpr long double kTwoPi = 2 * kPi;
// Multiplying by this turns radians into turns, so the floor in AdvancePhase counts whole turns to
// remove.
constexpr long double kInvTwoPi = 1 / kTwoPi;
// Compared with a float asymmetry: 3.1415927f lies just above this value and is refused, while
// 3.1415925f lies below it and passes.
constexpr double kPiChecked = 3.141592653589793;

// Takes the phase len samples on and wraps it into [0, 2pi) by subtracting whole turns, so the
// stored value passes the phase check of the next call.
Ipp32f AdvancePhase(long double phase, long double step, int len) {
  long double g = phase + step * len;
  g -= std::floor(g * kInvTwoPi) * kTwoPi;
  // Rounding in the subtraction can leave g just outside the range; the negated test also sends a
  // NaN to 0.
  if (!(g >= 0 && g < kTwoPi)) return 0;
  const auto stored = static_cast<Ipp32f>(g);
  // Narrowing can round up past 2pi: g = 6.2831853 becomes the float 6.2831855, which is above
  // 2pi, so 0 is returned instead.
  return static_cast<long double>(stored) < kTwoPi ? stored : 0;
}

// Truncates toward zero at the full precision of y, which must fit an int. Going through double
// can round away from zero first: a y just under 1 may become 1.0 and give v = 1, and the
// comparison with y then brings it back to 0.
int TruncateExtended(long double y) {
  int v = static_cast<int>(static_cast<double>(y));
  if (y >= 0) {
    if (static_cast<long double>(v) > y) --v;
  } else if (static_cast<long double>(v) < y) {
    ++v;
  }
  return v;
}

// Saturating before the conversion keeps large values out of the int cast. Between the limits the
// fraction is dropped, so 99.9 gives 99 and -99.9 gives -99.
Ipp16s Trunc16(long double y) {
  if (y >= 32767) return 32767;
  if (y <= -32768) return -32768;
  return static_cast<Ipp16s>(TruncateExtended(y));
}

Ipp16s SaturateTo16(std::int64_t v) {
  return static_cast<Ipp16s>(std::clamp<std::int64_t>(v, -32768, 32767));
}

IppStatus ReferenceTone(Ipp16s* dst, int len, Ipp16s magn, Ipp32f rFreq, Ipp32f* phase,
                        IppHintAlgorithm /*hint*/) {
  if (phase == nullptr) return ippStsNullPtrErr;
  if (magn < 1) return ippStsToneMagnErr;
  // Written as a negated range so that a NaN frequency is refused too.
  if (!(rFreq >= 0 && rFreq < 0.5f)) return ippStsToneFreqErr;
  const long double phi = *phase;
  if (!(phi >= 0 && phi < kTwoPi)) return ippStsTonePhaseErr;
  if (dst == nullptr) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;

  // Radians per sample. The final phase comes straight from step and len, so it carries none of
  // the error the recurrence builds up.
  const long double step = kTwoPi * rFreq;
  *phase = AdvancePhase(phi, step, len);

  // A cosine recurrence on unrounded values instead of one cosine a sample:
  // y[n] = 2cos(2w) * y[n-2] - y[n-4], as two interleaved chains.
  const long double m = magn;
  // The first four values seed the two chains; the returns between them keep short buffers from
  // being overrun.
  long double y0 = m * std::cos(phi);
  dst[0] = Trunc16(y0);
  if (len == 1) return ippStsNoErr;
  long double y1 = m * std::cos(phi + step);
  dst[1] = Trunc16(y1);
  if (len == 2) return ippStsNoErr;
  // Single-step form of the recurrence, y[n] = 2cos(w) * y[n-1] - y[n-2], used just for samples 2
  // and 3.
  const long double c = 2 * std::cos(step);
  long double y2 = c * y1 - y0;
  dst[2] = Trunc16(y2);
  if (len == 3) return ippStsNoErr;
  long double y3 = c * y2 - y1;
  dst[3] = Trunc16(y3);

  // 2cos(2w) equals (2cos(w))^2 - 2. At frequency 0.25, c is about 0 and c2 about -2; with m = 100
  // and phase 0 the even chain runs 100, -100, then -2 * -100 - 100 = 100.
  const long double c2 = c * c - 2;
  long double evenPrev = y0, even = y2, oddPrev = y1, odd = y3;
  int n = 4;
  // Writes pairs while both fit. For len 7 it writes samples 4 and 5 and leaves n = 6 for the line
  // after the loop.
  for (; n + 1 < len; n += 2) {
    const long double nextEven = c2 * even - evenPrev;
    const long double nextOdd = c2 * odd - oddPrev;
    // Each chain must save its current value before overwriting it, and keeps the unrounded value,
    // not the stored sample.
    evenPrev = even;
    even = nextEven;
    oddPrev = odd;
    odd = nextOdd;
    dst[n] = Trunc16(even);
    dst[n + 1] = Trunc16(odd);
  }
  // n starts at 4 and moves by 2, so a leftover sample has an even index and belongs to the even
  // chain.
  if (n < len) dst[n] = Trunc16(c2 * even - evenPrev);
  return ippStsNoErr;
}

// Walks a straight line k by a fixed slope per sample and folds it back at +magn and -magn. As in
// the tone, the checks run in a fixed order and come before any write.
IppStatus ReferenceTriangle(Ipp16s* dst, int len, Ipp16s magn, Ipp32f rFreq, Ipp32f asym,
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

  // Over one period the wave falls from +magn to -magn during t radians of
  // phase and rises back during f radians. Both are positive because asym
  // lies strictly inside (-pi, pi) once it has passed the check as a float.
  const long double m = magn;
  const long double t = kPi + asym;
  const long double f = kPi - asym;
  // Change per sample on each edge: the full height 2m times the phase step, divided by the edge's
  // length. With asym 0, m = 100 and frequency 0.125 the slopes are -50 and +50.
  const long double falling = -4 * kPi * m * rFreq / t;
  const long double rising = 4 * kPi * m * rFreq / f;
  // An overshoot is time spent on the next edge, so it is scaled by the ratio of the new slope to
  // the old one.
  const long double reflectAtTop = -f / t;
  const long double reflectAtBottom = -t / f;
  // How far k would move along one edge's slope during a whole period; subtracting or adding it
  // shifts k by one turn while staying on the same edge.
  const long double risePerTurn = 4 * kPi * m / f;
  const long double fallPerTurn = 4 * kPi * m / t;

  long double k;
  long double slope;
  // Phase 0 is the top: k goes from m at phi = 0 to -m at phi = t, then back to m at 2pi.
  if (phi < t) {
    k = m * (1 - 2 * phi / t);
    slope = falling;
  } else {
    k = m * (2 * (phi - t) / f - 1);
    slope = rising;
  }
  // At frequency 0 the slope is zero, so this is false on either edge.
  bool goingUp = slope > 0;

  for (int i = 0; i < len; ++i) {
    dst[i] = Trunc16(k);
    // Stepping after the store makes the first sample the value at the incoming phase.
    k += slope;
    if (goingUp && k > m) {
      // With asym 0, m = 100 and slope 50, k = 90 steps to 140 and folds to 100 - 40 = 60.
      const long double reflected = m + reflectAtTop * (k - m);
      if (reflected < -m) {
        // With t = pi/4, f = 7pi/4, m = 100 and frequency 0.25, k = 90 rises to about 147.1.
        // Folding would give -230, below the bottom, so the whole fall fits in this step; k
        // becomes 147.1 - 228.6 = -81.4 and keeps rising.
        k -= risePerTurn;  // the falling edge is shorter than one sample
      } else {
        k = reflected;
        goingUp = false;
        slope = falling;
      }
    } else if (!goingUp && k < -m) {
      // Mirror of the top: k + m is negative here and the ratio is negative, so the fold lands
      // above -m.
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
  return ippStsNoErr;
}

IppStatus ReferenceRamp(Ipp16s* dst, int len, Ipp32f offset, Ipp32f slope) {
  if (dst == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  const long double base = offset;
  const long double step = slope;
  for (int i = 0; i < len; ++i) {
    // Computed from i each time rather than summed, so errors don't accumulate. With an infinite
    // slope, 0 * step is NaN, so sample 0 takes the last branch below.
    const long double h = base + i * step;
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    const long double r = h > 0 ? h + 0.5L : h - 0.5L;  // then truncated
    if (r >= 32768)
      dst[i] = 32767;
    else if (r > -32769)
      dst[i] = SaturateTo16(TruncateExtended(r));
    else
      dst[i] = -32768;  // also NaN, as the hardware's "indefinite" integer
  }
  return ippStsNoErr;
}

// --- The table ------------------------------------------------------------------

// Frequencies that stress the recurrence (near 0 and 0.5 its coefficient is
// near +-2) besides random ones; phases at both ends of the valid range.
const float kEdgeFrequencies[] = {0.0f,     1e-7f, 1e-4f,       0.0123f, 0.125f, 0.25f,
                                  1.0f / 3, 0.45f, 0.49999997f, 0.5f,    -1e-3f};
// 6.2831850f is still below 2pi and accepted; 6.2831855f and -0.1f are refused, which exercises
// the phase error status.
const float kEdgePhases[] = {0.0f,      1e-6f,      1.5707964f, 3.1415927f,
                             4.712389f, 6.2831850f, 6.2831855f, -0.1f};
// 0 and -5 must produce the magnitude error; 32766 and 32767 work next to the saturation limit.
const Ipp16s kEdgeMagnitudes[] = {1, 2, 100, 12000, 32766, 32767, 0, -5};
const int kEdgeLengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 63, 64, 65, 1023, 4801};

template <typename T, std::size_t N>
T Pick(std::mt19937& rng, const T (&edges)[N]) {
  return edges[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

// Half the draws come from the edge lists, half at random.
struct Draw {
  // One generator feeds every draw, so adding, removing or reordering calls changes all later rows
  // of the table.
  std::mt19937 rng;
  bool Edge() { return std::uniform_int_distribution<int>(0, 1)(rng) == 0; }
  float Frequency() {
    return Edge() ? Pick(rng, kEdgeFrequencies)
                  : std::uniform_real_distribution<float>(0, 0.5f)(rng);
  }
  float Phase() {
    return Edge() ? Pick(rng, kEdgePhases)
                  : std::uniform_real_distribution<float>(0, 6.2831850f)(rng);
  }
  Ipp16s Magnitude() {
    return Edge() ? Pick(rng, kEdgeMagnitudes)
                  : static_cast<Ipp16s>(std::uniform_int_distribution<int>(1, 32767)(rng));
  }
  int Length() {
    if (Edge()) return Pick(rng, kEdgeLengths);
    // Mostly blocks of a buffer's size, sometimes long runs.
    const int most = std::uniform_int_distribution<int>(0, 9)(rng) == 0 ? 200001 : 3000;
    return std::uniform_int_distribution<int>(1, most)(rng);
  }
};

constexpr int kTableRows = 3000;

std::string Row(int row, const char* what) {
  return std::string(what) + " row " + std::to_string(row);
}

::testing::AssertionResult SameSamples(const std::vector<Ipp16s>& got,
                                       const std::vector<Ipp16s>& want) {
  // Stops at the first difference. The length comes from got alone, so want must be at least as
  // long.
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      return ::testing::AssertionFailure()
             << "sample " << i << " is " << got[i] << ", was " << want[i];
  return ::testing::AssertionSuccess();
}

// Compares representations: 0.0f and -0.0f differ here though == calls them equal, and identical
// NaNs match.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(SynthesisAsBefore, ToneIsTheSameToTheBit) {
  Draw draw{std::mt19937(20261216)};
  for (int row = 0; row < kTableRows; ++row) {
    const float f = draw.Frequency();
    const float phase0 = draw.Phase();
    const Ipp16s magn = draw.Magnitude();
    const int len = draw.Length();
    // Both buffers start with the same pattern, so on a refused row they must still match, and a
    // stray write by one routine shows up.
    std::vector<Ipp16s> got(len, 0x5A5A), want(len, 0x5A5A);
    // Each routine updates its phase in place, so each gets its own copy.
    float gotPhase = phase0, wantPhase = phase0;
    const IppStatus gotStatus =
        own::ippsTone_Direct_16s(got.data(), len, magn, f, &gotPhase, ippAlgHintNone);
    const IppStatus wantStatus =
        ReferenceTone(want.data(), len, magn, f, &wantPhase, ippAlgHintNone);
    ASSERT_EQ(gotStatus, wantStatus) << Row(row, "tone");
    ASSERT_TRUE(SameBits(gotPhase, wantPhase)) << Row(row, "tone");
    ASSERT_TRUE(SameSamples(got, want)) << Row(row, "tone") << ": f " << f << " phase " << phase0
                                        << " magn " << magn << " len " << len;
  }
}

TEST(SynthesisAsBefore, TriangleIsTheSameToTheBit) {
  Draw draw{std::mt19937(77)};
  // The values ending in 5 are the nearest floats inside the valid range and make one edge almost
  // vertical; those ending in 7 are refused.
  const float kEdgeAsym[] = {0.0f,        0.5f,       -0.5f,       3.1415925f,
                             -3.1415925f, 3.1415927f, -3.1415927f, 1e-7f};
  for (int row = 0; row < kTableRows; ++row) {
    const float f = draw.Frequency();
    const float phase0 = draw.Phase();
    const Ipp16s magn = draw.Magnitude();
    const int len = draw.Length();
    const float asym = draw.Edge()
                           ? Pick(draw.rng, kEdgeAsym)
                           : std::uniform_real_distribution<float>(-3.14159f, 3.14159f)(draw.rng);
    std::vector<Ipp16s> got(len, 0x5A5A), want(len, 0x5A5A);
    float gotPhase = phase0, wantPhase = phase0;
    const IppStatus gotStatus =
        own::ippsTriangle_Direct_16s(got.data(), len, magn, f, asym, &gotPhase);
    const IppStatus wantStatus = ReferenceTriangle(want.data(), len, magn, f, asym, &wantPhase);
    ASSERT_EQ(gotStatus, wantStatus) << Row(row, "triangle");
    ASSERT_TRUE(SameBits(gotPhase, wantPhase)) << Row(row, "triangle");
    ASSERT_TRUE(SameSamples(got, want))
        << Row(row, "triangle") << ": f " << f << " asym " << asym << " phase " << phase0
        << " magn " << magn << " len " << len;
  }
}

// Offsets and slopes that land on halves, run past both ends of the range,
// or are not numbers at all.
TEST(SynthesisAsBefore, RampIsTheSameToTheBit) {
  // Supplies offsets and slopes, while draw decides between edge and random values and picks
  // lengths; the two streams advance independently.
  std::mt19937 rng(4242);
  const float kEdgeOffsets[] = {0.0f,
                                0.5f,
                                -0.5f,
                                1.5f,
                                -2.5f,
                                32766.5f,
                                32767.5f,
                                -32768.5f,
                                -32769.0f,
                                1e9f,
                                -1e9f,
                                std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN()};
  const float kEdgeSlopes[] = {0.0f,
                               0.5f,
                               -0.5f,
                               0.25f,
                               1.0f,
                               -1.0f,
                               0.37f,
                               1e-6f,
                               1000.0f,
                               -65536.0f,
                               std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN()};
  Draw draw{std::mt19937(99)};
  for (int row = 0; row < kTableRows; ++row) {
    const bool edge = draw.Edge();
    // Random offsets reach beyond the 16-bit range, so some ramps start saturated at either end.
    const float offset =
        edge ? Pick(rng, kEdgeOffsets) : std::uniform_real_distribution<float>(-40000, 40000)(rng);
    const float slope =
        draw.Edge() ? Pick(rng, kEdgeSlopes) : std::uniform_real_distribution<float>(-3, 3)(rng);
    const int len = draw.Length();
    std::vector<Ipp16s> got(len, 0x5A5A), want(len, 0x5A5A);
    const IppStatus gotStatus = own::ippsVectorRamp_16s(got.data(), len, offset, slope);
    const IppStatus wantStatus = ReferenceRamp(want.data(), len, offset, slope);
    ASSERT_EQ(gotStatus, wantStatus) << Row(row, "ramp");
    ASSERT_TRUE(SameSamples(got, want))
        << Row(row, "ramp") << ": offset " << offset << " slope " << slope << " len " << len;
  }
}

}  // namespace
