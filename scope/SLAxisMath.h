#pragma once

// The number work of the axes, as plain functions of numbers: rounding,
// the logarithmic transform, the choice of a tick step and the format of
// tick labels. Any thread; no state.

#include <string>

// Rounds to the nearest integer, ties to even (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double value);
// The same, saturated to the int range; NaN gives 0. For pixel positions.
int RoundToPixel(double value);

// The transform of logarithmic scales: sign(v) * log10(1 + |v|), and back.
double LogScaleTransform(double value);
double LogScaleInverse(double value);

// The step of automatically placed ticks.
//   spacing      wanted pixels between labels (raised to at least 20)
//   span         the value span shown along the axis
//   pixelLength  the axis's length in pixels minus 1; below 0 means the
//                data view is empty, 0 is taken as 1
//   labelSize    extent of one label along the axis, in pixels
//   decascale    take the first candidate instead of walking 1, 2, 2.5, 5
// Returns 1 when there is nothing to divide (empty view, zero or
// non-finite span). The result carries the sign of the span.
double AutoTickStep(double spacing, double span, int pixelLength, double labelSize,
                    bool decascale = false);

// A fixed step doubled (x2, x4, ...) until one step covers more than gap
// pixels: |trunc(pixelLength * step / span)| > gap. A step <= 0 is read as
// 1. With no usable span or length the step is returned as it is.
double DoubledTickStep(double step, double span, int pixelLength, double gap);

// Decimals of a tick label in general notation. With fixedPrecision it is
// precision; otherwise precision less the number of integral digits of
// the span, one more for spans below 1, never below 0 (1 for a zero span).
int LabelDecimals(int precision, bool fixedPrecision, double span);

// printf-style "%.<decimals>f" and "%.<precision>e" (precision < 0: "%e"),
// with surrounding blanks removed. The decimal separator follows the C
// library's numeric locale.
std::string FormatFixed(double value, int decimals);
std::string FormatScientific(double value, int precision);
