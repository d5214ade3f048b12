// The control's mouse, wheel and keys: what each event means for the
// toolbars, the axis titles, the zoom rectangle, panning and the axes.
// The widget's events only translate into the calls here.

#include <QCursor>
#include <QTimer>

#include "scope/SLScope.h"

#include <cmath>

#include "scope/SLHitTest.h"

namespace {

bool Contains(const TSLPixelRect& r, const vcl::TPoint& p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

void TSLScope::ConnectInput() {
  if (IsDesigning()) return;
  FSurface->setMouseTracking(true);
  FSurface->setFocusPolicy(Qt::ClickFocus);
  const auto at = [](const QMouseEvent& e) {
    const QPoint p = e.position().toPoint();
    return vcl::TPoint{p.x(), p.y()};
  };
  FSurface->onMouseMove = [this, at](QMouseEvent& e) { MouseMove(at(e)); };
  FSurface->onMousePress = [this, at](QMouseEvent& e) {
    MousePress(at(e), e.button() == Qt::LeftButton);
  };
  FSurface->onMouseRelease = [this, at](QMouseEvent& e) {
    MouseRelease(at(e), e.button() == Qt::LeftButton);
  };
  FSurface->onWheel = [this](QWheelEvent& e) {
    const int delta = e.angleDelta().y();
    if (delta == 0) return;
    const QPoint p = e.position().toPoint();
    // Turned towards the user: a step down, which zooms out.
    MouseWheel({p.x(), p.y()}, delta < 0);
  };
  FSurface->onKeyPress = [this](QKeyEvent& e) {
    const QString text = e.text();
    if (text.size() == 1) KeyPress(text.at(0).toLatin1());
  };
  FSurface->onHover = [this](bool inside) {
    if (!inside) MouseLeave();
  };
  // The platform does not always say that the mouse left (a window that
  // closed over it, say): every 100 ms while over the control, look.
  FHoverTimer = new QTimer(FSurface);
  FHoverTimer->setInterval(100);
  QObject::connect(FHoverTimer, &QTimer::timeout, FSurface, [this] {
    if (!FSurface->rect().contains(FSurface->mapFromGlobal(QCursor::pos()))) MouseLeave();
  });
}

TSLDisplayAxis* TSLScope::AxisAt(const vcl::TPoint& point) {
  for (TSLDisplayAxis* axis : {static_cast<TSLDisplayAxis*>(&FYAxis), static_cast<TSLDisplayAxis*>(&FXAxis)}) {
    if (axis->Visible() && Contains(axis->ViewRect(), point)) return axis;
  }
  return nullptr;
}

void TSLScope::ShowHandCursor(bool hand) {
  if (hand == FHandCursor) return;
  FHandCursor = hand;
  if (hand) {
    FSurface->setCursor(Qt::PointingHandCursor);
  } else {
    SetCursor(Cursor());  // the control's own again
  }
}

bool TSLScope::MousePoint(int& x, int& y) const {
  if (!FMouseOver) return false;
  x = FMouse.x;
  y = FMouse.y;
  return true;
}

std::optional<TSLSelection> TSLScope::Selection() const {
  if (!FDataViewHeld || FNavigateMode != TSLDisplayNavigateMode::nmZoom || !FZooming.MouseZoom()) {
    return std::nullopt;
  }
  TSLSelection s;
  s.press = FPressPoint;
  s.current = FMouse;
  s.mode = FZooming.Mode() == TSLDisplayZoomMode::zmXAxis   ? TSLSelection::kXAxis
           : FZooming.Mode() == TSLDisplayZoomMode::zmYAxis ? TSLSelection::kYAxis
                                                            : TSLSelection::kBoth;
  s.color = FZooming.SelectionColor();
  return s;
}

void TSLScope::MouseMove(const vcl::TPoint& point) {
  if (!FMouseOver) {
    FMouseOver = true;
    if (FHoverTimer != nullptr) FHoverTimer->start();
  }
  const vcl::TPoint previous = FMouse;
  FMouse = point;
  bool hand = false;
  if (FToolBar.Available()) {
    FToolBar.Move(point);
    hand = FToolBar.Hovered();
  }
  for (TSLDisplayAxis* axis : {static_cast<TSLDisplayAxis*>(&FYAxis), static_cast<TSLDisplayAxis*>(&FXAxis)}) {
    TSLAxisToolBar& toolBar = *axis->ToolBar();
    if (toolBar.Available()) {
      toolBar.Move(point);
      hand = hand || toolBar.Hovered();
    }
    const bool overTitle = axis->Button()->Enabled() && Contains(axis->TitleRect(), point);
    axis->SetTitleHovered(overTitle);
    hand = hand || overTitle;
  }
  const TSLPixelRect dataView = FDataView.ViewRect();
  if (FAxisDrag) {
    AxisDragMove(point, dataView);
  } else if (FDataViewHeld && FNavigateMode == TSLDisplayNavigateMode::nmPan) {
    PanBy(previous, point, dataView);
  }
  // The legend row under the mouse lights its trace.
  int legendChannel = -1;
  const TSLPixelRect legend = FLegend.ViewRect();
  if (FLegend.Visible() && Contains(legend, point)) legendChannel = LegendRowAt(point);
  FLegendChannel = legendChannel;
  ShowHandCursor(hand);
  UpdateHoverItem();
  InvalidateImage();
}

int TSLScope::LegendRowAt(const vcl::TPoint& point) {
  // The rows where the renderer last drew them.
  const int row = FLegend.RowHeight();
  if (row <= 0 || point.y < FLegend.FirstRowTop() || !FLegend.Channels()->Visible()) return -1;
  const int index = (point.y - FLegend.FirstRowTop()) / row;
  return index < FChannels.Count() ? index : -1;
}

void TSLScope::UpdateHoverItem() {
  TSLHoverItem next;
  const TSLPixelRect dv = FDataView.ViewRect();
  TSLChannelMouseHitPoint& hitPoint = *FHighlighting.MouseHitPoint();
  if (FMouseOver && Contains(dv, FMouse) && !FDataViewHeld &&
      (hitPoint.Enabled() || FHighlighting.Channels()->HiglightFromMouse())) {
    // From the last channel to the first; a later one wins only when it
    // is strictly nearer.
    double bestScore = 10000;
    for (int i = FChannels.Count() - 1; i >= 0 && bestScore > 0; --i) {
      auto& channel = *static_cast<TSLScopeChannel*>(FChannels.Items(i));
      if (!channel.Visible()) continue;
      TSLChannelPixelCache& cache = *channel.PixelCache();
      const auto hit =
          HitTestLine(cache.Points(), cache.BoundingBox(), FMouse, channel.Width(), cache.SortedByX());
      if (!hit || hit->score >= bestScore || hit->score >= 3) continue;
      const auto samples = cache.Samples();
      const TSLChannelDisplayData data = channel.DisplayData();
      if (hit->second >= samples.size() || samples[hit->second] >= data.Count()) continue;
      bestScore = hit->score;
      const std::size_t s1 = samples[hit->first], s2 = samples[hit->second];
      const auto xOf = [&](std::size_t s) {
        return data.x ? data.x->Read()[s] : static_cast<double>(s);
      };
      const double* y = data.y->Read();
      next.channel = i;
      next.pixel = hit->pixel;
      next.begin = static_cast<int>(s1);
      next.end = static_cast<int>(s2);
      next.value.X = xOf(s1) + (xOf(s2) - xOf(s1)) * hit->fraction;
      next.value.Y = y[s1] + (y[s2] - y[s1]) * hit->fraction;
    }
  }
  const bool changed = next.channel != FHover.channel || !(next.pixel == FHover.pixel);
  const int before = FHover.channel;
  FHover = next;
  // The label is made (and its events raised) once per change, not at
  // every repaint.
  if (changed) FHoverLabel = next.channel >= 0 ? PointLabelText() : std::string();
  if (next.channel >= 0) {
    if (before >= 0 && before != next.channel && OnLeaveChannel) OnLeaveChannel(this);
    if (OnOverChannel) OnOverChannel(this, next.channel, next.begin, next.end, next.value);
  } else if (before >= 0 && OnLeaveChannel) {
    OnLeaveChannel(this);
  }
  if (changed) InvalidateImage();
}

std::string TSLScope::PointLabelText() {
  if (FHover.channel < 0) return {};
  TSLOptionalLabel& label = *FHighlighting.MouseHitPoint()->PointLabel();
  // X as the axis labels it: the sample's position on the axis.
  const std::string xText = FXAxis.LabelText(FXAxis.PositionToLabel(FHover.value.X));
  const std::string yText = FYAxis.LabelText(FHover.value.Y);
  const std::string defaultText = FormatTemplate("%X : %Y", xText, yText, "");
  std::string text =
      label.Text().empty() ? defaultText : FormatTemplate(label.Text(), xText, yText, defaultText);
  if (OnCustomMouseHitLabel) OnCustomMouseHitLabel(this, FHover.value.X, FHover.value.Y, text);
  if (OnDataToolTip) OnDataToolTip(this, FHover.pixel, FHover.value, text);
  return text;
}

void TSLScope::MousePress(const vcl::TPoint& point, bool leftButton) {
  FSurface->setFocus(Qt::MouseFocusReason);
  FMouse = point;
  if (leftButton) FLeftDown = true;
  bool handled = false;
  // A button's action may open a dialog, during which the control can go.
  const std::shared_ptr<std::atomic<bool>> alive = FAlive;
  // The display's toolbar first: it lies over everything else, when shown.
  if (FToolBar.Available() && FToolBar.ShouldDraw(FMouseOver, false, false)) {
    FToolBar.Press(point, leftButton, handled);
    if (!*alive) return;
    // The toolbar keeps its own pressed marks; a dialog took the release.
    if (handled) FLeftDown = false;
  }
  for (TSLDisplayAxis* axis : {static_cast<TSLDisplayAxis*>(&FYAxis), static_cast<TSLDisplayAxis*>(&FXAxis)}) {
    TSLAxisToolBar& toolBar = *axis->ToolBar();
    if (!handled && toolBar.Available() && toolBar.ShouldDraw(point, false)) {
      toolBar.Press(point, leftButton, handled);
      if (!*alive) return;
      if (handled) FLeftDown = false;
    }
  }
  if (!handled && leftButton) {
    for (TSLDisplayAxis* axis : {static_cast<TSLDisplayAxis*>(&FYAxis), static_cast<TSLDisplayAxis*>(&FXAxis)}) {
      if (axis->TitleHovered() && Contains(axis->TitleRect(), point)) {
        // The title opens the properties on its axis's page; the press
        // starts no drag. The dialog takes the release, so the press is
        // undone once it closes.
        axis->SetTitlePressed(true);
        handled = true;
        ShowProperties(axis == &FXAxis ? 7 : 8, 0);
        if (!*alive) return;
        axis->SetTitlePressed(false);
        FLeftDown = false;
        break;
      }
    }
  }
  if (!handled && leftButton && FLegend.Visible() && FLegend.Buttons()->Enabled() &&
      Contains(FLegend.ViewRect(), point)) {
    // A channel's legend row opens the properties on that channel.
    const int row = LegendRowAt(point);
    if (row >= 0) {
      handled = true;
      ShowProperties(0, row);
      if (!*alive) return;
      FLeftDown = false;
    }
  }
  if (!handled && leftButton && Contains(FDataView.ViewRect(), point)) {
    FDataViewHeld = true;
    FPressPoint = point;
    if (FNavigateMode == TSLDisplayNavigateMode::nmZoom) {
      // The picture under the rectangle stands still while it is dragged.
      if (FZooming.MouseZoom()) SetZoomDragging(true);
    } else {
      BeginPan();
    }
    handled = true;
  }
  if (!handled && leftButton) {
    if (TSLDisplayAxis* axis = AxisAt(point)) AxisDragStart(*axis, point);
  }
  InvalidateImage();
}

void TSLScope::MouseRelease(const vcl::TPoint& point, bool leftButton) {
  FMouse = point;
  if (leftButton) FLeftDown = false;
  FToolBar.Release(leftButton);
  for (TSLDisplayAxis* axis : {static_cast<TSLDisplayAxis*>(&FYAxis), static_cast<TSLDisplayAxis*>(&FXAxis)}) {
    axis->ToolBar()->Release(leftButton);
    if (leftButton) axis->SetTitlePressed(false);
  }
  if (leftButton && FDataViewHeld) {
    FDataViewHeld = false;
    if (FNavigateMode == TSLDisplayNavigateMode::nmZoom) {
      if (FZooming.MouseZoom()) RectangleZoom(FPressPoint, point, FDataView.ViewRect());
      SetZoomDragging(false);
    } else {
      EndPan();
    }
  }
  if (leftButton) AxisDragEnd();
  InvalidateImage();
}

void TSLScope::MouseWheel(const vcl::TPoint& point, bool down) {
  const TSLPixelRect dataView = FDataView.ViewRect();
  if (TSLDisplayAxis* axis = AxisAt(point)) {
    AxisWheel(*axis, point, down, dataView);
  } else {
    WheelAt(point, down, dataView);
  }
}

void TSLScope::MouseLeave() {
  // While a button is held the mouse belongs to the drag, wherever it is.
  if (FLeftDown || FDataViewHeld || FAxisDrag) return;
  if (FHoverTimer != nullptr) FHoverTimer->stop();
  if (!FMouseOver) return;
  FMouseOver = false;
  FMouse = {-1000, FMouse.y};
  FToolBar.Leave();
  FLegendChannel = -1;
  if (FHover.channel >= 0) {
    FHover = {};
    if (OnLeaveChannel) OnLeaveChannel(this);
  }
  for (TSLDisplayAxis* axis : {static_cast<TSLDisplayAxis*>(&FYAxis), static_cast<TSLDisplayAxis*>(&FXAxis)}) {
    axis->ToolBar()->Leave();
    axis->SetTitleHovered(false);
  }
  ShowHandCursor(false);
  InvalidateImage();
}

void TSLScope::KeyPress(char key) {
  if (!FZooming.KeyboardZoom()) return;
  if (key == '+') ZoomByFactor(0.5);
  if (key == '-') ZoomByFactor(2.0);
}
