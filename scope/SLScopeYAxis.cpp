/*
 * Works out the range a vertical axis shows, from either two fixed ends or the extents of the
 * host's channels. Both ComputeRanges and EvaluateView go from ReadDataRange through FullRange to
 * ViewFor, where a zoom window takes precedence and auto-scaling adds space, history and
 * hysteresis. ViewFor remembers its last unzoomed view, so its result depends on earlier calls as
 * well as on the data. For that reason RecordAutoScaleHistory has to enter a commit's data before
 * the ranges are computed again. The rest registers the classes' properties and reads and writes
 * stored descriptions.
 */
#include "scope/SLScopeYAxis.h"

#include <algorithm>
#include <cmath>

#include "scope/SLAxisHost.h"
#include "scope/SLAxisLists_p.h"

const vcl::ClassInfo& TSLDisplayYAxis::StaticClass() {
  using C = TSLDisplayYAxis;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLDisplayYAxis", &TSLDisplayAxis::StaticClass())
          .Object("Format", static_cast<TSLAxisFormat* (C::*)()>(&C::Format))
          .Build();
  return info;
}

// The lock is copied into the base and not moved, because the three members initialised after it
// still need it. The change handlers capture a bare this, so the axis must stay at its address for
// as long as they can run.
TSLBasicScopeYAxis::TSLBasicScopeYAxis(TSLAxisHost* host, std::shared_ptr<TOWLock> lock)
    : TSLDisplayYAxis(host, lock),
      FMin(this, lock, -1000),
      FMax(this, lock, 1000),
      FAutoScaling(this, lock) {
  FMin.OnChange = [this](vcl::TPersistent*) { SettingsChanged(); };
  FMax.OnChange = [this](vcl::TPersistent*) { SettingsChanged(); };
  // The new range takes effect when the axis next forgets its cached
  // values, which with data flowing is the next commit.
  FAutoScaling.OnChange = [this](vcl::TPersistent*) { HostLayoutChanged(); };
}

const vcl::ClassInfo& TSLBasicScopeYAxis::StaticClass() {
  using C = TSLBasicScopeYAxis;
  // The casts pick the non-const overloads: Min, Max and AutoScaling each exist in two forms, and
  // a plain member pointer to them would be ambiguous.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLBasicScopeYAxis", &TSLDisplayYAxis::StaticClass())
          .Object("Min", static_cast<TSLBasicScopeAxisValue* (C::*)()>(&C::Min))
          .Object("Max", static_cast<TSLBasicScopeAxisValue* (C::*)()>(&C::Max))
          .Property("ScaleMode", &C::ScaleMode, &C::SetScaleMode, TSLScaleMode::smLinear)
          .Object("AutoScaling", static_cast<TSLScopeAutoScaling* (C::*)()>(&C::AutoScaling))
          .Property("Reversed", &C::Reversed, &C::SetReversed, false)
          .Object("CursorSettings", &C::CursorSettings)
          .Object("Zooming", static_cast<TSLDisplayAxisZoom* (C::*)()>(&C::Zooming))
          .Build();
  return info;
}

// With no host or no extents the fixed ends stand in for data and fromChannels stays false, which
// makes ViewFor leave out space, history and hysteresis.
TSLBasicScopeYAxis::DataRange TSLBasicScopeYAxis::ReadDataRange() {
  DataRange data;
  const std::vector<TSLValueExtent> extents =
      FHost != nullptr ? FHost->YDataExtents(*this) : std::vector<TSLValueExtent>{};
  if (extents.empty()) {
    data.minimum = FMin.Value();
    data.maximum = FMax.Value();
    return data;
  }
  data.fromChannels = true;
  data.minimum = extents.front().minimum;
  data.maximum = extents.front().maximum;
  for (const TSLValueExtent& e : extents) {
    data.minimum = std::min(data.minimum, e.minimum);
    data.maximum = std::max(data.maximum, e.maximum);
  }
  // Constant data would give a range of nothing: spread it by half a unit.
  if (data.minimum == extents.back().maximum) data.minimum -= 0.5;
  if (data.maximum == extents.back().minimum) data.maximum += 0.5;
  return data;
}

// With auto-scaling on but no channel data, data already holds the fixed ends, so both branches
// then give the same range.
void TSLBasicScopeYAxis::FullRange(const DataRange& data, double& fullMin,
                                   double& fullMax) const {
  if (FAutoScaling.Enabled()) {
    fullMin = data.minimum;
    fullMax = data.maximum;
  } else {
    fullMin = FMin.Value();
    fullMax = FMax.Value();
  }
}

void TSLBasicScopeYAxis::ViewFor(const DataRange& data, double fullMin, double fullMax,
                                 double& viewMin, double& viewMax) {
  // A zoom returns before the previous view is stored, so the hysteresis resumes from the last
  // unzoomed view once the zoom is cleared.
  if (FZoomed) {
    viewMin = FZoomLow;
    viewMax = FZoomHigh;
    return;
  }
  viewMin = fullMin;
  viewMax = fullMax;
  if (FAutoScaling.Enabled() && data.fromChannels) {
    const TSLScopeAutoScalingSpace& below = *FAutoScaling.SpaceBelow();
    const TSLScopeAutoScalingSpace& above = *FAutoScaling.SpaceAbove();
    double historyMin = 0, historyMax = 0;
    const bool history = FAutoScaling.HistoryExtremes(historyMin, historyMax);

    // History replaces the current data's end as the starting point, so a peak from an earlier
    // commit can still hold the view open.
    double lo = history ? historyMin : fullMin;
    if (below.Space() != 0) {
      // Space is a percentage of the range, half of it applied at this end: with data 0 ... 10 and
      // a space of 10, lo becomes 0 - 10 * 10 / 200 = -0.5. The upper end mirrors this.
      lo = lo - (fullMax - lo) * below.Space() / 2 / 100;
      if (!std::isfinite(lo)) lo = 0;
    }
    // Keeps the old lower end when the new one lies only slightly inside it. With a previous end
    // of -10, lo = -9, fullMax = 11 and a threshold of 20, the margin is 20 * 20 / 200 = 2; -9 is
    // below -8, so -10 stays. An end that moves outwards fails the first comparison and takes
    // effect at once.
    if (below.Threshold() != 0 && FHavePrevious && FPreviousViewMin < lo &&
        lo < FPreviousViewMin + (fullMax - lo) * below.Threshold() / 2 / 100) {
      lo = FPreviousViewMin;
    }
    double hi = history ? historyMax : fullMax;
    if (above.Space() != 0) {
      hi = hi + (hi - fullMin) * above.Space() / 2 / 100;
      if (!std::isfinite(hi)) hi = 0;
    }
    if (above.Threshold() != 0 && FHavePrevious && FPreviousViewMax > hi &&
        hi > FPreviousViewMax - (hi - fullMin) * above.Threshold() / 2 / 100) {
      hi = FPreviousViewMax;
    }
    viewMin = lo;
    viewMax = hi;
  }
  // Fixed ends are stored here too, so when auto-scaling starts or data first arrives, the
  // hysteresis compares against the view shown until then.
  FHavePrevious = true;
  FPreviousViewMin = viewMin;
  FPreviousViewMax = viewMax;
}

TSLAxisRanges TSLBasicScopeYAxis::ComputeRanges() {
  const DataRange data = ReadDataRange();
  TSLAxisRanges r;
  r.dataLabelMin = data.minimum;
  r.dataLabelMax = data.maximum;
  FullRange(data, r.fullMin, r.fullMax);
  // Labels and positions are the same numbers on this axis, so the label fields simply repeat the
  // full and view ranges.
  r.labelMin = r.fullMin;
  r.labelMax = r.fullMax;
  ViewFor(data, r.fullMin, r.fullMax, r.viewMin, r.viewMax);
  r.viewLabelMin = r.viewMin;
  r.viewLabelMax = r.viewMax;
  return r;
}

// Runs ViewFor just as ComputeRanges does, and so also updates the stored previous view.
void TSLBasicScopeYAxis::EvaluateView(double& viewMin, double& viewMax) {
  const DataRange data = ReadDataRange();
  double fullMin = 0, fullMax = 0;
  FullRange(data, fullMin, fullMax);
  ViewFor(data, fullMin, fullMax, viewMin, viewMax);
}

void TSLBasicScopeYAxis::RecordAutoScaleHistory() {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return;
  if (FAutoScaling.MaxHistory() == 0 || FHost == nullptr || !FHost->HasVisibleSamples()) return;
  // Read the data afresh rather than through the cached ranges: computing
  // those would run the view's hysteresis before the new entry is in.
  const DataRange data = ReadDataRange();
  FAutoScaling.RecordHistory(data.minimum, data.maximum);
  TSLDisplayAxis::ForgetCachedValues();
}

void TSLBasicScopeYAxis::Loaded() {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return;
  if (FMin.Value() == FMax.Value()) FMin.SetValue(-FMin.Value());
}

double TSLBasicScopeYAxis::LabelSize(const TSLTextMeasure& measure) { return measure("Xg"); }

// Uses the same fixed sample text as LabelSize, plus a gap of 4, so the spacing does not vary with
// the values shown.
double TSLBasicScopeYAxis::AutoSpacing(const TSLTextMeasure& measure) {
  return measure("Xg") + 4;
}

void TSLBasicScopeYAxis::DefineProperties(vcl::TFiler& filer) {
  using namespace scope_lists;
  filer.DefineProperty(
      "MinMax",
      [this](const vcl::dfm::Value& v) {
        // The order is the two ends, then the low and high limits of Min and of Max, then the zoom
        // limits. The shorter forms leave the remaining settings untouched. The writer below emits
        // all eight in this same order, so the two must change together.
        const auto n = ReadNumbers(v, "MinMax", {2, 6, 8});
        FMin.SetValue(n[0]);
        FMax.SetValue(n[1]);
        if (n.size() >= 6) {
          FMin.Range()->Low()->SetValue(n[2]);
          FMin.Range()->High()->SetValue(n[3]);
          FMax.Range()->Low()->SetValue(n[4]);
          FMax.Range()->High()->SetValue(n[5]);
        }
        if (n.size() == 8) {
          Zooming()->Range()->Low()->SetValue(n[6]);
          Zooming()->Range()->High()->SetValue(n[7]);
        }
      },
      [this]() -> std::optional<vcl::dfm::Value> {
        return WriteNumbers({FMin.Value(), FMax.Value(), FMin.Range()->Low()->Value(),
                             FMin.Range()->High()->Value(), FMax.Range()->Low()->Value(),
                             FMax.Range()->High()->Value(), Zooming()->Range()->Low()->Value(),
                             Zooming()->Range()->High()->Value()});
      });
  // Older descriptions: read, never written.
  filer.DefineProperty(
      "AutoScale",
      [this](const vcl::dfm::Value& v) { FAutoScaling.SetEnabled(ReadBool(v)); }, nullptr);
  filer.DefineProperty(
      "Logarithmic",
      [this](const vcl::dfm::Value& v) {
        // A stored false leaves the scale mode as it is; it does not switch back to linear.
        if (ReadBool(v)) SetScaleMode(TSLScaleMode::smLogarithmic);
      },
      nullptr);
  filer.DefineProperty(
      "FixedPrecision",
      [this](const vcl::dfm::Value& v) { Format()->SetFixedPrecision(ReadBool(v)); }, nullptr);
  filer.DefineProperty(
      "Precision",
      [this](const vcl::dfm::Value& v) {
        // The bounds are those of a 32-bit int, which the narrowing cast relies on.
        Format()->SetPrecision(static_cast<int>(vcl::IntegerFrom(v, -2147483648LL, 2147483647LL)));
      },
      nullptr);
}

const vcl::ClassInfo& TSLScopeYAxis::StaticClass() {
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<TSLScopeYAxis>("TSLScopeYAxis", &TSLBasicScopeYAxis::StaticClass())
          .Build();
  return info;
}
