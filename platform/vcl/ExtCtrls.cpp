/*
 * Implements a panel that draws its own frame on a painted widget, and a timer component built on
 * QTimer. The panel's setters store a value and then go through FrameChanged(), which repaints and
 * lays the children out again, because the frame decides how much room they have. The timer's
 * setters and Loaded() go through Update(), the one place that starts or stops the Qt timer.
 */
#include "platform/vcl/ExtCtrls.h"

namespace vcl {

// The names stand in the order of the enumerators, so the index of a name is its numeric value:
// bvRaised is 2. A change to the enum needs the same change here.
std::span<const char* const> EnumNames(TBevelCut) {
  static constexpr const char* names[] = {"bvNone", "bvLowered", "bvRaised", "bvSpace"};
  return names;
}

// Draws one rectangle per pixel of width, each a pixel further in than the last. Light from the
// top left makes a raised edge: white on the top and left, grey on the bottom and right; lowered
// swaps them. The second pair of lines is drawn over the corners it shares with the first.
void DrawBevel(QPainter& painter, QRect rect, bool raised, int width) {
  const QColor light(255, 255, 255);
  const QColor dark(128, 128, 128);
  for (int i = 0; i < width; ++i) {
    const QRect r = rect.adjusted(i, i, -i - 1, -i - 1);
    painter.setPen(raised ? light : dark);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(raised ? dark : light);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
  }
}

// --- TPanel -------------------------------------------------------------

const ClassInfo& TPanel::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TPanel>("TPanel", &TWinControl::StaticClass())
          .Property("Caption", &TPanel::Caption, &TPanel::SetCaption, std::string())
          .Property("BevelOuter", &TPanel::BevelOuter, &TPanel::SetBevelOuter, TBevelCut::bvRaised)
          .Property("BevelInner", &TPanel::BevelInner, &TPanel::SetBevelInner, TBevelCut::bvNone)
          .Property("BevelWidth", &TPanel::BevelWidth, &TPanel::SetBevelWidth, 1)
          .Property("BorderWidth", &TPanel::BorderWidth, &TPanel::SetBorderWidth, 0)
          .Event("OnClick", &TPanel::OnClick)
          .Build();
  return info;
}

TPanel::TPanel(TComponent* owner) : TWinControl(owner), surface_(new PaintedWidget) {
  // Both callbacks capture this, so the surface must not paint or report a mouse release once the
  // panel is gone.
  surface_->onPaint = [this](QPainter& painter) { Paint(painter); };
  surface_->onMouseRelease = [this](QMouseEvent&) { Click(); };
  SetWidget(surface_);
  SetBounds(0, 0, 185, 41);
}

void TPanel::SetBevelOuter(TBevelCut bevel) {
  bevelOuter_ = bevel;
  FrameChanged();
}

void TPanel::SetBevelInner(TBevelCut bevel) {
  bevelInner_ = bevel;
  FrameChanged();
}

void TPanel::SetBevelWidth(int width) {
  bevelWidth_ = std::max(1, width);
  FrameChanged();
}

void TPanel::SetBorderWidth(int width) {
  borderWidth_ = std::max(0, width);
  FrameChanged();
}

void TPanel::FrameChanged() {
  surface_->update();
  AlignControls();
}

// Must take off the same widths that Paint() uses for the frame, or children would cover it. With
// both bevels on, a bevel width of 2 and a border of 3, the inset is 3 + 2 + 2 = 7 on each side.
// bvSpace counts like a drawn bevel.
QRect TPanel::ClientRect() const {
  int inset = borderWidth_;
  if (bevelOuter_ != TBevelCut::bvNone) inset += bevelWidth_;
  if (bevelInner_ != TBevelCut::bvNone) inset += bevelWidth_;
  return TWinControl::ClientRect().adjusted(inset, inset, -inset, -inset);
}

void TPanel::Paint(QPainter& painter) {
  QRect rect = surface_->rect();
  painter.fillRect(rect, ToQColor(Color()));
  // Each call shrinks rect, so the order of the steps places the outer bevel, the border and the
  // inner bevel from outside in, and the caption is centred in what remains. bvSpace takes its
  // width without drawing lines.
  auto bevel = [&](TBevelCut cut) {
    if (cut == TBevelCut::bvNone) return;
    if (cut != TBevelCut::bvSpace) DrawBevel(painter, rect, cut == TBevelCut::bvRaised, bevelWidth_);
    rect.adjust(bevelWidth_, bevelWidth_, -bevelWidth_, -bevelWidth_);
  };
  bevel(bevelOuter_);
  rect.adjust(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_);
  bevel(bevelInner_);
  if (!Caption().empty()) {
    painter.setFont(Font()->ToQFont());
    painter.setPen(ToQColor(Font()->Color()));
    painter.drawText(rect, Qt::AlignCenter, QString::fromStdString(Caption()));
  }
}

// --- TTimer -------------------------------------------------------------

const ClassInfo& TTimer::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TTimer>("TTimer", &TComponent::StaticClass())
          .Property("Enabled", &TTimer::Enabled, &TTimer::SetEnabled, true)
          .Property("Interval", &TTimer::Interval, &TTimer::SetInterval, 1000u)
          .Event("OnTimer", &TTimer::OnTimer)
          .Build();
  return info;
}

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
  QObject::connect(&timer_, &QTimer::timeout, [this] { OnTimer(this); });
  Update();
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Update();
}

void TTimer::SetInterval(unsigned interval) {
  interval_ = interval;
  Update();
}

void TTimer::Loaded() {
  // Update() runs again here because calls made while the component was loading could only stop
  // the timer.
  TComponent::Loaded();
  Update();
}

// Calling start() on a running QTimer restarts its countdown, so setting Enabled or Interval, even
// to the same value, begins a full interval anew. An interval of 0 stops the timer.
void TTimer::Update() {
  // A timer read from a description starts once the whole form exists.
  if (enabled_ && interval_ > 0 && !IsLoading() && !IsDesigning()) {
    timer_.start(static_cast<int>(interval_));
  } else {
    timer_.stop();
  }
}

}  // namespace vcl
