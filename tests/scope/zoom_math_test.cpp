// The gesture formulas with plain numbers: the data view (50, 50, 450, 250)
// with X view [0, 111] and Y view [-1000, 1000] unless a case says other.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scope/SLZoomMath.h"

namespace {

const TSLPixelRect kView{50, 50, 450, 250};
const TSLZoomRange kX{0, 111};
const TSLZoomRange kY{-1000, 1000};
constexpr double kTol = 1e-9;

void ExpectRange(const TSLZoomRange& got, double low, double high) {
  EXPECT_NEAR(got.low, low, kTol);
  EXPECT_NEAR(got.high, high, kTol);
}

TEST(ZoomMath, ClickRuleIsFivePixelsInEitherDirection) {
  struct Case {
    const char* name;
    vcl::TPoint release;
    bool click;
  };
  const Case cases[] = {
      {"no move", {100, 100}, true},
      {"4 pixels both ways", {104, 104}, true},
      {"4 pixels back both ways", {96, 96}, true},
      {"5 pixels across", {105, 100}, false},
      {"5 pixels down", {100, 95}, false},
      {"far apart", {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsZoomClick({100, 100}, c.release), c.click);
  }
}

TEST(ZoomMath, RectangleSelectsTheWindowsOfItsModeAndAxis) {
  struct Case {
    const char* name;
    vcl::TPoint a, b;
    TSLDisplayZoomMode mode;
    bool yReversed;
    TSLZoomRange x, y;
  };
  const Case cases[] = {
      {"both axes", {150, 60}, {250, 120}, TSLDisplayZoomMode::zmBoth, false,
       {27.75, 55.7775}, {280, 900}},
      {"corners in either order", {250, 120}, {150, 60}, TSLDisplayZoomMode::zmBoth, false,
       {27.75, 55.7775}, {280, 900}},
      {"X only keeps the Y view", {150, 60}, {250, 120}, TSLDisplayZoomMode::zmXAxis, false,
       {27.75, 55.7775}, kY},
      {"Y only keeps the X view", {150, 60}, {250, 120}, TSLDisplayZoomMode::zmYAxis, false,
       kX, {280, 900}},
      // Reversed, the top row is the low end: rows 60 ... 120 are -900 ... -300.
      {"reversed Y", {150, 60}, {250, 120}, TSLDisplayZoomMode::zmBoth, true, {27.75, 55.7775},
       {-900, -300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto w = RectangleZoomWindows(kView, c.a, c.b, kX, kY, c.mode, c.yReversed);
    ASSERT_TRUE(w);
    ExpectRange(w->x, c.x.low, c.x.high);
    ExpectRange(w->y, c.y.low, c.y.high);
  }
}

TEST(ZoomMath, WheelKeepsTheValueUnderTheMouse) {
  struct Case {
    const char* name;
    vcl::TPoint at;
    double factor;
    bool yReversed;
    TSLZoomRange x, y;
  };
  const Case cases[] = {
      {"up at the centre", {250, 150}, 0.9, false, {5.55, 105.45}, {-900, 900}},
      {"up at the left edge", {50, 150}, 0.9, false, {0, 99.9}, {-900, 900}},
      {"down at the centre", {250, 150}, 1.1, false, {-5.55, 116.55}, {-1100, 1100}},
      // The bottom row is the low end of a normal Y axis, the high end of a
      // reversed one: that end stays put.
      {"up at the bottom", {250, 250}, 0.9, false, {5.55, 105.45}, {-1000, 800}},
      {"up at the bottom, reversed", {250, 250}, 0.9, true, {5.55, 105.45}, {-800, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto w = WheelZoomWindows(kView, c.at, kX, kY, c.factor, c.factor, c.yReversed);
    ASSERT_TRUE(w);
    ExpectRange(w->x, c.x.low, c.x.high);
    ExpectRange(w->y, c.y.low, c.y.high);
  }
  // Over an axis strip only that axis's range is worked out, with the
  // offset along it.
  const auto x = AxisWheelWindow(kView, {50, 300}, kX, 0.9, true, false);
  ASSERT_TRUE(x);
  ExpectRange(*x, 0, 99.9);
  const auto y = AxisWheelWindow(kView, {20, 50}, kY, 0.9, false, false);
  ASSERT_TRUE(y);
  ExpectRange(*y, -800, 1000);  // the top row is the high end
}

TEST(ZoomMath, BadFactorsAreRefused) {
  for (double factor : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(factor);
    EXPECT_FALSE(WheelZoomWindows(kView, {250, 150}, kX, kY, factor, 0.9, false));
    EXPECT_FALSE(AxisWheelWindow(kView, {250, 150}, kX, factor, true, false));
  }
  // A factor that would overflow the window is refused too.
  EXPECT_FALSE(ZoomRangeAbout({-1e308, 1e308}, 2, 0));
}

TEST(ZoomMath, PanFollowsTheMouseWithinItsLimits) {
  const TSLPanLimits xLimits{.fullLow = 0, .fullHigh = 111};
  const TSLPanLimits none{};
  struct Case {
    const char* name;
    TSLZoomRange x, y;
    vcl::TPoint from, to;
    TSLPanLimits yLimits;
    bool yReversed;
    TSLZoomRange xOut, yOut;
  };
  // The view is 399 columns and 199 rows less one: 10 columns move a view
  // of 39.9 by 1, 10 rows move 199 by 10.
  const Case cases[] = {
      {"right and down", {20, 59.9}, {-99.5, 99.5}, {200, 100}, {210, 110}, none, false,
       {19, 58.9}, {-89.5, 109.5}},
      {"reversed Y goes the other way", {20, 59.9}, {-99.5, 99.5}, {200, 100}, {210, 110}, none,
       true, {19, 58.9}, {-109.5, 89.5}},
      {"X stops at the full range's start", {20, 59.9}, {-99.5, 99.5}, {0, 100}, {399, 100},
       none, false, {0, 39.9}, {-99.5, 99.5}},
      {"X stops at the full range's end", {60, 99.9}, {-99.5, 99.5}, {399, 100}, {0, 100}, none,
       false, {71.1, 111}, {-99.5, 99.5}},
      {"Y has no full range", {20, 59.9}, {-99.5, 99.5}, {200, 0}, {200, 199}, none, false,
       {20, 59.9}, {99.5, 298.5}},
      {"Y Max.Range.High", {20, 59.9}, {-99.5, 99.5}, {200, 0}, {200, 199},
       TSLPanLimits{.maxRangeHigh = 150}, false, {20, 59.9}, {-49, 150}},
      {"Y Min.Range.Low", {20, 59.9}, {-99.5, 99.5}, {200, 199}, {200, 0},
       TSLPanLimits{.minRangeLow = -150}, false, {20, 59.9}, {-150, 49}},
      {"an unzoomed X cannot move", kX, {-99.5, 99.5}, {200, 100}, {300, 100}, none, false, kX,
       {-99.5, 99.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto w = PanWindows(kView, c.from, c.to, c.x, c.y, xLimits, c.yLimits, c.yReversed);
    ASSERT_TRUE(w);
    ExpectRange(w->x, c.xOut.low, c.xOut.high);
    ExpectRange(w->y, c.yOut.low, c.yOut.high);
  }
}

TEST(ZoomMath, PanShiftLimitsApplyInTheirOrder) {
  // Min.Range.High is tested after the full range's start, so it wins over
  // it; Max.Range.Low comes last of all.
  const TSLZoomRange view{10, 20};
  EXPECT_DOUBLE_EQ(LimitPanShift(-50, view, {.fullLow = 0, .minRangeHigh = -5}), -15);
  EXPECT_DOUBLE_EQ(LimitPanShift(50, view, {.fullHigh = 100, .maxRangeLow = 200}), 180);
  EXPECT_DOUBLE_EQ(LimitPanShift(3, view, {}), 3);
}

TEST(ZoomMath, PanNeverLeavesTheFiniteNumbers) {
  // A Y view near the largest double, panned further up: Y keeps its view,
  // X still moves.
  const TSLZoomRange huge{1e308, 1.7e308};
  const auto w = PanWindows(kView, {200, 0}, {210, 199}, {20, 59.9}, huge, {}, {}, false);
  ASSERT_TRUE(w);
  ExpectRange(w->x, 19, 58.9);
  EXPECT_EQ(w->y, huge);
  // A view whose span is no longer finite cannot be moved at all.
  const TSLZoomRange endless{-1.7e308, 1.7e308};
  const auto v = PanWindows(kView, {200, 0}, {200, 0}, {20, 59.9}, endless, {}, {}, false);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->y, endless);
}

TEST(ZoomMath, AxisDragMovesTheStartViewByTheSpanPerColumn) {
  const TSLZoomRange full{0, 111};
  struct Case {
    const char* name;
    bool horizontal, reversed;
    TSLZoomRange start;
    vcl::TPoint to;
    TSLZoomRange out;
  };
  // From (200, 100); X: 39.9 per 399 columns; Y: 199 per 199 rows.
  const Case cases[] = {
      {"X right shows earlier samples", true, false, {20, 59.9}, {210, 100}, {19, 58.9}},
      {"X stops at the full range", true, false, {20, 59.9}, {450, 100}, {0, 39.9}},
      {"X stops at the full range's end", true, false, {60, 99.9}, {0, 100}, {71.1, 111}},
      {"Y down shows higher values", false, false, {-99.5, 99.5}, {200, 110}, {-89.5, 109.5}},
      {"Y reversed", false, true, {-99.5, 99.5}, {200, 110}, {-109.5, 89.5}},
      {"Y without bound", false, false, {-99.5, 99.5}, {200, 100 + 199 * 20},
       {-99.5 + 3980, 99.5 + 3980}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto w = AxisDragWindow(kView, {200, 100}, c.to, c.start, c.start.Span(), c.horizontal,
                                  c.reversed, c.horizontal ? std::optional(full) : std::nullopt);
    ASSERT_TRUE(w);
    ExpectRange(*w, c.out.low, c.out.high);
  }
  EXPECT_FALSE(AxisDragWindow(kView, {200, 100}, {200, 300}, {1e308, 1.7e308}, 0.7e308, false,
                              false, std::nullopt));
}

TEST(ZoomMath, DataViewsUnderTwoPixelsAnswerNoChange) {
  const TSLPixelRect views[] = {
      {50, 50, 51, 250},  // one column
      {50, 50, 450, 51},  // one row
      {50, 50, 50, 50},   // nothing
      {450, 250, 50, 50},  // turned inside out
  };
  for (const TSLPixelRect& v : views) {
    SCOPED_TRACE(testing::Message() << v.left << "," << v.top << "," << v.right << ","
                                    << v.bottom);
    EXPECT_FALSE(IsZoomableView(v));
    EXPECT_FALSE(RectangleZoomWindows(v, {50, 50}, {250, 120}, kX, kY,
                                      TSLDisplayZoomMode::zmBoth, false));
    EXPECT_FALSE(WheelZoomWindows(v, {50, 50}, kX, kY, 0.9, 0.9, false));
    EXPECT_FALSE(AxisWheelWindow(v, {50, 50}, kX, 0.9, true, false));
    EXPECT_FALSE(AxisWheelWindow(v, {50, 50}, kY, 0.9, false, false));
    EXPECT_FALSE(PanWindows(v, {50, 50}, {60, 60}, kX, kY, {}, {}, false));
    EXPECT_FALSE(AxisDragWindow(v, {50, 50}, {60, 60}, kX, 111, true, false, kX));
    EXPECT_FALSE(AxisDragWindow(v, {50, 50}, {60, 60}, kY, 2000, false, false, std::nullopt));
  }
  EXPECT_TRUE(IsZoomableView({0, 0, 2, 2}));
}

TEST(ZoomMath, AdditionalAxesMoveInProportion) {
  // The main axis goes from [0, 100] to [25, 50]; an additional axis of
  // twice the span moves twice as far at each end.
  ExpectRange(ProportionalWindow({-100, 100}, {0, 100}, {25, 50}), -50, 0);
  // Without a main span, each end moves as far as the main axis's.
  ExpectRange(ProportionalWindow({-100, 100}, {5, 5}, {0, 10}), -105, 105);
}

}  // namespace
