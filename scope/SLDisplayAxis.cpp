/*
 * Turns an axis's settings, zoom window and data ranges into tick steps, ticks, pixels and label
 * texts. Subclasses supply the raw ranges through ComputeRanges; CachedRanges keeps the result
 * until FRangesValid is cleared. Setting or clearing the zoom drops both those ranges and the kept
 * automatic step, so the next request works from the new window. WalkTicks ties the parts
 * together: it takes the ranges, derives a step, maps each value to a pixel, asks for its label
 * and hands the tick to the visitor. Helpers ending in Locked rely on their caller already holding
 * the write section.
 */
#include "scope/SLDisplayAxis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "scope/SLAxisHost.h"

std::span<const char* const> EnumNames(TSLScaleMode) {
  // The names stand in the order of the enumerators, so a mode added to the enum needs its name at
  // the same position. Static storage keeps the returned span valid after the call.
  static constexpr std::array<const char*, 3> names{"smLinear", "smLogarithmic",
                                                    "smLogDecascale"};
  return names;
}

const vcl::ClassInfo& TSLOptionalAxis::StaticClass() {
  // Built on the first call and shared from then on, so the returned reference stays valid and
  // identifies the class.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<TSLOptionalAxis>("TSLOptionalAxis", &TSLOptionalView::StaticClass())
          .Build();
  return info;
}

// --- TSLTrackingOptionalAxis ----------------------------------------------

TSLTrackingOptionalAxis::TSLTrackingOptionalAxis(TSLAxisHost* host, std::shared_ptr<TOWLock> lock,
                                                 TSLViewAlign defaultAlign)
    : TSLOptionalAxis(host, lock, defaultAlign), FMajorTicks(this, lock), FMinorTicks(this, lock) {
  // The handler calls the virtual SettingsChanged, which is still pure while this constructor
  // runs, so it must not fire before the derived object is built. Major ticks go this way because
  // their settings decide the step; the minor ones below just ask for a new layout.
  FMajorTicks.OnChange = [this](vcl::TPersistent*) { SettingsChanged(); };
  FMinorTicks.OnChange = [this](vcl::TPersistent*) { HostLayoutChanged(); };
}

const vcl::ClassInfo& TSLTrackingOptionalAxis::StaticClass() {
  using C = TSLTrackingOptionalAxis;
  // The defaults given here equal the field initialisers in the class and have to change together
  // with them. The casts pick the non-const one of two overloads, which a bare member pointer
  // would leave ambiguous.
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLTrackingOptionalAxis", &TSLOptionalAxis::StaticClass())
          .Property("TrackCursor", &C::TrackCursor, &C::SetTrackCursor, true)
          .Property("TrackColor", &C::TrackColor, &C::SetTrackColor, vcl::colors::clRed)
          .Object("MajorTicks", static_cast<TSLMajorTicks* (C::*)()>(&C::MajorTicks))
          .Object("MinorTicks", static_cast<TSLMinorTicks* (C::*)()>(&C::MinorTicks))
          .Event("OnCustomStep", &C::OnCustomStep)
          .Build();
  return info;
}

void TSLTrackingOptionalAxis::SetTrackCursor(bool value) {
  // Declared first, so that the section entered through WriteAllowed lasts until the method
  // returns. An unchanged value leaves early and costs no repaint.
  TOWSimpleWriteLockSection section;
  if (!WriteAllowed(section) || FTrackCursor == value) return;
  FTrackCursor = value;
  HostInvalidateImage();
}

void TSLTrackingOptionalAxis::SetTrackColor(vcl::TColor value) {
  TOWSimpleWriteLockSection section;
  if (!WriteAllowed(section) || FTrackColor == value) return;
  FTrackColor = value;
  HostInvalidateImage();
}

// --- TSLDisplayAxis -------------------------------------------------------

TSLDisplayAxis::TSLDisplayAxis(TSLAxisHost* host, std::shared_ptr<TOWLock> lock,
                               TSLViewAlign defaultAlign, std::string defaultTitle)
    : TSLTrackingOptionalAxis(host, lock, defaultAlign),
      FToolBar(this, lock),
      FButton(this, lock),
      FAxisLabel(this, lock, std::move(defaultTitle)),
      FFormat(this, lock),
      FCursorSettings(this, lock),
      FZooming(this, lock),
      FDataView(this, lock) {
  // The font gets its defaults before OnChange is attached below, so setting them does not call
  // into the host during construction.
  FFont.SetName("Arial");
  FFont.SetHeight(-11);  // 8 points
  FFont.SetColor(vcl::colors::clWhite);
  FFont.OnChange = [this] { HostLayoutChanged(); };
  // The button and the toolbar ask for a repaint, not for a new layout.
  FButton.OnChange = [this](vcl::TPersistent*) { HostInvalidateImage(); };
  FToolBar.OnChange = [this](vcl::TPersistent*) { HostInvalidateImage(); };
  // The title text is part of what the layout measures.
  FAxisLabel.OnChange = [this](vcl::TPersistent*) { SettingsChanged(); };
  // The format changes how wide the labels are but not the ranges, so the layout is redone while
  // the cached ranges stay.
  FFormat.OnChange = [this](vcl::TPersistent*) { HostLayoutChanged(); };
  FCursorSettings.OnChange = [](vcl::TPersistent*) {};
  // The span limits in here are read by ClampZoomWindowLocked, CanZoomIn and CanZoomOut. This
  // handler drops the cached ranges and does not itself move the zoom window.
  FZooming.OnChange = [this](vcl::TPersistent*) { SettingsChanged(); };
  FDataView.OnChange = [this](vcl::TPersistent*) { HostInvalidateImage(); };
}

const vcl::ClassInfo& TSLDisplayAxis::StaticClass() {
  using C = TSLDisplayAxis;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TSLDisplayAxis", &TSLTrackingOptionalAxis::StaticClass())
          .Property("Color", &C::Color, &C::SetColor, vcl::colors::clWhite)
          .Object("Font", &C::Font)
          .Object("Button", &C::Button)
          .Object("ToolBar", static_cast<TSLAxisToolBar* (C::*)()>(&C::ToolBar))
          .Object("AxisLabel", static_cast<TSLDisplayTitleLabel* (C::*)()>(&C::AxisLabel))
          .Object("DataView",
                  static_cast<TSLDisplayGridDirectionalLinesSettings* (C::*)()>(&C::DataView))
          .Event("OnCustomLabel", &C::OnCustomLabel)
          .Build();
  return info;
}

void TSLDisplayAxis::SettingsChanged() {
  // The caches go first, so that a layout started by the host's notice computes fresh ranges
  // instead of reading the old ones.
  ForgetCachedValues();
  HostLayoutChanged();
}

void TSLDisplayAxis::SetColor(vcl::TColor value) {
  TOWSimpleWriteLockSection section;
  if (!Enter(section) || FColor == value) return;
  FColor = value;
  HostInvalidateImage();
}

void TSLDisplayAxis::SetReversed(bool value) {
  TOWSimpleWriteLockSection section;
  if (!Enter(section) || FReversed == value) return;
  // PixelMapLocked reads this flag for vertical axes alone; on a horizontal axis it leaves the
  // pixel map as it was.
  FReversed = value;
  SettingsChanged();
}

void TSLDisplayAxis::SetScaleMode(TSLScaleMode value) {
  TOWSimpleWriteLockSection section;
  if (!Enter(section) || FScaleMode == value) return;
  FScaleMode = value;
  // TickStepLocked compares the scale mode anyway, but a step marked invalid also counts as
  // changed when it is next computed. An axis that keeps its step thus asks for a layout even if
  // the new number equals the old one.
  ForgetAutoStep();
  SettingsChanged();
}

double TSLDisplayAxis::ViewMinimum() {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return 0;
  double lo = 0, hi = 0;
  // Both ends are evaluated although one is returned, so asking for minimum and maximum in turn
  // evaluates the view twice.
  EvaluateView(lo, hi);
  return lo;
}

double TSLDisplayAxis::ViewMaximum() {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return 0;
  double lo = 0, hi = 0;
  EvaluateView(lo, hi);
  return hi;
}

TSLAxisRanges TSLDisplayAxis::Ranges() {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return {};
  // Returned as a copy, which the caller can go on using after the section is left.
  return CachedRanges();
}

const TSLAxisRanges& TSLDisplayAxis::CachedRanges() {
  // The reference returned below points at FRanges itself, so a later recomputation changes what
  // it shows. Code that calls out to handlers while using the ranges should take a copy, as
  // WalkTicks does.
  if (!FRangesValid) {
    FRanges = ComputeRanges();
    // Set after ComputeRanges has returned, so that an exception from it leaves the cache marked
    // as stale.
    FRangesValid = true;
  }
  return FRanges;
}

void TSLDisplayAxis::ForgetCachedValues() {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return;
  // The numbers in FRanges stay until the next CachedRanges call overwrites them. The kept
  // automatic step has its own flag and is not touched here.
  FRangesValid = false;
}

double TSLDisplayAxis::LabelToPosition(double label) {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return 0;
  const TSLAxisRanges& r = CachedRanges();
  const double labelSpan = r.labelMax - r.labelMin;
  const double fullSpan = r.fullMax - r.fullMin;
  // Label values are proportional to positions (see the view label range).
  if (labelSpan == 0 || fullSpan == 0) return label;
  // A pure scale without offset, so label 0 is position 0. With labels spanning 2 and positions
  // spanning 1000, label 0.5 becomes 0.5 * 1000 / 2 = 250.
  return label * fullSpan / labelSpan;
}

double TSLDisplayAxis::PositionToLabel(double position) {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return 0;
  const TSLAxisRanges& r = CachedRanges();
  const double labelSpan = r.labelMax - r.labelMin;
  const double fullSpan = r.fullMax - r.fullMin;
  // The same guard as in LabelToPosition, so both directions are the identity for a range without
  // span. Otherwise this is the inverse: with spans 2 and 1000, position 250 gives 0.5 again.
  if (labelSpan == 0 || fullSpan == 0) return position;
  return position * labelSpan / fullSpan;
}

// --- Zoom window ------------------------------------------------------------

bool TSLDisplayAxis::IsZoomed() const {
  TOWSimpleWriteLockSection section;
  return Enter(section) && FZoomed;
}

double TSLDisplayAxis::ZoomLow() const {
  TOWSimpleWriteLockSection section;
  // Gives the stored end even while the axis is unzoomed, so ask IsZoomed before treating it as
  // the visible range.
  return Enter(section) ? FZoomLow : 0;
}

double TSLDisplayAxis::ZoomHigh() const {
  TOWSimpleWriteLockSection section;
  return Enter(section) ? FZoomHigh : 0;
}

void TSLDisplayAxis::SetZoomWindow(double a, double b) {
  TOWSimpleWriteLockSection section;
  if (!Enter(section) || !std::isfinite(a) || !std::isfinite(b)) return;
  // The ends may come in either order. They are sorted before the minimum width is applied:
  // SetZoomWindow(5, 5) becomes 5 to 5.0001 before the limits are applied.
  FZoomLow = std::min(a, b);
  FZoomHigh = std::max(a, b);
  if (FZoomHigh < FZoomLow + 0.0001) FZoomHigh = FZoomLow + 0.0001;
  ClampZoomWindowLocked();
  FZoomed = true;
  FRangesValid = false;
  ForgetAutoStep();
}

void TSLDisplayAxis::ZoomByFactor(double factor) {
  TOWSimpleWriteLockSection section;
  // Written as !(factor > 0) so that NaN is turned away together with zero and negative factors.
  if (!Enter(section) || !(factor > 0) || !std::isfinite(factor)) return;
  const TSLAxisRanges& r = CachedRanges();
  const double span = r.viewLabelMax - r.viewLabelMin;
  // What each end moves outwards, negative when zooming in. A view of 10 to 20 with factor 0.5
  // gives d = -2.5 and so the labels 12.5 to 17.5.
  const double d = (span * factor - span) / 2;
  const double highLabel = r.viewLabelMax + d;
  const double lowLabel = r.viewLabelMin - d;
  // The window holds positions; on X they differ from label values by the
  // scale between samples and labels (time, frequency), so convert.
  const double labelSpan = r.labelMax - r.labelMin;
  const double fullSpan = r.fullMax - r.fullMin;
  // Positions per label unit: 1000 positions over a label span of 2 give 500. A range without span
  // falls back to 1, which avoids dividing by zero.
  const double toPosition = (labelSpan == 0 || fullSpan == 0) ? 1.0 : fullSpan / labelSpan;
  const double low = lowLabel * toPosition;
  const double high = highLabel * toPosition;
  // A finite but huge factor can still overflow to infinity. Leaving here keeps the former window,
  // as none of the fields has been written yet.
  if (!std::isfinite(low) || !std::isfinite(high)) return;
  FZoomLow = low;
  FZoomHigh = high;
  ClampZoomWindowLocked();
  FZoomed = true;
  FRangesValid = false;
  ForgetAutoStep();
  HostLayoutChanged();
}

void TSLDisplayAxis::ClearZoom() {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return;
  // The window's ends are left alone, so CaptureZoomState still records them together with zoomed
  // = false.
  FZoomed = false;
  FRangesValid = false;
  ForgetAutoStep();
  HostLayoutChanged();
}

bool TSLDisplayAxis::CanZoomIn() {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return false;
  const TSLAxisRanges& r = CachedRanges();
  const double span = r.viewLabelMax - r.viewLabelMin;
  const auto& zoomLow = std::as_const(FZooming).Range().Low();
  // The view is already as narrow as the zoom span limit permits.
  if (zoomLow.Enabled() && span <= zoomLow.Value()) return false;
  const auto& maxLow = std::as_const(MaxEnd()).Range().Low();
  const auto& minHigh = std::as_const(MinEnd()).Range().High();
  // The two ends block zooming in together, not singly. With a lower limit of 5 on the maximum and
  // an upper limit of -5 on the minimum, a view of -5 to 5 is exhausted, while -6 to 5 can still
  // shrink. If either limit is disabled, they do not stop the zoom.
  if (maxLow.Enabled() && minHigh.Enabled()) {
    return r.viewLabelMax > maxLow.Value() || r.viewLabelMin < minHigh.Value();
  }
  return true;
}

bool TSLDisplayAxis::CanZoomOut() {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return false;
  const TSLAxisRanges& r = CachedRanges();
  const double span = r.viewLabelMax - r.viewLabelMin;
  const auto& zoomHigh = std::as_const(FZooming).Range().High();
  if (zoomHigh.Enabled() && span >= zoomHigh.Value()) return false;
  const auto& maxHigh = std::as_const(MaxEnd()).Range().High();
  const auto& minLow = std::as_const(MinEnd()).Range().Low();
  // The mirror of CanZoomIn: zooming out ends when both ends have reached their outer limits. With
  // limits 0 and 100, a view of 0 to 100 gives false, while 10 to 100 gives true because the lower
  // end still has room.
  if (maxHigh.Enabled() && minLow.Enabled()) {
    return !(r.viewLabelMax >= maxHigh.Value() && r.viewLabelMin <= minLow.Value());
  }
  return true;
}

void TSLDisplayAxis::ClampZoomWindow() {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return;
  ClampZoomWindowLocked();
}

void TSLDisplayAxis::ClampZoomWindowLocked() {
  const auto& minLow = std::as_const(MinEnd()).Range().Low();
  const auto& minHigh = std::as_const(MinEnd()).Range().High();
  const auto& maxLow = std::as_const(MaxEnd()).Range().Low();
  const auto& maxHigh = std::as_const(MaxEnd()).Range().High();
  // References to the fields, so that the lambdas and the steps below edit the window in place.
  // The steps build on each other, and their order affects the result.
  double& low = FZoomLow;
  double& high = FZoomHigh;
  auto shift = [&](double by) {
    low += by;
    high += by;
  };
  // A shift moves both ends and keeps the width: with an upper limit of 10 on the minimum, 15 to
  // 25 becomes 10 to 20.
  if (minHigh.Enabled() && low > minHigh.Value()) shift(minHigh.Value() - low);
  // Raising the lower end can push the upper one past its limit, and then the window is cut. With
  // limits 0 and 100, -10 to 50 becomes 0 to 60, while -10 to 120 shifts to 0 to 130 and is cut to
  // 0 to 100.
  if (minLow.Enabled() && low < minLow.Value()) {
    shift(minLow.Value() - low);
    if (maxHigh.Enabled() && high > maxHigh.Value()) high = maxHigh.Value();
  }
  if (maxHigh.Enabled() && high > maxHigh.Value()) shift(maxHigh.Value() - high);
  // A maximum below its lower limit pulls the window up, and the lower end is then put back if it
  // went past its own limit. With 5 for the maximum and 0 for the minimum, 0 to 3 shifts to 2 to 5
  // and ends as 0 to 5.
  if (maxLow.Enabled() && high < maxLow.Value()) {
    shift(maxLow.Value() - high);
    if (minHigh.Enabled() && low > minHigh.Value()) low = minHigh.Value();
  }
  const auto& spanLow = std::as_const(FZooming).Range().Low();
  const auto& spanHigh = std::as_const(FZooming).Range().High();
  auto setSpan = [&](double span) {
    // Resizing keeps the centre: 4 to 6 with a smallest span of 4 becomes 3 to 7.
    const double centre = (low + high) / 2;
    low = centre - span / 2;
    high = centre + span / 2;
  };
  if (spanLow.Enabled() && high - low < spanLow.Value()) setSpan(spanLow.Value());
  if (spanHigh.Enabled() && high - low > spanHigh.Value()) setSpan(spanHigh.Value());
  // Contradicting limits (a cut after a shift) can leave the ends crossed;
  // a window is never turned inside out.
  if (high < low) std::swap(low, high);
}

TSLAxisZoomState TSLDisplayAxis::CaptureZoomState() const {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return {};
  // All three values are read in one section, so the snapshot cannot mix two states. A refused
  // section gives the default state, which is unzoomed.
  return TSLAxisZoomState{FZoomLow, FZoomHigh, FZoomed};
}

void TSLDisplayAxis::ApplyZoomState(const TSLAxisZoomState& state) {
  // The window passes through SetZoomWindow and so through the limits in force now; it can differ
  // from the snapshot if they changed since.
  if (state.zoomed) {
    SetZoomWindow(state.low, state.high);
  } else {
    ClearZoom();
  }
}

// --- Ticks ------------------------------------------------------------------

double TSLDisplayAxis::TickStep(int pixelLength, const TSLTextMeasure& measure) {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return 1;
  return TickStepLocked(pixelLength, measure);
}

double TSLDisplayAxis::TickStepLocked(int pixelLength, const TSLTextMeasure& measure) {
  const TSLAxisRanges& r = CachedRanges();
  // Measured in transformed units on logarithmic scales, the same units in which the pixel map
  // spreads values over the axis.
  const double span = Scaled(r.viewLabelMax) - Scaled(r.viewLabelMin);
  const TSLMajorTicks& ticks = *MajorTicks();
  switch (ticks.Mode()) {
    // Custom and override pass on the same configured step but not the same extent: the label size
    // plus 2 here, 1 in override mode, where the label size thus plays no part.
    case TSLMajorTicksMode::mtmCustom:
      return DoubledTickStep(ticks.Step(), span, pixelLength, LabelSize(measure) + 2);
    case TSLMajorTicksMode::mtmOverride:
      return DoubledTickStep(ticks.Step(), span, pixelLength, 1);
    case TSLMajorTicksMode::mtmAuto:
      break;
  }
  // Exact comparison of the spans is enough, because unchanged ranges give the same number through
  // the same arithmetic.
  if (KeepsAutoStep() && FAutoStepValid && FAutoStepSpan == span &&
      FAutoStepLength == pixelLength && FAutoStepScaleMode == FScaleMode) {
    return FAutoStep;
  }
  const double step = AutoTickStep(AutoSpacing(measure), span, pixelLength, LabelSize(measure),
                                    FScaleMode == TSLScaleMode::smLogDecascale);
  if (KeepsAutoStep()) {
    // Worked out before the fields are overwritten. They are all stored before the host is told,
    // so a layout that asks again with the same span and length gets the kept step and does not
    // report another change.
    const bool changed = !FAutoStepValid || step != FAutoStep;
    FAutoStepValid = true;
    FAutoStep = step;
    FAutoStepSpan = span;
    FAutoStepLength = pixelLength;
    FAutoStepScaleMode = FScaleMode;
    // A new step may change the labels' widths.
    if (changed) HostLayoutChanged();
  }
  return step;
}

void TSLDisplayAxis::WalkTicks(const TSLPixelRect& dataView, int pixelLength,
                               const TSLTextMeasure& measure, double minSpacing,
                               const TSLTickVisitor& visit) {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return;
  // A copy, because the step computation can notify the host and the event handlers and the
  // visitor run during the walk; any of them might cause the cached ranges to be replaced.
  const TSLAxisRanges r = CachedRanges();
  double step = TickStepLocked(pixelLength, measure);
  // Stops on zero, NaN and infinity, with which the walk could not advance sensibly. A negative
  // step passes, and the loops use its magnitude.
  if (!(std::fabs(step) > 0) || !std::isfinite(step)) return;
  const TSLMajorTicks& ticks = *MajorTicks();
  const bool overrideMode = ticks.Mode() == TSLMajorTicksMode::mtmOverride;
  const double spacing = overrideMode ? 1.0 : minSpacing;
  const unsigned minorCount = MinorTicks()->Count();
  const double t = r.viewLabelMin;
  const double d = r.viewLabelMax;
  const bool horizontal = IsHorizontal();
  const int first = horizontal ? dataView.left : dataView.top;
  const int last = horizontal ? dataView.right : dataView.bottom;  // exclusive
  const TSLAxisPixelMap toPixel = PixelMapLocked(dataView, r);

  double upStart = 0, downStart = 0;
  // A configured start is mirrored around zero. With start 2 and step 5 on a linear scale, the
  // upward walk visits 2, 7, 12 and the downward one -2, -7, -12.
  if (ticks.StartFrom().Mode() != TSLMajorTicksMode::mtmAuto) {
    upStart = ticks.StartFrom().StartFrom();
    downStart = -ticks.StartFrom().StartFrom();
  } else {
    // Takes the point of the view nearest to zero and truncates it towards zero to a multiple of
    // the step. With step 10, a view of 12 to 47 starts at 10, -47 to -12 starts at -10, and a
    // view spanning zero starts at 0.
    const double j = t >= 0 ? t : (d <= 0 ? d : 0.0);
    upStart = downStart = std::trunc(j / step) * step;
  }

  struct Drawn {
    double value;
    int pixel;
  };
  // Returns the pixel when the tick was drawn.
  auto visitOne = [&](double v, std::optional<Drawn>& previous) -> std::optional<int> {
    bool draw = true;
    // The handler is asked before the pixel tests, so it also sees ticks that are then not drawn.
    // A changed step is captured by reference and holds for the rest of both walks, even when this
    // tick is suppressed.
    if (OnCustomStep) {
      double newStep = step;
      OnCustomStep(this, v, newStep, draw);
      if (newStep != step) {
        step = DoubledTickStep(newStep, Scaled(d) - Scaled(t), pixelLength,
                               LabelSize(measure) + 2);
      }
    }
    if (!draw) return std::nullopt;
    const int pixel = toPixel(v);
    // A tick dropped here or below leaves previous unchanged, so the next one is measured against
    // the last tick that was drawn.
    if (pixel < first || pixel >= last) return std::nullopt;
    // The distance must exceed the spacing: with a spacing of 20, a tick 20 pixels away is dropped
    // and one 21 pixels away is drawn.
    if (previous && !(std::fabs(static_cast<double>(pixel - previous->pixel)) > spacing)) {
      return std::nullopt;
    }
    if (previous && minorCount > 0) {
      int remaining = pixel - previous->pixel;
      int at = previous->pixel;
      for (unsigned i = 0; i < minorCount; ++i) {
        // Divides what is left by the gaps that remain, which spreads the rounding. From pixel 100
        // to 110 with 3 minor ticks, the advances are 10/4 = 2, 8/3 = 2 and 6/2 = 3, giving pixels
        // 102, 104 and 107. On a walk towards smaller pixels the advances are negative.
        const int advance = remaining / static_cast<int>(minorCount - i + 1);
        at += advance;
        remaining -= advance;
        TSLAxisTick minor;
        minor.pixel = at;
        // The value is interpolated from the pixel after rounding: pixel 102 between 100 and 110
        // is a fraction of 0.2, so between the values 0 and 50 it reports 10.
        const double fraction =
            static_cast<double>(at - previous->pixel) / static_cast<double>(pixel - previous->pixel);
        minor.value = previous->value + (v - previous->value) * fraction;
        visit(minor);
      }
    }
    TSLAxisTick major;
    major.value = v;
    major.pixel = pixel;
    major.major = true;
    // Repeated adding of a step such as 0.1 can miss zero by a tiny remainder, so anything within
    // half a step counts as zero.
    major.zero = std::fabs(v) < std::fabs(step) / 2;
    // Asked for after all the tests, so OnCustomLabel is called for ticks that are drawn and not
    // for dropped ones.
    major.label = LabelTextLocked(v, r);
    visit(major);
    // Set after the minor ticks, which need the former tick. The visitor therefore receives the
    // minor ticks of a gap before the major tick that closes it.
    previous = Drawn{v, pixel};
    return pixel;
  };
  // On logarithmic scales a step grows with the decade of the value.
  auto advance = [&](double v, double direction) {
    double by = std::fabs(step);
    // With step 1, the value 300 has decade 2 and moves by 100 to 400. Zero has no logarithm and
    // moves by the plain step.
    if (IsLogScale() && v != 0) by *= std::pow(10.0, std::floor(std::log10(std::fabs(v))));
    return v + direction * by;
  };
  // Bounds each of the two walks, so a step that is tiny against the view cannot keep the section
  // held without end.
  constexpr int kMaxSteps = 100000;

  bool downRan = false;
  std::optional<int> downStartPixel;
  if (t < 0) {
    downRan = true;
    std::optional<Drawn> previous;
    double v = downStart;
    // Goes up to one step beyond the view; the pixel test in visitOne sorts out what falls
    // outside. The step is read anew each round because the handler may have changed it.
    for (int n = 0; n < kMaxSteps && v >= t - std::fabs(step); ++n) {
      const auto drawn = visitOne(v, previous);
      if (n == 0) downStartPixel = drawn;
      const double next = advance(v, -1);
      // With a large value the step can vanish in rounding, as 1e17 + 1 equals 1e17 in a double.
      // The walk would then stand still.
      if (next == v) break;
      v = next;
    }
  }
  if (d > 0) {
    std::optional<Drawn> previous;
    double v = upStart;
    // Both walks start from the same tick when the view spans 0: report it
    // once, and let the upward walk continue from it.
    if (downRan && upStart == downStart) {
      // Seeding previous lets minor ticks fill the gap between the shared tick and the first one
      // above it. If the shared tick was not drawn, the upward walk starts without a predecessor.
      if (downStartPixel) previous = Drawn{upStart, *downStartPixel};
      v = advance(v, +1);
    }
    for (int n = 0; n < kMaxSteps && v <= d + std::fabs(step); ++n) {
      visitOne(v, previous);
      const double next = advance(v, +1);
      if (next == v) break;
      v = next;
    }
  }
}

int TSLDisplayAxis::ValueToPixel(double value, const TSLPixelRect& dataView) {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return 0;
  return PixelMapLocked(dataView, CachedRanges())(value);
}

TSLAxisPixelMap TSLDisplayAxis::PixelMap(const TSLPixelRect& dataView) {
  TOWSimpleWriteLockSection section;
  // A refused section gives the default map, whose zero span sends every value to pixel 0.
  if (!Enter(section)) return {};
  return PixelMapLocked(dataView, CachedRanges());
}

TSLAxisPixelMap TSLDisplayAxis::PixelMapLocked(const TSLPixelRect& v,
                                               const TSLAxisRanges& r) const {
  // Copies all that the mapping needs, so the map keeps its meaning when the axis changes later;
  // take a new one after a change of range, scale or view.
  TSLAxisPixelMap map;
  map.logarithmic = IsLogScale();
  map.low = Scaled(r.viewLabelMin);
  map.high = Scaled(r.viewLabelMax);
  // Both directions of Y use the last row inside the view (bottom is
  // exclusive), so the far end of a reversed axis stays inside it too.
  map.first = IsHorizontal() ? v.left : v.top;
  // The distance from the first to the last pixel: a view from 0 to 100, its end exclusive, has
  // extent 99. An empty view gives -1.
  map.extent = (IsHorizontal() ? v.right - v.left : v.bottom - v.top) - 1;
  // Pixel rows grow downwards, so an ordinary vertical axis has its high end at the first pixel.
  map.highFirst = !IsHorizontal() && !FReversed;
  return map;
}

int TSLAxisPixelMap::operator()(double value) const {
  const double v = logarithmic ? LogScaleTransform(value) : value;
  const double span = high - low;
  // Tested before the division, which a zero span would spoil.
  if (span == 0 || !std::isfinite(span)) return first + extent / 2;
  // With low 0, high 10, extent 99 and first 50, the value 4 has offset 39.6 and lands on pixel
  // 90. Values outside the range are not held back and map outside the view, so callers such as
  // WalkTicks test the bounds themselves.
  const double offset = (highFirst ? high - v : v - low) * extent / span;
  if (std::isnan(offset)) return first;
  // Rounded before the first pixel is added, so that ties go the same way
  // wherever the view starts.
  return RoundToPixel(first + RoundHalfEven(offset));
}

std::string TSLDisplayAxis::LabelText(double value) {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return {};
  return LabelTextLocked(value, CachedRanges());
}

std::string TSLDisplayAxis::LabelTextLocked(double value, const TSLAxisRanges& r) {
  std::string text;
  if (FFormat.PrecisionMode() == TSLPrecisionMode::dpmGeneral) {
    // The visible span goes into the number of decimals, so the same value can read differently
    // after zooming.
    const int decimals = LabelDecimals(FFormat.Precision(), FFormat.FixedPrecision(),
                                       r.viewLabelMax - r.viewLabelMin);
    text = FormatFixed(value, decimals);
  } else {
    // The precision is passed on when it is fixed; otherwise -1 takes its place.
    text = FormatScientific(value, FFormat.FixedPrecision() ? FFormat.Precision() : -1);
  }
  // Comes last, so the handler receives the finished text by reference and can edit or replace it.
  if (OnCustomLabel) OnCustomLabel(this, value, text);
  return text;
}

std::string TSLDisplayAxis::TitleText() {
  TOWSimpleWriteLockSection section;
  if (!Enter(section)) return {};
  // The default for subclasses, which may override this method to build a different title.
  return FAxisLabel.Text();
}
