// Tick steps, the tick walk, value-to-pixel mapping and label texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "axis_test_support.h"

namespace {

// Every label is 14 pixels high and 6 pixels a character wide.
int TextHeight(const std::string&) { return 14; }
int TextWidth(const std::string& text) { return 6 * static_cast<int>(text.size()); }
// Labels cleared, as on the main window's X axes.
int NoText(const std::string&) { return 0; }

const TSLPixelRect kYView{50, 0, 450, 150};   // 150 rows: L = 149
const TSLPixelRect kXView{0, 0, 101, 150};    // 101 columns: L = 100

// Collects the ticks in the order the axis reports them, since the tests check that order too. The
// length is the distance from the first pixel to the last, one less than the view's pixel count.
std::vector<TSLAxisTick> Walk(TSLDisplayAxis& axis, const TSLPixelRect& view, int length,
                              const TSLTextMeasure& measure, double spacing) {
  std::vector<TSLAxisTick> ticks;
  axis.WalkTicks(view, length, measure, spacing, [&](const TSLAxisTick& t) { ticks.push_back(t); });
  return ticks;
}

// X labelled 0 ... 100 over 101 samples, so that a label value is its pixel.
void HundredX(AxesFixture& f) {
  f.SystemX(100);
  // 101 samples have the indices 0 ... 100, so Commit reports 100 as the data maximum, the same
  // limit that SystemX sets on the axis.
  f.Commit(101);
}

TEST(AxisTicks, TickStepsForSpansAndLengths) {
  struct Case {
    const char* name;
    TSLMajorTicksMode mode;
    double step;
    double span;  // the Y range is -span/2 ... span/2
    int length;
    // The step expected back, in axis units rather than pixels.
    double result;
  };
  using M = TSLMajorTicksMode;
  // With 149 pixels for a span of 2000, a custom step of 10 is doubled five times to 320, about
  // 23.8 pixels; 160 would give only 11.9, less than a 14-pixel label. Override ignores the label
  // height and stops at 40, about 3 pixels. An empty view has length -1 and still gets a usable
  // step of 1.
  const Case cases[] = {
      {"auto, 150 pixels", M::mtmAuto, 10, 2000, 149, 500},
      {"auto, 300 pixels", M::mtmAuto, 10, 2000, 299, 200},
      {"auto, 30 pixels", M::mtmAuto, 10, 2000, 29, 2000},
      {"auto, zoomed to 20", M::mtmAuto, 10, 20, 149, 5},
      {"custom step 10 doubled past the label", M::mtmCustom, 10, 2000, 149, 320},
      {"override keeps one pixel apart", M::mtmOverride, 10, 2000, 149, 40},
      {"auto, empty view", M::mtmAuto, 10, 2000, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AxesFixture f;
    // With automatic scaling off, the range is the one set through Min and Max below.
    f.y.AutoScaling()->SetEnabled(false);
    f.y.Min()->SetValue(-c.span / 2);
    f.y.Max()->SetValue(c.span / 2);
    f.y.MajorTicks()->SetMode(c.mode);
    f.y.MajorTicks()->SetStep(c.step);
    EXPECT_DOUBLE_EQ(f.y.TickStep(c.length, TextHeight), c.result);
  }
}

TEST(AxisTicks, YReusesItsAutomaticStepUntilSomethingChanges) {
  AxesFixture f;
  f.y.AutoScaling()->SetEnabled(false);
  int measured = 0;
  // Counts the label measurements, so that a step worked out again shows up as a higher count.
  auto counting = [&measured](const std::string& t) {
    ++measured;
    return TextHeight(t);
  };
  EXPECT_DOUBLE_EQ(f.y.TickStep(149, counting), 500);
  // Read after the first call, so that only a layout change reported by the second call would fail
  // the comparison.
  const int layouts = f.host.layoutChanges;
  const int afterFirst = measured;
  EXPECT_DOUBLE_EQ(f.y.TickStep(149, counting), 500);
  EXPECT_EQ(measured, afterFirst);  // cached
  EXPECT_EQ(f.host.layoutChanges, layouts);
  EXPECT_DOUBLE_EQ(f.y.TickStep(299, counting), 200);  // a new length
  // The step went from 500 to 200, and the host must hear of it.
  EXPECT_GT(f.host.layoutChanges, layouts);
}

TEST(AxisTicks, SystemYAxisWalk) {
  AxesFixture f;
  f.y.AutoScaling()->SetEnabled(false);
  // The default limits are -1000 and 1000. The walk starts at zero, goes down to the minimum and
  // then from zero up to the maximum. A value v lands at 149 * (1000 - v) / 2000, so -500 gives
  // 111.75, rounded to row 112.
  const auto ticks = Walk(f.y, kYView, 149, TextHeight, 14);
  struct Expected {
    double value;
    int pixel;
    const char* label;
    bool zero;
  };
  // 74.5 rounds to even.
  const Expected expected[] = {{0, 74, "0", true},
                               {-500, 112, "-500", false},
                               {-1000, 149, "-1000", false},
                               {500, 37, "500", false},
                               {1000, 0, "1000", false}};
  // An assertion that ends the test, because the loop below indexes expected by the number of
  // ticks.
  ASSERT_EQ(ticks.size(), std::size(expected));
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    SCOPED_TRACE(expected[i].label);
    EXPECT_TRUE(ticks[i].major);
    EXPECT_DOUBLE_EQ(ticks[i].value, expected[i].value);
    EXPECT_EQ(ticks[i].pixel, expected[i].pixel);
    EXPECT_EQ(ticks[i].label, expected[i].label);
    EXPECT_EQ(ticks[i].zero, expected[i].zero);
  }
}

TEST(AxisTicks, MinorTicksSplitTheGapBetweenMajorTicks) {
  AxesFixture f;
  HundredX(f);
  f.x.MajorTicks()->SetMode(TSLMajorTicksMode::mtmCustom);
  f.x.MajorTicks()->SetStep(40);
  // Four minor ticks cut a major step into five parts: 40 / 5 = 8 pixels here.
  f.x.MinorTicks()->SetCount(4);
  std::vector<int> minor, major;
  for (const auto& t : Walk(f.x, kXView, 100, TextWidth, 0)) {
    (t.major ? major : minor).push_back(t.pixel);
    if (!t.major) {
      EXPECT_TRUE(t.label.empty());
    }
  }
  EXPECT_EQ(major, (std::vector<int>{0, 40, 80}));
  // Nothing follows 80: 88 and 96 would fit in the view, but no major tick closes that gap.
  EXPECT_EQ(minor, (std::vector<int>{8, 16, 24, 32, 48, 56, 64, 72}));
}

TEST(AxisTicks, CustomStepHandlerCanSkipAndChangeTicks) {
  AxesFixture f;
  HundredX(f);
  f.x.MajorTicks()->SetMode(TSLMajorTicksMode::mtmCustom);
  f.x.MajorTicks()->SetStep(10);
  // Skip 30; from 50 on, step by 25.
  f.x.OnCustomStep.Bind([](vcl::TObject*, double v, double& step, bool& draw) {
    // Clearing draw drops this tick only; the walk still goes on to 40.
    if (v == 30) draw = false;
    // The new step counts from the tick being handled, so 50 is followed by 75 and not by 60.
    if (v >= 50) step = 25;
  });
  std::vector<double> values;
  for (const auto& t : Walk(f.x, kXView, 100, NoText, 0)) values.push_back(t.value);
  EXPECT_EQ(values, (std::vector<double>{0, 10, 20, 40, 50, 75, 100}));
}

TEST(AxisTicks, SpacingSuppressesCrowdedTicks) {
  AxesFixture f;
  HundredX(f);
  f.x.MajorTicks()->SetMode(TSLMajorTicksMode::mtmCustom);
  f.x.MajorTicks()->SetStep(10);
  // Ticks lie 10 pixels apart. 10 is too close to 0, 20 is far enough, 30 is too close to 20, and
  // so on, which leaves every second one.
  EXPECT_EQ(Walk(f.x, kXView, 100, NoText, 15).size(), 6u);  // 0, 20, ... 100
  f.x.MajorTicks()->SetMode(TSLMajorTicksMode::mtmOverride);  // spacing 1
  EXPECT_EQ(Walk(f.x, kXView, 100, NoText, 15).size(), 11u);
  // Labels 18 pixels wide double a custom step of 10 to 40.
  f.x.MajorTicks()->SetMode(TSLMajorTicksMode::mtmCustom);
  // A step of 20 would also be wider than the 18-pixel label, but with only 2 pixels to spare it
  // is doubled once more.
  EXPECT_DOUBLE_EQ(f.x.TickStep(100, TextWidth), 40);
}

TEST(AxisTicks, WalkEndsWhenTheStepNoLongerMovesTheValue) {
  AxesFixture f;
  f.y.AutoScaling()->SetEnabled(false);
  // Neighbouring doubles near 1e17 are 16 apart; a step of 2.5 is lost.
  f.y.Min()->SetValue(1e17);
  // Only two representable steps above the minimum. Adding 2.5 to 1e17 rounds back to 1e17, so a
  // walk that waited to pass the maximum would never return.
  f.y.Max()->SetValue(1e17 + 32);
  f.y.MajorTicks()->SetMode(TSLMajorTicksMode::mtmOverride);
  f.y.MajorTicks()->SetStep(2.5);
  const auto ticks = Walk(f.y, kYView, 149, TextHeight, 14);
  EXPECT_LE(ticks.size(), 2u);
}

TEST(AxisTicks, ValueToPixelAtTheEdges) {
  struct Case {
    const char* name;
    double value;
    int pixel;
  };
  AxesFixture f;
  HundredX(f);
  const TSLPixelRect view{10, 0, 111, 50};
  // The view starts at column 10, so value v belongs at 10 + v. Ties go to the even pixel: 10.5
  // becomes 10 and 11.5 becomes 12. A value outside the range is not clamped to the view: -10
  // gives column 0.
  const Case xCases[] = {{"first column", 0, 10}, {"last column", 100, 110},
                         {"tie to even below", 0.5, 10}, {"tie to even above", 1.5, 12},
                         {"2.5 to 2", 2.5, 12}, {"outside", -10, 0}};
  for (const Case& c : xCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.x.ValueToPixel(c.value, view), c.pixel);
  }

  f.y.AutoScaling()->SetEnabled(false);
  const Case yCases[] = {{"top", 1000, 0}, {"bottom row", -1000, 149}, {"middle", 0, 74}};
  for (const Case& c : yCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.y.ValueToPixel(c.value, kYView), c.pixel);
  }
  // Reversed, the maximum lands on the last row inside the view.
  f.y.SetReversed(true);
  EXPECT_EQ(f.y.ValueToPixel(-1000, kYView), 0);
  EXPECT_EQ(f.y.ValueToPixel(1000, kYView), 149);
  // No span: the middle, not a division by zero.
  f.y.Min()->SetValue(5);
  f.y.Max()->SetValue(5);
  // The axis is still reversed here, which makes no difference to the middle row.
  EXPECT_EQ(f.y.ValueToPixel(5, kYView), 74);
}

TEST(AxisTicks, LabelTexts) {
  AxesFixture f;
  f.y.AutoScaling()->SetEnabled(false);
  EXPECT_EQ(f.y.LabelText(-500), "-500");
  f.y.SetZoomWindow(-10, 10);  // span 20: one decimal
  EXPECT_EQ(f.y.LabelText(2.5), "2.5");
  // Decimals follow the visible span: none for 2000, one for 20, three for 0.5.
  f.y.SetZoomWindow(0, 0.5);
  EXPECT_EQ(f.y.LabelText(0.25), "0.250");
  f.y.Format()->SetFixedPrecision(true);
  f.y.Format()->SetPrecision(1);
  // A fixed precision overrides the one taken from the span. 0.25 is exact in binary, so this is a
  // true tie and rounds to the even digit, 0.2 and not 0.3.
  EXPECT_EQ(f.y.LabelText(0.25), "0.2");
  f.y.Format()->SetPrecisionMode(TSLPrecisionMode::dpmScientific);
  EXPECT_EQ(f.y.LabelText(1500), "1.5e+03");
  f.y.Format()->SetFixedPrecision(false);
  // Without a fixed precision the scientific form shows six decimals, whatever the span; the zoom
  // window is still 0 ... 0.5.
  EXPECT_EQ(f.y.LabelText(1500), "1.500000e+03");

  // The main window clears every X label.
  f.x.OnCustomLabel.Bind([](vcl::TObject*, double, std::string& text) { text.clear(); });
  EXPECT_EQ(f.x.LabelText(55), "");
}

}  // namespace
