#pragma once

// The line settings of the data view: its border and the grid lines each
// axis draws across it at its major ticks (with a separate pen for the tick
// at zero).
//
// Setters: any thread; they take the display's write section and change
// nothing when it is refused. Pen changes are reported through OnChange.

#include <memory>

#include "platform/vcl/PenBrush.h"
#include "scope/SLDisplayView.h"

// One kind of line: drawn with Pen, or not at all.
class TSLDisplayGridLineSettings : public TSLViewSettings {
 public:
  TSLDisplayGridLineSettings(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock,
                             vcl::TColor defaultColor);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  bool Visible() const { return FVisible; }
  void SetVisible(bool value) { Assign(FVisible, value); }
  vcl::TPen* Pen() { return &FPen; }
  const vcl::TPen& Pen() const { return FPen; }

 private:
  bool FVisible = true;
  vcl::TPen FPen;
};

// The grid one axis draws: Lines at every major tick, ZeroLine at the tick
// of the value 0.
class TSLDisplayGridDirectionalLinesSettings : public TSLViewSettings {
 public:
  TSLDisplayGridDirectionalLinesSettings(vcl::TPersistent* owner, std::shared_ptr<TOWLock> lock);
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TSLDisplayGridLineSettings* Lines() { return &FLines; }
  TSLDisplayGridLineSettings* ZeroLine() { return &FZeroLine; }
  const TSLDisplayGridLineSettings& Lines() const { return FLines; }
  const TSLDisplayGridLineSettings& ZeroLine() const { return FZeroLine; }

 private:
  TSLDisplayGridLineSettings FLines;
  TSLDisplayGridLineSettings FZeroLine;
};
