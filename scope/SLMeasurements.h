#pragma once

// What a display measures on a channel's visible samples: the level
// statistics and, from the crossings of the middle level, the period.
// Plain logic without widgets; the scope computes it once per picture.

#include <cstddef>
#include <optional>
#include <span>
#include <string>

struct TSLMeasurements {
  std::size_t count = 0;  // the samples measured
  double minimum = 0;
  double maximum = 0;
  double mean = 0;
  double rms = 0;
  double PeakToPeak() const { return maximum - minimum; }
  // In samples, averaged over the whole periods between the first and the
  // last rising crossing of the middle level; none for fewer than two.
  std::optional<double> period;
};

// Measures samples; non-finite ones are skipped. The crossings use a
// hysteresis of a tenth of the peak-to-peak so that noise on a slow edge
// does not count as periods.
TSLMeasurements SLMeasure(std::span<const double> samples);

// value with four significant digits and the SI prefix that keeps the
// number between 1 and 1000: (1000, "Hz") gives "1.000 kHz". A unit that
// already carries a prefix ("mV") is kept while the number fits four
// digits before the point (2000 mV stays "2000 mV", 0.5 mV becomes
// "500.0 µV"). An empty unit gives the number alone; non-finite values "---".
std::string SLFormatWithPrefix(double value, const std::string& unit);
