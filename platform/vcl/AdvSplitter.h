#pragma once

// A splitter: a bar between an aligned control and the rest of its parent
// that resizes the control when dragged. Main thread.

#include <span>

#include "platform/vcl/Controls.h"
#include "platform/vcl/PaintedWidget.h"

namespace vcl {

enum class TGradientDirection { gdHorizontal, gdVertical };
std::span<const char* const> EnumNames(TGradientDirection);
enum class TSplitterGrip { sgNone, sgDots, sgFlat };
std::span<const char* const> EnumNames(TSplitterGrip);

class TAdvSplitter;

// Gradient colours of the bar, normal and under the mouse.
class TSplitterAppearance : public TPersistent {
 public:
  explicit TSplitterAppearance(TAdvSplitter& splitter) : splitter_(splitter) {}
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  TColor Color() const { return color_; }
  void SetColor(TColor c) { color_ = c; Changed(); }
  TColor ColorTo() const { return colorTo_; }
  void SetColorTo(TColor c) { colorTo_ = c; Changed(); }
  TColor ColorHot() const { return colorHot_; }
  void SetColorHot(TColor c) { colorHot_ = c; Changed(); }
  TColor ColorHotTo() const { return colorHotTo_; }
  void SetColorHotTo(TColor c) { colorHotTo_ = c; Changed(); }
  TGradientDirection Direction() const { return direction_; }
  void SetDirection(TGradientDirection d) { direction_ = d; Changed(); }

 private:
  void Changed();
  TAdvSplitter& splitter_;
  TColor color_ = colors::clWhite;
  TColor colorTo_ = colors::clSilver;
  TColor colorHot_ = colors::clWhite;
  TColor colorHotTo_ = colors::clGray;
  TGradientDirection direction_ = TGradientDirection::gdHorizontal;
};

class TAdvSplitter : public TControl {
 public:
  explicit TAdvSplitter(TComponent* owner);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Neither the resized control nor the rest of the parent gets smaller.
  int MinSize() const { return minSize_; }
  void SetMinSize(int size) { minSize_ = std::max(1, size); }
  TSplitterGrip GripStyle() const { return grip_; }
  void SetGripStyle(TSplitterGrip grip);
  TSplitterAppearance* Appearance() { return &appearance_; }

  // The control the splitter resizes: the one with the same alignment that
  // touches it on the side it is aligned to; nullptr if none.
  TControl* ResizedControl() const;
  // Moves the bar by delta pixels (right or down), resizing the control.
  void MoveBy(int delta);

 private:
  friend class TSplitterAppearance;
  void Paint(QPainter& painter);
  bool Vertical() const;  // a bar that moves up and down

  PaintedWidget* surface_;
  int minSize_ = 30;
  TSplitterGrip grip_ = TSplitterGrip::sgDots;
  TSplitterAppearance appearance_;
  bool hot_ = false;
  bool dragging_ = false;
  int dragOrigin_ = 0;
};

}  // namespace vcl
