/*
 * Turns value spans, pixel lengths and precisions into pixel positions, tick steps and label text.
 * Pixel rounding builds on the half-even rounding, and both formatters share one trimming helper.
 * Zero or non-finite spans are caught before anything is divided by them, and both step loops
 * carry a round limit, so that odd axis data ends in a plain fallback value.
 */
#include "scope/SLAxisMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

double RoundHalfEven(double value) {
  // nearbyint honours the rounding mode, which is round-to-nearest-even
  // unless someone changed it; do it by hand so that nothing can.
  const double r = std::round(value);  // ties away from zero
  // Halving, rounding and doubling an exact half lands on its even neighbour: 2.5 goes to 1.25, 1
  // and then 2, while 3.5 goes to 1.75, 2 and then 4.
  if (std::fabs(value - std::trunc(value)) == 0.5) {
    return 2.0 * std::round(value / 2.0);
  }
  return r;
}

int RoundToPixel(double value) {
  if (std::isnan(value)) return 0;
  const double r = RoundHalfEven(value);
  // The limits are tested before the cast, because converting a double outside the int range is
  // undefined behaviour.
  if (r >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  if (r <= static_cast<double>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(r);
}

// Adding 1 keeps the logarithm defined at zero, and the sign is put back last: 99 gives 2, -99
// gives -2.
double LogScaleTransform(double value) {
  return std::copysign(std::log10(1.0 + std::fabs(value)), value);
}

double LogScaleInverse(double value) {
  return std::copysign(std::pow(10.0, std::fabs(value)) - 1.0, value);
}

double AutoTickStep(double spacing, double span, int pixelLength, double labelSize,
                    bool decascale) {
  if (pixelLength < 0 || span == 0 || !std::isfinite(span)) return 1;
  const double length = pixelLength == 0 ? 1.0 : static_cast<double>(pixelLength);
  spacing = std::max(spacing, 20.0);
  // The value distance that covers spacing pixels: 50 pixels of a span of 100 over 400 pixels give
  // 12.5.
  const double d = spacing * span / length;
  if (d == 0 || !std::isfinite(d)) return 1;

  // Splits d into its decade k and a remainder r, then takes the next mantissa not below it: 12.5
  // has k = 1, and 1.25 goes up to 2, so the step is 20.
  double k = std::floor(std::log10(std::fabs(d)));
  const double r = std::log10(std::fabs(d)) - k;
  static constexpr std::array<double, 4> kMantissas{1, 2, 2.5, 5};
  std::size_t m = 0;
  if (r == 0) {
    m = 0;
  } else if (r <= std::log10(2.0)) {
    m = 1;
  } else if (r <= std::log10(2.5)) {
    m = 2;
  } else if (r <= std::log10(5.0)) {
    m = 3;
  } else {
    // Above 5 the next candidate is 1 of the following decade, so 70 becomes 100.
    m = 0;
    k += 1;
  }

  const double wanted = labelSize + 2;
  double step = std::copysign(kMantissas[m] * std::pow(10.0, k), d);
  if (decascale) return step;
  // Each round of the cycle multiplies the step by ten, so a finite
  // wanted size is reached within a few hundred rounds at most.
  for (int guard = 0; guard < 4000; ++guard) {
    step = std::copysign(kMantissas[m] * std::pow(10.0, k), d);
    // A step of 20 covers 80 of the 400 pixels above; a label of 100 wants 102, so the walk passes
    // 25 (100 pixels) and stops at 50 (200 pixels).
    if (step * length / span >= wanted || !std::isfinite(step)) break;
    if (++m == kMantissas.size()) {
      m = 0;
      k += 1;
    }
  }
  return std::isfinite(step) ? step : 1;
}

double DoubledTickStep(double step, double span, int pixelLength, double gap) {
  // The negated test also catches NaN, which a plain step <= 0 would let through.
  if (!(step > 0) || !std::isfinite(step)) step = 1;
  if (pixelLength <= 0 || span == 0 || !std::isfinite(span) || !std::isfinite(gap)) return step;
  for (int guard = 0; guard < 4200; ++guard) {
    // Step 10 on a span of 1000 over 400 pixels with a gap of 30 covers 4, 8, 16 and then 32
    // pixels, so 80 is returned.
    if (std::fabs(std::trunc(pixelLength * step / span)) > gap) break;
    const double doubled = step * 2;
    if (!std::isfinite(doubled)) break;
    step = doubled;
  }
  return step;
}

int LabelDecimals(int precision, bool fixedPrecision, double span) {
  // Enough for the smallest positive double, and a bound for printf.
  constexpr int kMaxDecimals = 330;
  if (fixedPrecision) return std::clamp(precision, 0, kMaxDecimals);
  if (precision <= 0) return 0;
  const double w = std::fabs(span);
  if (w == 0) return 1;
  if (!std::isfinite(w)) return precision;
  // With precision 3, a span of 50 has two integral digits and leaves 1 decimal, 0.05 gives 3 and
  // then 4 by the next line, and 1000 gives -1, which is clamped to 0.
  int count = precision - (static_cast<int>(std::trunc(std::log10(w))) + 1);
  if (w < 1) ++count;
  return std::clamp(count, 0, kMaxDecimals);
}

namespace {

std::string Trimmed(const char* text) {
  std::string s(text);
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

}  // namespace

std::string FormatFixed(double value, int decimals) {
  decimals = std::clamp(decimals, 0, 330);
  // Large enough for the widest double in %f with 330 decimals.
  std::array<char, 720> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, value);
  return Trimmed(buffer.data());
}

std::string FormatScientific(double value, int precision) {
  std::array<char, 64> buffer{};
  if (precision < 0) {
    std::snprintf(buffer.data(), buffer.size(), "%e", value);
  } else {
    // At 40 decimals the longest text, with sign and three-digit exponent, has 48 characters and
    // fits the buffer.
    std::snprintf(buffer.data(), buffer.size(), "%.*e", std::min(precision, 40), value);
  }
  return Trimmed(buffer.data());
}
