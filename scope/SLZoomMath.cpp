/*
 * Turns mouse positions in pixels into new axis windows for rectangle, wheel, pan and strip-drag
 * gestures. The gesture functions first test the data view with IsZoomableView, which keeps their
 * divisors above zero, then scale pixels by the view's span and test the result with Finite. Both
 * wheel functions express the mouse position through CentreOffset and leave the zoom to
 * ZoomRangeAbout. PanWindows passes its shifts through LimitPanShift, while AxisDragWindow limits
 * its own. Nothing is kept between calls, so the caller supplies the current views each time.
 */
#include "scope/SLZoomMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// The span is tested as well, because two finite ends can be too far apart: -1e308 and 1e308 give
// an infinite difference.
bool Finite(const TSLZoomRange& r) {
  return std::isfinite(r.low) && std::isfinite(r.high) && std::isfinite(r.high - r.low);
}

// NaN fails the comparison, and infinity fails isfinite.
bool UsableFactor(double factor) { return factor > 0 && std::isfinite(factor); }

// The reversed Y case of RectangleZoomWindows can work out its upper end first. With rows 0 to 100
// showing 0..10, corners at rows 20 and 60 give 6 and 2, put in order here as 2..6.
TSLZoomRange Ordered(double a, double b) { return a <= b ? TSLZoomRange{a, b} : TSLZoomRange{b, a}; }

// The offset of coordinate from the middle of [first, end), in half
// extents: -1 at first, 1 at end.
double CentreOffset(int coordinate, int first, int end) {
  // The extent must not be zero, which callers ensure through IsZoomableView. For 0 to 100, half
  // is 50 and coordinate 75 gives 0.5; a point outside the view gives an offset beyond -1 or 1.
  const double half = (end - first) / 2.0;
  return (coordinate - first - half) / half;
}

}  // namespace

bool IsZoomClick(vcl::TPoint press, vcl::TPoint release) {
  // Differences of far-apart ints are taken as doubles: no overflow.
  const double dx = std::fabs(static_cast<double>(release.x) - press.x);
  const double dy = std::fabs(static_cast<double>(release.y) - press.y);
  // Both distances must be small: a thin drag of 3 pixels across and 40 down is still a rectangle.
  return dx < kZoomClickPixels && dy < kZoomClickPixels;
}

bool IsZoomableView(const TSLPixelRect& dataView) {
  return dataView.Width() >= 2 && dataView.Height() >= 2;
}

std::optional<TSLZoomWindows> RectangleZoomWindows(const TSLPixelRect& v, vcl::TPoint a,
                                                   vcl::TPoint b, TSLZoomRange xView,
                                                   TSLZoomRange yView, TSLDisplayZoomMode mode,
                                                   bool yReversed) {
  if (!IsZoomableView(v)) return std::nullopt;
  const double x1 = std::min(a.x, b.x), x2 = std::max(a.x, b.x);
  const double y1 = std::min(a.y, b.y), y2 = std::max(a.y, b.y);
  TSLZoomWindows out{xView, yView};
  if (mode != TSLDisplayZoomMode::zmYAxis) {
    const double s = xView.Span() / v.Width();
    // The pixel under x2 belongs to the selection, hence the + 1. With left 0, right 100 and a
    // view of 0..10, s is 0.1, and corners at 20 and 59 give 2..6.
    out.x = Ordered(xView.low + (x1 - v.left) * s, xView.high + (x2 + 1 - v.right) * s);
  }
  if (mode != TSLDisplayZoomMode::zmXAxis) {
    const double t = yView.Span() / v.Height();
    // Rows grow downwards: on a normal axis the top row is the high end.
    out.y = yReversed ? Ordered(yView.low - (v.top - y2) * t, yView.high - (v.bottom - y1) * t)
                      : Ordered(yView.low - (y2 + 2 - v.bottom) * t,
                                yView.high - (y1 - v.top) * t);
  }
  if (!Finite(out.x) || !Finite(out.y)) return std::nullopt;
  return out;
}

std::optional<TSLZoomRange> ZoomRangeAbout(TSLZoomRange view, double factor, double k) {
  if (!UsableFactor(factor) || !std::isfinite(k)) return std::nullopt;
  const double span = view.Span();
  // w is how far each end moves outwards (negative when zooming in), and e shifts both ends so
  // that the point at k keeps its value. For 0..10, factor 0.5 and k 0.5, w is -2.5 and e is 1.25,
  // giving 3.75..8.75; the value 7.5 is at k 0.5 in both windows.
  const double w = (factor * span - span) / 2;
  const double e = (1 - factor) * span * k / 2;
  const TSLZoomRange out{view.low - w + e, view.high + w + e};
  if (!Finite(out)) return std::nullopt;
  return out;
}

std::optional<TSLZoomWindows> WheelZoomWindows(const TSLPixelRect& v, vcl::TPoint point,
                                               TSLZoomRange xView, TSLZoomRange yView,
                                               double xFactor, double yFactor, bool yReversed) {
  if (!IsZoomableView(v)) return std::nullopt;
  const double kx = CentreOffset(point.x, v.left, v.right);
  // Rows grow downwards: below the centre lies the low end of a normal axis.
  const double ky = CentreOffset(point.y, v.top, v.bottom);
  const auto x = ZoomRangeAbout(xView, xFactor, kx);
  const auto y = ZoomRangeAbout(yView, yFactor, yReversed ? ky : -ky);
  // One axis without a usable result drops the whole gesture, unlike PanWindows, where such an
  // axis merely keeps its view.
  if (!x || !y) return std::nullopt;
  return TSLZoomWindows{*x, *y};
}

std::optional<TSLZoomRange> AxisWheelWindow(const TSLPixelRect& v, vcl::TPoint point,
                                            TSLZoomRange view, double factor, bool horizontal,
                                            bool reversed) {
  if (!IsZoomableView(v)) return std::nullopt;
  if (horizontal) return ZoomRangeAbout(view, factor, CentreOffset(point.x, v.left, v.right));
  const double ky = CentreOffset(point.y, v.top, v.bottom);
  return ZoomRangeAbout(view, factor, reversed ? ky : -ky);
}

// Each test sees the shift as the earlier ones left it, so the order matters: where two limits
// cannot both hold, the later one wins. The minRange pair bounds the low end of the view and the
// maxRange pair the high end. For a view of 0..10 with fullLow -2, a shift of -5 becomes -2.
double LimitPanShift(double d, TSLZoomRange view, const TSLPanLimits& l) {
  const double lo = view.low;
  const double hi = view.high;
  if (l.fullLow && lo + d < *l.fullLow) d = *l.fullLow - lo;
  if (l.minRangeHigh && lo + d > *l.minRangeHigh) d = *l.minRangeHigh - lo;
  if (l.minRangeLow && lo + d < *l.minRangeLow) d = *l.minRangeLow - lo;
  if (l.fullHigh && hi + d > *l.fullHigh) d = *l.fullHigh - hi;
  if (l.maxRangeHigh && hi + d > *l.maxRangeHigh) d = *l.maxRangeHigh - hi;
  if (l.maxRangeLow && hi + d < *l.maxRangeLow) d = *l.maxRangeLow - hi;
  return d;
}

std::optional<TSLZoomWindows> PanWindows(const TSLPixelRect& v, vcl::TPoint previous,
                                         vcl::TPoint point, TSLZoomRange xView,
                                         TSLZoomRange yView, const TSLPanLimits& xLimits,
                                         const TSLPanLimits& yLimits, bool yReversed) {
  if (!IsZoomableView(v)) return std::nullopt;
  const double wx = v.Width() - 1;
  const double hy = v.Height() - 1;
  // Dividing by the width less one makes a drag from the first pixel to the last move the view by
  // one whole span. At width 101 and span 10, moving the mouse from 60 to 50 gives +1: the window
  // rises and the content goes left.
  const double dx = xView.Span() * (static_cast<double>(previous.x) - point.x) / wx;
  // The content follows the mouse: down the screen is down the values on a
  // normal axis, up them on a reversed one.
  const double rows = yReversed ? static_cast<double>(previous.y) - point.y
                                : static_cast<double>(point.y) - previous.y;
  const double dy = yView.Span() * rows / hy;
  auto moved = [](TSLZoomRange view, double d, const TSLPanLimits& limits) {
    // The limits come before the finite test, since a limit can cut an infinite shift back to a
    // finite one.
    d = LimitPanShift(d, view, limits);
    const TSLZoomRange out{view.low + d, view.high + d};
    // An unbounded axis panned far enough would run off the doubles.
    return std::isfinite(d) && Finite(out) ? out : view;
  };
  return TSLZoomWindows{moved(xView, dx, xLimits), moved(yView, dy, yLimits)};
}

std::optional<TSLZoomRange> AxisDragWindow(const TSLPixelRect& v, vcl::TPoint start,
                                           vcl::TPoint point, TSLZoomRange startView,
                                           double viewSpan, bool horizontal, bool reversed,
                                           std::optional<TSLZoomRange> fullRange) {
  if (!IsZoomableView(v)) return std::nullopt;
  double g = 0;
  if (horizontal) {
    // The shift is measured from the start of the drag and applied to startView, so cuts and
    // rounding do not add up over mouse moves. At width 101 and viewSpan 10, dragging from 20 to
    // 50 gives g = 3, and 0..10 becomes -3..7.
    g = viewSpan * (static_cast<double>(point.x) - start.x) / (v.Width() - 1);
  } else {
    const double rows = reversed ? static_cast<double>(point.y) - start.y
                                 : static_cast<double>(start.y) - point.y;
    g = viewSpan * rows / (v.Height() - 1);
  }
  if (fullRange) {
    // Cutting g rather than one end keeps the window's span. In the example above, a fullRange of
    // -1..20 cuts g to 1, giving -1..9.
    if (startView.low - g < fullRange->low) g = startView.low - fullRange->low;
    if (startView.high - g > fullRange->high) g = startView.high - fullRange->high;
  }
  const TSLZoomRange out{startView.low - g, startView.high - g};
  if (!std::isfinite(g) || !Finite(out)) return std::nullopt;
  return out;
}

TSLZoomRange ProportionalWindow(TSLZoomRange view, TSLZoomRange mainView, TSLZoomRange newMain) {
  const double mainSpan = mainView.Span();
  // For a view of 0..100 and a main view of 0..10 the factor is 10, so a new main window of 2..6
  // gives 20..60. The test for a zero span avoids a division by zero.
  const double factor = mainSpan == 0 ? 1.0 : view.Span() / mainSpan;
  return {view.low - factor * (mainView.low - newMain.low),
          view.high - factor * (mainView.high - newMain.high)};
}
