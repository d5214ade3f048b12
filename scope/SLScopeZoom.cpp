// The scope's zoom commands, zoom history and the gestures' entry points.
// Main thread; see SLScope.h for why these take no lock of their own.

#include <algorithm>
#include <utility>

#include "scope/SLScope.h"

namespace {

// The two factors multiply to 0.99, not 1, so they are not exact inverses of each other.
constexpr double kWheelDownFactor = 1.1;
constexpr double kWheelUpFactor = 0.9;

// The limits a pan keeps an axis within, in label values. The range limits
// are kept in positions (ClampZoomWindow compares the window with them),
// so they are turned into labels here.
template <typename Axis>
TSLPanLimits PanLimitsOf(Axis& axis, bool withFullRange) {
  TSLPanLimits limits;
  // A disabled limit becomes an empty optional, so that its stored number cannot be taken for a
  // bound.
  auto label = [&axis](const TSLDisplayOptionalValue& v) -> std::optional<double> {
    if (!v.Enabled()) return std::nullopt;
    return axis.PositionToLabel(v.Value());
  };
  // as_const selects the overloads of Min and Max that return references; the non-const ones
  // return pointers and would not fit this syntax.
  const TSLDisplayValueRange& min = std::as_const(axis).Min().Range();
  const TSLDisplayValueRange& max = std::as_const(axis).Max().Range();
  limits.minRangeLow = label(min.Low());
  limits.minRangeHigh = label(min.High());
  limits.maxRangeLow = label(max.Low());
  limits.maxRangeHigh = label(max.High());
  // PanBy asks for this on the X axis only, so a pan of Y is held by its range limits but not by
  // its full range.
  if (withFullRange) {
    const TSLAxisRanges r = axis.Ranges();
    limits.fullLow = r.labelMin;
    limits.fullHigh = r.labelMax;
  }
  return limits;
}

// Left and top belong to the rectangle, right and bottom do not: with left 0 and right 100, x = 0
// is inside and x = 100 is outside. An empty rectangle contains no point.
bool Contains(const TSLPixelRect& r, const vcl::TPoint& p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

// --- Axes -----------------------------------------------------------------

std::vector<TSLDisplayAxis*> TSLScope::AdditionalAxes(bool /*xAxes*/) const { return {}; }

// The main X axis and any further X axes come first, then the Y axes. Saved zoom states keep the
// axis pointer with each entry, so restoring them does not depend on this order.
std::vector<TSLDisplayAxis*> TSLScope::ZoomAxes() {
  std::vector<TSLDisplayAxis*> axes{&FXAxis};
  for (TSLDisplayAxis* axis : AdditionalAxes(true)) axes.push_back(axis);
  axes.push_back(&FYAxis);
  for (TSLDisplayAxis* axis : AdditionalAxes(false)) axes.push_back(axis);
  return axes;
}

// The pointer is only compared, not dereferenced, so this can be asked about an axis that may no
// longer belong to the scope.
bool TSLScope::OwnsAxis(const TSLDisplayAxis* axis) {
  const std::vector<TSLDisplayAxis*> axes = ZoomAxes();
  return axis != nullptr && std::find(axes.begin(), axes.end(), axis) != axes.end();
}

// False means "not an X axis of this scope", which includes axes the scope does not own. Callers
// that take an axis from outside check OwnsAxis first and may then read false as Y.
bool TSLScope::IsXAxis(const TSLDisplayAxis* axis) const {
  if (axis == &FXAxis) return true;
  const std::vector<TSLDisplayAxis*> extra = AdditionalAxes(true);
  return std::find(extra.begin(), extra.end(), axis) != extra.end();
}

// The view in positions, the unit SetZoomWindow takes. ViewLabelRange gives the same view in label
// values; do not mix the two on the X axis, where they can differ.
TSLZoomRange TSLScope::ViewRange(TSLDisplayAxis& axis) {
  const TSLAxisRanges r = axis.Ranges();
  return {r.viewMin, r.viewMax};
}

TSLZoomRange TSLScope::ViewLabelRange(TSLDisplayAxis& axis) {
  const TSLAxisRanges r = axis.Ranges();
  return {r.viewLabelMin, r.viewLabelMax};
}

bool TSLScope::IsZoomed() {
  for (TSLDisplayAxis* axis : ZoomAxes()) {
    if (axis->IsZoomed()) return true;
  }
  return false;
}

// Looks at the two main axes only, while IsZoomed goes through the whole ZoomAxes list.
bool TSLScope::CanZoomIn() { return FXAxis.CanZoomIn() || FYAxis.CanZoomIn(); }

bool TSLScope::CanZoomOut() { return FXAxis.CanZoomOut() || FYAxis.CanZoomOut(); }

// --- Notification and the toolbar hooks -------------------------------------

void TSLScope::Notify(TSLZoomOperation operation) {
  if (ZoomRefused()) return;
  // Comes before the handler test, so the layout is refreshed even when nobody listens to
  // OnZoomChanged.
  LayoutChanged();
  if (!OnZoomChanged) return;
  // Both low ends come first, then both high ends, with X before Y in each pair.
  const TSLRealRanges ranges{FXAxis.ZoomLow(), FYAxis.ZoomLow(), FXAxis.ZoomHigh(),
                             FYAxis.ZoomHigh()};
  OnZoomChanged(this, operation, ranges);
}

void TSLScope::NotifyZoom(int operation) {
  // The check has to precede the cast, since an operation outside the enumeration must not reach
  // the handler.
  if (operation < 0 || operation >= kZoomOperationCount) return;
  Notify(static_cast<TSLZoomOperation>(operation));
}

void TSLScope::SetZoomMode(int mode) {
  // The number of names serves as the number of modes, which requires the enumeration to run from
  // 0 without gaps.
  if (mode < 0 || mode >= static_cast<int>(EnumNames(TSLDisplayZoomMode{}).size())) return;
  FZooming.SetMode(static_cast<TSLDisplayZoomMode>(mode));
}

// --- History --------------------------------------------------------------

void TSLScope::SaveZoomState(int kind) {
  if (ZoomRefused()) return;
  // Captures the axes as they are now, so callers must save before they change a view; afterwards
  // the undo step would hold the new state.
  FZoomHistory.Save(kind, CaptureZoomState());
}

TSLAxisZoomList TSLScope::CaptureZoomState() {
  TSLAxisZoomList list;
  for (TSLDisplayAxis* axis : ZoomAxes()) {
    const TSLAxisZoomState state = axis->CaptureZoomState();
    list.items.push_back({axis, state.low, state.high, state.zoomed});
  }
  return list;
}

// Restores the axes without touching the history or notifying; ZoomPrevious and ZoomNext see to
// both. Entries whose axis the scope no longer owns are skipped before their pointer is used.
void TSLScope::ApplyZoomState(const TSLAxisZoomList& state) {
  if (ZoomRefused()) return;
  for (const TSLAxisZoomListItem& item : state.items) {
    if (OwnsAxis(item.axis)) item.axis->ApplyZoomState({item.low, item.high, item.zoomed});
  }
  InvalidateImage();
}

void TSLScope::ZoomPrevious() {
  if (ZoomRefused()) return;
  // The present state is handed over along with the request. An empty answer means there is no
  // step to take, and then neither the view nor the listeners are touched.
  const std::optional<TSLAxisZoomList> state = FZoomHistory.Previous(CaptureZoomState());
  if (!state) return;
  ApplyZoomState(*state);
  Notify(TSLZoomOperation::zoUndo);
}

void TSLScope::ZoomNext() {
  if (ZoomRefused()) return;
  const std::optional<TSLAxisZoomList> state = FZoomHistory.Next(CaptureZoomState());
  if (!state) return;
  ApplyZoomState(*state);
  Notify(TSLZoomOperation::zoRedo);
}

// --- Commands -------------------------------------------------------------

void TSLScope::ZoomByFactor(bool withUndo, double xFactor, double yFactor) {
  if (ZoomRefused()) return;
  if (withUndo) SaveZoomState(kZoomSaveCommand);
  for (TSLDisplayAxis* axis : ZoomAxes()) axis->ZoomByFactor(IsXAxis(axis) ? xFactor : yFactor);
  InvalidateImage();
  Notify(TSLZoomOperation::zoZoom);
}

void TSLScope::ZoomToRectangle(bool withUndo, double xLow, double xHigh, double yLow,
                               double yHigh) {
  ZoomToRectangleIn(true, withUndo, xLow, xHigh, yLow, yHigh);
}

void TSLScope::ZoomToRectanglePositions(bool withUndo, double xLow, double xHigh, double yLow,
                                        double yHigh) {
  ZoomToRectangleIn(false, withUndo, xLow, xHigh, yLow, yHigh);
}

// The full command around ZoomToRange: save for undo, hold the display if configured, zoom,
// notify. ZoomToRange alone does neither history nor notification, which lets PanBy call it for
// each move.
void TSLScope::ZoomToRectangleIn(bool labelValues, bool withUndo, double xLow, double xHigh,
                                 double yLow, double yHigh) {
  if (ZoomRefused()) return;
  if (withUndo) SaveZoomState(kZoomSaveCommand);
  if (FZooming.HoldOnZoom()) SetHoldState(true);
  ZoomToRange(labelValues, xLow, xHigh, yLow, yHigh);
  Notify(TSLZoomOperation::zoZoom);
}

void TSLScope::ZoomToRange(bool labelValues, double xLow, double xHigh, double yLow,
                           double yHigh) {
  if (ZoomRefused()) return;
  // SetZoomWindow works in positions, so label values are converted here, before any axis is given
  // its new window.
  if (labelValues) {
    xLow = FXAxis.LabelToPosition(xLow);
    xHigh = FXAxis.LabelToPosition(xHigh);
    yLow = FYAxis.LabelToPosition(yLow);
    yHigh = FYAxis.LabelToPosition(yHigh);
  }
  const TSLZoomRange newX{xLow, xHigh};
  const TSLZoomRange newY{yLow, yHigh};
  // The additional axes move before the main axes' views change.
  const TSLZoomRange mainX = ViewRange(FXAxis);
  const TSLZoomRange mainY = ViewRange(FYAxis);
  for (const bool xAxes : {true, false}) {
    for (TSLDisplayAxis* axis : AdditionalAxes(xAxes)) {
      const TSLZoomRange w =
          ProportionalWindow(ViewRange(*axis), xAxes ? mainX : mainY, xAxes ? newX : newY);
      axis->SetZoomWindow(w.low, w.high);
    }
  }
  FXAxis.SetZoomWindow(xLow, xHigh);
  FYAxis.SetZoomWindow(yLow, yHigh);
  InvalidateImage();
}

void TSLScope::ZoomAtPoint(const vcl::TPoint& point, double xFactor, double yFactor) {
  ZoomAtPoint(point, xFactor, yFactor, FDataView.ViewRect());
}

void TSLScope::ZoomAtPoint(const vcl::TPoint& point, double xFactor, double yFactor,
                           const TSLPixelRect& dataView) {
  if (ZoomRefused() || !FZooming.MouseWheelEnabled()) return;
  // The windows are computed in positions, hence the false passed to ZoomToRange below.
  const std::optional<TSLZoomWindows> windows =
      WheelZoomWindows(dataView, point, ViewRange(FXAxis), ViewRange(FYAxis), xFactor, yFactor,
                       FYAxis.Reversed());
  // Returning before the save keeps a wheel turn without effect from leaving an undo step behind.
  if (!windows) return;
  SaveZoomState(kZoomSaveWheel);
  ZoomToRange(false, windows->x.low, windows->x.high, windows->y.low, windows->y.high);
  InvalidateImage();
  Notify(TSLZoomOperation::zoMouseWheel);
}

// Clears the zoom without an undo step or a notification. ZoomReset is the user command that adds
// both, and it saves first because the state is gone after this call.
void TSLScope::ZoomOff() {
  if (ZoomRefused()) return;
  InvalidateImage();
  for (TSLDisplayAxis* axis : ZoomAxes()) axis->ClearZoom();
}

void TSLScope::ZoomReset() {
  if (ZoomRefused()) return;
  SaveZoomState(kZoomSaveCommand);
  ZoomOff();
  Notify(TSLZoomOperation::zoZoomOff);
}

// --- Gestures ---------------------------------------------------------------

void TSLScope::RectangleZoom(const vcl::TPoint& press, const vcl::TPoint& release,
                             const TSLPixelRect& dataView) {
  SetZoomDragging(false);  // the release ends the selection
  // The dragging flag is cleared above this test, so a refused or disabled zoom still ends the
  // selection.
  if (ZoomRefused() || !FZooming.MouseZoom()) return;
  std::optional<TSLZoomWindows> windows;
  // A click leaves windows empty and so shares the exit below with a view that yields no window.
  if (!IsZoomClick(press, release)) {
    windows = RectangleZoomWindows(dataView, press, release, ViewRange(FXAxis),
                                   ViewRange(FYAxis), FZooming.Mode(), FYAxis.Reversed());
  }
  if (!windows) {
    // A click (or a view too small to measure in): the selection vanishes.
    LayoutChanged();
    return;
  }
  ZoomToRectanglePositions(true, windows->x.low, windows->x.high, windows->y.low,
                           windows->y.high);
  if (FZooming.HoldOnZoom()) SetHoldState(true);
  Notify(TSLZoomOperation::zoZoom);
}

void TSLScope::PanBy(const vcl::TPoint& previous, const vcl::TPoint& point,
                     const TSLPixelRect& dataView) {
  if (ZoomRefused()) return;
  // Panning is done in label values throughout: the views, the limits and the true passed to
  // ZoomToRange must agree on that unit.
  const std::optional<TSLZoomWindows> windows =
      PanWindows(dataView, previous, point, ViewLabelRange(FXAxis), ViewLabelRange(FYAxis),
                 PanLimitsOf(FXAxis, true), PanLimitsOf(FYAxis, false), FYAxis.Reversed());
  if (!windows) return;
  // Only the first effective move of a drag saves, before the window changes, so one undo takes
  // back the whole pan and not just its last move.
  if (!FPanned) {
    SaveZoomState(kZoomSaveCommand);
    if (FZooming.HoldOnPan()) SetHoldState(true);
  }
  ZoomToRange(true, windows->x.low, windows->x.high, windows->y.low, windows->y.high);
  FPanned = true;
}

// Sends the single notification for the whole drag. If no move took effect, FPanned is still false
// and nothing is reported.
void TSLScope::EndPan() {
  if (!FPanned) return;
  FPanned = false;
  Notify(TSLZoomOperation::zoZoom);
}

void TSLScope::WheelAt(const vcl::TPoint& point, bool down, const TSLPixelRect& dataView) {
  // Wheel turns outside the data view are ignored here. AxisWheel has no such test and affects one
  // axis only.
  if (!Contains(dataView, point)) return;
  const double factor = down ? kWheelDownFactor : kWheelUpFactor;
  ZoomAtPoint(point, factor, factor, dataView);
}

void TSLScope::AxisWheel(TSLDisplayAxis& axis, const vcl::TPoint& point, bool down,
                         const TSLPixelRect& dataView) {
  if (ZoomRefused() || !FZooming.MouseWheelEnabled() || !OwnsAxis(&axis)) return;
  const double factor = down ? kWheelDownFactor : kWheelUpFactor;
  const std::optional<TSLZoomRange> window =
      AxisWheelWindow(dataView, point, ViewRange(axis), factor, IsXAxis(&axis), axis.Reversed());
  if (!window) return;
  SaveZoomState(kZoomSaveWheel);
  axis.SetZoomWindow(window->low, window->high);
  InvalidateImage();
  Notify(TSLZoomOperation::zoMouseWheel);
}

void TSLScope::AxisDragStart(TSLDisplayAxis& axis, const vcl::TPoint& point) {
  if (ZoomRefused() || !OwnsAxis(&axis)) return;
  // Keeps the view at the press. Each move is computed from this start and not from the previous
  // move, so rounding does not build up during the drag.
  FAxisDrag = AxisDrag{&axis, point, ViewRange(axis)};
}

void TSLScope::AxisDragMove(const vcl::TPoint& point, const TSLPixelRect& dataView) {
  // An axis that shows its full range cannot be dragged; it has to be zoomed first.
  if (ZoomRefused() || !FAxisDrag || !FAxisDrag->axis->IsZoomed()) return;
  TSLDisplayAxis& axis = *FAxisDrag->axis;
  const bool horizontal = IsXAxis(&axis);
  // X moves by its view span in positions and never leaves its full range;
  // Y by its span in values, without bound.
  std::optional<TSLZoomRange> full;
  double span = 0;
  const TSLAxisRanges r = axis.Ranges();
  if (horizontal) {
    full = TSLZoomRange{r.fullMin, r.fullMax};
    span = r.viewMax - r.viewMin;
  } else {
    span = r.viewLabelMax - r.viewLabelMin;
  }
  const std::optional<TSLZoomRange> window = AxisDragWindow(
      dataView, FAxisDrag->start, point, FAxisDrag->startView, span, horizontal, axis.Reversed(),
      full);
  if (!window) return;
  // SetZoomWindow keeps the window within the range limits and makes the
  // axis forget its cached range ends.
  axis.SetZoomWindow(window->low, window->high);
  // Sent for every effective move, unlike a pan, which reports once at its end.
  Notify(TSLZoomOperation::zoZoom);
}
