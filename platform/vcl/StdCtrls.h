#pragma once

// Labels, push buttons and check boxes. Main thread.

#include "platform/vcl/Controls.h"

class QLabel;
class QPushButton;
class QCheckBox;

namespace vcl {

class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* owner);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // An auto-sized label fits its text, keeping its top-left corner.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool autoSize);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool transparent);

 protected:
  void CaptionChanged() override;
  void FontChanged() override;
  void ColorChanged() override;

 private:
  void AdjustSize();
  QLabel* label_;
  bool autoSize_ = true;
  bool transparent_ = true;
};

class TButton : public TWinControl {
 public:
  explicit TButton(TComponent* owner);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  bool Default() const { return default_; }
  void SetDefault(bool value);
  // Simulates a user's click.
  void Click() { TControl::Click(); }

 protected:
  void CaptionChanged() override;

 private:
  QPushButton* button_;
  bool default_ = false;
};

class TCheckBox : public TWinControl {
 public:
  explicit TCheckBox(TComponent* owner);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Changing the state runs OnClick, whether the user or the program
  // changed it (but not while the description is read).
  bool Checked() const { return checked_; }
  void SetChecked(bool checked);

 protected:
  void CaptionChanged() override;

 private:
  QCheckBox* box_;
  bool checked_ = false;
};

}  // namespace vcl
