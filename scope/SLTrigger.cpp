#include "scope/SLTrigger.h"

#include <algorithm>
#include <cmath>

// --- History ---------------------------------------------------------------

void TSLSampleHistory::SetCapacity(std::size_t capacity) {
  if (capacity == FCapacity) return;
  // Unrolled oldest first into the new ring; the newest that fit survive.
  const std::size_t keep = std::min(FCount, capacity);
  std::vector<double> ring(capacity);
  const std::uint64_t from = FEnd - keep;
  for (std::size_t i = 0; i < keep; ++i) ring[i] = At(from + i);
  FRing = std::move(ring);
  FCapacity = capacity;
  FCount = keep;
  FHead = capacity == 0 ? 0 : keep % capacity;
}

void TSLSampleHistory::Append(std::span<const double> values) {
  FEnd += values.size();
  if (FCapacity == 0) return;
  // Only the newest capacity values can survive.
  if (values.size() > FCapacity) values = values.subspan(values.size() - FCapacity);
  for (const double v : values) {
    FRing[FHead] = v;
    FHead = FHead + 1 == FCapacity ? 0 : FHead + 1;
  }
  FCount = std::min(FCapacity, FCount + values.size());
}

void TSLSampleHistory::Clear() {
  FHead = 0;
  FCount = 0;
  FEnd = 0;
}

double TSLSampleHistory::At(std::uint64_t index) const {
  // The newest sample sits just before the head.
  const std::size_t back = static_cast<std::size_t>(FEnd - index);  // 1 for the newest
  return FRing[(FHead + FCapacity - back % FCapacity) % FCapacity];
}

double TSLSampleHistory::Interpolate(double position) const {
  if (FCount == 0) return 0;
  const double first = static_cast<double>(Begin());
  const double last = static_cast<double>(FEnd - 1);
  if (!(position > first)) return At(Begin());
  if (!(position < last)) return At(FEnd - 1);
  const double whole = std::floor(position);
  const double t = position - whole;
  const auto i = static_cast<std::uint64_t>(whole);
  const double p1 = At(i);
  if (t == 0) return p1;
  const double p2 = At(i + 1);
  if (i == Begin() || i + 2 >= FEnd) return p1 + (p2 - p1) * t;
  // Catmull-Rom: passes through the samples and follows a sine of ten
  // samples a period to within a fraction of a percent, where a straight
  // line would cut its peaks.
  const double p0 = At(i - 1);
  const double p3 = At(i + 2);
  return p1 + 0.5 * t *
                  (p2 - p0 +
                   t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
}

// --- Crossings -------------------------------------------------------------

TSLCrossingDetector::TSLCrossingDetector(TSLTriggerSlope slope, double level, double hysteresis)
    : FSign(slope == TSLTriggerSlope::tsRising ? 1.0 : -1.0),
      FLevel(FSign * level),
      FArmLevel(FSign * level - std::abs(hysteresis)) {}

void TSLCrossingDetector::Reset() {
  FArmed = false;
  FHavePrevious = false;
}

void TSLCrossingDetector::Feed(std::span<const double> values, std::uint64_t first,
                               std::vector<double>& crossings) {
  // Samples that do not follow the previous ones leave a gap no crossing
  // may be placed in.
  if (FHavePrevious && first != FNext) Reset();
  std::uint64_t index = first;
  for (const double value : values) {
    const double s = FSign * value;
    if (FArmed && FHavePrevious && FPrevious < FLevel && s >= FLevel) {
      crossings.push_back(static_cast<double>(index - 1) + (FLevel - FPrevious) / (s - FPrevious));
      FArmed = false;
    }
    // A sample on the level arms only with a hysteresis: without one it
    // would arm and fire on the same flat stretch.
    if (s <= FArmLevel && s < FLevel) FArmed = true;
    FPrevious = s;
    FHavePrevious = std::isfinite(s);
    ++index;
  }
  FNext = index;
}

// --- Pictures --------------------------------------------------------------

namespace {

// The distance between two fractional parts, around the circle.
double PhaseDistance(double a, double b) {
  const double d = std::abs((a - std::floor(a)) - (b - std::floor(b)));
  return std::min(d, 1 - d);
}

}  // namespace

std::size_t TSLTrigger::HistoryFor(std::size_t length) {
  return length + std::max(kPhaseSearch, 2 * length) + 4;
}

void TSLTrigger::SetSettings(const TSLTriggerSettings& settings) {
  TSLTriggerSettings s = settings;
  s.position = std::isfinite(s.position) ? std::clamp(s.position, 0.0, 1.0) : 0.1;
  s.hysteresis = std::isfinite(s.hysteresis) ? std::abs(s.hysteresis) : 0;
  if (!std::isfinite(s.level)) s.level = 0;
  if (s == FSettings) return;
  TSLTriggerSettings sameButHysteresis = FSettings;
  sameButHysteresis.hysteresis = s.hysteresis;
  if (sameButHysteresis == s) {
    FSettings = s;
    FDetector.SetHysteresis(s.hysteresis);
    return;
  }
  FSettings = s;
  FDetector = TSLCrossingDetector(s.slope, s.level, s.hysteresis);
  FCrossings.clear();
  FLastShown.reset();
  FSingleDone = false;
}

void TSLTrigger::Restart() {
  FDetector.Reset();
  FCrossings.clear();
  FLastShown.reset();
  FLastEvent = 0;
}

void TSLTrigger::Feed(std::span<const double> values, std::uint64_t first) {
  const std::size_t before = FCrossings.size();
  FDetector.Feed(values, first, FCrossings);
  if (FCrossings.size() > before) FLastEvent = static_cast<std::uint64_t>(FCrossings.back());
  // Nobody asked for pictures for a long while (a held display): the
  // oldest crossings could never be shown anyway.
  constexpr std::size_t kMaxPending = 1u << 16;
  if (FCrossings.size() > kMaxPending) {
    FCrossings.erase(FCrossings.begin(), FCrossings.begin() + kMaxPending / 2);
  }
}

std::optional<TSLTriggerPicture> TSLTrigger::NextPicture(std::uint64_t begin, std::uint64_t end,
                                                         std::size_t length) {
  if (length == 0 || end < begin || end - begin < length) return std::nullopt;
  const TSLTriggerPicture newest{static_cast<double>(end - length), false};
  if (FSettings.mode == TSLTriggerMode::tmOff) return newest;

  const double span = static_cast<double>(length - 1);
  const double pre = FSettings.position * span;
  const double post = span - pre;
  const double oldest = static_cast<double>(begin);
  const double last = static_cast<double>(end - 1);
  // Crossings whose picture would start before the history are gone.
  // One sample to spare on either side: the cubic between samples needs
  // its outer neighbours, and the picture's ends look like its middle.
  std::erase_if(FCrossings, [&](double c) { return c - pre - 1 < oldest; });
  if (FSingleDone) return std::nullopt;

  // Of the crossings newer than the last picture's whose picture is all
  // there, the newest one starting at (nearly) the sub-sample phase the
  // last picture started at: the samples then fall on the same columns and
  // a periodic trace stands still to the pixel. Without such a one, the
  // nearest phase.
  constexpr double kSamePhase = 0.02;
  const double previousStart = FLastShown ? *FLastShown - pre : 0;
  const double window = static_cast<double>(std::max(kPhaseSearch, 2 * length));
  std::optional<double> chosen;
  double best = 2;
  for (const double c : FCrossings) {
    if (c + post + 1 > last || (FLastShown && c <= *FLastShown)) continue;
    if (c + post < last - window) continue;  // a picture of the past
    const double distance = FLastShown ? PhaseDistance(c - pre, previousStart) : 0;
    if (distance <= std::max(best, kSamePhase)) {
      best = std::min(best, distance);
      chosen = c;
    }
  }
  if (chosen) {
    FLastShown = *chosen;
    std::erase_if(FCrossings, [&](double c) { return c <= *chosen; });
    if (FSettings.mode == TSLTriggerMode::tmSingle) FSingleDone = true;
    return TSLTriggerPicture{*chosen - pre, true};
  }
  // No crossing for two picture lengths: auto runs free until one comes.
  if (FSettings.mode == TSLTriggerMode::tmAuto && end >= FLastEvent &&
      end - FLastEvent >= 2 * static_cast<std::uint64_t>(length)) {
    return newest;
  }
  return std::nullopt;
}
