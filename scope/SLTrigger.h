#pragma once

// The trigger of a display: where in the stream of samples a picture
// starts, so that a periodic signal stands still. Plain logic without
// widgets or locks; the scope feeds it and keeps it under its own lock.
//
// Sample positions are absolute: the n-th sample a channel received since
// its history was last cleared has index n. Crossings fall between samples
// and so are fractional positions.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

enum class TSLTriggerMode { tmOff, tmAuto, tmNormal, tmSingle };
enum class TSLTriggerSlope { tsRising, tsFalling };

// A channel's newest samples, kept across buffers so that a picture may
// start before the buffer that holds its trigger.
class TSLSampleHistory {
 public:
  // Keeps at most capacity samples (the newest); shrinking drops the oldest.
  void SetCapacity(std::size_t capacity);
  std::size_t Capacity() const { return FCapacity; }
  void Append(std::span<const double> values);
  void Clear();
  // Absolute index of the oldest kept sample, and one past the newest.
  std::uint64_t Begin() const { return FEnd - FCount; }
  std::uint64_t End() const { return FEnd; }
  // index in Begin() ... End() - 1.
  double At(std::uint64_t index) const;
  // The signal at a fractional position: the samples themselves at whole
  // positions, a cubic through the four nearest samples between them
  // (linear next to the ends of the history). Positions outside the
  // history take the nearest end's sample.
  double Interpolate(double position) const;

 private:
  std::vector<double> FRing;
  std::size_t FCapacity = 0;
  std::size_t FHead = 0;   // where the next sample goes
  std::size_t FCount = 0;  // samples kept
  std::uint64_t FEnd = 0;
};

// Finds where the signal crosses the level in the slope's direction. The
// hysteresis keeps noise from triggering again and again: after a
// crossing the detector fires again only once the signal went back beyond
// the level by the hysteresis (below it for a rising slope).
class TSLCrossingDetector {
 public:
  TSLCrossingDetector(TSLTriggerSlope slope, double level, double hysteresis);
  // Feeds samples whose first has absolute index `first` (following the
  // samples fed before); appends each crossing's fractional position,
  // placed by linear interpolation between the two samples around it.
  void Feed(std::span<const double> values, std::uint64_t first, std::vector<double>& crossings);
  // Forgets the previous sample and disarms.
  void Reset();
  // A new hysteresis; the crossings so far stand.
  void SetHysteresis(double hysteresis) { FArmLevel = FLevel - std::abs(hysteresis); }

 private:
  double FSign;  // +1 rising, -1 falling: a falling edge is a rising one upside down
  double FLevel;
  double FArmLevel;
  bool FArmed = false;
  bool FHavePrevious = false;
  double FPrevious = 0;
  std::uint64_t FNext = 0;  // the index the previous sample's successor has
};

struct TSLTriggerSettings {
  TSLTriggerMode mode = TSLTriggerMode::tmOff;
  TSLTriggerSlope slope = TSLTriggerSlope::tsRising;
  double level = 0;
  double hysteresis = 0;  // in the channel's units, not negative
  double position = 0.1;  // where the trigger point lies in the picture, 0 ... 1
  bool operator==(const TSLTriggerSettings&) const = default;
};

// Where a picture of `length` samples starts (a fractional absolute
// position) and whether a crossing placed it.
struct TSLTriggerPicture {
  double start = 0;
  bool triggered = false;
};

// Picks the pictures: fed with the source channel's samples, asked at
// each refresh what to show.
class TSLTrigger {
 public:
  // How far back from the newest sample (at least two picture lengths) a
  // picture may end: room to pick, among recent crossings, the one whose
  // sub-sample phase matches the last picture's, yet never a stale one.
  static constexpr std::size_t kPhaseSearch = 4096;
  // The history a channel needs for pictures of length samples.
  static std::size_t HistoryFor(std::size_t length);

  // A change forgets the crossings found and re-arms a single picture;
  // one of the hysteresis alone (the scale changed) does not.
  void SetSettings(const TSLTriggerSettings& settings);
  const TSLTriggerSettings& Settings() const { return FSettings; }
  // The source's new samples; first is the absolute index of values[0].
  void Feed(std::span<const double> values, std::uint64_t first);
  // The source's stream started over (its history was cleared).
  void Restart();
  // What to show now, given the absolute positions the histories hold
  // (begin ... end - 1) and the picture's length; nothing keeps the last
  // picture. Off: the newest samples. Auto: the newest crossing's picture,
  // or the newest samples once no crossing came for two picture lengths.
  // Normal: only crossings. Single: one crossing's picture, then nothing
  // until Rearm.
  std::optional<TSLTriggerPicture> NextPicture(std::uint64_t begin, std::uint64_t end,
                                               std::size_t length);
  // Single: waits for the next crossing again.
  void Rearm() { FSingleDone = false; }
  // Single: a picture was taken and is held.
  bool SingleDone() const { return FSingleDone; }
  // The crossings not yet passed over (for tests and diagnostics).
  const std::vector<double>& PendingCrossings() const { return FCrossings; }

 private:
  TSLTriggerSettings FSettings;
  TSLCrossingDetector FDetector{TSLTriggerSlope::tsRising, 0, 0};
  std::vector<double> FCrossings;
  std::optional<double> FLastShown;  // the crossing of the last triggered picture
  std::uint64_t FLastEvent = 0;      // where the last crossing (or the start) was
  bool FFreeRunning = false;
  bool FSingleDone = false;
};
