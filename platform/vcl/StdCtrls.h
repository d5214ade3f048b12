#pragma once

// Labels, push buttons, check boxes and combo boxes. Main thread.

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/vcl/Controls.h"

class QLabel;
class QPushButton;
class QCheckBox;
class QComboBox;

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

// A list of texts, stored as `Items.Strings = ( 'a' 'b' )`.
class TStrings : public TPersistent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  void DefineProperties(TFiler& filer) override;

  int Count() const { return static_cast<int>(strings_.size()); }
  const std::string& Strings(int index) const { return strings_.at(static_cast<std::size_t>(index)); }
  // The index of the first entry equal to text, or -1.
  int IndexOf(const std::string& text) const;
  void Add(const std::string& text);
  void Clear();
  // Runs after every change of the list.
  std::function<void()> OnChange;

 private:
  void Changed();
  std::vector<std::string> strings_;
};

enum class TComboBoxStyle { csDropDown, csDropDownList };
std::span<const char* const> EnumNames(TComboBoxStyle);

// A drop-down list of texts. csDropDownList only offers the items;
// csDropDown lets the user type a text too.
class TComboBox : public TWinControl {
 public:
  explicit TComboBox(TComponent* owner);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  TStrings* Items() { return &items_; }
  const TStrings* Items() const { return &items_; }
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle style);
  // The chosen item, -1 for none; a value outside the items chooses none.
  // Setting it does not run OnChange. While the description is read the
  // value waits for the items.
  int ItemIndex() const;
  void SetItemIndex(int index);
  // The chosen item's text (or the typed text of a csDropDown box).
  std::string Text() const;

  // Runs when the user chooses another item or edits the text.
  TNotifyEvent OnChange;

  void Loaded() override;

 private:
  void ShowItems();
  void UserChanged();

  QComboBox* box_;
  TStrings items_;
  TComboBoxStyle style_ = TComboBoxStyle::csDropDown;
  int loadedIndex_ = -1;
};

}  // namespace vcl
