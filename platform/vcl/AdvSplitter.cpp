/*
 * Draws a thin bar beside an aligned control and lets the user resize that control by dragging it.
 * Mouse handlers turn pointer movement into steps for MoveBy, which finds the neighbour through
 * ResizedControl, limits the new size and sets it. The bar does not place itself: its own position
 * comes from the parent's alignment. Hovering switches the gradient to the hot colours, and
 * appearance changes only request a repaint.
 */
#include "platform/vcl/AdvSplitter.h"

#include <QLinearGradient>

namespace vcl {

std::span<const char* const> EnumNames(TGradientDirection) {
  // The array is static because the returned span merely points to it.
  static constexpr const char* names[] = {"gdHorizontal", "gdVertical"};
  return names;
}

std::span<const char* const> EnumNames(TSplitterGrip) {
  static constexpr const char* names[] = {"sgNone", "sgDots", "sgFlat"};
  return names;
}

const ClassInfo& TSplitterAppearance::StaticClass() {
  using A = TSplitterAppearance;
  static const ClassInfo info =
      ClassBuilder<A>("TSplitterAppearance", &TPersistent::StaticClass())
          .Property("Color", &A::Color, &A::SetColor, colors::clWhite)
          .Property("ColorTo", &A::ColorTo, &A::SetColorTo, colors::clSilver)
          .Property("ColorHot", &A::ColorHot, &A::SetColorHot, colors::clWhite)
          .Property("ColorHotTo", &A::ColorHotTo, &A::SetColorHotTo, colors::clGray)
          .Property("Direction", &A::Direction, &A::SetDirection, TGradientDirection::gdHorizontal)
          .Build();
  return info;
}

void TSplitterAppearance::Changed() {
  if (splitter_.Widget() != nullptr) splitter_.Widget()->update();
}

const ClassInfo& TAdvSplitter::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TAdvSplitter>("TAdvSplitter", &TControl::StaticClass())
          .Property("MinSize", &TAdvSplitter::MinSize, &TAdvSplitter::SetMinSize, 30)
          .Property("GripStyle", &TAdvSplitter::GripStyle, &TAdvSplitter::SetGripStyle,
                    TSplitterGrip::sgDots)
          .Object("Appearance", &TAdvSplitter::Appearance)
          .Build();
  return info;
}

TAdvSplitter::TAdvSplitter(TComponent* owner)
    : TControl(owner), surface_(new PaintedWidget), appearance_(*this) {
  surface_->onPaint = [this](QPainter& painter) { Paint(painter); };
  surface_->onHover = [this](bool inside) {
    hot_ = inside;
    surface_->update();
  };
  surface_->onMousePress = [this](QMouseEvent& e) {
    if (e.button() != Qt::LeftButton) return;
    dragging_ = true;
    // Global coordinates are used because the bar moves under the pointer during a drag, which
    // would shift positions measured relative to it.
    const QPointF at = e.globalPosition();
    dragOrigin_ = Vertical() ? int(at.y()) : int(at.x());
  };
  surface_->onMouseMove = [this](QMouseEvent& e) {
    if (!dragging_) return;
    const QPointF at = e.globalPosition();
    const int now = Vertical() ? int(at.y()) : int(at.x());
    MoveBy(now - dragOrigin_);
    // Each move passes on only the distance since the last one, as MoveBy adds it to the control's
    // current size.
    dragOrigin_ = now;
  };
  surface_->onMouseRelease = [this](QMouseEvent&) { dragging_ = false; };
  SetWidget(surface_);
  // The 3 is the thickness of the bar when it stands upright, as it does with the alLeft set next.
  SetBounds(0, 0, 3, 100);
  SetAlign(TAlign::alLeft);
  SetCursor(TCursor{crHSplit});
}

void TAdvSplitter::SetGripStyle(TSplitterGrip grip) {
  grip_ = grip;
  surface_->update();
}

// True when the drag runs along y, meaning the bar itself lies flat.
bool TAdvSplitter::Vertical() const {
  return Align() == TAlign::alTop || Align() == TAlign::alBottom;
}

// Finds the visible sibling with the same alignment whose edge touches the bar exactly. With
// alLeft, a control at 0 that is 150 wide matches a splitter whose Left is 150. Null means there
// is no parent or no such neighbour, and MoveBy then does nothing.
TControl* TAdvSplitter::ResizedControl() const {
  if (Parent() == nullptr) return nullptr;
  for (int i = 0; i < Parent()->ControlCount(); ++i) {
    TControl* c = Parent()->Controls(i);
    if (c == this || c->Align() != Align() || !c->Visible()) continue;
    switch (Align()) {
      case TAlign::alLeft: if (c->Left() + c->Width() == Left()) return c; break;
      case TAlign::alRight: if (c->Left() == Left() + Width()) return c; break;
      case TAlign::alTop: if (c->Top() + c->Height() == Top()) return c; break;
      case TAlign::alBottom: if (c->Top() == Top() + Height()) return c; break;
      default: break;
    }
  }
  return nullptr;
}

void TAdvSplitter::MoveBy(int delta) {
  TControl* control = ResizedControl();
  if (control == nullptr || delta == 0) return;
  // A control at the left or top grows as the pointer moves right or down; one at the right or
  // bottom shrinks.
  const bool grows = Align() == TAlign::alLeft || Align() == TAlign::alTop;
  const int size = Vertical() ? control->Height() : control->Width();
  const QRect client = Parent()->ClientRect();
  const int room = (Vertical() ? client.height() : client.width()) -
                   (Vertical() ? Height() : Width());
  // Everything else aligned in the same direction keeps its size, so the
  // space left for the rest is what the splitter moves into.
  int others = 0;
  for (int i = 0; i < Parent()->ControlCount(); ++i) {
    TControl* c = Parent()->Controls(i);
    if (c == this || c == control || !c->Visible()) continue;
    const bool sameAxis = Vertical() ? (c->Align() == TAlign::alTop || c->Align() == TAlign::alBottom)
                                     : (c->Align() == TAlign::alLeft || c->Align() == TAlign::alRight);
    if (sameAxis) others += Vertical() ? c->Height() : c->Width();
  }
  // Keeps minSize_ free for the remaining area. With a client 600 wide, a bar of 3, another
  // aligned control of 100 and a minimum of 30, the limit is 597 - 100 - 30 = 467. The outer max
  // keeps the limit from falling below minSize_ in a small parent, as std::clamp requires.
  const int largest = std::max(minSize_, room - others - minSize_);
  // A delta of 20 turns a width of 150 into 170 for alLeft and 130 for alRight.
  const int wanted = std::clamp(size + (grows ? delta : -delta), minSize_, largest);
  if (Vertical())
    control->SetHeight(wanted);
  else
    control->SetWidth(wanted);
}

void TAdvSplitter::Paint(QPainter& painter) {
  const QRect r = surface_->rect();
  const bool alongX = appearance_.Direction() == TGradientDirection::gdHorizontal;
  QLinearGradient gradient(r.topLeft(), alongX ? r.topRight() : r.bottomLeft());
  gradient.setColorAt(0, ToQColor(hot_ ? appearance_.ColorHot() : appearance_.Color()));
  gradient.setColorAt(1, ToQColor(hot_ ? appearance_.ColorHotTo() : appearance_.ColorTo()));
  painter.fillRect(r, gradient);
  if (grip_ != TSplitterGrip::sgDots) return;
  // A short row of dots across the middle of the bar.
  painter.setPen(QColor(96, 96, 96));
  const QPoint centre = r.center();
  // Seven dots, 3 pixels apart, reach from -9 to +9 around the centre along the bar's length.
  for (int i = -3; i <= 3; ++i) {
    if (Vertical())
      painter.drawPoint(centre.x() + i * 3, centre.y());
    else
      painter.drawPoint(centre.x(), centre.y() + i * 3);
  }
}

}  // namespace vcl
