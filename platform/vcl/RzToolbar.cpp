/*
 * Draws a framed toolbar that lines up its child controls, and the buttons that sit on it. Both
 * paint through callbacks on a PaintedWidget, and state changes ask that surface for a repaint.
 * Border changes go through ArrangeButtons, which places the children and may fit the bar's height
 * to them. A button looks up its toolbar through its parent at each paint and takes its picture
 * from that bar's image list.
 */
#include "platform/vcl/RzToolbar.h"

namespace vcl {

std::span<const char* const> EnumNames(TFrameStyle) {
  static constexpr const char* names[] = {"fsNone",  "fsFlat",    "fsGroove",
                                          "fsBump", "fsLowered", "fsRaised"};
  return names;
}

std::span<const char* const> EnumNames(TSide) {
  static constexpr const char* names[] = {"sdLeft", "sdTop", "sdRight", "sdBottom"};
  return names;
}

// --- TRzToolbar ---------------------------------------------------------

const ClassInfo& TRzToolbar::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TRzToolbar>("TRzToolbar", &TWinControl::StaticClass())
          .Property("AutoResize", &TRzToolbar::AutoResize, &TRzToolbar::SetAutoResize, true)
          .Property("BorderOuter", &TRzToolbar::BorderOuter, &TRzToolbar::SetBorderOuter,
                    TFrameStyle::fsNone)
          .Property("BorderSides", &TRzToolbar::BorderSides, &TRzToolbar::SetBorderSides,
                    TSides{TSide::sdLeft, TSide::sdTop, TSide::sdRight, TSide::sdBottom})
          .Property("BorderWidth", &TRzToolbar::BorderWidth, &TRzToolbar::SetBorderWidth, 0)
          .Reference("Images", &TRzToolbar::Images, &TRzToolbar::SetImages)
          .Build();
  return info;
}

TRzToolbar::TRzToolbar(TComponent* owner) : TWinControl(owner), surface_(new PaintedWidget) {
  surface_->onPaint = [this](QPainter& painter) { Paint(painter); };
  SetWidget(surface_);
  SetBounds(0, 0, 185, 29);
}

void TRzToolbar::SetBorderOuter(TFrameStyle style) {
  borderOuter_ = style;
  ArrangeButtons();
}

void TRzToolbar::SetBorderSides(TSides sides) {
  borderSides_ = sides;
  ArrangeButtons();
}

void TRzToolbar::SetBorderWidth(int width) {
  // A negative width counts as 0, so the margin cannot push children outside the frame.
  borderWidth_ = std::max(0, width);
  ArrangeButtons();
}

void TRzToolbar::SetAutoResize(bool value) {
  autoResize_ = value;
  ArrangeButtons();
}

// The old list's notification is removed before the pointer is replaced, and the new list's is
// requested so that Notification can clear it. The child widgets are repainted too, because the
// buttons draw from this list.
void TRzToolbar::SetImages(TImageList* images) {
  if (images_ != nullptr) RemoveFreeNotification(images_);
  images_ = images;
  if (images_ != nullptr) FreeNotification(images_);
  surface_->update();
  for (int i = 0; i < ControlCount(); ++i) {
    if (Controls(i)->Widget() != nullptr) Controls(i)->Widget()->update();
  }
}

// Forgets the image list when it is removed, so that later paints find null instead of a dangling
// pointer.
void TRzToolbar::Notification(TComponent* component, TOperation operation) {
  if (operation == TOperation::opRemove && component == images_) images_ = nullptr;
}

// The room one side of the frame takes: 2 pixels for the two-line styles, 1 for the other visible
// ones, 0 for a side that is switched off.
int TRzToolbar::FrameWidth(TSide side) const {
  if (!borderSides_.Contains(side)) return 0;
  switch (borderOuter_) {
    case TFrameStyle::fsNone: return 0;
    case TFrameStyle::fsGroove:
    case TFrameStyle::fsBump: return 2;
    default: return 1;
  }
}

// With a groove on all sides and a border width of 3, each side loses 5 pixels, so 185 by 29
// becomes 175 by 19.
QRect TRzToolbar::ClientRect() const {
  const QRect all = TWinControl::ClientRect();
  return all.adjusted(FrameWidth(TSide::sdLeft) + borderWidth_,
                      FrameWidth(TSide::sdTop) + borderWidth_,
                      -(FrameWidth(TSide::sdRight) + borderWidth_),
                      -(FrameWidth(TSide::sdBottom) + borderWidth_));
}

// Sets only the top of each child and leaves its horizontal position alone; aligned children are
// skipped. With a groove and border width 1 the top is 3, and a tallest child of 25 gives a height
// of 3 + 25 + 1 + 2 = 31.
void TRzToolbar::ArrangeButtons() {
  const int top = FrameWidth(TSide::sdTop) + borderWidth_;
  int tallest = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (c->Align() != TAlign::alNone) continue;
    c->SetTop(top);
    tallest = std::max(tallest, c->Height());
  }
  // Without an unaligned child to measure, the bar keeps its height instead of shrinking to its
  // borders.
  if (autoResize_ && tallest > 0) {
    SetHeight(top + tallest + borderWidth_ + FrameWidth(TSide::sdBottom));
  }
  surface_->update();
}

// Arranges once more after loading, so the result does not depend on the order in which properties
// and children arrived.
void TRzToolbar::Loaded() {
  TWinControl::Loaded();
  ArrangeButtons();
}

void TRzToolbar::Paint(QPainter& painter) {
  const QRect r = surface_->rect();
  painter.fillRect(r, ToQColor(Color()));
  if (borderOuter_ == TFrameStyle::fsNone) return;
  const QColor dark(128, 128, 128);
  const QColor light(255, 255, 255);
  const bool groove = borderOuter_ == TFrameStyle::fsGroove;
  const bool twoLines = groove || borderOuter_ == TFrameStyle::fsBump;
  // Groove and lowered start dark, the other visible styles light; only groove and bump go on to
  // use the second colour.
  const QColor first = (groove || borderOuter_ == TFrameStyle::fsLowered) ? dark : light;
  const QColor second = first == dark ? light : dark;
  const int x0 = r.left(), y0 = r.top(), x1 = r.right(), y1 = r.bottom();
  // Each line: the outer one in the first colour, the inner one in the
  // second, which gives the etched look of a groove.
  auto edge = [&](TSide side, int offset, const QColor& color) {
    if (!borderSides_.Contains(side)) return;
    painter.setPen(color);
    switch (side) {
      case TSide::sdTop: painter.drawLine(x0, y0 + offset, x1, y0 + offset); break;
      case TSide::sdLeft: painter.drawLine(x0 + offset, y0, x0 + offset, y1); break;
      // At the bottom and right, offset 1 is the outermost line: on a bar 29 high a groove has its
      // dark line at row 27 and its light one at row 28.
      case TSide::sdBottom: painter.drawLine(x0, y1 - 1 + offset, x1, y1 - 1 + offset); break;
      case TSide::sdRight: painter.drawLine(x1 - 1 + offset, y0, x1 - 1 + offset, y1); break;
    }
  };
  for (TSide side : {TSide::sdTop, TSide::sdLeft, TSide::sdBottom, TSide::sdRight}) {
    edge(side, 0, first);
    if (twoLines) edge(side, 1, second);
  }
}

// --- TRzToolButton ------------------------------------------------------

const ClassInfo& TRzToolButton::StaticClass() {
  // An index of -1 means no picture, since the image list draws nothing for it.
  static const ClassInfo info =
      ClassBuilder<TRzToolButton>("TRzToolButton", &TControl::StaticClass())
          .Property("GroupIndex", &TRzToolButton::GroupIndex, &TRzToolButton::SetGroupIndex, 0)
          .Property("Down", &TRzToolButton::Down, &TRzToolButton::SetDown, false)
          .Property("AllowAllUp", &TRzToolButton::AllowAllUp, &TRzToolButton::SetAllowAllUp, false)
          .Property("ImageIndex", &TRzToolButton::ImageIndex, &TRzToolButton::SetImageIndex, -1)
          .Property("DownIndex", &TRzToolButton::DownIndex, &TRzToolButton::SetDownIndex, -1)
          .Property("Flat", &TRzToolButton::Flat, &TRzToolButton::SetFlat, true)
          .Event("OnClick", &TRzToolButton::OnClick)
          .Build();
  return info;
}

TRzToolButton::TRzToolButton(TComponent* owner)
    : TControl(owner), surface_(new PaintedWidget) {
  surface_->onPaint = [this](QPainter& painter) { Paint(painter); };
  surface_->onMousePress = [this](QMouseEvent& e) {
    if (e.button() != Qt::LeftButton || !Enabled()) return;
    pressed_ = true;
    surface_->update();
  };
  // Acts only on a press that was accepted above, so a button that was disabled then ignores the
  // release. Letting go outside the surface cancels the click, and pressed_ is cleared before
  // Click runs.
  surface_->onMouseRelease = [this](QMouseEvent& e) {
    if (!pressed_ || e.button() != Qt::LeftButton) return;
    pressed_ = false;
    surface_->update();
    if (surface_->rect().contains(e.position().toPoint())) Click();
  };
  surface_->onHover = [this](bool inside) {
    hot_ = inside;
    surface_->update();
  };
  SetWidget(surface_);
  SetBounds(0, 0, 25, 25);
}

// Null when there is no parent or the parent is another kind of control.
TRzToolbar* TRzToolButton::Toolbar() const { return dynamic_cast<TRzToolbar*>(Parent()); }

// Putting a button down lifts the others with the same non-zero group under the same parent. The
// nested calls pass false, so they skip the loop and the recursion ends after one level. No Click
// is involved.
void TRzToolButton::SetDown(bool down) {
  if (down_ == down) return;
  down_ = down;
  if (down_ && groupIndex_ != 0 && Parent() != nullptr) {
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
      auto* other = dynamic_cast<TRzToolButton*>(Parent()->Controls(i));
      if (other != nullptr && other != this && other->groupIndex_ == groupIndex_) {
        other->SetDown(false);
      }
    }
  }
  surface_->update();
}

void TRzToolButton::SetImageIndex(int index) {
  imageIndex_ = index;
  surface_->update();
}

void TRzToolButton::SetDownIndex(int index) {
  downIndex_ = index;
  surface_->update();
}

void TRzToolButton::SetFlat(bool flat) {
  flat_ = flat;
  surface_->update();
}

// Group 0 never latches. In a group, a second click lifts the button only if allowAllUp_ is set;
// otherwise it stays down. The inherited Click runs in each case, after the state has changed.
void TRzToolButton::Click() {
  if (groupIndex_ != 0) {
    if (!down_)
      SetDown(true);
    else if (allowAllUp_)
      SetDown(false);
  }
  TControl::Click();
}

void TRzToolButton::Paint(QPainter& painter) {
  const QRect r = surface_->rect();
  const bool sunken = down_ || pressed_;
  // The pale fill marks a button that is latched down; while the mouse holds it, it shows its own
  // colour.
  painter.fillRect(r, sunken && !pressed_ ? QColor(0xE8, 0xE8, 0xE8) : ToQColor(Color()));
  // A flat button gets its bevel only while it is hovered, held or down.
  if (!flat_ || sunken || hot_) DrawBevel(painter, r, !sunken, 1);
  // The down picture needs the latched state and an index of its own; merely holding the mouse
  // keeps the normal picture.
  const int index = down_ && downIndex_ >= 0 ? downIndex_ : imageIndex_;
  if (TRzToolbar* bar = Toolbar(); bar != nullptr && bar->Images() != nullptr) {
    const TImageList& images = *bar->Images();
    // A sunken picture moves one pixel right and down: 16 wide on a 25-wide button starts at 4, or
    // at 5 when sunken.
    const int shift = sunken ? 1 : 0;
    images.Draw(painter, (r.width() - images.Width()) / 2 + shift,
                (r.height() - images.Height()) / 2 + shift, index, Enabled());
  }
}

}  // namespace vcl
