/*
 * Converts between a time base in milliseconds per division and the X axis's range in samples,
 * taking the screen as ten divisions wide. SetTimeBase sets the axis maximum, the label and the
 * tick step and returns the buffer size needed; ReadTimeBase goes the other way and snaps the view
 * to a standard step. The two zoom functions chain them: read, move one step, set.
 */
#include "scope/SLTimeBase.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include "scope/SLAxisMath.h"
#include "scope/SLScopeXAxis.h"

namespace {

void RequireRate(std::uint32_t sampleRate) {
  if (sampleRate == 0) throw std::invalid_argument("The sample rate must be above 0.");
}

std::string OneDecimal(double value) {
  // The largest double prints with 309 digits before the point; with sign, decimal and terminator
  // that is 313 characters, so 400 suffice.
  std::array<char, 400> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%.1f", value);
  return buffer.data();
}

}  // namespace

TSLTimeBaseResult SetTimeBase(TSLScopeXAxis& axis, std::uint32_t sampleRate, int msPerDivision) {
  RequireRate(sampleRate);
  if (msPerDivision < 1 || msPerDivision > 255) {
    throw std::invalid_argument("The time base must be 1 to 255 ms per division, not " +
                                std::to_string(msPerDivision) + ".");
  }
  // long double: the arithmetic is meant to be in extended precision.
  const long double rate = sampleRate;
  // rate * (ms / 1000) * 10 samples, computed as one exact product and one
  // division so that halves (220.5 at 2 ms) are exact ties.
  const long double n = RoundHalfEven(static_cast<double>(rate * msPerDivision / 100.0L));
  // Tested before the cast below, because n + 1 must fit 32 bits. At 44100 Hz and 10 ms, n is 4410
  // and the buffer size 4411.
  if (n + 1 > static_cast<long double>(std::numeric_limits<std::uint32_t>::max())) {
    throw std::invalid_argument("A time base of " + std::to_string(msPerDivision) +
                                " ms per division needs more samples than a buffer can hold.");
  }
  TSLTimeBaseResult result;
  result.samples = static_cast<double>(n);
  result.bufferSize = static_cast<std::uint32_t>(n) + 1;

  axis.Max()->SetValue(result.samples);
  // Read after setting the maximum: the buffer still shown may be the one of
  // the previous time base, and a zoom shows less than N.
  const double visible = axis.ViewMaximum();
  // rate / 100 is the number of samples in 10 ms, so the quotient is ms per division over ten
  // divisions: 4410 / 441 gives "10.0 ms/div".
  axis.AxisLabel()->SetText(
      OneDecimal(static_cast<double>(visible / (rate / 100.0L))) + " ms/div");
  axis.MajorTicks()->SetStep(visible / 10);
  return result;
}

// Maps to 1, 2, 5, 10, 20, 50 or 100, so 7 becomes 5 and 8 becomes 10. NaN and values up to 1 give
// 1; anything above 75 gives 100.
int QuantiseTimeBase(double d) {
  if (std::isnan(d) || d <= 1) return 1;
  if (d <= 2) return 2;
  if (d <= 7) return 5;
  if (d <= 15) return 10;
  if (d <= 35) return 20;
  if (d <= 75) return 50;
  return 100;
}

int ReadTimeBase(TSLScopeXAxis& axis, std::uint32_t sampleRate) {
  RequireRate(sampleRate);
  const double low = axis.ViewMinimum();
  const double high = axis.ViewMaximum();
  // For a view of 0 ... 4410 at 44100 Hz this is 441.1 * 1000 / 44100, about 10.002, which rounds
  // to 10.
  const double d = RoundHalfEven(((high + 1 - low) / 10) * 1000 / sampleRate);
  return QuantiseTimeBase(d);
}

// Stays on the last entry when there is no next one. The lookup relies on TimeBaseSteps containing
// every value QuantiseTimeBase can return.
int TimeBaseStepUp(int msPerDivision) {
  const int current = QuantiseTimeBase(msPerDivision);
  const auto* it = std::find(TimeBaseSteps.begin(), TimeBaseSteps.end(), current);
  return it + 1 < TimeBaseSteps.end() ? *(it + 1) : current;
}

int TimeBaseStepDown(int msPerDivision) {
  const int current = QuantiseTimeBase(msPerDivision);
  const auto* it = std::find(TimeBaseSteps.begin(), TimeBaseSteps.end(), current);
  return it != TimeBaseSteps.begin() ? *(it - 1) : current;
}

TSLTimeBaseResult TimeBaseZoomIn(TSLScopeXAxis& axis, std::uint32_t sampleRate) {
  return SetTimeBase(axis, sampleRate, TimeBaseStepUp(ReadTimeBase(axis, sampleRate)));
}

TSLTimeBaseResult TimeBaseZoomOut(TSLScopeXAxis& axis, std::uint32_t sampleRate) {
  return SetTimeBase(axis, sampleRate, TimeBaseStepDown(ReadTimeBase(axis, sampleRate)));
}
