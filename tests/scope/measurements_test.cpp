// The readout's measurements and their number format.

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scope/SLMeasurements.h"

namespace {

enum class Wave { Sine, Square, Triangle };

// The generator's waveforms at 1000 Hz and 1000 mV, sampled at 11025 Hz.
std::vector<double> Samples(Wave wave, std::size_t count, double offset = 0) {
  const double period = 11025.0 / 1000.0;
  std::vector<double> v(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double phase = std::fmod(double(i) / period + 0.13, 1.0);
    switch (wave) {
      case Wave::Sine: v[i] = 1000 * std::sin(2 * std::numbers::pi * phase); break;
      case Wave::Square: v[i] = phase < 0.5 ? 1000 : -1000; break;
      case Wave::Triangle: v[i] = phase < 0.5 ? -1000 + 4000 * phase : 3000 - 4000 * phase; break;
    }
    v[i] += offset;
  }
  return v;
}

TEST(Measurements, TheGeneratorsWaveformsOverOneScreen) {
  struct Case {
    const char* name;
    Wave wave;
    double offset, rms, mean, tolerance;
    // The samples miss the corners of a triangle and split a square's
    // halves unevenly (5.5 samples each): what a screen of them shows.
    double extremes;
  };
  const Case cases[] = {
      {"sine", Wave::Sine, 0, 1000 / std::sqrt(2.0), 0, 0.01, 20},
      {"square", Wave::Square, 0, 1000, 0, 0.01, 100},
      {"triangle", Wave::Triangle, 0, 1000 / std::sqrt(3.0), 0, 0.015, 100},
      {"sine on a 500 mV offset", Wave::Sine, 500, std::sqrt(500.0 * 500 + 500000), 500, 0.01, 20},
  };
  for (const Case& c : cases) {
    // Ten milliseconds: 1 ms a division, as the window starts.
    const TSLMeasurements m = SLMeasure(Samples(c.wave, 111, c.offset));
    EXPECT_EQ(m.count, 111u) << c.name;
    ASSERT_TRUE(m.period.has_value()) << c.name;
    EXPECT_NEAR(11025 / *m.period, 1000, 5) << c.name;  // within 0.5 %
    EXPECT_NEAR(m.rms, c.rms, c.rms * c.tolerance) << c.name;
    EXPECT_NEAR(m.mean, c.mean, c.extremes) << c.name;
    EXPECT_NEAR(m.PeakToPeak(), 2000, 2 * c.extremes) << c.name;
    EXPECT_NEAR(m.maximum, 1000 + c.offset, c.extremes) << c.name;
    EXPECT_NEAR(m.minimum, -1000 + c.offset, c.extremes) << c.name;
  }
}

TEST(Measurements, NoiseDoesNotAddPeriodsAndOddInputIsSafe) {
  // A slow sine (two and a half periods over the screen) with noise on
  // its edges.
  std::vector<double> v(500);
  for (std::size_t i = 0; i < v.size(); ++i) {
    v[i] = 1000 * std::sin(2 * std::numbers::pi * double(i) / 200) + ((i % 2) ? 30 : -30);
  }
  const TSLMeasurements noisy = SLMeasure(v);
  ASSERT_TRUE(noisy.period.has_value());
  EXPECT_NEAR(*noisy.period, 200, 2);

  EXPECT_EQ(SLMeasure({}).count, 0u);
  const TSLMeasurements flat = SLMeasure(std::vector<double>(50, 3.0));
  EXPECT_FALSE(flat.period.has_value());
  EXPECT_EQ(flat.PeakToPeak(), 0);
  EXPECT_EQ(flat.rms, 3);
  const TSLMeasurements gaps = SLMeasure(std::vector<double>{NAN, 1, INFINITY, -1});
  EXPECT_EQ(gaps.count, 2u);
  EXPECT_EQ(gaps.maximum, 1);
  EXPECT_EQ(gaps.minimum, -1);
  // One period only: no average of periods.
  EXPECT_FALSE(SLMeasure(Samples(Wave::Sine, 12)).period.has_value());
}

TEST(Measurements, ValuesGetFourDigitsAndASensiblePrefix) {
  struct Case {
    double value;
    const char* unit;
    const char* expected;
  };
  const Case cases[] = {
      {1000, "Hz", "1.000 kHz"},
      {1000.2, "Hz", "1.000 kHz"},
      {440, "Hz", "440.0 Hz"},
      {999.96, "Hz", "1.000 kHz"},  // rounding carries into the next prefix
      {0.001, "s", "1.000 ms"},
      {9.07e-5, "s", "90.70 \xC2\xB5s"},
      {707.1068, "mV", "707.1 mV"},
      {2000, "mV", "2000 mV"},
      {-1000, "mV", "-1000 mV"},
      {0.5, "mV", "500.0 \xC2\xB5V"},
      {20000, "mV", "20.00 V"},
      {0, "mV", "0.000 mV"},
      {12.5, "V", "12.50 V"},
      {0.25, "V", "250.0 mV"},
      {3.5, "min", "3.500 min"},  // a unit of its own, not milli-"in"
      {1234.5, "", "1234"},
      {NAN, "mV", "---"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SLFormatWithPrefix(c.value, c.unit), c.expected) << c.value << " " << c.unit;
  }
}

}  // namespace
