/*
 * Wraps Qt widgets as labels, buttons, check boxes and combo boxes, and supplies the text list a
 * combo box shows. Each control creates its widget in the constructor, hands it to SetWidget and
 * describes its properties in a ClassInfo built on first use. Changes made by the program reach
 * the widget through hooks such as CaptionChanged, and Qt signals bring the user's actions back to
 * Click, SetChecked or UserChanged. A combo box also listens to its list and refills the widget
 * whenever the list changes.
 */
#include "platform/vcl/StdCtrls.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>

namespace vcl {

// --- TLabel -------------------------------------------------------------

const ClassInfo& TLabel::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TLabel>("TLabel", &TControl::StaticClass())
          .Property("Caption", &TLabel::Caption, &TLabel::SetCaption, std::string())
          .Property("AutoSize", &TLabel::AutoSize, &TLabel::SetAutoSize, true)
          .Property("Transparent", &TLabel::Transparent, &TLabel::SetTransparent, true)
          .Event("OnClick", &TLabel::OnClick)
          .Build();
  return info;
}

TLabel::TLabel(TComponent* owner) : TControl(owner), label_(new QLabel) {
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label_->setContentsMargins(0, 0, 0, 0);
  label_->setAutoFillBackground(false);
  SetWidget(label_);
  SetBounds(0, 0, 65, 13);
}

void TLabel::SetAutoSize(bool autoSize) {
  autoSize_ = autoSize;
  AdjustSize();
}

void TLabel::SetTransparent(bool transparent) {
  transparent_ = transparent;
  ColorChanged();
}

void TLabel::CaptionChanged() {
  label_->setText(QString::fromStdString(Caption()));
  AdjustSize();
}

void TLabel::FontChanged() {
  // AdjustSize measures with the widget's font, so it has to run after the base class has handled
  // the change.
  TControl::FontChanged();
  AdjustSize();
}

void TLabel::ColorChanged() {
  // The colour goes into the palette even for a transparent label, but only the fill flag makes it
  // show. That lets SetTransparent reuse this method in both directions.
  label_->setAutoFillBackground(!transparent_);
  QPalette palette = label_->palette();
  palette.setColor(QPalette::Window, ToQColor(Color()));
  label_->setPalette(palette);
}

void TLabel::AdjustSize() {
  // A label with an alignment keeps its bounds, even when AutoSize is on.
  if (!autoSize_ || Align() != TAlign::alNone) return;
  const QFontMetrics metrics(label_->font());
  const QSize text = metrics.size(0, label_->text());
  // The font's height is the lower limit, so an empty caption still leaves the label one line
  // high.
  SetBounds(Left(), Top(), text.width(), std::max(text.height(), metrics.height()));
}

// --- TButton ------------------------------------------------------------

const ClassInfo& TButton::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TButton>("TButton", &TWinControl::StaticClass())
          .Property("Caption", &TButton::Caption, &TButton::SetCaption, std::string())
          .Property("Default", &TButton::Default, &TButton::SetDefault, false)
          .Event("OnClick", &TButton::OnClick)
          .Build();
  return info;
}

TButton::TButton(TComponent* owner) : TWinControl(owner), button_(new QPushButton) {
  SetTabStop(true);
  SetWidget(button_);
  SetBounds(0, 0, 75, 25);
  QObject::connect(button_, &QPushButton::clicked, [this] { Click(); });
}

void TButton::SetDefault(bool value) {
  default_ = value;
  button_->setDefault(value);
}

void TButton::CaptionChanged() { button_->setText(QString::fromStdString(Caption())); }

// --- TCheckBox ----------------------------------------------------------

const ClassInfo& TCheckBox::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TCheckBox>("TCheckBox", &TWinControl::StaticClass())
          .Property("Caption", &TCheckBox::Caption, &TCheckBox::SetCaption, std::string())
          .Property("Checked", &TCheckBox::Checked, &TCheckBox::SetChecked, false)
          .Event("OnClick", &TCheckBox::OnClick)
          .Build();
  return info;
}

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner), box_(new QCheckBox) {
  SetTabStop(true);
  SetWidget(box_);
  SetBounds(0, 0, 97, 17);
  // A user's click changes the widget first and arrives here; SetChecked then finds the widget
  // already in the new state and runs Click once.
  QObject::connect(box_, &QCheckBox::toggled, [this](bool on) { SetChecked(on); });
}

void TCheckBox::SetChecked(bool checked) {
  // This test ends the round trip. When the program sets true, checked_ is stored first,
  // setChecked emits toggled, and the nested SetChecked(true) returns here, so Click runs once and
  // not twice. Storing checked_ after setChecked would break that.
  if (checked_ == checked) return;
  checked_ = checked;
  box_->setChecked(checked);
  Click();
}

void TCheckBox::CaptionChanged() { box_->setText(QString::fromStdString(Caption())); }

// --- TStrings -----------------------------------------------------------

const ClassInfo& TStrings::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TStrings>("TStrings", &TPersistent::StaticClass()).Build();
  return info;
}

void TStrings::DefineProperties(TFiler& filer) {
  filer.DefineProperty(
      "Strings",
      [this](const dfm::Value& value) {
        if (value.kind != dfm::Value::Kind::List) {
          throw EReadError("expected a list of texts, found " + DescribeKind(value.kind));
        }
        // The texts are gathered apart and moved in at the end, so an entry of the wrong kind
        // throws while the old list is still whole and OnChange has not run.
        std::vector<std::string> read;
        for (const dfm::Value& item : value.items) {
          if (item.kind != dfm::Value::Kind::String) {
            throw EReadError("expected a text, found " + DescribeKind(item.kind));
          }
          read.push_back(item.text);
        }
        strings_ = std::move(read);
        Changed();
      },
      [this]() -> std::optional<dfm::Value> {
        // An empty list yields no value, so no Strings entry is written for it.
        if (strings_.empty()) return std::nullopt;
        dfm::Value list;
        list.kind = dfm::Value::Kind::List;
        for (const std::string& text : strings_) list.items.push_back(MakeStringValue(text));
        return list;
      });
}

int TStrings::IndexOf(const std::string& text) const {
  // The comparison is exact, including upper and lower case.
  const auto found = std::find(strings_.begin(), strings_.end(), text);
  return found == strings_.end() ? -1 : static_cast<int>(found - strings_.begin());
}

void TStrings::Add(const std::string& text) {
  strings_.push_back(text);
  Changed();
}

void TStrings::Clear() {
  strings_.clear();
  Changed();
}

void TStrings::Changed() {
  if (OnChange) OnChange();
}

// --- TComboBox ----------------------------------------------------------

std::span<const char* const> EnumNames(TComboBoxStyle) {
  static const char* const names[] = {"csDropDown", "csDropDownList"};
  return names;
}

const ClassInfo& TComboBox::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TComboBox>("TComboBox", &TWinControl::StaticClass())
          .Property("Style", &TComboBox::Style, &TComboBox::SetStyle,
                    TComboBoxStyle::csDropDown)
          .Property("ItemIndex", &TComboBox::ItemIndex, &TComboBox::SetItemIndex, -1)
          .Object("Items", static_cast<TStrings* (TComboBox::*)()>(&TComboBox::Items))
          .Event("OnChange", &TComboBox::OnChange)
          .Build();
  return info;
}

TComboBox::TComboBox(TComponent* owner) : TWinControl(owner), box_(new QComboBox) {
  SetTabStop(true);
  SetWidget(box_);
  SetBounds(0, 0, 145, 21);
  // A new QComboBox is not editable, so this call switches the line edit on and connects its
  // textEdited signal.
  SetStyle(TComboBoxStyle::csDropDown);
  items_.OnChange = [this] { ShowItems(); };
  // Only what the user does runs OnChange (another item chosen, or typing
  // into an editable box): the program's own changes block the signals.
  QObject::connect(box_, &QComboBox::currentIndexChanged, [this](int) { UserChanged(); });
}

void TComboBox::SetStyle(TComboBoxStyle style) {
  style_ = style;
  const bool editable = style == TComboBoxStyle::csDropDown;
  // Leaving early when nothing changes also keeps a second connection off the same line edit,
  // which would run OnChange twice for each key.
  if (box_->isEditable() == editable) return;
  box_->setEditable(editable);
  if (editable) {
    // Qt makes a new line edit each time the box becomes editable, so the connection is made anew
    // here. textEdited reports typing only, not texts set by the program.
    QObject::connect(box_->lineEdit(), &QLineEdit::textEdited, [this] { UserChanged(); });
  }
}

int TComboBox::ItemIndex() const { return IsLoading() ? loadedIndex_ : box_->currentIndex(); }

void TComboBox::SetItemIndex(int index) {
  if (IsLoading()) {
    loadedIndex_ = index;
    return;
  }
  // With three items, 0 to 2 are accepted, and 3 or -5 becomes -1.
  if (index < 0 || index >= items_.Count()) index = -1;
  const QSignalBlocker quiet(box_);
  box_->setCurrentIndex(index);
}

std::string TComboBox::Text() const { return box_->currentText().toStdString(); }

void TComboBox::Loaded() {
  TWinControl::Loaded();
  // The items are in place by now, so the index kept during reading can be checked against them
  // and shown.
  SetItemIndex(loadedIndex_);
}

void TComboBox::ShowItems() {
  const QSignalBlocker quiet(box_);
  // Clearing the box loses the choice and refilling it may select an item, so the index is saved
  // first and put back last. It is the position that is kept, not the text: with index 2 chosen
  // and two items left, the choice becomes -1.
  const int index = box_->currentIndex();
  box_->clear();
  for (int i = 0; i < items_.Count(); ++i) box_->addItem(QString::fromStdString(items_.Strings(i)));
  box_->setCurrentIndex(index < items_.Count() ? index : -1);
}

void TComboBox::UserChanged() {
  if (IsLoading()) return;
  // An exception of the handler is reported here, as this runs inside a Qt signal.
  try {
    OnChange(this);
  } catch (...) {
    ApplicationHandleException(std::current_exception());
  }
}

}  // namespace vcl
