// The control's mouse, wheel and keys: what each event means for the
// toolbars, the axis titles, the zoom rectangle, panning and the axes.
// The widget's events only translate into the calls here.

#include <QCursor>
#include <QTimer>

#include "scope/SLScope.h"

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
  ShowHandCursor(hand);
  InvalidateImage();
}

void TSLScope::MousePress(const vcl::TPoint& point, bool leftButton) {
  FSurface->setFocus(Qt::MouseFocusReason);
  FMouse = point;
  if (leftButton) FLeftDown = true;
  bool handled = false;
  // The display's toolbar first: it lies over everything else.
  if (FToolBar.Available() && FToolBar.ShouldDraw(true, false, false)) {
    FToolBar.Press(point, leftButton, handled);
  }
  for (TSLDisplayAxis* axis : {static_cast<TSLDisplayAxis*>(&FYAxis), static_cast<TSLDisplayAxis*>(&FXAxis)}) {
    TSLAxisToolBar& toolBar = *axis->ToolBar();
    if (!handled && toolBar.Available()) toolBar.Press(point, leftButton, handled);
  }
  if (!handled && leftButton) {
    for (TSLDisplayAxis* axis : {static_cast<TSLDisplayAxis*>(&FYAxis), static_cast<TSLDisplayAxis*>(&FXAxis)}) {
      if (axis->TitleHovered() && Contains(axis->TitleRect(), point)) {
        // The title opens the axis's properties (a dialog still to come);
        // the press starts no drag.
        axis->SetTitlePressed(true);
        handled = true;
        break;
      }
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
  if (FHoverTimer != nullptr) FHoverTimer->stop();
  if (!FMouseOver) return;
  FMouseOver = false;
  FMouse = {-1000, FMouse.y};
  FToolBar.Leave();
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
