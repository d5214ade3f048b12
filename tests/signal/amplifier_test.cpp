// The amplifier's coefficient and what it does to the samples.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "signal/ALAmplifier.h"
#include "tests/support/PinHarness.h"

using namespace harness;

namespace {

// Sends one buffer through an amplifier with a sink and returns what came out.
std::vector<int> Amplify(double coefficient, unsigned bits, const std::vector<int>& samples,
                         unsigned channels = 1) {
  LooseAudioSource source;
  auto amplifier = Make<TALAmplifier>();
  LooseAudioSink sink;
  source.pin->Connect(amplifier->InputPin());
  amplifier->OutputPin()->Connect(sink.pin.get());
  amplifier->SetCoefficient(coefficient);
  source.pin->SendBuffer(ISLGenericBuffer(MakeAudio(bits, channels, samples)));
  auto out = sink.received.Buffers<TALAudioBuffer>();
  if (out.size() != 1 || out[0] == nullptr) return {};
  return SamplesOf(*out[0]);
}

struct ScaleCase {
  const char* name;
  double coefficient;
  unsigned bits;
  std::vector<int> in;
  std::vector<int> out;  // as GetSample reads them
};

const ScaleCase kScaleCases[] = {
    {"Tenth16", 0.1, 16, {10000, -32768, 32767, 0}, {1000, -3277, 3277, 0}},
    {"HalfTiesToEven16", 0.5, 16, {5, 7, -5, -7, 1, 3}, {2, 4, -2, -4, 0, 2}},
    {"DoubleWraps16", 2.0, 16, {20000, -20000}, {-25536, 25536}},
    {"Unit16", 1.0, 16, {123, -456}, {123, -456}},
    {"Zero16", 0.0, 16, {123, -456}, {0, 0}},
    // 8-bit samples are scaled about the zero level 127 and keep their
    // low 8 bits: 227 (+100) doubled is +200, stored as 327 & 0xFF.
    {"Half8", 0.5, 8, {127, 137, 117}, {127, 132, 122}},
    {"DoubleWraps8", 2.0, 8, {227}, {(127 + 200) & 0xFF}},
    // 24-bit samples read back as their three bytes.
    {"Tenth24", 0.1, 24, {1000000}, {100000}},
    {"DoubleWraps24", 2.0, 24, {0x600000}, {0xC00000}},
    {"Tenth32", 0.1, 32, {1000000000, -1000000000}, {100000000, -100000000}},
    {"DoubleWraps32", 2.0, 32, {0x60000000}, {static_cast<int>(0xC0000000u)}},
};

class AmplifierScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(AmplifierScale, ScalesEverySample) {
  const ScaleCase& c = GetParam();
  EXPECT_EQ(Amplify(c.coefficient, c.bits, c.in), c.out);
}

INSTANTIATE_TEST_SUITE_P(Cases, AmplifierScale, ::testing::ValuesIn(kScaleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The sample rule the amplifier has always had, written out with the library
// rounding: factor times the signed sample, rounded half to even, its low
// bits kept (no saturation); not a number or infinite gives 0.
std::int64_t ExactRoundedLowBits(double x) {
  double r = std::round(x);
  if (std::fabs(r - x) == 0.5) r = 2.0 * std::round(x / 2.0);
  if (!std::isfinite(r)) return 0;
  if (std::fabs(r) < 4611686018427387904.0) return static_cast<std::int64_t>(r);
  return static_cast<std::int64_t>(std::fmod(r, 4294967296.0));
}

// What GetSample reads after the rule ran on a sample set to `in`.
int ExpectedAfterScaling(double factor, unsigned bits, int in) {
  std::int64_t s = in;
  if (bits == 8) s = (in & 0xFF) - 127;
  if (bits == 16) s = static_cast<std::int16_t>(in);
  if (bits == 24) s = static_cast<std::int32_t>(static_cast<std::uint32_t>(in) << 8) >> 8;
  const std::int64_t r = ExactRoundedLowBits(factor * static_cast<double>(s));
  if (bits == 8) return static_cast<int>((r + 127) & 0xFF);
  if (bits == 16) return static_cast<std::int16_t>(r);
  if (bits == 24) return static_cast<int>(r & 0xFFFFFF);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(r)));
}

// Factors that put products on .5 ties (halves, quarters, odd multiples),
// just beside them, far past every width's range, and past 2^62 and
// infinity where only the slow path can answer; samples at both ends of
// each width and around zero.
TEST(Amplifier, ScalingMatchesTheExactRuleOnTiesWrapsAndHugeFactors) {
  const double kFactors[] = {0.5,   1.5,          2.5,    0.25,       0.75,  0.1,
                             0.999, 1.0000001,    2.0,    3.5,        1e5,   65535.5,
                             1e12,  1099511627776.0 /* 2^40 */,       1e30,  0.0,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::denorm_min()};
  const std::vector<int> kSamples = {
      0,      1,     -1,     2,       -2,      3,        -3,       5,         -5,
      7,      -7,    127,    -128,    255,     -255,     32767,    -32768,    32766,
      -32767, 65535, 8388607, -8388608, 8388606, -8388607, INT32_MAX, INT32_MIN, INT32_MAX - 1,
      INT32_MIN + 1, 123456789, -123456789};
  for (unsigned bits : {8u, 16u, 24u, 32u}) {
    for (double factor : kFactors) {
      std::vector<int> in;
      for (int v : kSamples) {
        if (bits == 8) v &= 0xFF;
        in.push_back(v);
      }
      std::vector<int> want;
      for (int v : in) want.push_back(ExpectedAfterScaling(factor, bits, v));
      EXPECT_EQ(Amplify(factor, bits, in), want) << bits << " bits, factor " << factor;
    }
  }
}

TEST(Amplifier, ScalesEveryChannel) {
  EXPECT_EQ(Amplify(0.5, 16, {100, -200, 300, -400}, 2),
            (std::vector<int>{50, -100, 150, -200}));
}

TEST(Amplifier, CoefficientStartsAtOneAndRefusesNegativeAndNaN) {
  auto amplifier = Make<TALAmplifier>();
  EXPECT_EQ(amplifier->Coefficient(), 1.0);
  amplifier->SetCoefficient(-2);
  EXPECT_EQ(amplifier->Coefficient(), 0.0);
  amplifier->SetCoefficient(0.25);
  EXPECT_EQ(amplifier->Coefficient(), 0.25);
  amplifier->SetCoefficient(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(amplifier->Coefficient(), 0.0);
}

TEST(Amplifier, NegativeCoefficientSilences) {
  EXPECT_EQ(Amplify(-2, 16, {1000, -1000}), (std::vector<int>{0, 0}));
}

}  // namespace
