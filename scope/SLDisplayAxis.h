#pragma once

// What every axis of a display has in common: the tick settings, the
// title, the zoom window over its range, the cached range ends, and the
// mathematics that turn values into tick steps, ticks, pixels and label
// texts. The X and Y axes supply how their ranges are computed.
//
// Two kinds of number live on an axis:
//   positions     the axis's internal unit; zoom windows and the view range
//                 (ViewMinimum/ViewMaximum) are positions. On Y they are the
//                 values themselves, on X sample positions.
//   label values  what ticks are labelled with (Tmin ... Tmax over the full
//                 range, Tvmin ... Tvmax over the view). Ticks, pixels and
//                 label texts work in label values.
//
// Locking: every public member takes the display's write section (the lock
// is recursive) and does nothing - or answers 0, false or an empty text -
// when it is refused because the display is stopping or going away. Event
// handlers (OnCustomLabel, OnCustomStep) run with the section held, on the
// calling thread.

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/vcl/Graphics.h"
#include "scope/SLAxisMath.h"
#include "scope/SLAxisSettings.h"
#include "scope/SLAxisToolBar.h"
#include "scope/SLAxisValues.h"
#include "scope/SLDisplayView.h"
#include "scope/SLGridSettings.h"

enum class TSLScaleMode { smLinear, smLogarithmic, smLogDecascale };
std::span<const char* const> EnumNames(TSLScaleMode);

// Sender, SampleValue, var AxisLabel.
using TSLCustomAxisLabelEvent = vcl::TEvent<vcl::TObject*, double, std::string&>;
// Sender, SampleValue, var Step, var Draw.
using TSLCustomStepEvent = vcl::TEvent<vcl::TObject*, double, double&, bool&>;

// The pixel extent of a text along the axis, in the axis's label font: the
// width for a horizontal axis, the height for a vertical one. Supplied by
// whoever has a canvas.
using TSLTextMeasure = std::function<int(const std::string& text)>;

// One tick found by the tick walk.
struct TSLAxisTick {
  double value = 0;     // label value
  int pixel = 0;        // along the axis
  bool major = false;
  bool zero = false;    // a major tick at (about) 0
  std::string label;    // LabelText(value) for major ticks, empty for minor
};
using TSLTickVisitor = std::function<void(const TSLAxisTick& tick)>;

// The zoom of one axis, as kept by the display's undo and redo lists.
struct TSLAxisZoomState {
  double low = -1;
  double high = 1;
  bool zoomed = false;
  // Equal when both are unzoomed, or both zoomed to the same window.
  bool operator==(const TSLAxisZoomState& other) const {
    return zoomed == other.zoomed && (!zoomed || (low == other.low && high == other.high));
  }
};

// The range ends an axis derives from its settings and the data, cached
// until ForgetCachedValues.
struct TSLAxisRanges {
  double fullMin = 0, fullMax = 0;            // Fmin, Fmax (positions)
  double labelMin = 0, labelMax = 0;          // Tmin, Tmax
  double dataLabelMin = 0, dataLabelMax = 0;  // Lmin, Lmax (Y: DataMin, DataMax)
  double viewMin = 0, viewMax = 0;            // Vmin, Vmax (positions)
  double viewLabelMin = 0, viewLabelMax = 0;  // Tvmin, Tvmax
  double dataMin = 0, dataMax = 0;            // X: the data's X extent (Dmin, Dmax)
};

// How an axis turns label values into pixels of a data view along the
// axis; ticks, grid lines and traces all go through it, so a trace point
// and a tick of the same value share a pixel. Plain numbers: taken once, it
// maps any number of values without the axis's lock.
struct TSLAxisPixelMap {
  int first = 0;             // the data view's first pixel along the axis
  int extent = 0;            // its last pixel less the first
  double low = 0, high = 0;  // Tvmin, Tvmax; transformed on logarithmic scales
  bool logarithmic = false;
  bool highFirst = false;  // a Y axis that is not reversed: Tvmax at the top
  // The pixel of a label value, saturated at the int limits. A range
  // without span maps everything to the middle, NaN to the first pixel.
  int operator()(double value) const;
  bool operator==(const TSLAxisPixelMap&) const = default;
};

class TSLOptionalAxis : public TSLOptionalView {
 public:
  using TSLOptionalView::TSLOptionalView;
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }
};

class TSLTrackingOptionalAxis : public TSLOptionalAxis {
 public:
  TSLTrackingOptionalAxis(TSLAxisHost* host, std::shared_ptr<TOWLock> lock,
                          TSLViewAlign defaultAlign);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // A mark that follows the mouse along the axis.
  bool TrackCursor() const { return FTrackCursor; }
  void SetTrackCursor(bool value);
  vcl::TColor TrackColor() const { return FTrackColor; }
  void SetTrackColor(vcl::TColor value);
  TSLMajorTicks* MajorTicks() { return &FMajorTicks; }
  TSLMinorTicks* MinorTicks() { return &FMinorTicks; }
  const TSLMajorTicks& MajorTicks() const { return FMajorTicks; }
  const TSLMinorTicks& MinorTicks() const { return FMinorTicks; }

  TSLCustomStepEvent OnCustomStep;

 protected:
  // Told when a value, tick or range setting changed: forget the caches and
  // lay out again. The display's write section is held.
  virtual void SettingsChanged() = 0;

 private:
  bool FTrackCursor = true;
  vcl::TColor FTrackColor = vcl::colors::clRed;
  TSLMajorTicks FMajorTicks;
  TSLMinorTicks FMinorTicks;
};

class TSLDisplayAxis : public TSLTrackingOptionalAxis {
 public:
  TSLDisplayAxis(TSLAxisHost* host, std::shared_ptr<TOWLock> lock, TSLViewAlign defaultAlign,
                 std::string defaultTitle);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // --- Published settings (some are published only by the subclasses) ---
  // Axis line and tick colour.
  vcl::TColor Color() const { return FColor; }
  void SetColor(vcl::TColor value);
  // Tick label font.
  vcl::TFont* Font() { return &FFont; }
  // The axis's toolbar; a window may bind its buttons' OnClick.
  TSLAxisToolBar* ToolBar() { return &FToolBar; }
  const TSLAxisToolBar& ToolBar() const { return FToolBar; }

  // The axis title as a button: where the renderer last drew its text
  // (empty when it drew none), and whether the mouse is over it or pressed
  // it. Main thread.
  const TSLPixelRect& TitleRect() const { return FTitleRect; }
  void SetTitleRect(const TSLPixelRect& rect) { FTitleRect = rect; }
  bool TitleHovered() const { return FTitleHovered; }
  void SetTitleHovered(bool value) { FTitleHovered = value; }
  bool TitlePressed() const { return FTitlePressed; }
  void SetTitlePressed(bool value) { FTitlePressed = value; }
  // An X axis (horizontal values) rather than a Y axis.
  bool IsXAxis() const { return IsHorizontal(); }
  TSLViewButtonSettings* Button() { return &FButton; }
  TSLDisplayTitleLabel* AxisLabel() { return &FAxisLabel; }
  const TSLDisplayTitleLabel& AxisLabel() const { return FAxisLabel; }
  bool Reversed() const { return FReversed; }
  void SetReversed(bool value);
  TSLAxisFormat* Format() { return &FFormat; }
  const TSLAxisFormat& Format() const { return FFormat; }
  TSLScaleMode ScaleMode() const { return FScaleMode; }
  void SetScaleMode(TSLScaleMode value);
  TSLCursorSettings* CursorSettings() { return &FCursorSettings; }
  TSLDisplayAxisZoom* Zooming() { return &FZooming; }
  const TSLDisplayAxisZoom& Zooming() const { return FZooming; }
  // The grid lines this axis draws across the data view.
  TSLDisplayGridDirectionalLinesSettings* DataView() { return &FDataView; }
  const TSLDisplayGridDirectionalLinesSettings& DataView() const { return FDataView; }

  TSLCustomAxisLabelEvent OnCustomLabel;

  // --- Ranges ---
  // The ends of the visible range (positions), evaluated afresh on every
  // call; on Y the evaluation also feeds the auto-scaling hysteresis.
  double ViewMinimum();
  double ViewMaximum();
  // The cached range ends; computed on first use after ForgetCachedValues.
  TSLAxisRanges Ranges();
  // Forgets the cached range ends (and what subclasses cache with them).
  virtual void ForgetCachedValues();
  // Converts between label values and positions (identity on Y).
  double LabelToPosition(double label);
  double PositionToLabel(double position);

  // --- Zoom window (positions) ---
  bool IsZoomed() const;
  double ZoomLow() const;
  double ZoomHigh() const;
  // Sets the window to [min(a, b), max(a, b)] (at least 0.0001 wide), keeps
  // it within the range limits and zooms. Non-finite ends are ignored.
  void SetZoomWindow(double a, double b);
  // Zooms about the centre of the view: factor < 1 in, > 1 out. A factor
  // that is not positive and finite is ignored.
  void ZoomByFactor(double factor);
  void ClearZoom();
  // Whether the range limits and the zoom span limits leave room to zoom.
  bool CanZoomIn();
  bool CanZoomOut();
  // Moves and sizes the window into the enabled range and span limits.
  void ClampZoomWindow();
  TSLAxisZoomState CaptureZoomState() const;
  // Zooms to the snapshot's window, or clears the zoom.
  void ApplyZoomState(const TSLAxisZoomState& state);

  // --- Ticks, pixels, texts ---
  // The major tick step for an axis pixelLength pixels long (the data
  // view's extent along the axis minus 1; negative for an empty view).
  double TickStep(int pixelLength, const TSLTextMeasure& measure);
  // Walks the view label range with that step and reports each tick that
  // lands inside dataView along this axis and more than minSpacing pixels
  // from the previous one (1 pixel in mtmOverride), with MinorTicks.Count
  // minor ticks between drawn major ticks.
  void WalkTicks(const TSLPixelRect& dataView, int pixelLength, const TSLTextMeasure& measure,
                 double minSpacing, const TSLTickVisitor& visit);
  // The pixel of a label value inside dataView (x for X, y for Y). A view
  // with no span maps everything to its middle.
  int ValueToPixel(double value, const TSLPixelRect& dataView);
  // The same mapping, to be applied to many values.
  TSLAxisPixelMap PixelMap(const TSLPixelRect& dataView);
  // The tick label of a value, after OnCustomLabel.
  std::string LabelText(double value);
  // The axis title.
  virtual std::string TitleText();

 protected:
  // The subclasses' part; all called with the write section held.
  virtual TSLAxisRanges ComputeRanges() = 0;
  virtual void EvaluateView(double& viewMin, double& viewMax) = 0;
  virtual bool IsHorizontal() const = 0;
  // The label extent the step rules keep apart, and the automatic spacing.
  virtual double LabelSize(const TSLTextMeasure& measure) = 0;
  virtual double AutoSpacing(const TSLTextMeasure& measure) = 0;
  // Y keeps its automatic step while span, length and scale stay the same.
  virtual bool KeepsAutoStep() const { return false; }
  virtual TSLBasicScopeAxisValue& MinEnd() = 0;
  virtual TSLBasicScopeAxisValue& MaxEnd() = 0;

  void SettingsChanged() override;
  // The caller holds the section.
  const TSLAxisRanges& CachedRanges();
  void ForgetAutoStep() { FAutoStepValid = false; }
  void ClampZoomWindowLocked();
  bool IsLogScale() const { return FScaleMode != TSLScaleMode::smLinear; }
  double Scaled(double value) const { return IsLogScale() ? LogScaleTransform(value) : value; }
  TSLAxisRanges CachedRangesOrDefault();

  bool Enter(TOWSimpleWriteLockSection& section) const { return WriteAllowed(section); }

  // The zoom window (positions); kept while unzoomed.
  double FZoomLow = -1;
  double FZoomHigh = 1;
  bool FZoomed = false;

 private:
  double TickStepLocked(int pixelLength, const TSLTextMeasure& measure);
  std::string LabelTextLocked(double value, const TSLAxisRanges& ranges);
  TSLAxisPixelMap PixelMapLocked(const TSLPixelRect& dataView, const TSLAxisRanges& r) const;

  vcl::TColor FColor = vcl::colors::clWhite;
  vcl::TFont FFont;
  TSLAxisToolBar FToolBar;
  TSLPixelRect FTitleRect;
  bool FTitleHovered = false;
  bool FTitlePressed = false;
  TSLViewButtonSettings FButton;
  TSLDisplayTitleLabel FAxisLabel;
  bool FReversed = false;
  TSLAxisFormat FFormat;
  TSLScaleMode FScaleMode = TSLScaleMode::smLinear;
  TSLCursorSettings FCursorSettings;
  TSLDisplayAxisZoom FZooming;
  TSLDisplayGridDirectionalLinesSettings FDataView;

  bool FRangesValid = false;
  TSLAxisRanges FRanges;

  bool FAutoStepValid = false;
  double FAutoStep = 1;
  double FAutoStepSpan = 0;
  int FAutoStepLength = 0;
  TSLScaleMode FAutoStepScaleMode = TSLScaleMode::smLinear;
};
