/*
 * Draws a lamp button on its own widget and turns mouse and keyboard input into clicks. The
 * surface handles keys and focus itself and passes painting and mouse events to callbacks set in
 * the button's constructor. Both paths track a hold in mouseHeld_ or spaceHeld_, show it through
 * SetDown, and end in Click, which flips the active state before the inherited click runs. Setters
 * only store a value and ask for a repaint; Paint then draws everything from the current state.
 */
#include "platform/vcl/VrPowerButton.h"

#include <algorithm>

#include <QKeyEvent>

#include "platform/vcl/PaintedWidget.h"

namespace vcl {

// The painted surface, with the keyboard and focus handling a button needs.
class PowerButtonSurface : public PaintedWidget {
 public:
  explicit PowerButtonSurface(TVrPowerButton& owner) : owner_(owner) {
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Space:
        // A held key sends repeated presses; they are swallowed here so that one hold counts as
        // one push.
        if (!event->isAutoRepeat()) {
          owner_.spaceHeld_ = true;
          owner_.SetDown(true);
        }
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // Enter clicks on the press, with no pushed-in look. Repeats are ignored, or holding the
        // key would keep flipping Active.
        if (!event->isAutoRepeat()) owner_.Click();
        return;
      default:
        PaintedWidget::keyPressEvent(event);
    }
  }
  void keyReleaseEvent(QKeyEvent* event) override {
    // spaceHeld_ must be set: a Space pressed elsewhere and released here after focus moved is no
    // click. The hold is cleared and the face raised before Click, so a handler finds the button
    // at rest.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && owner_.spaceHeld_) {
      owner_.spaceHeld_ = false;
      owner_.SetDown(false);
      owner_.Click();
      return;
    }
    PaintedWidget::keyReleaseEvent(event);
  }
  void focusInEvent(QFocusEvent* event) override {
    PaintedWidget::focusInEvent(event);
    update();
  }
  void focusOutEvent(QFocusEvent* event) override {
    PaintedWidget::focusOutEvent(event);
    // Losing focus abandons a Space push without a click. A mouse push stays, since its own
    // release will end it.
    owner_.spaceHeld_ = false;
    if (!owner_.mouseHeld_) owner_.SetDown(false);
    update();
  }

 private:
  TVrPowerButton& owner_;
};

const ClassInfo& TVrPowerButton::StaticClass() {
  // The defaults here must match the member initialisers: a value equal to its default is left out
  // when a component is written, so a mismatch would change it on reading back.
  static const ClassInfo info =
      ClassBuilder<TVrPowerButton>("TVrPowerButton", &TWinControl::StaticClass())
          .Property("Caption", &TVrPowerButton::Caption, &TVrPowerButton::SetCaption,
                    std::string())
          .Property("Active", &TVrPowerButton::Active, &TVrPowerButton::SetActive, false)
          .Property("ColorOn", &TVrPowerButton::ColorOn, &TVrPowerButton::SetColorOn,
                    colors::clLime)
          .Property("ColorOff", &TVrPowerButton::ColorOff, &TVrPowerButton::SetColorOff,
                    colors::clGreen)
          .Event("OnClick", &TVrPowerButton::OnClick)
          .Build();
  return info;
}

TVrPowerButton::TVrPowerButton(TComponent* owner)
    : TWinControl(owner), surface_(new PowerButtonSurface(*this)) {
  SetTabStop(true);
  surface_->onPaint = [this](QPainter& painter) { Paint(painter); };
  surface_->onMousePress = [this](QMouseEvent& event) {
    if (event.button() != Qt::LeftButton) return;
    mouseHeld_ = true;
    SetDown(true);
  };
  // Pushed in only while the held mouse is over the button.
  surface_->onMouseMove = [this](QMouseEvent& event) {
    if (mouseHeld_) SetDown(surface_->rect().contains(event.position().toPoint()));
  };
  surface_->onMouseRelease = [this](QMouseEvent& event) {
    if (event.button() != Qt::LeftButton || !mouseHeld_) return;
    mouseHeld_ = false;
    SetDown(false);
    if (surface_->rect().contains(event.position().toPoint())) Click();
  };
  SetWidget(surface_);
  SetBounds(0, 0, 97, 25);
}

void TVrPowerButton::SetActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  surface_->update();
}

void TVrPowerButton::SetColorOn(TColor color) {
  colorOn_ = color;
  surface_->update();
}

void TVrPowerButton::SetColorOff(TColor color) {
  colorOff_ = color;
  surface_->update();
}

void TVrPowerButton::Click() {
  SetActive(!active_);
  TControl::Click();
}

void TVrPowerButton::SetDown(bool down) {
  // Mouse moves call this repeatedly while the button is held; only a real change repaints.
  if (down_ == down) return;
  down_ = down;
  surface_->update();
}

void TVrPowerButton::CaptionChanged() { surface_->update(); }

void TVrPowerButton::ColorChanged() { surface_->update(); }

QRect TVrPowerButton::LampRect() const {
  // A small upright bar a little in from the left edge, vertically centred;
  // it moves with the face when the button is pushed in.
  const QRect face = surface_->rect();
  // For a 97 by 25 face: height 25 - 12 = 13, width min(10, 16) = 10, placed at (6, 6), or (7, 7)
  // when pushed. The lower limit of 4 keeps a lamp on tiny faces.
  const int height = std::max(4, face.height() - 12);
  const int width = std::max(4, std::min(10, face.width() / 6));
  QRect lamp(6, (face.height() - height) / 2, width, height);
  if (down_) lamp.translate(1, 1);
  return lamp;
}

void TVrPowerButton::Paint(QPainter& painter) {
  const QRect face = surface_->rect();
  painter.fillRect(face, ToQColor(Color()));
  if (down_) {
    // A dark outer line and a lowered bevel inside it.
    painter.setPen(QColor(0, 0, 0));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, hence the -1.
    painter.drawRect(face.adjusted(0, 0, -1, -1));
    DrawBevel(painter, face.adjusted(1, 1, -1, -1), false, 1);
  } else {
    DrawBevel(painter, face, true, 2);
  }

  // The lamp: a sunken frame around the coloured light.
  const QRect lamp = LampRect();
  DrawBevel(painter, lamp.adjusted(-1, -1, 1, 1), false, 1);
  painter.fillRect(lamp, ToQColor(active_ ? colorOn_ : colorOff_));

  // The lamp has already moved with a pushed face; the text follows it.
  QRect text = face.adjusted(lamp.right() + 3, 2, -4, -2);
  // The left edge already moved with lamp.right(), so only the other three edges shift: at 97 by
  // 25, left goes from 18 to 19 before this line.
  if (down_) text.adjust(0, 1, 1, 1);
  if (!Caption().empty()) {
    painter.setFont(Font()->ToQFont());
    painter.setPen(surface_->isEnabled() ? ToQColor(Font()->Color())
                                         : surface_->palette().color(QPalette::Disabled,
                                                                     QPalette::WindowText));
    painter.drawText(text, Qt::AlignCenter | Qt::TextShowMnemonic,
                     QString::fromStdString(Caption()));
  }
  if (surface_->hasFocus()) {
    QPen pen(QColor(0, 0, 0));
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    // Without a brush, the focus rectangle leaves the caption under it visible.
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(text.adjusted(0, 1, -1, -2));
  }
}

}  // namespace vcl
