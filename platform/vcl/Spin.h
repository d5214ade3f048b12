#pragma once

// A spin edit: a text box holding an integer, with up and down buttons.
// Main thread.

#include <string>

#include "platform/vcl/Controls.h"

namespace vcl {

class SpinEditBox;

// The text is free while the user types: Value() reads whatever integer it
// holds (or MinValue when it holds none), even outside the range. The value
// is kept in MinValue..MaxValue when stepped (arrow buttons, Up/Down and
// Page keys, the mouse wheel) and when the control loses focus, which
// rewrites the text. MinValue == MaxValue == 0 means there is no range.
class TSpinEdit : public TWinControl {
 public:
  explicit TSpinEdit(TComponent* owner);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Changing the range leaves the text alone until the next step or loss of
  // focus.
  int MinValue() const { return minValue_; }
  void SetMinValue(int value) { minValue_ = value; }
  int MaxValue() const { return maxValue_; }
  void SetMaxValue(int value) { maxValue_ = value; }
  // What one step adds.
  int Increment() const { return increment_; }
  void SetIncrement(int value) { increment_ = value; }

  // The integer in the text, surrounding blanks ignored; MinValue when the
  // text is not an integer that fits an int.
  int Value() const;
  // Clamps to the range and shows the value.
  void SetValue(int value);
  std::string Text() const;

  // Adds steps * Increment to the value and clamps it, as the buttons do.
  void Step(int steps);

  // Runs on every change of the text: typing, stepping, rewriting on loss
  // of focus, or a value set by the program; not while the description is
  // being read.
  TNotifyEvent OnChange;

  void Loaded() override;

 private:
  friend class SpinEditBox;
  bool HasRange() const { return minValue_ != 0 || maxValue_ != 0; }
  int Clamp(long long value) const;
  void ShowValue(int value);
  void FocusLost();
  void TextChanged();

  SpinEditBox* box_;
  int minValue_ = 0;
  int maxValue_ = 0;
  int increment_ = 1;
};

}  // namespace vcl
