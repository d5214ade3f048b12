/*
 * Computes level statistics and the period of a run of samples, and formats numbers with an SI
 * prefix. The measuring takes two passes, since the crossing level depends on the extremes found
 * in the first. The formatting splits a prefix off the unit, brings the value to the base unit and
 * picks the prefix that suits its size. Both parts are free of shared state.
 */
#include "scope/SLMeasurements.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "scope/SLTrigger.h"

TSLMeasurements SLMeasure(std::span<const double> samples) {
  TSLMeasurements m;
  double sum = 0, squares = 0;
  for (const double v : samples) {
    // One NaN or infinity would spoil both sums, so such samples aren't counted either; the mean
    // divides by the finite ones.
    if (!std::isfinite(v)) continue;
    if (m.count == 0 || v < m.minimum) m.minimum = v;
    if (m.count == 0 || v > m.maximum) m.maximum = v;
    sum += v;
    squares += v * v;
    ++m.count;
  }
  if (m.count == 0) return m;
  const double n = static_cast<double>(m.count);
  m.mean = sum / n;
  m.rms = std::sqrt(squares / n);
  const double span = m.maximum - m.minimum;
  // A flat signal has no middle level to cross, so period stays empty.
  if (!(span > 0)) return m;
  // The middle level needs the extremes, so the crossings take a second
  // walk over the same samples.
  TSLCrossingDetector detector(TSLTriggerSlope::tsRising, m.minimum + span / 2, span / 10);
  std::vector<double> crossings;
  detector.Feed(samples, 0, crossings);
  // n crossings enclose n - 1 periods: crossings at 10, 110 and 210 give (210 - 10) / 2 = 100
  // samples.
  if (crossings.size() >= 2) {
    m.period = (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
  }
  return m;
}

namespace {

struct Prefix {
  const char* text;
  int exponent;
};
// Ascending in steps of three: SLFormatWithPrefix clamps to the first and last entry and looks up
// each multiple of 3 between them, so the empty prefix for 0 must stay.
constexpr std::array<Prefix, 9> kPrefixes = {{{"p", -12},
                                              {"n", -9},
                                              {"\xC2\xB5", -6},
                                              {"m", -3},
                                              {"", 0},
                                              {"k", 3},
                                              {"M", 6},
                                              {"G", 9},
                                              {"T", 12}}};

// The exponent of a unit's prefix ("mV" -> -3 and "V"), when it has one.
bool SplitPrefix(const std::string& unit, int& exponent, std::string& base) {
  for (const Prefix& p : kPrefixes) {
    const std::string text = p.text;
    // A unit as short as the prefix is no prefixed unit: "m" alone stays "m".
    if (text.empty() || unit.size() <= text.size() || unit.compare(0, text.size(), text) != 0) {
      continue;
    }
    // "min" or "mol" are units of their own, not milli-something: only a
    // short rest that starts with a capital or is "s", "g" or "m" counts.
    const std::string rest = unit.substr(text.size());
    if (rest.size() > 3) return false;
    const char first = rest[0];
    if ((first >= 'A' && first <= 'Z') || rest == "s" || rest == "g" || rest == "m") {
      exponent = p.exponent;
      base = rest;
      return true;
    }
    return false;
  }
  return false;
}

std::string FourDigits(double mantissa) {
  const double a = std::abs(mantissa);
  // 5 gives "5.000", 50 "50.00", 500 "500.0" and 5000 "5000".
  const int decimals = a < 10 ? 3 : a < 100 ? 2 : a < 1000 ? 1 : 0;
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%.*f", decimals, mantissa);
  return text.data();
}

}  // namespace

std::string SLFormatWithPrefix(double value, const std::string& unit) {
  if (!std::isfinite(value)) return "---";
  if (unit.empty()) return FourDigits(value);
  int exponent = 0;
  std::string base = unit;
  const bool prefixed = SplitPrefix(unit, exponent, base);
  const double a = std::abs(value);
  // Rounding to four digits may carry into a fifth: 9999.7 is "1.000 k".
  auto fits = [](double mantissa) {
    const double r = std::abs(std::stod(FourDigits(mantissa)));
    return r == 0 || (r >= 1 && r < 10000);
  };
  // Zero leaves here, before its logarithm would be taken.
  if (a == 0 || (prefixed && fits(value))) return FourDigits(value) + " " + unit;
  const double inBase = value * std::pow(10.0, exponent);
  // 0.5 mV is 0.0005 V: log10 is -3.3, a third of it rounds down to -2, so e is -6 and the
  // mantissa 500.
  int e = static_cast<int>(std::floor(std::log10(std::abs(inBase)) / 3)) * 3;
  e = std::clamp(e, kPrefixes.front().exponent, kPrefixes.back().exponent);
  double mantissa = inBase / std::pow(10.0, e);
  // Rounding can reach the next prefix: 999.97 Hz would print as "1000.0", so it becomes "1.000
  // kHz".
  if (std::abs(std::stod(FourDigits(mantissa))) >= 1000 && e < kPrefixes.back().exponent) {
    e += 3;
    mantissa = inBase / std::pow(10.0, e);
  }
  for (const Prefix& p : kPrefixes) {
    if (p.exponent == e) return FourDigits(mantissa) + " " + p.text + base;
  }
  return FourDigits(value) + " " + unit;
}
