// The value model of the scope's axes: ranges, auto-scaling, zoom windows.

#include <gtest/gtest.h>

#include <cmath>
#include <semaphore>
#include <string>
#include <thread>

#include "axis_test_support.h"

namespace {

// --- X ----------------------------------------------------------------------

TEST(ScopeXAxis, ViewMaximumBeforeAndAfterData) {
  struct Case {
    const char* name;
    double maxValue;
    int bufferSamples;  // 0: no data yet
    double viewMaximum;
  };
  // The expected maximum is maxValue * n / (n - 1) for n samples, with n = 1024 until a buffer
  // arrives. For 110 and 111 samples that is 110 * 111 / 110 = 111; for 220 with the old 111
  // samples it is 220 * 111 / 110 = 222.
  const Case cases[] = {
      {"1 ms/div before the first buffer", 110, 0, 1024.0 * 110 / 1023},
      {"1 ms/div with 111-sample buffers", 110, 111, 111},
      {"2 ms/div while 111-sample buffers still flow", 220, 111, 222},
      {"2 ms/div with 221-sample buffers", 220, 221, 221},
      {"100 ms/div", 11025, 11026, 11026},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AxesFixture f;
    f.SystemX(c.maxValue);
    // Zero skips the commit altogether, so the axis is still on its starting sample count;
    // committing an empty buffer would be a different case.
    if (c.bufferSamples > 0) f.Commit(c.bufferSamples);
    EXPECT_DOUBLE_EQ(f.x.ViewMinimum(), 0);
    EXPECT_DOUBLE_EQ(f.x.ViewMaximum(), c.viewMaximum);
    // Labels run over the stored range, whatever the sample count.
    const TSLAxisRanges r = f.x.Ranges();
    EXPECT_DOUBLE_EQ(r.viewLabelMin, 0);
    EXPECT_DOUBLE_EQ(r.viewLabelMax, c.maxValue);
  }
}

TEST(ScopeXAxis, SettingMaxValueTakesEffectAtOnce) {
  AxesFixture f;
  f.SystemX(110);
  f.Commit(111);
  EXPECT_DOUBLE_EQ(f.x.Ranges().fullMax, 111);  // cached now
  // No commit follows, so the 222 below can come only from dropping the cached range and combining
  // the new end with the 111 samples already known.
  f.x.Max()->SetValue(220);
  EXPECT_DOUBLE_EQ(f.x.ViewMaximum(), 222);
  EXPECT_DOUBLE_EQ(f.x.Ranges().fullMax, 222);
  EXPECT_GT(f.host.layoutChanges, 0);
}

TEST(ScopeXAxis, ZoomWindowIsClampedToTheFullRange) {
  struct Case {
    const char* name;
    double low, high;
    double viewMin, viewMax;
  };
  // The full range is 0 to 111. Each end is cut on its own, so 100 to 500 becomes 100 to 111
  // rather than being shifted left, and an empty window at 30 opens to a width of 0.0001.
  const Case cases[] = {
      {"inside", 20, 60, 20, 60},
      {"given high first", 60, 20, 20, 60},
      {"below the start", -50, 60, 0, 60},
      {"past the end", 100, 500, 100, 111},
      {"narrower than the smallest window", 30, 30, 30, 30.0001},
      // The data shrank under the window: show everything rather than a
      // view turned inside out.
      {"beyond the data", 5000, 6000, 0, 111},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AxesFixture f;
    f.SystemX(110);
    f.Commit(111);
    f.x.SetZoomWindow(c.low, c.high);
    EXPECT_TRUE(f.x.IsZoomed());
    EXPECT_DOUBLE_EQ(f.x.ViewMinimum(), c.viewMin);
    EXPECT_NEAR(f.x.ViewMaximum(), c.viewMax, 1e-9);
    // Clearing has to bring back the full range in each case, including the one whose window lay
    // wholly beyond the data.
    f.x.ClearZoom();
    EXPECT_DOUBLE_EQ(f.x.ViewMinimum(), 0);
    EXPECT_DOUBLE_EQ(f.x.ViewMaximum(), 111);
  }
}

TEST(ScopeXAxis, SampleCountFollowsTheDataOrTheFixedValue) {
  AxesFixture f;
  EXPECT_EQ(f.x.SampleCount(), 1024);
  f.x.SetSampleCount(111);
  EXPECT_EQ(f.x.SampleCount(), 111);
  f.x.SetSampleCount(0);  // no channel holds samples
  EXPECT_EQ(f.x.SampleCount(), 1024);
  // With autosize off the stored value wins, so the 111 reported below is ignored in favour of
  // 8196.
  f.x.MaxSample()->SetAutosize(false);
  f.x.MaxSample()->SetValue(8196);
  f.x.SetSampleCount(111);
  EXPECT_EQ(f.x.SampleCount(), 8196);
  // Autosize is still off here. A stored 0 is raised to 1, not replaced by the 1024 that stands in
  // for missing data when autosize is on.
  f.x.MaxSample()->SetValue(0);
  f.x.SetSampleCount(111);
  EXPECT_EQ(f.x.SampleCount(), 1);
}

TEST(ScopeXAxis, TimeAndFrequencyModes) {
  struct Case {
    const char* name;
    TSLDisplayAxisTicksMode mode;
    double rate;
    int samples;
    double labelMax;
    std::string title;
  };
  // Time labels end at (samples - 1) / rate, the moment of the last sample, then scaled to the
  // unit. Frequency labels end at half the rate whatever the sample count: 44100 / 2 = 22050 Hz,
  // shown as 22.05 kHz.
  const Case cases[] = {
      // 110 / 11025 s = 9.977 ms
      {"time in ms", TSLDisplayAxisTicksMode::atmTime, 11025, 111, 110.0 / 11025 * 1000, "mSec"},
      // 1 MHz, 10 samples: 9 us
      {"time in us", TSLDisplayAxisTicksMode::atmTime, 1e6, 10, 9, "uSec"},
      // 1 sample per second, 3 samples: 2 s
      {"time in s", TSLDisplayAxisTicksMode::atmTime, 1, 3, 2, "Sec"},
      {"frequency in kHz", TSLDisplayAxisTicksMode::atmFrequency, 44100, 512, 22.05, "kHz"},
      {"frequency in Hz", TSLDisplayAxisTicksMode::atmFrequency, 100, 512, 50, "Hz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AxesFixture f;
    f.host.rate = c.rate;
    f.x.SetTicksMode(c.mode);
    f.Commit(c.samples);
    const TSLAxisRanges r = f.x.Ranges();
    EXPECT_DOUBLE_EQ(r.labelMin, 0);
    EXPECT_NEAR(r.labelMax, c.labelMax, 1e-9);
    // In these modes the range ends at the index of the last sample, 110 for 111 samples, whereas
    // the SystemX set-up above ends at 111.
    EXPECT_DOUBLE_EQ(r.fullMax, c.samples - 1);
    EXPECT_EQ(f.x.TitleText(), c.title);
  }
}

TEST(ScopeXAxis, TitleTextByModeAndExponent) {
  using M = TSLDisplayAxisTicksMode;
  struct Case {
    const char* name;
    M mode;
    int exponent;  // fixed unit scale
    bool designing;
    std::string title;
  };
  // The exponent's sign works in opposite directions in the two unit modes: 3 gives mSec for time
  // but kHz for frequency. Time exponents without a prefix of their own are written as a power of
  // ten, so -3 becomes "Sec (E3)".
  const Case cases[] = {
      {"manual", M::atmManual, 0, false, "X Axis"},
      {"axis", M::atmAxis, 0, false, "X Axis"},
      {"intensity", M::atmIntensity, 0, false, "Intensity"},
      {"samples", M::atmBufferSamples, 0, false, "Samples"},
      {"auto", M::atmAuto, 0, false, "Samples"},
      {"auto while designing", M::atmAuto, 0, true, "X Axis"},
      {"seconds", M::atmTime, 0, false, "Sec"},
      {"milliseconds", M::atmTime, 3, false, "mSec"},
      {"microseconds", M::atmTime, 6, false, "uSec"},
      {"nanoseconds", M::atmTime, 9, false, "nSec"},
      {"picoseconds", M::atmTime, 12, false, "Sec (E-12)"},
      {"kiloseconds", M::atmTime, -3, false, "Sec (E3)"},
      {"hertz", M::atmFrequency, 0, false, "Hz"},
      {"kilohertz", M::atmFrequency, 3, false, "kHz"},
      {"megahertz", M::atmFrequency, 6, false, "MHz"},
      {"gigahertz", M::atmFrequency, 9, false, "GHz"},
      {"millihertz", M::atmFrequency, -3, false, "mHz"},
      {"microhertz", M::atmFrequency, -6, false, "uHz"},
      {"nanohertz", M::atmFrequency, -9, false, "nHz"},
      {"terahertz", M::atmFrequency, 12, false, "Hz (E-12)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AxesFixture f;
    f.host.designing = c.designing;
    f.x.SetTicksMode(c.mode);
    // Automatic scaling has to be off, or the unit could be picked from the data instead of the
    // exponent set next.
    f.x.UnitScale()->SetAutoScale(false);
    f.x.UnitScale()->SetExponent(c.exponent);
    EXPECT_EQ(f.x.TitleText(), c.title);
    // A label text of its own replaces the derived title in each mode, whatever the exponent.
    f.x.AxisLabel()->SetText("1.0 ms/div");
    EXPECT_EQ(f.x.TitleText(), "1.0 ms/div");
  }
  AxesFixture f;
  EXPECT_EQ(f.y.TitleText(), "Y Axis");
  f.y.AxisLabel()->SetText("mV");
  EXPECT_EQ(f.y.TitleText(), "mV");
}

TEST(ScopeXAxis, ZeroLabelSpanDoesNotDivide) {
  AxesFixture f;
  f.x.SetTicksMode(TSLDisplayAxisTicksMode::atmManual);
  // Equal tick values make the label span 5 - 5 = 0, the divisor when label values are mapped to
  // samples or pixels. The checks below ask for finite results and a pixel inside the area, not
  // for a particular position.
  f.x.Min()->Tick()->SetValue(5);
  f.x.Max()->Tick()->SetValue(5);
  f.Commit(100);
  const TSLAxisRanges r = f.x.Ranges();
  EXPECT_TRUE(std::isfinite(r.fullMin) && std::isfinite(r.fullMax));
  EXPECT_TRUE(std::isfinite(r.viewLabelMin) && std::isfinite(r.viewLabelMax));
  const int pixel = f.x.ValueToPixel(5, TSLPixelRect{0, 0, 101, 50});
  EXPECT_GE(pixel, 0);
  EXPECT_LE(pixel, 100);
}

// --- Y ----------------------------------------------------------------------

TEST(ScopeYAxis, AutoScalingFollowsTheSignalWithHysteresis) {
  AxesFixture f;
  f.y.AutoScaling()->SetEnabled(true);
  // Both ends are read through the public getters, as painting would do. The loops call this after
  // each commit so that the range develops buffer by buffer.
  auto view = [&f] { return std::make_pair(f.y.ViewMinimum(), f.y.ViewMaximum()); };

  // A 100 mV sine for 20 buffers: its span of 200 widened by 10 % each side.
  for (int i = 0; i < 20; ++i) {
    f.Commit(111, -100, 100);
    view();  // painted after every commit
  }
  EXPECT_DOUBLE_EQ(view().first, -120);
  EXPECT_DOUBLE_EQ(view().second, 120);

  // 95 mV: once the history forgot 100, the bounds move in by less than 5 %
  // of the span, so the range stays.
  for (int i = 0; i < 25; ++i) {
    // 25 commits are more than the 20 the history holds, so the buffers reaching 100 are gone by
    // the end. A fresh range would be 95 + 0.1 * 190 = 114, only 6 away from 120, which is too
    // little to move the bounds.
    f.Commit(111, -95, 95);
    view();
  }
  EXPECT_DOUBLE_EQ(view().first, -120);
  EXPECT_DOUBLE_EQ(view().second, 120);

  // 50 mV: the range shrinks, but only when all 20 buffers with the larger
  // amplitude have left the history.
  AxesFixture g;
  g.y.AutoScaling()->SetEnabled(true);
  for (int i = 0; i < 20; ++i) {
    g.Commit(111, -100, 100);
    g.y.ViewMinimum();
  }
  // After 19 smaller buffers one of the 20 places still holds the 100 mV buffer, so the range must
  // not have moved yet.
  for (int i = 0; i < 19; ++i) {
    g.Commit(111, -50, 50);
    g.y.ViewMinimum();
  }
  EXPECT_DOUBLE_EQ(g.y.ViewMinimum(), -120);
  EXPECT_DOUBLE_EQ(g.y.ViewMaximum(), 120);
  // The twentieth small buffer pushes out the last large one. The new range is 50 + 0.1 * 100 =
  // 60, far enough from 120 to pass the hysteresis.
  g.Commit(111, -50, 50);
  EXPECT_DOUBLE_EQ(g.y.ViewMinimum(), -60);
  EXPECT_DOUBLE_EQ(g.y.ViewMaximum(), 60);
  EXPECT_DOUBLE_EQ(g.y.Ranges().viewLabelMax, 60);
}

TEST(ScopeYAxis, ConstantDataAreSpreadByHalfAUnit) {
  AxesFixture f;
  f.y.AutoScaling()->SetEnabled(true);
  f.Commit(111, 3, 3);
  const TSLAxisRanges r = f.y.Ranges();
  EXPECT_DOUBLE_EQ(r.dataLabelMin, 2.5);
  EXPECT_DOUBLE_EQ(r.dataLabelMax, 3.5);
  // The full range stays at the spread data bounds; the 10 % margin goes to the view alone.
  EXPECT_DOUBLE_EQ(r.fullMin, 2.5);
  EXPECT_DOUBLE_EQ(r.fullMax, 3.5);
  EXPECT_DOUBLE_EQ(r.viewMin, 2.4);  // widened by 10 % of the span of 1
  EXPECT_DOUBLE_EQ(r.viewMax, 3.6);
}

TEST(ScopeYAxis, FixedRangeWhenAutoScalingIsOffOrThereIsNoData) {
  AxesFixture f;
  f.y.AutoScaling()->SetEnabled(false);
  f.Commit(111, -100, 100);
  EXPECT_DOUBLE_EQ(f.y.ViewMinimum(), -1000);
  EXPECT_DOUBLE_EQ(f.y.ViewMaximum(), 1000);

  // Switched on, the new range shows after the next commit.
  f.y.AutoScaling()->SetEnabled(true);
  f.Commit(111, -100, 100);
  EXPECT_DOUBLE_EQ(f.y.ViewMinimum(), -120);

  // No channel with data: the stored ends.
  AxesFixture g;
  g.y.AutoScaling()->SetEnabled(true);
  EXPECT_DOUBLE_EQ(g.y.ViewMinimum(), -1000);
  EXPECT_DOUBLE_EQ(g.y.ViewMaximum(), 1000);
}

TEST(ScopeYAxis, HistorySurvivesSwitchingAndEmptiesWithMaxHistory) {
  AxesFixture f;
  f.y.AutoScaling()->SetEnabled(false);
  f.Commit(111, -100, 100);  // recorded although auto-scaling is off
  f.Commit(111, -10, 10);
  f.y.AutoScaling()->SetEnabled(true);
  // No commit follows the switch, so the cached range is dropped by hand to have the view worked
  // out again with auto-scaling on.
  f.y.ForgetCachedValues();
  EXPECT_EQ(f.y.AutoScaling()->HistoryCount(), 2u);
  // The low end comes from the history and the high end of the span from the latest buffer: 10 -
  // (-100) = 110, whose 10 % is 11. Using the history's high of 100 as well would give -120
  // instead.
  EXPECT_DOUBLE_EQ(f.y.ViewMinimum(), -100 - 11);  // history -100, span to 10 is 110

  // Changing the limit empties the history rather than trimming it, so the count restarts from
  // nothing.
  f.y.AutoScaling()->SetMaxHistory(5);
  EXPECT_EQ(f.y.AutoScaling()->HistoryCount(), 0u);
  // Eight commits with amplitudes 0 to 7 go into five places, which leaves 3 to 7 and hence the
  // extremes -7 and 7.
  for (int i = 0; i < 8; ++i) f.Commit(111, -i, i);
  EXPECT_EQ(f.y.AutoScaling()->HistoryCount(), 5u);
  double lo = 0, hi = 0;
  // Asserted rather than expected, because lo and hi mean nothing if the history reports no
  // extremes.
  ASSERT_TRUE(f.y.AutoScaling()->HistoryExtremes(lo, hi));
  EXPECT_DOUBLE_EQ(lo, -7);
  EXPECT_DOUBLE_EQ(hi, 7);

  f.y.AutoScaling()->SetMaxHistory(0);
  f.Commit(111, -1, 1);
  EXPECT_EQ(f.y.AutoScaling()->HistoryCount(), 0u);
}

TEST(ScopeYAxis, ZoomSuspendsAutoScalingAndIsNotClamped) {
  AxesFixture f;
  f.y.AutoScaling()->SetEnabled(true);
  f.Commit(111, -100, 100);
  // This window reaches past both the data and the stored end of 1000, and is kept as given; the X
  // axis would cut it.
  f.y.SetZoomWindow(500, 2000);
  EXPECT_DOUBLE_EQ(f.y.ViewMinimum(), 500);
  EXPECT_DOUBLE_EQ(f.y.ViewMaximum(), 2000);
  f.Commit(111, -5, 5);
  EXPECT_DOUBLE_EQ(f.y.ViewMaximum(), 2000);
  f.y.ClearZoom();
  // Only an upper bound is checked: leaving the zoom must drop the 2000, while the exact end
  // depends on the history.
  EXPECT_LT(f.y.ViewMaximum(), 2000);
}

TEST(ScopeYAxis, EqualStoredEndsOpenUpAfterLoading) {
  AxesFixture f;
  f.y.Min()->SetValue(5);
  f.y.Max()->SetValue(5);
  // The upper end keeps its 5 and the lower one moves to -5, so the axis has a span to divide by.
  f.y.Loaded();
  EXPECT_DOUBLE_EQ(f.y.Min()->Value(), -5);
  EXPECT_DOUBLE_EQ(f.y.Max()->Value(), 5);
}

// --- Zoom windows -------------------------------------------------------------

TEST(AxisZoom, ClampZoomWindowKeepsToTheEnabledLimits) {
  struct Limit {
    bool on;
    double value;
  };
  struct Case {
    const char* name;
    Limit minLow, minHigh, maxLow, maxHigh, spanLow, spanHigh;
    double low, high;
    double clampedLow, clampedHigh;
  };
  const Limit off{false, 0};
  // A limit on one end shifts the whole window and keeps its span: 150 to 250 with low at most 100
  // becomes 100 to 200. If the shift breaks a limit of the other end, that end is cut alone: 20 to
  // 50 moves to 70 to 100, then low drops to 60. In the last case low goes to 100 and high to 50,
  // and the ends come out in order as 50 to 100.
  const Case cases[] = {
      {"no limits", off, off, off, off, off, off, -5000, 5000, -5000, 5000},
      {"low above Min.Range.High", off, {true, 100}, off, off, off, off, 150, 250, 100, 200},
      {"low below Min.Range.Low", {true, -100}, off, off, off, off, off, -150, 50, -100, 100},
      {"shifted up, then cut at Max.Range.High", {true, -100}, off, off, {true, 50}, off, off,
       -150, 50, -100, 50},
      {"high above Max.Range.High", off, off, off, {true, 100}, off, off, 50, 150, 0, 100},
      {"high below Max.Range.Low", off, off, {true, 100}, off, off, off, 0, 50, 50, 100},
      {"shifted up, then cut at Min.Range.High", off, {true, 60}, {true, 100}, off, off, off, 20,
       50, 60, 100},
      {"span widened about its centre", off, off, off, off, {true, 10}, off, 20, 22, 16, 26},
      {"span narrowed about its centre", off, off, off, off, off, {true, 100}, -500, 500, -50,
       50},
      {"contradicting limits never cross the ends", {true, 100}, off, off, {true, 50}, off, off, 0,
       10, 50, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AxesFixture f;
    // A limit that is off leaves its stored value alone, so the wide values set below remain and
    // cannot drag the other end of the range along.
    auto set = [](TSLDisplayOptionalValue* v, Limit l) {
      v->SetEnabled(l.on);
      if (l.on) v->SetValue(l.value);
    };
    // Open the ranges wide first so that the ordering rule keeps our values.
    f.y.Min()->Range()->High()->SetValue(1e9);
    f.y.Max()->Range()->High()->SetValue(1e9);
    f.y.Min()->Range()->Low()->SetValue(-1e9);
    f.y.Max()->Range()->Low()->SetValue(-1e9);
    set(f.y.Min()->Range()->Low(), c.minLow);
    set(f.y.Min()->Range()->High(), c.minHigh);
    set(f.y.Max()->Range()->Low(), c.maxLow);
    set(f.y.Max()->Range()->High(), c.maxHigh);
    set(f.y.Zooming()->Range()->Low(), c.spanLow);
    set(f.y.Zooming()->Range()->High(), c.spanHigh);
    f.y.SetZoomWindow(c.low, c.high);
    // The stored window is read instead of the view, so the test sees what SetZoomWindow itself
    // made of the two ends.
    EXPECT_DOUBLE_EQ(f.y.ZoomLow(), c.clampedLow);
    EXPECT_DOUBLE_EQ(f.y.ZoomHigh(), c.clampedHigh);
  }
}

TEST(AxisZoom, ZoomByFactorAboutTheCentre) {
  AxesFixture f;
  f.y.AutoScaling()->SetEnabled(false);
  f.y.ZoomByFactor(0.5);
  EXPECT_DOUBLE_EQ(f.y.ViewMinimum(), -500);
  EXPECT_DOUBLE_EQ(f.y.ViewMaximum(), 500);
  // The factor applies to the current view, not the full range: a span of 1000 times 4 is 4000,
  // which may pass the stored ends because no limit is enabled.
  f.y.ZoomByFactor(4);
  EXPECT_DOUBLE_EQ(f.y.ViewMinimum(), -2000);
  EXPECT_DOUBLE_EQ(f.y.ViewMaximum(), 2000);
  f.y.ZoomByFactor(0);  // refused
  f.y.ZoomByFactor(std::nan(""));
  EXPECT_DOUBLE_EQ(f.y.ViewMaximum(), 2000);

  // X in time mode: label values are milliseconds, the window is in
  // samples; zooming in by half shows half of the samples.
  AxesFixture g;
  g.x.SetTicksMode(TSLDisplayAxisTicksMode::atmTime);
  g.Commit(1001);
  // The 1001 samples span 0 to 1000. Halving about the centre at 500 leaves 250 to 750, which
  // would fail if the millisecond labels were taken for samples.
  g.x.ZoomByFactor(0.5);
  EXPECT_NEAR(g.x.ViewMinimum(), 250, 1e-9);
  EXPECT_NEAR(g.x.ViewMaximum(), 750, 1e-9);
}

TEST(AxisZoom, CanZoomInAndOut) {
  AxesFixture f;
  f.y.AutoScaling()->SetEnabled(false);
  EXPECT_TRUE(f.y.CanZoomIn());
  EXPECT_TRUE(f.y.CanZoomOut());
  // Zooming in stops once the span is down to the smallest one (1e-07).
  int steps = 0;
  // Halving 2000 takes 35 steps: the 34th leaves about 1.16e-7, and the 35th would go below 1e-7
  // and is raised to it. The bound of 200 ends the loop should CanZoomIn stay true.
  for (; f.y.CanZoomIn() && steps < 200; ++steps) f.y.ZoomByFactor(0.5);
  EXPECT_LT(steps, 200);
  EXPECT_DOUBLE_EQ(f.y.ViewMaximum() - f.y.ViewMinimum(), 1e-7);
  EXPECT_TRUE(f.y.CanZoomOut());
  // Zooming out stops at the largest span once it is switched on.
  f.y.Zooming()->Range()->High()->SetEnabled(true);
  // The requested span of 2e9 is far larger than needed, so the window is cut to the largest span
  // and sits exactly on that limit.
  f.y.SetZoomWindow(-1e9, 1e9);
  EXPECT_FALSE(f.y.CanZoomOut());
  // With both outer limits on, zooming out stops when both are reached.
  f.y.ClearZoom();
  // The span limit goes off again so that the answers below depend on the two outer limits alone.
  f.y.Zooming()->Range()->High()->SetEnabled(false);
  f.y.Min()->Range()->Low()->SetEnabled(true);   // -1000
  f.y.Max()->Range()->High()->SetEnabled(true);  // 1000
  EXPECT_FALSE(f.y.CanZoomOut());
  // One end with room left is enough: high is at its limit of 1000, but low can still move from
  // -500 to -1000.
  f.y.SetZoomWindow(-500, 1000);
  EXPECT_TRUE(f.y.CanZoomOut());
}

TEST(AxisZoom, SnapshotsRestoreTheWindow) {
  AxesFixture f;
  const TSLAxisZoomState unzoomed = f.y.CaptureZoomState();
  f.y.SetZoomWindow(-10, 10);
  const TSLAxisZoomState zoomed = f.y.CaptureZoomState();
  EXPECT_FALSE(unzoomed == zoomed);
  f.y.ApplyZoomState(unzoomed);
  EXPECT_FALSE(f.y.IsZoomed());
  // The window is kept, only ignored, while unzoomed.
  EXPECT_DOUBLE_EQ(f.y.ZoomLow(), -10);
  // While unzoomed the windows do not count in the comparison: the axis holds -10 to 10 and still
  // equals 1 to 2. The extra parentheses keep the macro from splitting its argument at the commas
  // inside the braces.
  EXPECT_TRUE((f.y.CaptureZoomState() == TSLAxisZoomState{1, 2, false}));
  f.y.ApplyZoomState(zoomed);
  EXPECT_TRUE(f.y.IsZoomed());
  EXPECT_DOUBLE_EQ(f.y.ViewMaximum(), 10);
}

// --- Settings -----------------------------------------------------------------

TEST(AxisSettings, ValuesAreNormalised) {
  AxesFixture f;
  // The step starts at 10, so the 1 read back shows that 0 is replaced by a usable step, not
  // merely refused.
  f.y.MajorTicks()->SetStep(0);
  EXPECT_DOUBLE_EQ(f.y.MajorTicks()->Step(), 1);
  f.y.MajorTicks()->SetStep(-3);
  EXPECT_DOUBLE_EQ(f.y.MajorTicks()->Step(), 1);
  f.y.Format()->SetPrecision(40);
  EXPECT_EQ(f.y.Format()->Precision(), 18);
  f.y.Format()->SetPrecision(-1);
  EXPECT_EQ(f.y.Format()->Precision(), 0);
  f.y.Zooming()->Range()->Low()->SetValue(-5);
  EXPECT_DOUBLE_EQ(f.y.Zooming()->Range()->Low()->Value(), 0);
  // Unlike the step, a NaN end is ignored and the earlier value stays.
  f.y.Min()->SetValue(std::nan(""));
  EXPECT_DOUBLE_EQ(f.y.Min()->Value(), -1000);

  // A range keeps its ends in order by moving the other end along.
  TSLDisplayValueRange* range = f.y.Min()->Range();
  range->Low()->SetValue(2000);
  EXPECT_DOUBLE_EQ(range->High()->Value(), 2000);
  range->High()->SetValue(-3000);
  EXPECT_DOUBLE_EQ(range->Low()->Value(), -3000);
}

TEST(AxisSettings, ChangesAreDroppedWhileTheScopeStops) {
  AxesFixture f;
  // Two signals fix the order between the threads: one says that the stop section is held, the
  // other lets it end.
  std::binary_semaphore stopping(0), release(0);
  std::thread stopper([&] {
    auto section = f.lock->StopLock();
    stopping.release();
    // Waiting here keeps the section alive while the main thread tries its changes; it ends when
    // this function returns.
    release.acquire();
  });
  // Without this wait the setters could run before the section is taken, and their changes would
  // go through.
  stopping.acquire();
  // These setters must return at once. If they waited for the section, the test would hang,
  // because the release comes after them.
  f.y.Max()->SetValue(5);
  f.y.MajorTicks()->SetStep(50);
  f.y.SetZoomWindow(1, 2);
  release.release();
  stopper.join();
  // Read after the join, when the section is over: the starting values show that the changes were
  // dropped, not put off until the stop had finished.
  EXPECT_DOUBLE_EQ(f.y.Max()->Value(), 1000);
  EXPECT_DOUBLE_EQ(f.y.MajorTicks()->Step(), 10);
  EXPECT_FALSE(f.y.IsZoomed());
}

}  // namespace
