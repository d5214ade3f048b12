/*
 * Controls keep position, look and parent in fields of their own and pass changes on to a Qt
 * widget when one is attached. A container lists its child controls without owning them, gives its
 * font to those that follow it, and places aligned children along its edges. Layout runs again
 * when a child is added, removed, moved or hidden, or when the container's widget is resized, but
 * waits until loading has finished. A parent change updates the container lists first and the
 * widget tree second.
 */
#include "platform/vcl/Controls.h"

#include <algorithm>

#include <QEvent>

namespace vcl {

std::span<const char* const> EnumNames(TAlign) {
  // Entries must stand in the order of the enum's numeric values, because stored names are
  // converted to and from TAlign by index. The array is static so the returned span stays valid.
  static constexpr const char* names[] = {"alNone",  "alTop",    "alBottom", "alLeft",
                                          "alRight", "alClient", "alCustom"};
  return names;
}

// --- TControl -----------------------------------------------------------

const ClassInfo& TControl::StaticClass() {
  // StoredWhen applies to the property registered just before it, so it must directly follow Font:
  // a font taken from the parent is not written.
  static const ClassInfo info =
      ClassBuilder<TControl>("TControl", &TComponent::StaticClass())
          .Property("Left", &TControl::Left, &TControl::SetLeft)
          .Property("Top", &TControl::Top, &TControl::SetTop)
          .Property("Width", &TControl::Width, &TControl::SetWidth)
          .Property("Height", &TControl::Height, &TControl::SetHeight)
          .Property("Align", &TControl::Align, &TControl::SetAlign, TAlign::alNone)
          .Property("Visible", &TControl::Visible, &TControl::SetVisible, true)
          .Property("Enabled", &TControl::Enabled, &TControl::SetEnabled, true)
          .Property("Hint", &TControl::Hint, &TControl::SetHint, std::string())
          .Property("ShowHint", &TControl::ShowHint, &TControl::SetShowHint, false)
          .Property("Cursor", &TControl::Cursor, &TControl::SetCursor, TCursor{})
          .Property("Color", &TControl::Color, &TControl::SetColor, colors::clBtnFace)
          .Object("Font", &TControl::Font)
          .StoredWhen([](const TControl& c) { return !c.ParentFont(); })
          .Property("ParentFont", &TControl::ParentFont, &TControl::SetParentFont, true)
          .Build();
  return info;
}

TControl::TControl(TComponent* owner) : TComponent(owner) {
  // A font change made directly on this control ends its following of the parent's font. Changes
  // made by ParentFontChanged raise followingParentFont_ first and so leave parentFont_ on.
  font_.OnChange = [this] {
    if (!followingParentFont_) parentFont_ = false;
    FontChanged();
  };
}

TControl::~TControl() {
  // Leaves the parent's list before the widget goes, so the layout that RemoveControl may start no
  // longer meets this control.
  if (parent_ != nullptr) parent_->RemoveControl(this);
  delete widget_.data();
}

void TControl::SetWidget(QWidget* widget) {
  widget_ = widget;
  widget_->setFont(font_.ToQFont());
  ApplyBounds();
}

void TControl::ApplyBounds() {
  // Negative sizes are clamped for the widget only; the fields keep the value that was set.
  if (widget_) widget_->setGeometry(left_, top_, std::max(0, width_), std::max(0, height_));
}

void TControl::SetBounds(int left, int top, int width, int height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  ApplyBounds();
  // An aligned control does not keep free bounds: the parent's layout may overwrite at once what
  // was just set.
  if (parent_ != nullptr && align_ != TAlign::alNone) parent_->AlignControls();
}

void TControl::SetAlign(TAlign align) {
  if (align_ == align) return;
  align_ = align;
  // Runs for a change to alNone as well, so that the siblings take up the space this control gives
  // back.
  if (parent_ != nullptr) parent_->AlignControls();
}

void TControl::SetVisible(bool visible) {
  visible_ = visible;
  // Qt shows a widget without a parent as a window of its own, so visibility waits in visible_
  // until SetParent applies it.
  if (widget_ && parent_ != nullptr) widget_->setVisible(visible);
  if (parent_ != nullptr && align_ != TAlign::alNone) parent_->AlignControls();
}

void TControl::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (widget_) widget_->setEnabled(enabled);
}

void TControl::SetHint(const std::string& hint) {
  hint_ = hint;
  if (widget_ && showHint_) widget_->setToolTip(QString::fromStdString(hint_));
}

void TControl::SetShowHint(bool show) {
  showHint_ = show;
  if (widget_) widget_->setToolTip(show ? QString::fromStdString(hint_) : QString());
}

void TControl::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  if (widget_) widget_->setCursor(ToQtCursor(cursor));
}

void TControl::SetColor(TColor color) {
  if (color_ == color) return;
  color_ = color;
  ColorChanged();
}

void TControl::SetParentFont(bool parentFont) {
  parentFont_ = parentFont;
  // Turning this on copies the parent's font at once; turning it off keeps the present font.
  if (parentFont_ && parent_ != nullptr) ParentFontChanged(*parent_->Font());
}

void TControl::ParentFontChanged(const TFont& parentFont) {
  if (!parentFont_) return;
  followingParentFont_ = true;
  font_.Assign(parentFont);
  followingParentFont_ = false;
}

void TControl::FontChanged() {
  if (!widget_) return;
  widget_->setFont(font_.ToQFont());
  // The font's colour is not part of a QFont, so it goes in through the palette. Widgets draw
  // their text with different roles, hence all three are set.
  QPalette palette = widget_->palette();
  palette.setColor(QPalette::WindowText, ToQColor(font_.Color()));
  palette.setColor(QPalette::ButtonText, ToQColor(font_.Color()));
  palette.setColor(QPalette::Text, ToQColor(font_.Color()));
  widget_->setPalette(palette);
}

void TControl::SetCaption(const std::string& caption) {
  if (caption_ == caption) return;
  caption_ = caption;
  CaptionChanged();
}

void TControl::SetParent(TWinControl* parent) {
  if (parent_ == parent) return;
  // RemoveControl does not touch parent_, so the new value is set here afterwards.
  if (parent_ != nullptr) parent_->RemoveControl(this);
  parent_ = parent;
  if (parent_ == nullptr) {
    if (widget_) widget_->setParent(nullptr);
    return;
  }
  parent_->InsertControl(this);
  if (widget_) {
    // QWidget::setParent hides the widget and moves it to the new parent's origin, so bounds and
    // visibility have to be applied again after it.
    widget_->setParent(parent_->Widget());
    ApplyBounds();
    widget_->setVisible(visible_);
  }
  ParentFontChanged(*parent_->Font());
  if (align_ != TAlign::alNone) parent_->AlignControls();
}

void TControl::SetParentComponent(TComponent* parent) {
  // A parent that is not a container, or is null, leaves the present parent unchanged.
  if (auto* container = dynamic_cast<TWinControl*>(parent)) SetParent(container);
}

TComponent* TControl::GetParentComponent() const { return parent_; }

void TControl::Loaded() { TComponent::Loaded(); }

void TControl::Click() {
  if (IsLoading()) return;
  // The event loop cannot take an exception: the application shows it.
  try {
    OnClick(this);
  } catch (...) {
    ApplicationHandleException(std::current_exception());
  }
}

// --- TWinControl --------------------------------------------------------

namespace {

// Lays a container's children out again whenever its widget changes size.
class ResizeWatcher : public QObject {
 public:
  explicit ResizeWatcher(TWinControl& owner) : owner_(owner) {}
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    // The widget already has its new size when this event arrives. Returning false lets the widget
    // handle the event too.
    if (event->type() == QEvent::Resize) owner_.AlignControls();
    return false;
  }

 private:
  TWinControl& owner_;
};

}  // namespace

const ClassInfo& TWinControl::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWinControl>("TWinControl", &TControl::StaticClass())
          .Property("TabOrder", &TWinControl::TabOrder, &TWinControl::SetTabOrder, -1)
          .Property("TabStop", &TWinControl::TabStop, &TWinControl::SetTabStop, false)
          .Build();
  return info;
}

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  // Children outlive their parent's widget only as loose widgets; their owner
  // destroys them.
  for (TControl* child : controls_) {
    // Clearing parent_ keeps the child's own destructor from calling back into this container.
    // RemoveControl is not used here because it would erase from the list being walked.
    // Unparenting the widget stops Qt from deleting it together with this container's widget.
    child->parent_ = nullptr;
    if (child->widget_) child->widget_->setParent(nullptr);
  }
  controls_.clear();
  if (Widget() != nullptr && resizeWatcher_) Widget()->removeEventFilter(resizeWatcher_.get());
}

void TWinControl::SetTabOrder(int order) { tabOrder_ = order; }

QRect TWinControl::ClientRect() const {
  return Widget() != nullptr ? QRect(QPoint(0, 0), Widget()->size()) : QRect();
}

void TWinControl::SetClientSize(int width, int height) {
  const QRect client = ClientRect();
  // Adds the difference between wanted and present client size to the outer size: with Width and
  // client width both 200, asking for 320 gives 200 + 320 - 200 = 320.
  SetBounds(Left(), Top(), Width() + width - client.width(), Height() + height - client.height());
}

void TWinControl::InsertControl(TControl* control) {
  controls_.push_back(control);
  // One watcher serves the whole container; it is made with the first child inserted while a
  // widget exists.
  if (!resizeWatcher_ && Widget() != nullptr) {
    resizeWatcher_ = std::make_unique<ResizeWatcher>(*this);
    Widget()->installEventFilter(resizeWatcher_.get());
  }
}

void TWinControl::RemoveControl(TControl* control) {
  std::erase(controls_, control);
  if (control->align_ != TAlign::alNone) AlignControls();
}

void TWinControl::AlignControls() {
  // While a description is read, sizes arrive one property at a time;
  // aligning then would overwrite the ones still to come. Loaded aligns.
  if (aligning_ || Widget() == nullptr || IsLoading()) return;
  aligning_ = true;
  const QRect client = ClientRect();
  int left = client.x();
  int top = client.y();
  int right = client.x() + client.width();
  int bottom = client.y() + client.height();

  auto place = [](TControl* c, int l, int t, int w, int h) {
    // Writes the fields directly, since SetBounds would ask the parent for another layout.
    c->left_ = l;
    c->top_ = t;
    c->width_ = std::max(0, w);
    c->height_ = std::max(0, h);
    c->ApplyBounds();
  };

  // The order decides who gets the corners. In a 400 x 300 client area, a top control 40 high and
  // a bottom one 20 high take the full width, a left one 100 wide gets 100 x 240 at (0, 40), and
  // alClient gets the remaining 300 x 240 at (100, 40). Controls with alNone or alCustom are not
  // moved.
  for (TAlign align : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight,
                       TAlign::alClient}) {
    std::vector<TControl*> group;
    for (TControl* c : controls_) {
      if (c->align_ == align && c->visible_) group.push_back(c);
    }
    // Nearest to the edge first, as the controls were last placed.
    std::stable_sort(group.begin(), group.end(), [align](TControl* a, TControl* b) {
      switch (align) {
        case TAlign::alTop: return a->top_ < b->top_;
        case TAlign::alBottom: return a->top_ + a->height_ > b->top_ + b->height_;
        case TAlign::alLeft: return a->left_ < b->left_;
        case TAlign::alRight: return a->left_ + a->width_ > b->left_ + b->width_;
        default: return false;
      }
    });
    for (TControl* c : group) {
      switch (align) {
        case TAlign::alTop:
          place(c, left, top, right - left, c->height_);
          // Read after place has clamped the height, so a negative height cannot move the edge
          // backwards.
          top += c->height_;
          break;
        case TAlign::alBottom:
          place(c, left, bottom - c->height_, right - left, c->height_);
          bottom -= c->height_;
          break;
        case TAlign::alLeft:
          place(c, left, top, c->width_, bottom - top);
          left += c->width_;
          break;
        case TAlign::alRight:
          place(c, right - c->width_, top, c->width_, bottom - top);
          right -= c->width_;
          break;
        default:
          // The free area is not reduced here, so several alClient controls get the same rectangle
          // and overlap.
          place(c, left, top, right - left, bottom - top);
      }
    }
  }
  aligning_ = false;
}

namespace {

void CollectTabChain(const TWinControl& container, std::vector<QWidget*>& chain) {
  std::vector<TControl*> children;
  for (int i = 0; i < container.ControlCount(); ++i) children.push_back(container.Controls(i));
  std::stable_sort(children.begin(), children.end(), [](TControl* a, TControl* b) {
    auto order = [](TControl* c) {
      auto* w = dynamic_cast<TWinControl*>(c);
      // Controls that are not TWinControl count as -1 and sort before those with an order of 0 or
      // more; equal orders keep insertion order.
      return w != nullptr ? w->TabOrder() : -1;
    };
    return order(a) < order(b);
  });
  for (TControl* c : children) {
    QWidget* widget = c->Widget();
    if (widget == nullptr) continue;
    // A container comes before its own children, and its whole subtree before its next sibling. A
    // control without a widget is skipped along with everything inside it.
    if (widget->focusPolicy() & Qt::TabFocus) chain.push_back(widget);
    if (auto* inner = dynamic_cast<TWinControl*>(c)) CollectTabChain(*inner, chain);
  }
}

}  // namespace

void TWinControl::ApplyTabOrder() {
  std::vector<QWidget*> chain;
  CollectTabChain(*this, chain);
  // Links neighbours from front to back: for a, b, c it sets (a, b) and then (b, c). Fewer than
  // two widgets need no link.
  for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TWinControl::Loaded() {
  TControl::Loaded();
  // Must follow the base call, as AlignControls does nothing while the control still counts as
  // loading.
  AlignControls();
}

void TWinControl::FontChanged() {
  TControl::FontChanged();
  // Children with ParentFont off ignore this. One that follows takes the font and, if it is a
  // container, passes it on through its own FontChanged.
  for (TControl* child : controls_) child->ParentFontChanged(*Font());
}

}  // namespace vcl
