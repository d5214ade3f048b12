/*
 * Works out the scope's X axis: which positions are shown, which label values belong to them, and
 * what unit the title names. ComputeScale derives time and frequency maxima from sample rate and
 * count, ComputeRanges combines them with the user's minimum, maximum, tick and zoom settings, and
 * the label, spacing and sample queries read the cached result. Public queries enter the display's
 * write section first and return 0 or an empty text when it is refused. The scale is cached behind
 * FScaleValid, so a change to its inputs must clear that flag before the next query.
 */
#include "scope/SLScopeXAxis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "scope/SLAxisHost.h"
#include "scope/SLAxisLists_p.h"

namespace {

// Stands in when there is no host or its rate is zero, negative or not finite.
constexpr double kDefaultSampleRate = 10000;
// 10^e must stay a finite, non-zero double.
constexpr int kMaxExponent = 300;

// An exponent of -400 would give 0 and a later division by it infinity; clamped, it gives 1e-300.
double PowerOfTen(int e) { return std::pow(10.0, std::clamp(e, -kMaxExponent, kMaxExponent)); }

}  // namespace

// Builds the straight line that turns X data into label values. Data 0 to 1000 with labels 0 to
// 100 gives scale 0.1, so X = 500 is labelled 50.
TSLXLabelMap XLabelMap(const TSLAxisRanges& r) {
  TSLXLabelMap map;
  // Equal ranges keep the identity map, which returns values untouched, without the rounding of a
  // subtraction and a division.
  if (r.dataMin == r.dataLabelMin && r.dataMax == r.dataLabelMax) return map;
  const double dataSpan = r.dataMax - r.dataMin;
  const double labelSpan = r.dataLabelMax - r.dataLabelMin;
  // A single X value (or ends that are no numbers) cannot be spread over
  // a range; the values then stand for themselves.
  if (dataSpan == 0 || !std::isfinite(dataSpan) || !std::isfinite(labelSpan)) return map;
  map.identity = false;
  map.dataMin = r.dataMin;
  map.labelMin = r.dataLabelMin;
  map.scale = labelSpan / dataSpan;
  return map;
}

// Goes back from a label to the X value: with data 0 to 1000 and labels 0 to 100, label 50 gives 0
// + 50 / 0.1 = 500.
double TSLXLabelMap::Inverse(double label) const {
  if (identity) return label;
  // XLabelMap lets a label range without extent through, which makes scale 0: every X then has the
  // same label and no single answer exists. Callers must test for NaN, as comparisons with it are
  // false.
  if (scale == 0 || !std::isfinite(scale)) return std::numeric_limits<double>::quiet_NaN();
  return dataMin + (label - labelMin) / scale;
}

// The unnamed parameter only selects the overload. The array is static, so the span stays valid
// after the return.
std::span<const char* const> EnumNames(TSLDisplayAxisTicksMode) {
  static constexpr std::array<const char*, 7> names{
      "atmAuto", "atmAxis", "atmBufferSamples", "atmFrequency", "atmIntensity", "atmTime",
      "atmManual"};
  return names;
}

const vcl::ClassInfo& TSLDisplayXAxis::StaticClass() {
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<TSLDisplayXAxis>("TSLDisplayXAxis", &TSLDisplayAxis::StaticClass())
          .Build();
  return info;
}

// The lock is copied for every part, so the axis and its settings objects share one lock.
TSLBasicScopeXAxis::TSLBasicScopeXAxis(TSLAxisHost* host, std::shared_ptr<TOWLock> lock)
    : TSLDisplayXAxis(host, lock),
      FUnitScale(this, lock),
      FMin(this, lock, 0, 0),
      FMax(this, lock, 1024, 1024),
      FMaxSample(this, lock) {
  // The settings objects are edited directly through their accessors, so these handlers are how
  // the axis learns that its ranges are out of date.
  FUnitScale.OnChange = [this](vcl::TPersistent*) { SettingsChanged(); };
  FMin.OnChange = [this](vcl::TPersistent*) { SettingsChanged(); };
  FMax.OnChange = [this](vcl::TPersistent*) { SettingsChanged(); };
  FMaxSample.OnChange = [this](vcl::TPersistent*) { SettingsChanged(); };
}

const vcl::ClassInfo& TSLBasicScopeXAxis::StaticClass() {
  using C = TSLBasicScopeXAxis;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLBasicScopeXAxis", &TSLDisplayXAxis::StaticClass())
          .Object("Format", static_cast<TSLAxisFormat* (C::*)()>(&C::Format))
          .Property("TicksMode", &C::TicksMode, &C::SetTicksMode, TSLDisplayAxisTicksMode::atmAuto)
          .Object("CursorSettings", &C::CursorSettings)
          .Object("UnitScale", &C::UnitScale)
          .Property("ScaleMode", &C::ScaleMode, &C::SetScaleMode, TSLScaleMode::smLinear)
          .Object("Min", static_cast<TSLScopeAxisValue* (C::*)()>(&C::Min))
          .Object("Max", static_cast<TSLMaxScopeAxisValue* (C::*)()>(&C::Max))
          .Object("MaxSample", &C::MaxSample)
          .Object("Zooming", static_cast<TSLDisplayAxisZoom* (C::*)()>(&C::Zooming))
          .Build();
  return info;
}

void TSLBasicScopeXAxis::SetTicksMode(TSLDisplayAxisTicksMode value) {
  TOWSimpleWriteLockSection section;
  if (!Enter(section) || FTicksMode == value) return;
  FTicksMode = value;
  SettingsChanged();
}

int TSLBasicScopeXAxis::SampleCount() const {
  TOWSimpleWriteLockSection section;
  return Enter(section) ? FSampleCount : 0;
}

// With Autosize the count follows the data, and 1024 serves while there is none; otherwise the
// fixed MaxSample value wins and count is ignored. Either way the result is at least 1, which
// ComputeScale relies on when it divides by it.
void TSLBasicScopeXAxis::SetSampleCount(int count) {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return;
  int n = 0;
  if (FMaxSample.Autosize()) {
    n = count <= 0 ? 1024 : count;
  } else {
    // A fixed count of 0 would leave no positions at all.
    n = std::max(FMaxSample.Value(), 1);
  }
  // New data often arrives with the same count; leaving here keeps the caches and spares the
  // display a layout.
  if (n == FSampleCount) return;
  FSampleCount = n;
  // Drop the caches before telling the host, so that a layout it starts computes with the new
  // count.
  ForgetCachedValues();
  ForgetAutoStep();
  HostLayoutChanged();
}

void TSLBasicScopeXAxis::ForgetCachedValues() {
  // SetSampleCount calls this with its own section still open, so sections have to nest on one
  // thread.
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return;
  // The qualified name runs the base's version; without it this method would call itself.
  TSLDisplayAxis::ForgetCachedValues();
  FScaleValid = false;
}

void TSLBasicScopeXAxis::ResetScaleCaches() {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return;
  FScaleValid = false;
  TSLDisplayAxis::ForgetCachedValues();
}

// Fills the time and frequency scale on first use. Callers enter the write section first, since
// this writes shared members.
void TSLBasicScopeXAxis::ComputeScale() {
  if (FScaleValid) return;
  double rate = FHost != nullptr ? FHost->SampleRate() : kDefaultSampleRate;
  // Written as a negated comparison so that NaN is replaced too.
  if (!(rate > 0) || !std::isfinite(rate)) rate = kDefaultSampleRate;
  const double n = FSampleCount;
  if (FUnitScale.AutoScale()) {
    // Picks an exponent in steps of three, to match units such as mSec and uSec. At 10000 samples
    // per second and 1024 samples, log10(10000 / 1024 * 1000) is about 3.99; divided by 3 and
    // truncated that is 1, so the exponent is 3.
    FTimeExponent = 3 * static_cast<int>(std::trunc(std::log10(rate / n * 1000) / 3));
    FFrequencyExponent = 3 * static_cast<int>(std::trunc(std::log10(rate) / 3));
  } else {
    // One fixed exponent serves both scales, because time is multiplied by the power and frequency
    // divided by it: 3 means milliseconds and kilohertz.
    FTimeExponent = FUnitScale.Exponent();
    FFrequencyExponent = FUnitScale.Exponent();
  }
  // n samples span n - 1 intervals. With 1024 samples at 10000 per second and exponent 3 this
  // gives 1023 / 10000 * 1000 = 102.3 mSec.
  FTimeMaximum = (n - 1) / rate * PowerOfTen(FTimeExponent);
  // A sampled signal carries frequencies up to half its rate: 10000 gives 5000 Hz, shown as 5 with
  // exponent 3.
  FFrequencyMaximum = rate / 2 / PowerOfTen(FFrequencyExponent);
  FScaleValid = true;
}

double TSLBasicScopeXAxis::TimeMaximum() {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return 0;
  ComputeScale();
  return FTimeMaximum;
}

double TSLBasicScopeXAxis::FrequencyMaximum() {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return 0;
  ComputeScale();
  return FFrequencyMaximum;
}

int TSLBasicScopeXAxis::TimeExponent() {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return 0;
  ComputeScale();
  return FTimeExponent;
}

int TSLBasicScopeXAxis::FrequencyExponent() {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return 0;
  ComputeScale();
  return FFrequencyExponent;
}

// Converts a label value into a position on the sample scale. With 1000 samples and labels 0 to
// 100, the value 25 lands at 1000 * 25 / 100 = 250.
double TSLBasicScopeXAxis::Position(double value, double lmin, double lmax) const {
  const double span = lmax - lmin;
  // A label range without extent (one sample, equal manual ticks) cannot
  // be scaled; positions then are the values themselves.
  if (span == 0 || !std::isfinite(span)) return value;
  return FSampleCount * value / span;
}

// Derives the ranges in dependent steps: data ends, their labels, the full range, its labels, then
// the zoomed view and its labels. Each step reads earlier ones, so the order matters. It also
// moves the stored zoom window, but a second call with unchanged settings shifts nothing further.
TSLAxisRanges TSLBasicScopeXAxis::ComputeRanges() {
  ComputeScale();
  const double n = FSampleCount;
  const bool timeMode = FTicksMode == TSLDisplayAxisTicksMode::atmTime;
  const bool frequencyMode = FTicksMode == TSLDisplayAxisTicksMode::atmFrequency;
  const bool manual = FTicksMode == TSLDisplayAxisTicksMode::atmManual;
  const double dmin = FHost != nullptr ? FHost->XDataMinimum() : 0;
  // Without a host the data are taken to be the sample indexes, 0 to n - 1.
  const double dmax = FHost != nullptr ? FHost->XDataMaximum() : n - 1;
  const double minValue = FMin.Value();
  const double maxValue = FMax.Value();
  const bool offset = FMax.Mode() == TSLMaxAxisMode::mamOffset;

  TSLAxisRanges r;
  r.dataMin = dmin;
  r.dataMax = dmax;
  // Time and frequency scales start at 0. A single sample has no extent to take labels from, so
  // the tick's own value is used.
  const double autoLmin = (timeMode || frequencyMode) ? 0 : (n > 1 ? dmin : FMin.Tick()->Value());
  const double autoLmax = timeMode        ? FTimeMaximum
                          : frequencyMode ? FFrequencyMaximum
                          : n > 1         ? dmax
                          : maxValue > minValue ? maxValue
                                                : minValue + n - 1;
  // Manual tick mode uses the tick values even if their automatic scaling is on.
  r.dataLabelMin = (manual || !FMin.Tick()->AutoScale()) ? FMin.Tick()->Value() : autoLmin;
  r.dataLabelMax = (manual || !FMax.Tick()->AutoScale()) ? FMax.Tick()->Value() : autoLmax;
  // P reads r by reference, so it may be called only after both data label ends above are set.
  auto P = [&](double v) { return Position(v, r.dataLabelMin, r.dataLabelMax); };

  const double autoFmin = (timeMode || frequencyMode) ? 0 : (n < 2 ? minValue : dmin);
  r.fullMin = !FMin.AutoScale() ? P(minValue) : autoFmin;
  if (FMax.AutoScale()) {
    r.fullMax = n > 1 ? dmax : (maxValue > minValue ? maxValue : P(minValue) + n - 1);
  } else {
    // In offset mode the maximum is a length counted from the start: fullMin 100 and a value of 50
    // end at 150. Therefore fullMin must be set first.
    r.fullMax = offset ? r.fullMin + maxValue : P(maxValue);
  }

  // These label the full range, which a fixed minimum or maximum can make differ from the data
  // range labelled above.
  r.labelMin = (!manual && FMin.Tick()->AutoScale()) ? (!FMin.AutoScale() ? minValue : autoFmin)
                                                    : FMin.Tick()->Value();
  if (!manual && FMax.Tick()->AutoScale()) {
    r.labelMax = FMax.AutoScale() ? autoLmax : (offset ? r.fullMin + maxValue : maxValue);
  } else {
    r.labelMax = FMax.Tick()->Value();
  }
  // The zoom window follows a moving start of the labels.
  if (FHaveLabelMin && r.labelMin != FLastLabelMin) {
    const double shift = r.labelMin - FLastLabelMin;
    FZoomLow += shift;
    FZoomHigh += shift;
  }
  FHaveLabelMin = true;
  FLastLabelMin = r.labelMin;

  r.viewMin = r.fullMin;
  r.viewMax = r.fullMax;
  if (FZoomed) {
    // Clip into locals and leave the stored window alone: a zoom of 900 to 1200 over 0 to 1023
    // shows 900 to 1023 now, and more again once the data grow.
    const double lo = std::max(FZoomLow, r.fullMin);
    const double hi = std::min(FZoomHigh, r.fullMax);
    // A window that no longer overlaps the data (the data shrank under it)
    // would turn the view inside out; show the full range until the user
    // zooms again.
    if (lo < hi) {
      r.viewMin = lo;
      r.viewMax = hi;
    }
  }
  const double fullSpan = r.fullMax - r.fullMin;
  // Avoids dividing by zero and still yields labels with an extent: a view of 5 to 5 is labelled 4
  // to 6.
  if (fullSpan == 0) {
    r.viewLabelMin = r.viewMin - 1;
    r.viewLabelMax = r.viewMax + 1;
  } else {
    // Scales the view ends by labels per position. With labels 0 to 100 over positions 0 to 1000,
    // a view of 200 to 400 is labelled 20 to 40.
    r.viewLabelMin = (r.labelMax - r.labelMin) * r.viewMin / fullSpan;
    r.viewLabelMax = (r.labelMax - r.labelMin) * r.viewMax / fullSpan;
  }
  return r;
}

void TSLBasicScopeXAxis::EvaluateView(double& viewMin, double& viewMax) {
  const TSLAxisRanges r = ComputeRanges();
  viewMin = r.viewMin;
  viewMax = r.viewMax;
}

int TSLBasicScopeXAxis::FirstSample() {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return 0;
  if (FMin.AutoScale()) return 0;
  const TSLAxisRanges& r = CachedRanges();
  const double p = Position(FMin.Value(), r.dataLabelMin, r.dataLabelMax);
  // Nested min and max instead of std::clamp, which is undefined when the lower bound exceeds the
  // upper; here fullMax would win.
  return RoundToPixel(std::min(std::max(p, r.fullMin), r.fullMax));
}

int TSLBasicScopeXAxis::LastSample() {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return 0;
  // An automatic maximum returns the count itself, not the index of the last sample.
  if (FMax.AutoScale()) return FSampleCount;
  const TSLAxisRanges& r = CachedRanges();
  const double p = Position(FMax.Value(), r.dataLabelMin, r.dataLabelMax);
  return RoundToPixel(std::min(std::max(p, r.fullMin), r.fullMax));
}

double TSLBasicScopeXAxis::LabelSize(const TSLTextMeasure& measure) {
  const TSLAxisRanges& r = CachedRanges();
  // Measure both ends, since the smaller value can have the wider text, as -100 has against 20.
  return std::max(measure(LabelText(r.viewLabelMin)), measure(LabelText(r.viewLabelMax)));
}

double TSLBasicScopeXAxis::AutoSpacing(const TSLTextMeasure& measure) {
  // The 8 is added to the text width so that neighbouring labels do not touch.
  return measure(LabelText(CachedRanges().viewLabelMax)) + 8;
}

std::string TSLBasicScopeXAxis::TitleText() {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return {};
  // A text set by the user wins over the names derived from the ticks mode.
  if (!AxisLabel()->Text().empty()) return AxisLabel()->Text();
  switch (FTicksMode) {
    case TSLDisplayAxisTicksMode::atmManual:
    case TSLDisplayAxisTicksMode::atmAxis:
      return "X Axis";
    case TSLDisplayAxisTicksMode::atmTime: {
      // The exponent is valid only after ComputeScale; read earlier, it could name the unit of a
      // former sample rate.
      ComputeScale();
      switch (FTimeExponent) {
        case 0: return "Sec";
        case 3: return "mSec";
        case 6: return "uSec";
        case 9: return "nSec";
        // The sign is turned because times were multiplied by the power: exponent 12 reads "Sec
        // (E-12)".
        default: return "Sec (E" + std::to_string(-FTimeExponent) + ")";
      }
    }
    case TSLDisplayAxisTicksMode::atmFrequency: {
      ComputeScale();
      switch (FFrequencyExponent) {
        case 0: return "Hz";
        case 3: return "kHz";
        case 6: return "MHz";
        case 9: return "GHz";
        case -9: return "nHz";
        case -6: return "uHz";
        case -3: return "mHz";
        default: return "Hz (E" + std::to_string(-FFrequencyExponent) + ")";
      }
    }
    case TSLDisplayAxisTicksMode::atmIntensity:
      return "Intensity";
    case TSLDisplayAxisTicksMode::atmAuto:
      if (FHost != nullptr && FHost->IsDesigning()) return "X Axis";
      return "Samples";
    case TSLDisplayAxisTicksMode::atmBufferSamples:
      return "Samples";
  }
  return "Samples";
}

void TSLBasicScopeXAxis::DefineProperties(vcl::TFiler& filer) {
  using namespace scope_lists;
  filer.DefineProperty(
      "MinMaxRange",
      [this](const vcl::dfm::Value& v) {
        // The order is minimum range, maximum range, zoom range, each low before high. The writer
        // below must keep the same order, or stored descriptions would be read into the wrong
        // fields.
        const auto n = ReadNumbers(v, "MinMaxRange", {6});
        FMin.Range()->Low()->SetValue(n[0]);
        FMin.Range()->High()->SetValue(n[1]);
        FMax.Range()->Low()->SetValue(n[2]);
        FMax.Range()->High()->SetValue(n[3]);
        Zooming()->Range()->Low()->SetValue(n[4]);
        Zooming()->Range()->High()->SetValue(n[5]);
      },
      [this]() -> std::optional<vcl::dfm::Value> {
        return WriteNumbers({FMin.Range()->Low()->Value(), FMin.Range()->High()->Value(),
                             FMax.Range()->Low()->Value(), FMax.Range()->High()->Value(),
                             Zooming()->Range()->Low()->Value(),
                             Zooming()->Range()->High()->Value()});
      });
  // Older descriptions: read, never written.
  filer.DefineProperty(
      "MinMax",
      [this](const vcl::dfm::Value& v) {
        const auto n = ReadNumbers(v, "MinMax", {2});
        // "MinMax" sets the tick values, that is the labels, while "MinMaxScale" below sets the
        // axis ends themselves.
        FMin.Tick()->SetValue(n[0]);
        FMax.Tick()->SetValue(n[1]);
      },
      nullptr);
  filer.DefineProperty(
      "MinMaxScale",
      [this](const vcl::dfm::Value& v) {
        const auto n = ReadNumbers(v, "MinMaxScale", {2});
        FMin.SetValue(n[0]);
        FMax.SetValue(n[1]);
      },
      nullptr);
  filer.DefineProperty(
      "AutoScale",
      [this](const vcl::dfm::Value& v) {
        // One old flag now covers two settings, so both ends get the same value.
        const bool on = ReadBool(v);
        FMin.SetAutoScale(on);
        FMax.SetAutoScale(on);
      },
      nullptr);
  filer.DefineProperty(
      "FixedPrecision",
      [this](const vcl::dfm::Value& v) { Format()->SetFixedPrecision(ReadBool(v)); }, nullptr);
  filer.DefineProperty(
      "Precision",
      [this](const vcl::dfm::Value& v) {
        // The bounds are those of a 32-bit int, so the cast cannot cut off digits.
        Format()->SetPrecision(static_cast<int>(vcl::IntegerFrom(v, -2147483648LL, 2147483647LL)));
      },
      nullptr);
  filer.DefineProperty(
      "Logarithmic",
      [this](const vcl::dfm::Value& v) {
        // False changes nothing, so it does not undo a ScaleMode read from the same description.
        if (ReadBool(v)) SetScaleMode(TSLScaleMode::smLogarithmic);
      },
      nullptr);
}

// Adds no properties of its own; it gives the concrete axis its own class name on top of the
// inherited ones.
const vcl::ClassInfo& TSLScopeXAxis::StaticClass() {
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<TSLScopeXAxis>("TSLScopeXAxis", &TSLBasicScopeXAxis::StaticClass())
          .Build();
  return info;
}
