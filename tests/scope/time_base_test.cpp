// The scopes' time base in ms per division: setting it on an X axis,
// reading it back from the visible span, and the zoom buttons' steps.

#include <gtest/gtest.h>

#include <stdexcept>

#include "axis_test_support.h"
#include "scope/SLTimeBase.h"

namespace {

constexpr std::uint32_t kRate = 11025;

// An X axis as the main window stores it, before its first time base.
struct TimeBaseFixture : AxesFixture {
  TimeBaseFixture() { SystemX(8196); }
  // The generator's buffers of the size the time base asked for arrive.
  void Flow(const TSLTimeBaseResult& r) { Commit(static_cast<int>(r.bufferSize)); }
};

TEST(TimeBase, AtStartBeforeAnyData) {
  TimeBaseFixture f;
  const TSLTimeBaseResult r = SetTimeBase(f.x, kRate, 1);
  EXPECT_DOUBLE_EQ(r.samples, 110);
  EXPECT_EQ(r.bufferSize, 111u);
  EXPECT_DOUBLE_EQ(f.x.Max()->Value(), 110);
  EXPECT_EQ(f.x.AxisLabel()->Text(), "1.0 ms/div");
  EXPECT_DOUBLE_EQ(f.x.MajorTicks()->Step(), 1024.0 * 110 / 1023 / 10);  // 11.01...
  EXPECT_EQ(f.x.TitleText(), "1.0 ms/div");
}

TEST(TimeBase, SettingEachStep) {
  struct Case {
    int ms;
    double samples;  // 220.5, 551.25, 1102.5 round to even
  };
  const Case cases[] = {{1, 110},    {2, 220},    {5, 551},     {10, 1102},
                        {20, 2205},  {50, 5512},  {100, 11025}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    TimeBaseFixture f;
    const TSLTimeBaseResult r = SetTimeBase(f.x, kRate, c.ms);
    EXPECT_DOUBLE_EQ(r.samples, c.samples);
    EXPECT_EQ(r.bufferSize, static_cast<std::uint32_t>(c.samples) + 1);
    // With buffers of N + 1 samples flowing the axis shows 0 ... N + 1 and
    // reads back as the step it was set to.
    f.Flow(r);
    EXPECT_DOUBLE_EQ(f.x.ViewMaximum(), c.samples + 1);
    EXPECT_EQ(ReadTimeBase(f.x, kRate), c.ms);
  }
}

TEST(TimeBase, ZoomInFromOneWhileDataFlow) {
  TimeBaseFixture f;
  f.Flow(SetTimeBase(f.x, kRate, 1));
  EXPECT_EQ(ReadTimeBase(f.x, kRate), 1);
  // The 111-sample buffers still flow when the axis is rewritten.
  const TSLTimeBaseResult r = TimeBaseZoomIn(f.x, kRate);
  EXPECT_DOUBLE_EQ(f.x.Max()->Value(), 220);
  EXPECT_EQ(r.bufferSize, 221u);
  EXPECT_EQ(f.x.AxisLabel()->Text(), "2.0 ms/div");
  EXPECT_DOUBLE_EQ(f.x.MajorTicks()->Step(), 22.2);
}

TEST(TimeBase, ButtonsStopAtTheEnds) {
  TimeBaseFixture f;
  f.Flow(SetTimeBase(f.x, kRate, 1));
  TSLTimeBaseResult r = TimeBaseZoomOut(f.x, kRate);
  EXPECT_DOUBLE_EQ(r.samples, 110);
  EXPECT_EQ(ReadTimeBase(f.x, kRate), 1);

  f.Flow(SetTimeBase(f.x, kRate, 100));
  r = TimeBaseZoomIn(f.x, kRate);
  EXPECT_DOUBLE_EQ(r.samples, 11025);
}

TEST(TimeBase, LowerScopeSteppedWithoutData) {
  // Three zoom-ins on a scope that receives nothing: the other scope's
  // axis is not touched, and the buffer follows the scope set last.
  TimeBaseFixture upper, lower;
  SetTimeBase(upper.x, kRate, 1);
  SetTimeBase(lower.x, kRate, 1);
  const int expected[] = {2, 5, 10};
  TSLTimeBaseResult r;
  for (int ms : expected) {
    r = TimeBaseZoomIn(lower.x, kRate);
    EXPECT_EQ(ReadTimeBase(lower.x, kRate), ms);
  }
  EXPECT_DOUBLE_EQ(r.samples, 1102);
  EXPECT_EQ(r.bufferSize, 1103u);
  EXPECT_EQ(ReadTimeBase(upper.x, kRate), 1);
  EXPECT_DOUBLE_EQ(upper.x.Max()->Value(), 110);
}

TEST(TimeBase, MouseZoomChangesWhatIsReadBack) {
  TimeBaseFixture f;
  f.Flow(SetTimeBase(f.x, kRate, 1));
  f.x.SetZoomWindow(0, 39);  // D = round(4 * 1000 / 11025) = 0
  EXPECT_EQ(ReadTimeBase(f.x, kRate), 1);

  // Set while zoomed, the label and step follow the zoomed view, not N.
  f.Flow(SetTimeBase(f.x, kRate, 10));
  f.x.SetZoomWindow(0, 550);
  EXPECT_EQ(ReadTimeBase(f.x, kRate), 5);
  SetTimeBase(f.x, kRate, 10);
  EXPECT_DOUBLE_EQ(f.x.MajorTicks()->Step(), 55);
  EXPECT_EQ(f.x.AxisLabel()->Text(), "5.0 ms/div");
}

TEST(TimeBase, Quantising) {
  struct Case {
    double d;
    int step;
  };
  const Case cases[] = {{-3, 1}, {0, 1},  {1, 1},   {2, 2},   {3, 5},   {7, 5},   {8, 10},
                        {15, 10}, {16, 20}, {35, 20}, {36, 50}, {75, 50}, {76, 100}, {1e9, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    EXPECT_EQ(QuantiseTimeBase(c.d), c.step);
  }
  const int up[] = {2, 5, 10, 20, 50, 100, 100};
  const int down[] = {1, 1, 2, 5, 10, 20, 50};
  for (std::size_t i = 0; i < TimeBaseSteps.size(); ++i) {
    SCOPED_TRACE(TimeBaseSteps[i]);
    EXPECT_EQ(TimeBaseStepUp(TimeBaseSteps[i]), up[i]);
    EXPECT_EQ(TimeBaseStepDown(TimeBaseSteps[i]), down[i]);
  }
}

TEST(TimeBase, BadInputIsRefused) {
  TimeBaseFixture f;
  EXPECT_THROW(SetTimeBase(f.x, 0, 1), std::invalid_argument);
  EXPECT_THROW(SetTimeBase(f.x, kRate, 0), std::invalid_argument);
  EXPECT_THROW(SetTimeBase(f.x, kRate, 256), std::invalid_argument);
  EXPECT_THROW(SetTimeBase(f.x, 4000000000u, 255), std::invalid_argument);
  EXPECT_THROW(ReadTimeBase(f.x, 0), std::invalid_argument);
  // Nothing was changed by the refused calls.
  EXPECT_DOUBLE_EQ(f.x.Max()->Value(), 8196);
}

}  // namespace
