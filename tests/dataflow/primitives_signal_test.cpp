// Waveform synthesis (tone, triangle, ramp), saturating addition and the
// two-sided threshold.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dataflow/IppPrimitives.h"
#include "tests/dataflow/primitives_test_support.h"

namespace {

using namespace ipp;
using primitives_test::Guarded;

// Checks the waveform, addition and threshold routines by calling them on small buffers and
// comparing the samples with fixed tables or with values worked out directly in long double. The
// tone and triangle tests share the phase helpers below, because those routines read a start phase
// through a pointer and write back the phase for the next block. That stored value is tested in
// three ways: against the exact phase, by splitting a block over two calls, and by feeding it back
// in. The error tests pass arguments that break one or two checks and confirm the status, the
// order of the checks and that the caller's data is left alone.
constexpr long double kPiL = std::numbers::pi_v<long double>;
constexpr long double kTwoPiL = 2 * kPiL;
// Fills the output block before a call, so the error tests can tell a sample that was left alone
// from one that was written, even if zero was written.
constexpr Ipp16s kSentinel16 = 0x5A5A;
constexpr float kPhaseSentinel = 1.25f;

// The float nearest 2*pi lies above 2*pi, so it is not a valid phase; the
// float just below it is the largest valid one.
const float kTwoPiF = static_cast<float>(2 * std::numbers::pi);
// About 6.2831850, while 2*pi is 6.2831853 and the float above it is 6.2831855. The tests use it
// as the hardest legal start phase, since almost any advance from here has to wrap.
const float kLargestValidPhase = std::nextafter(kTwoPiF, 0.0f);

// The comparison is made in long double because 2*pi rounded to float would move the limit up and
// let an out-of-range phase through. A NaN fails the first comparison, so it counts as invalid.
bool IsValidPhase(float phase) {
  return phase >= 0.0f && static_cast<long double>(phase) < kTwoPiL;
}

// Phase distance between the phase a routine stored and the exact phase
// after len samples, both taken modulo 2*pi.
long double PhaseDistance(float stored, float phase, float rFreq, int len) {
  // The whole advance is computed in one go from the float value of rFreq, so the expected phase
  // has no accumulated error, and the rounding of a decimal such as 0.1 to float is not charged to
  // the routine.
  long double expected = std::fmod(phase + kTwoPiL * rFreq * len, kTwoPiL);
  long double d = std::fabs(static_cast<long double>(stored) - expected);
  // Takes the shorter way round the circle. If a routine stores 0 where the exact phase is just
  // under 2*pi, d is close to 6.283 but the real distance is close to 0.
  return std::min(d, kTwoPiL - d);
}

// Distance between two phases on the circle.
double PhaseGap(float a, float b) {
  // Used where both phases come from routines, so neither is exact. The subtraction is done in
  // double so that it adds no float rounding of its own to the gap.
  const double d = std::fabs(static_cast<double>(a) - b);
  return std::min(d, 2 * std::numbers::pi - d);
}

// ---------------------------------------------------------------- tone ----

std::vector<long> ToneReference(int len, Ipp16s magn, float rFreq, float phase) {
  std::vector<long> out(static_cast<std::size_t>(len));
  // Each sample is computed from its own index, not from the one before, so the reference stays
  // accurate over 48000 samples. The trunc drops the fraction towards zero: 9999.9 gives 9999 and
  // -9999.9 gives -9999.
  for (int n = 0; n < len; ++n)
    out[n] = static_cast<long>(std::trunc(magn * std::cos(phase + kTwoPiL * rFreq * n)));
  return out;
}

// A rate of 0.25 turns per sample advances the phase by pi/2, so the samples fall on cos 0, pi/2,
// pi, 3*pi/2 and 2*pi. The comparison is exact here: a peak computed as 9999.9999 and truncated to
// 9999 would fail, though the table-driven test below would accept it.
TEST(Tone, QuarterRateWorkedExample) {
  Guarded<Ipp16s> dst(5, kSentinel16);
  float phase = 0.0f;
  ASSERT_EQ(own::ippsTone_Direct_16s(dst.Body(), 5, 10000, 0.25f, &phase, ippAlgHintNone),
            ippStsNoErr);
  const Ipp16s expected[] = {10000, 0, -10000, 0, 10000};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(dst[i], expected[i]) << "sample " << i;
  EXPECT_TRUE(dst.GuardsIntact());
  // 2*pi*1.25 less one whole turn.
  EXPECT_EQ(phase, static_cast<float>(std::numbers::pi / 2));
}

// One block to synthesise. rFreq is in turns per sample and must lie in [0, 0.5), and phase is in
// radians in [0, 2*pi). The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct ToneCase {
  const char* name;
  Ipp16s magn;
  float rFreq;
  float phase;
  int len;
};

// Short lengths exercise the start and the odd/even tails of the two-sample
// recurrence; long ones its accumulated error.
const ToneCase kToneCases[] = {
    {"len1", 20000, 0.1f, 0.3f, 1},
    {"len2", 20000, 0.1f, 0.3f, 2},
    {"len3", 20000, 0.1f, 0.3f, 3},
    {"len4", 20000, 0.1f, 0.3f, 4},
    {"len5", 20000, 0.1f, 0.3f, 5},
    {"len6", 20000, 0.1f, 0.3f, 6},
    {"len7", 20000, 0.1f, 0.3f, 7},
    {"fullScale1kHzAt48k", 32767, 1000.0f / 48000.0f, 0.0f, 48000},
    {"fullScaleOddLongBlock", 32767, 0.123456f, 3.0f, 4097},
    {"nearNyquist", 32767, 0.4999f, 1.0f, 2000},
    {"veryLowFrequency", 12345, 1e-4f, 6.2f, 48000},
    {"zeroFrequencyIsConstant", 30000, 0.0f, 1.0f, 300},
    {"largestValidPhase", 32767, 0.05f, kLargestValidPhase, 1000},
    {"magnitudeOne", 1, 0.1f, 0.0f, 100},
};

class ToneMatchesCosine : public ::testing::TestWithParam<ToneCase> {};

// Runs one row and checks the samples, the memory around the block and the stored phase. It passes
// the fast hint while the other tone tests pass ippAlgHintNone, so both hints are held to the same
// one-step accuracy.
TEST_P(ToneMatchesCosine, WithinOneStepOfTruncatedCosine) {
  const ToneCase& c = GetParam();
  Guarded<Ipp16s> dst(c.len, kSentinel16);
  float phase = c.phase;
  ASSERT_EQ(own::ippsTone_Direct_16s(dst.Body(), c.len, c.magn, c.rFreq, &phase, ippAlgHintFast),
            ippStsNoErr);
  const std::vector<long> ref = ToneReference(c.len, c.magn, c.rFreq, c.phase);
  int bad = 0;
  // Stops after five bad samples, since a wrong recurrence would otherwise print a failure for
  // nearly all of a 48000-sample block.
  for (int n = 0; n < c.len && bad < 5; ++n) {
    // One step is allowed because truncation turns a tiny error into a whole unit: 5000.0001 gives
    // 5000 but 4999.9999 gives 4999.
    if (std::labs(dst[n] - ref[n]) > 1) {
      ADD_FAILURE() << "sample " << n << ": got " << dst[n] << ", cosine gives " << ref[n];
      ++bad;
    }
  }
  EXPECT_TRUE(dst.GuardsIntact());
  EXPECT_TRUE(IsValidPhase(phase)) << phase;
  // Floats just below 2*pi are about 4.8e-7 apart, so the limit of 1e-5 leaves room for storing
  // the phase as a float and for a little accumulated error, but not for a phase that is off by a
  // sample.
  EXPECT_LT(PhaseDistance(phase, c.phase, c.rFreq, c.len), 1e-5L) << "stored phase " << phase;
}

INSTANTIATE_TEST_SUITE_P(Blocks, ToneMatchesCosine, ::testing::ValuesIn(kToneCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Makes 200 samples in one call and again as two calls of 100, which must give the same wave.
TEST(Tone, CarriedPhaseContinuesTheWaveAcrossCalls) {
  const struct {
    float rFreq;
    float phase;
  } cases[] = {{0.01f, 0.0f}, {0.37f, 2.0f}, {1000.0f / 44100.0f, 5.5f}, {0.4999f, 0.1f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rFreq " << c.rFreq << " phase " << c.phase);
    std::vector<Ipp16s> whole(200), pieces(200);
    float phaseWhole = c.phase;
    float phasePieces = c.phase;
    ASSERT_EQ(own::ippsTone_Direct_16s(whole.data(), 200, 32767, c.rFreq, &phaseWhole,
                                       ippAlgHintNone),
              ippStsNoErr);
    ASSERT_EQ(own::ippsTone_Direct_16s(pieces.data(), 100, 32767, c.rFreq, &phasePieces,
                                       ippAlgHintNone),
              ippStsNoErr);
    // Passes the same phasePieces that the first call updated. Without that carried value the
    // second half would restart at c.phase and the wave would jump at sample 100.
    ASSERT_EQ(own::ippsTone_Direct_16s(pieces.data() + 100, 100, 32767, c.rFreq, &phasePieces,
                                       ippAlgHintNone),
              ippStsNoErr);
    // Rounding the carried phase to float moves it by at most about 2.4e-7 radians, which is under
    // 0.01 of a step at full scale. A difference of one can therefore come only from truncation
    // near a whole number.
    for (int n = 0; n < 200; ++n) EXPECT_NEAR(whole[n], pieces[n], 1) << "sample " << n;
    EXPECT_LT(PhaseGap(phaseWhole, phasePieces), 2e-6);
  }
}

// Whatever phase a call stores must be accepted by the next call, also when
// the wrapped phase would round (as a float) up to 2*pi.
TEST(Tone, StoredPhaseIsAlwaysAValidInput) {
  {
    // Ends a hair below 2*pi without wrapping: the float nearest that is
    // 2*pi's own float, which is out of range, so 0 is stored instead.
    float phase = kLargestValidPhase;
    Ipp16s dst[1];
    // The advance is 2*pi*4.3e-8, about 2.70e-7, and the start lies about 3.02e-7 below 2*pi, so
    // the sum does not wrap. It is past the midpoint to the next float, 2.38e-7 up, so a plain
    // conversion to float would give the invalid value.
    ASSERT_EQ(own::ippsTone_Direct_16s(dst, 1, 1000, 4.3e-8f, &phase, ippAlgHintNone),
              ippStsNoErr);
    EXPECT_EQ(phase, 0.0f);
  }
  {
    // Exactly one turn.
    float phase = 0.0f;
    Ipp16s dst[4];
    ASSERT_EQ(own::ippsTone_Direct_16s(dst, 4, 1000, 0.25f, &phase, ippAlgHintNone), ippStsNoErr);
    EXPECT_TRUE(IsValidPhase(phase)) << phase;
    // The phase after one full turn may end just above 0 or just below 2*pi depending on rounding.
    // The circular distance accepts both, where a direct comparison with 0 would not.
    EXPECT_LT(PhaseDistance(phase, 0.0f, 0.25f, 4), 1e-6L);
  }
  // A fixed seed keeps the run repeatable, so a failing combination printed below comes up again
  // on the same library.
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> freq(0.0f, 0.5f);
  std::uniform_real_distribution<float> startPhase(0.0f, kLargestValidPhase);
  std::uniform_int_distribution<int> length(1, 3000);
  std::vector<Ipp16s> dst(3000);
  for (int i = 0; i < 3000; ++i) {
    // A float distribution can return its upper bound through rounding, and a rate of 0.5 is
    // rejected, so the value is capped at the float just below. The start phase needs no cap
    // because its upper bound is itself valid.
    float rFreq = std::min(freq(rng), std::nextafter(0.5f, 0.0f));
    // One run in four starts from the largest valid phase, which random draws would hardly ever
    // hit.
    float phase = (i % 4 == 0) ? kLargestValidPhase : startPhase(rng);
    const int len = length(rng);
    const float before = phase;
    ASSERT_EQ(own::ippsTone_Direct_16s(dst.data(), len, 1000, rFreq, &phase, ippAlgHintNone),
              ippStsNoErr)
        << "rFreq " << rFreq << " phase " << before << " len " << len;
    ASSERT_TRUE(IsValidPhase(phase))
        << "rFreq " << rFreq << " phase " << before << " len " << len << " stored " << phase;
    const float stored = phase;
    // The real check: the phase just stored goes straight back in, so a value outside the
    // routine's own range shows up as an error status.
    ASSERT_EQ(own::ippsTone_Direct_16s(dst.data(), len, 1000, rFreq, &phase, ippAlgHintNone),
              ippStsNoErr)
        << "stored phase " << stored << " was rejected";
  }
}

// One rejected call. The null flags choose which pointers are replaced by nullptr, and the other
// fields go in as they are. The rows fix the order of the checks: phase pointer, magnitude,
// frequency, phase value, output pointer, then length.
struct ToneError {
  const char* name;
  bool nullDst;
  bool nullPhase;
  int len;
  Ipp16s magn;
  float rFreq;
  float phase;
  IppStatus expected;
};

// Each row breaks one check, or two to show which is made first.
const ToneError kToneErrors[] = {
    {"nullPhaseBeforeMagnitude", false, true, 16, 0, 0.1f, 0.0f, ippStsNullPtrErr},
    {"magnitudeZero", false, false, 16, 0, 0.1f, 0.0f, ippStsToneMagnErr},
    {"magnitudeNegative", false, false, 16, -5, 0.1f, 0.0f, ippStsToneMagnErr},
    {"magnitudeBeforeFrequency", false, false, 16, 0, 0.5f, 0.0f, ippStsToneMagnErr},
    {"frequencyHalf", false, false, 16, 100, 0.5f, 0.0f, ippStsToneFreqErr},
    {"frequencyNegative", false, false, 16, 100, -0.01f, 0.0f, ippStsToneFreqErr},
    {"frequencyBeforePhase", false, false, 16, 100, 0.5f, 7.0f, ippStsToneFreqErr},
    {"phaseNegative", false, false, 16, 100, 0.1f, -1e-6f, ippStsTonePhaseErr},
    {"phaseTwoPiFloat", false, false, 16, 100, 0.1f, kTwoPiF, ippStsTonePhaseErr},
    {"phaseBeforeNullDst", true, false, 16, 100, 0.1f, 7.0f, ippStsTonePhaseErr},
    {"nullDst", true, false, 16, 100, 0.1f, 0.0f, ippStsNullPtrErr},
    {"nullDstBeforeLength", true, false, 0, 100, 0.1f, 0.0f, ippStsNullPtrErr},
    {"lengthZero", false, false, 0, 100, 0.1f, 0.0f, ippStsSizeErr},
    {"lengthNegative", false, false, -3, 100, 0.1f, 0.0f, ippStsSizeErr},
};

TEST(Tone, ErrorsLeaveBlockAndPhaseUntouched) {
  for (const ToneError& e : kToneErrors) {
    SCOPED_TRACE(e.name);
    Guarded<Ipp16s> dst(16, kSentinel16);
    float phase = e.phase;
    // When nullPhase is set the routine never sees the local phase, so the comparison at the end
    // passes trivially for that row. The other rows give it a real phase it could overwrite.
    const IppStatus st = own::ippsTone_Direct_16s(e.nullDst ? nullptr : dst.Body(), e.len, e.magn,
                                                  e.rFreq, e.nullPhase ? nullptr : &phase,
                                                  ippAlgHintNone);
    EXPECT_EQ(st, e.expected);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(dst[i], kSentinel16) << "sample " << i << " written";
    EXPECT_TRUE(dst.GuardsIntact());
    // Compares the bytes rather than the values, so even a change from 0.0 to -0.0, which compare
    // equal as floats, would be caught.
    EXPECT_EQ(std::memcmp(&phase, &e.phase, sizeof phase), 0) << "phase changed to " << phase;
  }
}

// ------------------------------------------------------------ triangle ----

// The waveform over one period: falls from +magn at phase 0 to -magn at
// t = pi + asym, then rises back to +magn at 2*pi.
long double TriangleAt(long double theta, Ipp16s magn, float asym) {
  // t is the length of the falling side and f that of the rising side, and together they make
  // 2*pi. asym must lie strictly between -pi and pi, or one of the divisions below would be by
  // zero or by a negative length.
  const long double t = kPiL + asym;
  const long double f = kPiL - asym;
  theta = std::fmod(theta, kTwoPiL);
  // With magn 10000 and asym 0, theta = pi/4 gives 10000 * (1 - 0.5) = 5000 on the way down, and
  // theta = 5*pi/4 gives 10000 * (0.5 - 1) = -5000 on the way up. At theta = t both formulas give
  // -magn, so the sides join.
  if (theta < t) return magn * (1 - 2 * theta / t);
  return magn * (2 * (theta - t) / f - 1);
}

// Like the tone row, with asym in radians added: a positive value lengthens the fall and shortens
// the rise. The name again has to be a valid, unique test name.
struct TriangleCase {
  const char* name;
  Ipp16s magn;
  float rFreq;
  float asym;
  float phase;
  int len;
};

const TriangleCase kTriangleCases[] = {
    {"symmetric", 10000, 0.01f, 0.0f, 0.0f, 1000},
    {"symmetricFullScaleLong", 32767, 0.0123f, 0.0f, 1.0f, 48000},
    {"leaningLate", 32767, 0.0371f, 1.0f, 2.0f, 3000},
    {"leaningEarly", 32767, 0.0371f, -2.5f, 5.9f, 3000},
    {"startOnRisingPart", 20000, 0.02f, 0.5f, 5.0f, 500},
    // Rising part shorter than one sample, so the peak is stepped over.
    {"risingShorterThanOneSample", 1000, 0.45f, 2.0f, 0.0f, 2000},
    // Falling part shorter than one sample.
    {"fallingShorterThanOneSample", 10000, 0.3f, -2.0f, 0.0f, 2000},
    {"highFrequency", 500, 0.49f, 0.3f, 0.1f, 1000},
    {"fallingSawtooth", 10000, 0.00731f, std::nextafter(static_cast<float>(std::numbers::pi), 0.0f),
     0.0f, 2000},
    {"risingSawtooth", 10000, 0.00731f,
     std::nextafter(-static_cast<float>(std::numbers::pi), 0.0f), 3.0f, 2000},
};

class TriangleMatchesWaveform : public ::testing::TestWithParam<TriangleCase> {};

TEST_P(TriangleMatchesWaveform, WithinOneStepOfTruncatedWaveform) {
  const TriangleCase& c = GetParam();
  Guarded<Ipp16s> dst(c.len, kSentinel16);
  float phase = c.phase;
  ASSERT_EQ(own::ippsTriangle_Direct_16s(dst.Body(), c.len, c.magn, c.rFreq, c.asym, &phase),
            ippStsNoErr);
  const long double t = kPiL + c.asym;
  const long double f = kPiL - c.asym;
  // Where one side is nearly vertical a tiny phase difference moves the value
  // a lot; skip the few samples that land right at such a corner.
  const bool steep = std::min(t, f) < 1e-3L;
  int bad = 0;
  for (int n = 0; n < c.len && bad < 5; ++n) {
    const long double theta = std::fmod(c.phase + kTwoPiL * c.rFreq * n, kTwoPiL);
    // The corners are the peak, seen from both ends of the circle as 0 and 2*pi, and the trough at
    // t.
    if (steep && (theta < 1e-4L || kTwoPiL - theta < 1e-4L || std::fabs(theta - t) < 1e-4L))
      continue;
    const long ref = static_cast<long>(std::trunc(TriangleAt(theta, c.magn, c.asym)));
    if (std::labs(dst[n] - ref) > 1) {
      ADD_FAILURE() << "sample " << n << " (phase " << static_cast<double>(theta) << "): got "
                    << dst[n] << ", waveform gives " << ref;
      ++bad;
    }
  }
  EXPECT_TRUE(dst.GuardsIntact());
  EXPECT_TRUE(IsValidPhase(phase)) << phase;
  EXPECT_LT(PhaseDistance(phase, c.phase, c.rFreq, c.len), 1e-5L) << "stored phase " << phase;
}

INSTANTIATE_TEST_SUITE_P(Blocks, TriangleMatchesWaveform, ::testing::ValuesIn(kTriangleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// At 0.125 turns per sample a period takes 8 samples, 4 down and 4 up, so a swing of 20000 moves
// by 5000 each time. Seventeen samples cover two periods and the peak that starts a third.
TEST(Triangle, SymmetricEighthRateSteps) {
  Guarded<Ipp16s> dst(17, kSentinel16);
  float phase = 0.0f;
  ASSERT_EQ(own::ippsTriangle_Direct_16s(dst.Body(), 17, 10000, 0.125f, 0.0f, &phase),
            ippStsNoErr);
  const int expected[] = {10000, 5000,  0,     -5000, -10000, -5000, 0,    5000, 10000,
                          5000,  0,     -5000, -10000, -5000, 0,     5000, 10000};
  for (int i = 0; i < 17; ++i) EXPECT_NEAR(dst[i], expected[i], 1) << "sample " << i;
  EXPECT_TRUE(dst.GuardsIntact());
}

TEST(Triangle, ExtremeAsymmetriesGiveSawtooths) {
  const float pi = static_cast<float>(std::numbers::pi);
  const struct {
    const char* name;
    float asym;
    int direction;  // -1: falls between jumps, +1: rises
  } cases[] = {{"falling", std::nextafter(pi, 0.0f), -1}, {"rising", std::nextafter(-pi, 0.0f), 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int len = 1000;
    const float rFreq = 0.0113f;  // about 11 periods
    std::vector<Ipp16s> dst(len);
    float phase = 0.5f;
    ASSERT_EQ(own::ippsTriangle_Direct_16s(dst.data(), len, 10000, rFreq, c.asym, &phase),
              ippStsNoErr);
    int jumps = 0;
    for (int n = 1; n < len; ++n) {
      // Multiplying by direction makes the slow slope positive and the jump negative in both
      // cases, so one set of limits serves both. The difference is taken in int, so a swing of
      // nearly 20000 each way cannot overflow.
      const int step = (dst[n] - dst[n - 1]) * c.direction;
      if (step < 0) {
        ++jumps;
        EXPECT_GT(-step, 15000) << "sample " << n << " turns back without a full jump";
      } else {
        // The slope moves about 20000 * 0.0113 = 226 per sample, far below 1000, while a jump
        // covers nearly the full 20000, so the two limits separate them clearly.
        EXPECT_LT(step, 1000) << "sample " << n;
      }
    }
    // 1000 samples at 0.0113 make 11.3 periods with one jump each; the range allows one more or
    // less for where the block starts and ends.
    EXPECT_GE(jumps, 10);
    EXPECT_LE(jumps, 12);
  }
}

TEST(Triangle, CarriedPhaseContinuesTheWaveAcrossCalls) {
  const struct {
    float rFreq;
    float asym;
    float phase;
  } cases[] = {{0.01f, 0.0f, 0.0f}, {0.137f, 1.2f, 4.0f}, {0.43f, -0.7f, 6.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rFreq " << c.rFreq << " asym " << c.asym);
    std::vector<Ipp16s> whole(200), pieces(200);
    float phaseWhole = c.phase;
    float phasePieces = c.phase;
    ASSERT_EQ(own::ippsTriangle_Direct_16s(whole.data(), 200, 32767, c.rFreq, c.asym, &phaseWhole),
              ippStsNoErr);
    // Only the phase is carried between calls. Magnitude, rate and asymmetry are passed again and
    // must match, or the second piece would be a different wave.
    ASSERT_EQ(own::ippsTriangle_Direct_16s(pieces.data(), 100, 32767, c.rFreq, c.asym,
                                           &phasePieces),
              ippStsNoErr);
    ASSERT_EQ(own::ippsTriangle_Direct_16s(pieces.data() + 100, 100, 32767, c.rFreq, c.asym,
                                           &phasePieces),
              ippStsNoErr);
    // The carried phase is a float, worth up to a few steps at full scale on
    // the steeper side.
    for (int n = 0; n < 200; ++n) EXPECT_NEAR(whole[n], pieces[n], 2) << "sample " << n;
    EXPECT_LT(PhaseGap(phaseWhole, phasePieces), 2e-6);
  }
}

TEST(Triangle, StoredPhaseIsAlwaysAValidInput) {
  {
    float phase = kLargestValidPhase;
    Ipp16s dst[1];
    // The same near-2*pi start and tiny advance as in the tone test, to show that this routine
    // also stores 0 and not the float above 2*pi.
    ASSERT_EQ(own::ippsTriangle_Direct_16s(dst, 1, 1000, 4.3e-8f, 0.0f, &phase), ippStsNoErr);
    EXPECT_EQ(phase, 0.0f);
  }
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> freq(0.0f, 0.5f);
  std::uniform_real_distribution<float> startPhase(0.0f, kLargestValidPhase);
  // The bounds of 3.14 lie inside pi, so even a draw equal to a bound is a valid asymmetry and no
  // run is rejected for it.
  std::uniform_real_distribution<float> asymmetry(-3.14f, 3.14f);
  std::uniform_int_distribution<int> length(1, 3000);
  std::vector<Ipp16s> dst(3000);
  for (int i = 0; i < 2000; ++i) {
    float rFreq = std::min(freq(rng), std::nextafter(0.5f, 0.0f));
    float phase = (i % 4 == 0) ? kLargestValidPhase : startPhase(rng);
    const float asym = asymmetry(rng);
    const int len = length(rng);
    const float before = phase;
    ASSERT_EQ(own::ippsTriangle_Direct_16s(dst.data(), len, 1000, rFreq, asym, &phase),
              ippStsNoErr)
        << "rFreq " << rFreq << " phase " << before << " len " << len;
    ASSERT_TRUE(IsValidPhase(phase))
        << "rFreq " << rFreq << " phase " << before << " len " << len << " stored " << phase;
    ASSERT_EQ(own::ippsTriangle_Direct_16s(dst.data(), len, 1000, rFreq, asym, &phase),
              ippStsNoErr);
  }
}

struct TriangleError {
  const char* name;
  bool nullDst;
  bool nullPhase;
  int len;
  Ipp16s magn;
  float rFreq;
  float asym;
  float phase;
  IppStatus expected;
};

const float kPiF = static_cast<float>(std::numbers::pi);  // lies above pi

// The paired rows fix the order of the checks: phase pointer, magnitude, frequency, asymmetry,
// phase value, output pointer, length. The asymmetry rows use the float pi, about 3.1415927, which
// is just outside the range on both sides; the sawtooth rows above use the next float towards zero
// and are accepted.
const TriangleError kTriangleErrors[] = {
    {"nullPhaseBeforeMagnitude", false, true, 16, 0, 0.1f, 0.0f, 0.0f, ippStsNullPtrErr},
    {"magnitudeZero", false, false, 16, 0, 0.1f, 0.0f, 0.0f, ippStsTrnglMagnErr},
    {"magnitudeBeforeFrequency", false, false, 16, -1, 0.5f, 0.0f, 0.0f, ippStsTrnglMagnErr},
    {"frequencyHalf", false, false, 16, 100, 0.5f, 0.0f, 0.0f, ippStsTrnglFreqErr},
    {"frequencyNegative", false, false, 16, 100, -0.1f, 0.0f, 0.0f, ippStsTrnglFreqErr},
    {"frequencyBeforeAsymmetry", false, false, 16, 100, 0.5f, 4.0f, 0.0f, ippStsTrnglFreqErr},
    {"asymmetryPiFloat", false, false, 16, 100, 0.1f, kPiF, 0.0f, ippStsTrnglAsymErr},
    {"asymmetryMinusPiFloat", false, false, 16, 100, 0.1f, -kPiF, 0.0f, ippStsTrnglAsymErr},
    {"asymmetryBeforePhase", false, false, 16, 100, 0.1f, 4.0f, 7.0f, ippStsTrnglAsymErr},
    {"phaseTwoPiFloat", false, false, 16, 100, 0.1f, 0.0f, kTwoPiF, ippStsTrnglPhaseErr},
    {"phaseNegative", false, false, 16, 100, 0.1f, 0.0f, -0.5f, ippStsTrnglPhaseErr},
    {"phaseBeforeNullDst", true, false, 16, 100, 0.1f, 0.0f, 7.0f, ippStsTrnglPhaseErr},
    {"nullDstBeforeLength", true, false, 0, 100, 0.1f, 0.0f, 0.0f, ippStsNullPtrErr},
    {"lengthZero", false, false, 0, 100, 0.1f, 0.0f, 0.0f, ippStsSizeErr},
    {"lengthNegative", false, false, -1, 100, 0.1f, 0.0f, 0.0f, ippStsSizeErr},
};

TEST(Triangle, ErrorsLeaveBlockAndPhaseUntouched) {
  for (const TriangleError& e : kTriangleErrors) {
    SCOPED_TRACE(e.name);
    Guarded<Ipp16s> dst(16, kSentinel16);
    float phase = e.phase;
    const IppStatus st =
        own::ippsTriangle_Direct_16s(e.nullDst ? nullptr : dst.Body(), e.len, e.magn, e.rFreq,
                                     e.asym, e.nullPhase ? nullptr : &phase);
    EXPECT_EQ(st, e.expected);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(dst[i], kSentinel16) << "sample " << i << " written";
    EXPECT_EQ(std::memcmp(&phase, &e.phase, sizeof phase), 0) << "phase changed to " << phase;
  }
}

// ---------------------------------------------------------------- ramp ----

TEST(Ramp, RoundsHalvesAwayFromZeroAndSaturates) {
  const float inf = std::numeric_limits<float>::infinity();
  // The expected list also sets the length of the call, so a row can hold as many elements as it
  // needs. With offset -0.5 and slope 1 the exact values are -0.5, 0.5 and 1.5, which round to -1,
  // 1 and 2 with no 0 between them.
  const struct {
    const char* name;
    float offset;
    float slope;
    std::vector<int> expected;
  } cases[] = {
      {"halvesFromMinusHalf", -0.5f, 1.0f, {-1, 1, 2}},
      {"risingHalves", 0.0f, 0.5f, {0, 1, 1, 2, 2, 3}},
      {"fallingHalves", 0.0f, -0.5f, {0, -1, -1, -2, -2, -3}},
      {"belowHalf", 0.25f, 0.2f, {0, 0, 1, 1}},
      {"constant", 1234.4f, 0.0f, {1234, 1234}},
      {"topEdge", 32766.0f, 0.5f, {32766, 32767, 32767, 32767, 32767}},
      {"bottomEdge", -32767.0f, -0.5f, {-32767, -32768, -32768, -32768}},
      {"farAbove", 1e30f, 0.0f, {32767, 32767}},
      {"farBelow", -1e30f, 0.0f, {-32768}},
      {"crossesWholeRange", -40000.0f, 40000.0f, {-32768, 0, 32767}},
      {"plusInfinity", inf, 0.0f, {32767}},
      {"minusInfinity", -inf, 0.0f, {-32768}},
      {"nanOffset", std::numeric_limits<float>::quiet_NaN(), 1.0f, {-32768, -32768}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int len = static_cast<int>(c.expected.size());
    Guarded<Ipp16s> dst(len, kSentinel16);
    // Values such as 1e30 and infinity fit no integer type, so these rows pass only if the range
    // is limited before the conversion. A NaN is expected to give the lower end, -32768.
    ASSERT_EQ(own::ippsVectorRamp_16s(dst.Body(), len, c.offset, c.slope), ippStsNoErr);
    for (int i = 0; i < len; ++i) EXPECT_EQ(dst[i], c.expected[i]) << "element " << i;
    EXPECT_TRUE(dst.GuardsIntact());
  }
}

// Each element comes from offset + i*slope, not from adding slope up in
// single precision (which drifts by whole steps over a long block).
TEST(Ramp, LongRampsDoNotDrift) {
  const struct {
    float offset;
    float slope;
  } cases[] = {{0.0f, 0.1f}, {-1000.3f, 0.0731f}, {3000.0f, -0.3f}, {0.5f, 1.0f / 3.0f}};
  const int len = 20000;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " slope " << c.slope);
    std::vector<Ipp16s> dst(len);
    ASSERT_EQ(own::ippsVectorRamp_16s(dst.data(), len, c.offset, c.slope), ippStsNoErr);
    int bad = 0;
    for (int i = 0; i < len && bad < 5; ++i) {
      // Both operands are widened before the multiplication, so the index times the slope is not
      // rounded to float.
      const long double h = static_cast<long double>(c.offset) + i * static_cast<long double>(c.slope);
      // Adding half away from zero and then truncating rounds 2.5 to 3 and -2.5 to -3. The
      // comparison below is exact, with no allowance of one step as for the waveforms.
      long double r = std::trunc(h > 0 ? h + 0.5L : h - 0.5L);
      r = std::clamp(r, -32768.0L, 32767.0L);
      if (dst[i] != static_cast<int>(r)) {
        ADD_FAILURE() << "element " << i << ": got " << dst[i] << ", expected " << static_cast<int>(r);
        ++bad;
      }
    }
  }
}

// A null pointer is reported before a bad length, as the call with both shows. The last loop
// confirms that the rejected calls wrote nothing into the block.
TEST(Ramp, Errors) {
  Guarded<Ipp16s> dst(4, kSentinel16);
  EXPECT_EQ(own::ippsVectorRamp_16s(nullptr, 4, 0.0f, 1.0f), ippStsNullPtrErr);
  EXPECT_EQ(own::ippsVectorRamp_16s(nullptr, 0, 0.0f, 1.0f), ippStsNullPtrErr);
  EXPECT_EQ(own::ippsVectorRamp_16s(dst.Body(), 0, 0.0f, 1.0f), ippStsSizeErr);
  EXPECT_EQ(own::ippsVectorRamp_16s(dst.Body(), -2, 0.0f, 1.0f), ippStsSizeErr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dst[i], kSentinel16);
}

// ----------------------------------------------------- saturating add ----

TEST(Add16s, SaturatedSumInPlace) {
  // The rows cover overflow by a lot and by exactly one on both sides: 32767 + 1 stays at 32767,
  // where a wrapped sum would be -32768. Opposite extremes add to -1 and must not be clamped.
  const Ipp16s src[] = {30000, -30000, 32767, -32768, 1, -1, 100, 32767, -32768, 0};
  const Ipp16s dstIn[] = {30000, -30000, 1, -1, -1, 1, -300, -32768, 32767, 0};
  const Ipp16s expected[] = {32767, -32768, 32767, -32768, 0, 0, -200, -1, -1, 0};
  const int len = 10;
  Guarded<Ipp16s> srcDst(len, kSentinel16);
  // The second operand is loaded into the guarded block because the routine overwrites it with the
  // sum; src is only read.
  for (int i = 0; i < len; ++i) srcDst[i] = dstIn[i];
  ASSERT_EQ(own::ippsAdd_16s_I(src, srcDst.Body(), len), ippStsNoErr);
  for (int i = 0; i < len; ++i) EXPECT_EQ(srcDst[i], expected[i]) << "element " << i;
  EXPECT_TRUE(srcDst.GuardsIntact());
}

// A null pointer wins over a zero length. dst keeps its sevens through all five calls, including
// those where it is passed as a valid pointer.
TEST(Add16s, Errors) {
  Ipp16s src[3] = {1, 2, 3};
  Ipp16s dst[3] = {7, 7, 7};
  EXPECT_EQ(own::ippsAdd_16s_I(nullptr, dst, 3), ippStsNullPtrErr);
  EXPECT_EQ(own::ippsAdd_16s_I(src, nullptr, 3), ippStsNullPtrErr);
  EXPECT_EQ(own::ippsAdd_16s_I(nullptr, dst, 0), ippStsNullPtrErr);
  EXPECT_EQ(own::ippsAdd_16s_I(src, dst, 0), ippStsSizeErr);
  EXPECT_EQ(own::ippsAdd_16s_I(src, dst, -1), ippStsSizeErr);
  for (Ipp16s v : dst) EXPECT_EQ(v, 7);
}

// ----------------------------------------------------------- threshold ----

TEST(ThresholdLTValGTVal, ReplacesValuesStrictlyOutsideTheLevels) {
  const Ipp16s in[] = {-32768, -6, -5, -4, 0, 4, 5, 6, 32767};
  const struct {
    const char* name;
    // In the order the routine takes them: a value below levelLT becomes valueLT and one above
    // levelGT becomes valueGT. Values equal to a level stay, so in the second row -5 and 5 survive
    // while -6 becomes -100 and 6 becomes 100. Equal levels are allowed.
    Ipp16s levelLT, valueLT, levelGT, valueGT;
    std::vector<Ipp16s> expected;
  } cases[] = {
      {"clipToLevels", -5, -5, 5, 5, {-5, -5, -5, -4, 0, 4, 5, 5, 5}},
      {"otherValues", -5, -100, 5, 100, {-100, -100, -5, -4, 0, 4, 5, 100, 100}},
      {"equalLevels", 0, -1, 0, 1, {-1, -1, -1, -1, 0, 1, 1, 1, 1}},
      {"wholeRangeLeavesAll", -32768, 0, 32767, 0, {-32768, -6, -5, -4, 0, 4, 5, 6, 32767}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Guarded<Ipp16s> buf(9, kSentinel16);
    // The routine works in place, so the input is copied afresh for each row; otherwise a row
    // would start from the previous row's result.
    for (int i = 0; i < 9; ++i) buf[i] = in[i];
    ASSERT_EQ(own::ippsThreshold_LTValGTVal_16s_I(buf.Body(), 9, c.levelLT, c.valueLT, c.levelGT,
                                                  c.valueGT),
              ippStsNoErr);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(buf[i], c.expected[i]) << "element " << i;
    EXPECT_TRUE(buf.GuardsIntact());
  }
}

// A lower level above the upper one is an error. The calls that break two rules show the order:
// null pointer, then length, then levels. The buffer holds -10 and 10, outside the levels of 5, so
// a replacement made before a check would show in the final comparisons.
TEST(ThresholdLTValGTVal, ErrorsChangeNothing) {
  Ipp16s buf[3] = {-10, 0, 10};
  EXPECT_EQ(own::ippsThreshold_LTValGTVal_16s_I(buf, 3, 5, 5, -5, -5), ippStsThresholdErr);
  EXPECT_EQ(own::ippsThreshold_LTValGTVal_16s_I(nullptr, 3, -5, -5, 5, 5), ippStsNullPtrErr);
  EXPECT_EQ(own::ippsThreshold_LTValGTVal_16s_I(nullptr, 0, 5, 5, -5, -5), ippStsNullPtrErr);
  EXPECT_EQ(own::ippsThreshold_LTValGTVal_16s_I(buf, 0, 5, 5, -5, -5), ippStsSizeErr);
  EXPECT_EQ(own::ippsThreshold_LTValGTVal_16s_I(buf, -1, -5, -5, 5, 5), ippStsSizeErr);
  EXPECT_EQ(buf[0], -10);
  EXPECT_EQ(buf[1], 0);
  EXPECT_EQ(buf[2], 10);
}

}  // namespace
