// The trigger search on plain sample streams: where crossings are placed,
// what the hysteresis keeps out, and which picture each mode shows.

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scope/SLTrigger.h"

namespace {

using Chunks = std::vector<std::vector<double>>;

// Feeds the chunks one after the other, as buffers arrive.
std::vector<double> Crossings(TSLTriggerSlope slope, double level, double hysteresis,
                              const Chunks& chunks) {
  TSLCrossingDetector detector(slope, level, hysteresis);
  std::vector<double> found;
  std::uint64_t first = 0;
  for (const auto& chunk : chunks) {
    detector.Feed(chunk, first, found);
    first += chunk.size();
  }
  return found;
}

TEST(TriggerCrossings, PlacedBetweenSamplesAcrossBuffersWithHysteresis) {
  constexpr auto up = TSLTriggerSlope::tsRising;
  constexpr auto down = TSLTriggerSlope::tsFalling;
  const std::vector<double> noisy{-1, 0.2, -0.3, 0.3, -0.2, 1, -1, 1};
  struct Case {
    const char* name;
    TSLTriggerSlope slope;
    double level, hysteresis;
    Chunks chunks;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"exactly on a sample", up, 0, 0, {{-1, 0, 1}}, {1.0}},
      {"halfway between samples", up, 0, 0, {{-1, 1}}, {0.5}},
      {"a quarter of the way", up, 0, 0, {{-3, 1}}, {0.75}},
      {"at a level of its own", up, 0.5, 0, {{0, 1, 0, 2}}, {0.5, 2.25}},
      {"across a buffer boundary", up, 0, 0, {{-1, -2}, {2, 3}}, {1.5}},
      {"a boundary right after the crossing sample", up, 0, 0, {{-2, 2}, {-2}, {2}}, {0.5, 2.5}},
      {"noise within the hysteresis", up, 0, 0.5, {noisy}, {1.0 / 1.2, 6.5}},
      {"the same noise without hysteresis", up, 0, 0, {noisy}, {1.0 / 1.2, 2.5, 4 + 0.2 / 1.2, 6.5}},
      {"falling slope", down, 0, 0, {{1, -1, 1, -3}}, {0.5, 2.25}},
      {"a falling edge is no rising one", up, 0, 0, {{1, -1}}, {}},
      {"no crossing at all", up, 0, 0, {{1, 2, 3, 2, 1}}, {}},
      {"a start above the level is not a crossing", up, 0, 0, {{0.5, 1}}, {}},
      {"level reached but not crossed", up, 0, 0, {{-1, -0.5, -1}}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<double> found = Crossings(c.slope, c.level, c.hysteresis, c.chunks);
    ASSERT_EQ(found.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_NEAR(found[i], c.expected[i], 1e-12) << c.name << ", crossing " << i;
    }
  }
}

TEST(TriggerCrossings, AGapInTheStreamIsNotBridged) {
  TSLCrossingDetector detector(TSLTriggerSlope::tsRising, 0, 0);
  std::vector<double> found;
  detector.Feed(std::vector<double>{-1}, 0, found);
  detector.Feed(std::vector<double>{1, -1, 1}, 5, found);  // samples 1 ... 4 never came
  ASSERT_EQ(found.size(), 1u);
  EXPECT_DOUBLE_EQ(found[0], 6.5);
}

TEST(SampleHistory, KeepsTheNewestAcrossTheRingAndInterpolates) {
  TSLSampleHistory h;
  h.SetCapacity(5);
  for (int i = 0; i < 13; ++i) h.Append(std::vector<double>{double(i) * 2});
  EXPECT_EQ(h.Begin(), 8u);
  EXPECT_EQ(h.End(), 13u);
  for (std::uint64_t i = h.Begin(); i < h.End(); ++i) EXPECT_EQ(h.At(i), double(i) * 2) << i;
  // A straight line stays straight, in the middle and next to the ends.
  for (const double p : {8.0, 8.25, 9.5, 10.75, 11.5, 12.0}) EXPECT_NEAR(h.Interpolate(p), 2 * p, 1e-12) << p;
  EXPECT_EQ(h.Interpolate(3), 16);   // before the history: its oldest
  EXPECT_EQ(h.Interpolate(40), 24);  // after: its newest
  // A block longer than the ring leaves only its tail.
  h.Append(std::vector<double>{1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(h.End(), 20u);
  EXPECT_EQ(h.At(15), 3);
  // Shrinking keeps the newest, growing keeps everything.
  h.SetCapacity(2);
  EXPECT_EQ(h.Begin(), 18u);
  EXPECT_EQ(h.At(18), 6);
  h.SetCapacity(10);
  EXPECT_EQ(h.At(19), 7);
  EXPECT_EQ(h.Begin(), 18u);
}

TEST(SampleHistory, CubicFollowsASineBetweenSamples) {
  TSLSampleHistory h;
  h.SetCapacity(64);
  const double period = 11.025;
  std::vector<double> s(64);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = std::sin(2 * std::numbers::pi * double(i) / period);
  h.Append(s);
  for (double p = 2; p < 60; p += 0.37) {
    EXPECT_NEAR(h.Interpolate(p), std::sin(2 * std::numbers::pi * p / period), 0.01) << p;
  }
}

// A sine of the given period (in samples), fed in buffers of `block`.
struct SineFeed {
  double period;
  std::size_t block;
  double phase = 0.3;
  std::uint64_t next = 0;
  TSLSampleHistory history;

  void Into(TSLTrigger& trigger, std::size_t count) {
    if (history.Capacity() == 0) history.SetCapacity(8192);
    while (count > 0) {
      const std::size_t n = std::min(block, count);
      std::vector<double> v(n);
      for (std::size_t i = 0; i < n; ++i) {
        v[i] = 1000 * std::sin(2 * std::numbers::pi * double(next + i) / period + phase);
      }
      history.Append(v);
      trigger.Feed(v, next);
      next += n;
      count -= n;
    }
  }
  std::vector<double> Picture(const TSLTriggerPicture& p, std::size_t length) const {
    std::vector<double> out(length);
    for (std::size_t i = 0; i < length; ++i) out[i] = history.Interpolate(p.start + double(i));
    return out;
  }
};

TSLTriggerSettings Settings(TSLTriggerMode mode, double position = 0.1,
                            TSLTriggerSlope slope = TSLTriggerSlope::tsRising) {
  TSLTriggerSettings s;
  s.mode = mode;
  s.slope = slope;
  s.position = position;
  s.hysteresis = 10;
  return s;
}

TEST(TriggerPicture, TheCrossingSitsAtEveryPositionOfThePicture) {
  constexpr std::size_t length = 111;
  for (const auto slope : {TSLTriggerSlope::tsRising, TSLTriggerSlope::tsFalling}) {
    for (const double position : {0.0, 0.1, 0.25, 0.5, 0.9, 1.0}) {
      TSLTrigger trigger;
      trigger.SetSettings(Settings(TSLTriggerMode::tmNormal, position, slope));
      SineFeed feed{11.025, 111, 0.3, 0, {}};
      feed.Into(trigger, 2000);
      const auto p = trigger.NextPicture(feed.history.Begin(), feed.history.End(), length);
      ASSERT_TRUE(p.has_value()) << position;
      EXPECT_TRUE(p->triggered);
      const double at = p->start + position * double(length - 1);
      const std::string what = "position " + std::to_string(position);
      EXPECT_NEAR(feed.history.Interpolate(at), 0, 1.0) << what;  // of 1000
      const double before = feed.history.Interpolate(at - 0.5);
      const double after = feed.history.Interpolate(at + 0.5);
      if (slope == TSLTriggerSlope::tsRising) {
        EXPECT_LT(before, 0) << what;
        EXPECT_GT(after, 0) << what;
      } else {
        EXPECT_GT(before, 0) << what;
        EXPECT_LT(after, 0) << what;
      }
      // The whole picture lies in what arrived.
      EXPECT_GE(p->start, double(feed.history.Begin())) << what;
      EXPECT_LE(p->start + double(length - 1), double(feed.history.End() - 1)) << what;
    }
  }
}

TEST(TriggerPicture, SuccessivePicturesOfAPeriodicSignalAreTheSame) {
  // 1000 Hz at 11025 Hz: 11.025 samples a period, so crossings fall at ever
  // other sub-sample phases; the pictures must not shimmer all the same.
  constexpr std::size_t length = 111;
  TSLTrigger trigger;
  trigger.SetSettings(Settings(TSLTriggerMode::tmAuto));
  SineFeed feed{11.025, 111, 0.3, 0, {}};
  feed.Into(trigger, 3000);
  const auto first = trigger.NextPicture(feed.history.Begin(), feed.history.End(), length);
  ASSERT_TRUE(first.has_value());
  const std::vector<double> reference = feed.Picture(*first, length);
  for (int refresh = 0; refresh < 8; ++refresh) {
    feed.Into(trigger, 1102);  // a tenth of a second
    const auto p = trigger.NextPicture(feed.history.Begin(), feed.history.End(), length);
    ASSERT_TRUE(p.has_value()) << refresh;
    EXPECT_TRUE(p->triggered);
    EXPECT_GT(p->start, first->start) << "a newer picture";
    const std::vector<double> picture = feed.Picture(*p, length);
    for (std::size_t i = 0; i < length; ++i) ASSERT_NEAR(picture[i], reference[i], 1e-6) << refresh << ", " << i;
  }
}

TEST(TriggerPicture, WithoutCrossingsEachModeDoesItsOwnThing) {
  constexpr std::size_t length = 100;
  using P = std::optional<bool>;  // none: keep the last picture; else triggered or not
  constexpr P keep = std::nullopt;
  struct Case {
    TSLTriggerMode mode;
    // The refreshes after 150, 250 and 300 flat samples; after a crossing
    // came; once the samples after it complete its picture; after three
    // flat picture lengths; after another crossing and its picture.
    std::vector<P> expected;
  };
  const Case cases[] = {
      {TSLTriggerMode::tmOff, {false, false, false, false, false, false, false}},
      // Free-running once two picture lengths passed without a crossing.
      {TSLTriggerMode::tmAuto, {keep, false, false, keep, true, false, true}},
      // Only triggered pictures: the last one stays.
      {TSLTriggerMode::tmNormal, {keep, keep, keep, keep, true, keep, true}},
      // One picture, then it is held.
      {TSLTriggerMode::tmSingle, {keep, keep, keep, keep, true, keep, keep}},
  };
  for (const Case& c : cases) {
    TSLTrigger trigger;
    trigger.SetSettings(Settings(c.mode));
    TSLSampleHistory h;
    h.SetCapacity(TSLTrigger::HistoryFor(length));
    auto feed = [&](const std::vector<double>& v) {
      const std::uint64_t first = h.End();
      h.Append(v);
      trigger.Feed(v, first);
    };
    auto flat = [&](std::size_t n) { feed(std::vector<double>(n, -200.0)); };
    // Half a sine: one rising crossing (at its first sample), then below
    // the level again.
    auto crossing = [&] {
      std::vector<double> v(20);
      for (std::size_t i = 0; i < v.size(); ++i) v[i] = 1000 * std::sin(double(i) / 5);
      feed(v);
    };
    std::vector<P> got;
    auto ask = [&] {
      const auto p = trigger.NextPicture(h.Begin(), h.End(), length);
      if (p && !p->triggered) {
        EXPECT_EQ(p->start, double(h.End() - length)) << "free-running shows the newest";
      }
      got.push_back(p ? P(p->triggered) : keep);
    };
    flat(150);
    ask();
    flat(100);
    ask();
    flat(50);
    ask();
    crossing();
    ask();
    flat(100);
    ask();
    flat(300);
    ask();
    crossing();
    flat(100);
    ask();
    EXPECT_EQ(got, c.expected) << static_cast<int>(c.mode);
  }
}

TEST(TriggerPicture, SingleHoldsUntilRearmedAndSettingsStartAfresh) {
  constexpr std::size_t length = 111;
  TSLTrigger trigger;
  trigger.SetSettings(Settings(TSLTriggerMode::tmSingle));
  SineFeed feed{20, 64, 0.3, 0, {}};
  feed.Into(trigger, 1000);
  ASSERT_TRUE(trigger.NextPicture(feed.history.Begin(), feed.history.End(), length));
  EXPECT_TRUE(trigger.SingleDone());
  feed.Into(trigger, 1000);
  EXPECT_FALSE(trigger.NextPicture(feed.history.Begin(), feed.history.End(), length));
  trigger.Rearm();
  EXPECT_TRUE(trigger.NextPicture(feed.history.Begin(), feed.history.End(), length));
  // Another level is another trigger: the single picture is armed again.
  TSLTriggerSettings s = trigger.Settings();
  s.level = 500;
  trigger.SetSettings(s);
  EXPECT_FALSE(trigger.SingleDone());
  feed.Into(trigger, 1000);
  const auto p = trigger.NextPicture(feed.history.Begin(), feed.history.End(), length);
  ASSERT_TRUE(p.has_value());
  // The crossing is placed on the straight line between two samples, the
  // trace drawn through a cubic: they meet to within a percent.
  EXPECT_NEAR(feed.history.Interpolate(p->start + 0.1 * (length - 1)), 500, 10);
}

TEST(TriggerPicture, SettingsOutOfRangeAreHeldToSenseAndShortHistoriesWait) {
  TSLTrigger trigger;
  TSLTriggerSettings s = Settings(TSLTriggerMode::tmNormal);
  s.position = 7;
  s.hysteresis = -3;
  s.level = std::nan("");
  trigger.SetSettings(s);
  EXPECT_EQ(trigger.Settings().position, 1.0);
  EXPECT_EQ(trigger.Settings().hysteresis, 3.0);
  EXPECT_EQ(trigger.Settings().level, 0.0);
  // Fewer samples than a picture, or no picture length: nothing to show.
  EXPECT_FALSE(trigger.NextPicture(0, 10, 11));
  EXPECT_FALSE(trigger.NextPicture(0, 10, 0));
  EXPECT_FALSE(trigger.NextPicture(5, 3, 1));
}

}  // namespace
