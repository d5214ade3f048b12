#pragma once

// Visual controls over Qt widgets: position and size, alignment inside the
// parent, fonts inherited from the parent, hints, tab order. Main thread.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "platform/vcl/Classes.h"
#include "platform/vcl/Graphics.h"

namespace vcl {

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
std::span<const char* const> EnumNames(TAlign);

class TWinControl;

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
  void SetTop(int v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int left, int top, int width, int height);

  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint);
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool show);
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor cursor);
  TColor Color() const { return color_; }
  void SetColor(TColor color);

  // Setting any font property makes the control stop following its parent's
  // font.
  TFont* Font() const { return &font_; }
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool parentFont);

  // The text a control shows; published as Caption by the classes that
  // show one.
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);

  TWinControl* Parent() const { return parent_; }
  void SetParent(TWinControl* parent);
  void SetParentComponent(TComponent* parent) override;
  TComponent* GetParentComponent() const override;

  TNotifyEvent OnClick;

  QWidget* Widget() const { return widget_; }

  void Loaded() override;

 protected:
  // Takes ownership of the widget that shows this control; called once by
  // the constructor of each concrete control.
  void SetWidget(QWidget* widget);
  virtual void CaptionChanged() {}
  virtual void FontChanged();
  virtual void ColorChanged() {}
  // Runs OnClick unless the control is being loaded.
  void Click();
  // Applies the stored bounds to the widget (alignment may have moved it).
  void ApplyBounds();

 private:
  friend class TWinControl;
  void ParentFontChanged(const TFont& parentFont);

  QPointer<QWidget> widget_;
  TWinControl* parent_ = nullptr;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TAlign align_ = TAlign::alNone;
  bool visible_ = true;
  bool enabled_ = true;
  std::string hint_;
  bool showHint_ = false;
  TCursor cursor_;
  TColor color_ = colors::clBtnFace;
  mutable TFont font_;  // a sub-object: Font() hands it out for setting
  bool parentFont_ = true;
  bool followingParentFont_ = false;  // true while copying the parent's font
  std::string caption_;
};

// A control that holds other controls: it lays out the aligned ones and
// orders the tab stops of its children.
class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  int TabOrder() const { return tabOrder_; }
  void SetTabOrder(int order);
  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool stop) { tabStop_ = stop; }

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const { return controls_.at(static_cast<std::size_t>(index)); }

  // The area children are placed in, in the widget's coordinates.
  virtual QRect ClientRect() const;
  int ClientWidth() const { return ClientRect().width(); }
  int ClientHeight() const { return ClientRect().height(); }
  void SetClientSize(int width, int height);

  // Places the aligned children: top, bottom, left and right ones along the
  // edges in that order (each group by position from the edge inwards), then
  // client-aligned ones in what is left. Not while loading.
  void AlignControls();
  // Chains the children's keyboard focus in TabOrder order.
  void ApplyTabOrder();

  void Loaded() override;

 protected:
  void FontChanged() override;

 private:
  friend class TControl;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);

  std::vector<TControl*> controls_;
  int tabOrder_ = -1;
  bool tabStop_ = false;
  std::unique_ptr<QObject> resizeWatcher_;
  bool aligning_ = false;
};

}  // namespace vcl
