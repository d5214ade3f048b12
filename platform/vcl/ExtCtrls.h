#pragma once

// Panels and timers. Main thread.

#include <span>

#include <QTimer>

#include "platform/vcl/Controls.h"
#include "platform/vcl/PaintedWidget.h"

namespace vcl {

enum class TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
std::span<const char* const> EnumNames(TBevelCut);

// A container with a bevelled frame and a centred caption.
class TPanel : public TWinControl {
 public:
  explicit TPanel(TComponent* owner);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  TBevelCut BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TBevelCut bevel);
  TBevelCut BevelInner() const { return bevelInner_; }
  void SetBevelInner(TBevelCut bevel);
  int BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int width);
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int width);

  // Inside the bevels and the border.
  QRect ClientRect() const override;

 protected:
  void CaptionChanged() override { Widget()->update(); }
  void ColorChanged() override { Widget()->update(); }
  // Paints the background, bevels and caption; panels with more to show
  // extend it.
  virtual void Paint(QPainter& painter);
  PaintedWidget* Surface() const { return surface_; }

 private:
  void FrameChanged();
  PaintedWidget* surface_;
  TBevelCut bevelOuter_ = TBevelCut::bvRaised;
  TBevelCut bevelInner_ = TBevelCut::bvNone;
  int bevelWidth_ = 1;
  int borderWidth_ = 0;
};

// Runs OnTimer every Interval milliseconds on the main thread while enabled.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned interval);

  TNotifyEvent OnTimer;
  void Loaded() override;

 private:
  void Update();
  QTimer timer_;
  bool enabled_ = true;
  unsigned interval_ = 1000;
};

}  // namespace vcl
