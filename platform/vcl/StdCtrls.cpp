#include "platform/vcl/StdCtrls.h"

#include <QCheckBox>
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
  TControl::FontChanged();
  AdjustSize();
}

void TLabel::ColorChanged() {
  label_->setAutoFillBackground(!transparent_);
  QPalette palette = label_->palette();
  palette.setColor(QPalette::Window, ToQColor(Color()));
  label_->setPalette(palette);
}

void TLabel::AdjustSize() {
  if (!autoSize_ || Align() != TAlign::alNone) return;
  const QFontMetrics metrics(label_->font());
  const QSize text = metrics.size(0, label_->text());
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
  QObject::connect(box_, &QCheckBox::toggled, [this](bool on) { SetChecked(on); });
}

void TCheckBox::SetChecked(bool checked) {
  if (checked_ == checked) return;
  checked_ = checked;
  box_->setChecked(checked);
  Click();
}

void TCheckBox::CaptionChanged() { box_->setText(QString::fromStdString(Caption())); }

}  // namespace vcl
