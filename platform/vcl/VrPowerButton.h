#pragma once

// A push button with a small lamp that shows whether it is switched on.
// Main thread.

#include <QRect>

#include "platform/vcl/Controls.h"

namespace vcl {

class PowerButtonSurface;

// Each click (a mouse release over the button, or Space or Enter while it
// has focus) switches Active over and then runs OnClick, so the handler
// sees the new state. Setting Active by program does not run OnClick.
class TVrPowerButton : public TWinControl {
 public:
  explicit TVrPowerButton(TComponent* owner);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  bool Active() const { return active_; }
  void SetActive(bool active);
  // The lamp's colour when active and when not.
  TColor ColorOn() const { return colorOn_; }
  void SetColorOn(TColor color);
  TColor ColorOff() const { return colorOff_; }
  void SetColorOff(TColor color);

  // Simulates a user's click.
  void Click();

  // Where the lamp is drawn, in the widget's coordinates.
  QRect LampRect() const;
  // Whether the button is drawn pushed in (mouse or Space held on it).
  bool Down() const { return down_; }

 protected:
  void CaptionChanged() override;
  void ColorChanged() override;

 private:
  friend class PowerButtonSurface;
  void Paint(QPainter& painter);
  void SetDown(bool down);

  PowerButtonSurface* surface_;
  bool active_ = false;
  TColor colorOn_ = colors::clLime;
  TColor colorOff_ = colors::clGreen;
  bool down_ = false;
  bool mouseHeld_ = false;  // the left button went down over the button
  bool spaceHeld_ = false;
};

}  // namespace vcl
