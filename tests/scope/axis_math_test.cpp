// The number work behind the axes: rounding, tick steps, label decimals.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "scope/SLAxisMath.h"

namespace {

// A tie goes to the even neighbour, so 1.5 and 2.5 both give 2, while 551.25 is no tie and simply
// goes to the nearest. The -0 row also accepts plain 0, since the two compare equal.
TEST(AxisMath, RoundingGoesToEvenOnTies) {
  struct Case {
    double value;
    double rounded;
  };
  const Case cases[] = {{0.5, 0},  {1.5, 2},   {2.5, 2},     {-0.5, -0}, {-1.5, -2},
                        {-2.5, -2}, {220.5, 220}, {1102.5, 1102}, {551.25, 551}, {2.4999, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(RoundHalfEven(c.value), c.rounded);
  }
  // Values beyond int stop at its limits and NaN becomes 0, because converting them directly would
  // be undefined.
  EXPECT_EQ(RoundToPixel(1e20), std::numeric_limits<int>::max());
  EXPECT_EQ(RoundToPixel(-1e20), std::numeric_limits<int>::min());
  EXPECT_EQ(RoundToPixel(std::nan("")), 0);
  EXPECT_EQ(RoundToPixel(74.5), 74);
}

// The raw step d is spacing times span over length, raised to a round mantissa; the result must
// also leave a label its size plus 2 pixels. A length of 0 counts as one pixel: 20 * 3 / 1 = 60
// goes up to 100. A negative length or a zero span gives 1.
TEST(AxisMath, AutomaticStep) {
  struct Case {
    const char* name;
    double spacing, span;
    int length;
    double labelSize;
    double step;
  };
  const Case cases[] = {
      // d = 20 * 2000 / 149 = 268.5: mantissa 5, 500 spans 37 pixels
      {"Y 150 pixels, +-1000", 18, 2000, 149, 14, 500},
      // d = 25 * 2000 / 149 = 335.6: 5 again
      {"wider spacing", 25, 2000, 149, 14, 500},
      // d = 20 * 100 / 400 = 5 exactly: r = log10 5 -> mantissa 5
      {"exact 5", 20, 100, 400, 14, 5},
      // d = 20 * 1000 / 200 = 100: r = 0 -> 1; 100 spans 20 pixels >= 16
      {"a power of ten", 20, 1000, 200, 14, 100},
      // d = 4 -> 5 first, which spans 25 pixels < 40 + 2; then 10 (50 pixels)
      {"label larger than the spacing", 20, 200, 1000, 40, 10},
      // d = 2.2 -> 2.5 (22.5 px), 5 (45 px) are too close for 52: on to 10
      {"wraps to the next decade", 20, 1, 9, 50, 10},
      {"between 2 and 2.5", 20, 1, 9, 14, 2.5},
      {"negative span keeps its sign", 20, -2000, 149, 14, -500},
      {"empty view", 20, 2000, -1, 14, 1},
      {"zero span", 20, 0, 149, 14, 1},
      {"zero length is one pixel", 20, 3, 0, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(AutoTickStep(c.spacing, c.span, c.length, c.labelSize), c.step);
  }
  // Decascale takes the first candidate without checking the label size.
  EXPECT_DOUBLE_EQ(AutoTickStep(20, 200, 1000, 40, true), 5);
}

// Doubles the step until the ticks are far enough apart. At 2000 over 149 pixels a step of 10 is
// 0.7 pixels; 160 gives 11.9, still under 16, and 320 gives 23.8. With a gap of 1 the result is
// 40, as 20 with its 1.49 pixels is not enough.
TEST(AxisMath, DoubledStep) {
  struct Case {
    const char* name;
    double step, span;
    int length;
    double gap;
    double result;
  };
  const Case cases[] = {
      {"Y custom step 10, label 14", 10, 2000, 149, 16, 320},
      {"Y override", 10, 2000, 149, 1, 40},
      {"system X: 11.01 of 110 over 400 pixels", 11.0108, 110, 399, 2, 11.0108},
      {"step 0 reads as 1", 0, 10, 100, 2, 1},
      {"no span: left alone", 10, 0, 100, 2, 10},
      {"no length: left alone", 10, 100, 0, 2, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(DoubledTickStep(c.step, c.span, c.length, c.gap), c.result);
  }
  // A tiny step on a huge span ends, finite.
  EXPECT_TRUE(std::isfinite(DoubledTickStep(1e-300, 1e300, 100, 16)));
}

// The precision works like a number of digits shared out over the span: with 3, a span of 2 leaves
// two decimals, 20 one and 200 none, never fewer than 0. A fixed precision ignores the span, and
// an infinite span falls back to the precision itself.
TEST(AxisMath, LabelDecimals) {
  struct Case {
    const char* name;
    int precision;
    bool fixed;
    double span;
    int decimals;
  };
  const Case cases[] = {
      {"span 2000", 3, false, 2000, 0},    {"span 20", 3, false, 20, 1},
      {"span 200", 3, false, 200, 0},      {"span 2", 3, false, 2, 2},
      {"span 0.5", 3, false, 0.5, 3},      {"span 0.02", 3, false, 0.02, 4},
      {"zero span", 3, false, 0, 1},       {"precision 0", 0, false, 0.001, 0},
      {"negative span", 3, false, -20, 1}, {"fixed", 5, true, 2000, 5},
      {"infinite span", 3, false, INFINITY, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LabelDecimals(c.precision, c.fixed, c.span), c.decimals);
  }
}

TEST(AxisMath, Formats) {
  EXPECT_EQ(FormatFixed(-1000, 0), "-1000");
  // 2.25 is exact in binary, so this is a true tie and goes to the even digit.
  EXPECT_EQ(FormatFixed(2.25, 1), "2.2");
  EXPECT_EQ(FormatFixed(0.5, 3), "0.500");
  // A precision of -1 gives the six decimals that printf uses by default.
  EXPECT_EQ(FormatScientific(1500, -1), "1.500000e+03");
  EXPECT_EQ(FormatScientific(1500, 2), "1.50e+03");
  // The text needs 301 digits, the point and 330 decimals, over 600 characters, so the formatting
  // must cope with lengths far beyond usual labels.
  EXPECT_FALSE(FormatFixed(1e300, 330).empty());
}

}  // namespace
