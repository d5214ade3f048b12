// The amplifier's coefficient and what it does to the samples.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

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
