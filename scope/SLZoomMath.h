#pragma once

// The formulas behind the zoom and pan gestures: the dragged rectangle, the
// wheel about a point, panning the data view and dragging an axis strip.
// Plain numbers in, zoom windows out; no widget and no axis involved, so
// the scope only feeds them its view ranges and the data view's rectangle.
//
// Pixel rectangles have exclusive right and bottom edges, as the layout
// gives them. Each function answers nothing (std::nullopt) when the gesture
// cannot be worked out: a data view under 2 pixels wide or high (every
// formula divides by its extent or its extent less one), a factor that is
// not positive and finite, or a window that would not be finite. Callers
// ignore such a gesture.

#include <optional>

#include "platform/vcl/Types.h"
#include "scope/SLDisplayView.h"
#include "scope/SLDisplayZoom.h"

// A range along one axis: positions or label values, as each function says.
struct TSLZoomRange {
  double low = 0;
  double high = 0;
  double Span() const { return high - low; }
  bool operator==(const TSLZoomRange&) const = default;
};

struct TSLZoomWindows {
  TSLZoomRange x;
  TSLZoomRange y;
  bool operator==(const TSLZoomWindows&) const = default;
};

// A press and release less than this many pixels apart both horizontally
// and vertically are a click, not a rectangle.
inline constexpr int kZoomClickPixels = 5;
bool IsZoomClick(vcl::TPoint press, vcl::TPoint release);

// Whether the data view is large enough for the gesture formulas.
bool IsZoomableView(const TSLPixelRect& dataView);

// The windows a rectangle between corners a and b selects, in positions,
// from the current view ranges in positions. The axis that mode leaves out
// keeps its current view range. The results are ordered low <= high.
std::optional<TSLZoomWindows> RectangleZoomWindows(const TSLPixelRect& dataView, vcl::TPoint a,
                                                   vcl::TPoint b, TSLZoomRange xView,
                                                   TSLZoomRange yView, TSLDisplayZoomMode mode,
                                                   bool yReversed);

// One range zoomed by factor (< 1 in, > 1 out) about the point that lies at
// offset k of the half span from its centre (-1 the low end, 1 the high
// end); the value at that point stays put.
std::optional<TSLZoomRange> ZoomRangeAbout(TSLZoomRange view, double factor, double k);

// The wheel over the data view: both view ranges (positions) zoomed about
// the mouse point.
std::optional<TSLZoomWindows> WheelZoomWindows(const TSLPixelRect& dataView, vcl::TPoint point,
                                               TSLZoomRange xView, TSLZoomRange yView,
                                               double xFactor, double yFactor, bool yReversed);

// The wheel over an axis strip: that axis's view range zoomed about the
// mouse's offset from the data view's centre along the axis.
std::optional<TSLZoomRange> AxisWheelWindow(const TSLPixelRect& dataView, vcl::TPoint point,
                                            TSLZoomRange view, double factor, bool horizontal,
                                            bool reversed);

// The limits a pan keeps an axis's view within, in label values; absent
// ones do not limit. X has its full range; Y has none.
struct TSLPanLimits {
  std::optional<double> fullLow{}, fullHigh{};          // Tmin, Tmax
  std::optional<double> minRangeLow{}, minRangeHigh{};  // Min.Range, when enabled
  std::optional<double> maxRangeLow{}, maxRangeHigh{};  // Max.Range, when enabled
};

// A pan shift of view (label values) cut, test after test, so that the
// moved view keeps to the limits.
double LimitPanShift(double shift, TSLZoomRange view, const TSLPanLimits& limits);

// One step of panning the data view from previous to point: both view
// ranges (label values) moved so that the content follows the mouse. An
// axis whose moved window would not be finite keeps its view.
std::optional<TSLZoomWindows> PanWindows(const TSLPixelRect& dataView, vcl::TPoint previous,
                                         vcl::TPoint point, TSLZoomRange xView,
                                         TSLZoomRange yView, const TSLPanLimits& xLimits,
                                         const TSLPanLimits& yLimits, bool yReversed);

// Dragging an axis strip from start to point: the view at the start of the
// drag (positions) moved by the current view span per data view extent.
// fullRange, when given (X), is never left.
std::optional<TSLZoomRange> AxisDragWindow(const TSLPixelRect& dataView, vcl::TPoint start,
                                           vcl::TPoint point, TSLZoomRange startView,
                                           double viewSpan, bool horizontal, bool reversed,
                                           std::optional<TSLZoomRange> fullRange);

// An additional axis's window when its main axis goes from mainView to
// newMain: each end moves in proportion to the spans (by the main axis's
// own amount when the main view has no span).
TSLZoomRange ProportionalWindow(TSLZoomRange view, TSLZoomRange mainView, TSLZoomRange newMain);
