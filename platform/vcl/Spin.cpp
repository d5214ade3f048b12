/*
 * Puts an integer editor on top of a Qt spin box whose own number handling is bypassed, so the
 * text in the line edit is the only store of the value. Value parses that text on demand, while
 * Step and FocusLost clamp what it reads and write it back through ShowValue. A change of the text
 * returns from the inner box to TextChanged, which runs OnChange unless a description is being
 * read.
 */
#include "platform/vcl/Spin.h"

#include <algorithm>
#include <limits>

#include <QAbstractSpinBox>
#include <QFocusEvent>
#include <QLineEdit>

namespace vcl {

// A spin box that leaves the text to the control: any text is accepted
// while typing, and the steps go through TSpinEdit.
class SpinEditBox : public QAbstractSpinBox {
 public:
  explicit SpinEditBox(TSpinEdit& owner) : owner_(owner) {
    setAccelerated(true);
    QObject::connect(lineEdit(), &QLineEdit::textChanged, [this] { owner_.TextChanged(); });
  }

  QLineEdit* Editor() const { return lineEdit(); }

  void stepBy(int steps) override { owner_.Step(steps); }
  QValidator::State validate(QString& /*input*/, int& /*pos*/) const override {
    return QValidator::Acceptable;
  }

 protected:
  // Both directions stay enabled even at an end of the range, because Clamp stops the value there.
  StepEnabled stepEnabled() const override {
    if (isReadOnly()) return StepNone;
    return StepUpEnabled | StepDownEnabled;
  }
  void focusOutEvent(QFocusEvent* event) override {
    QAbstractSpinBox::focusOutEvent(event);
    owner_.FocusLost();
  }

 private:
  TSpinEdit& owner_;
};

const ClassInfo& TSpinEdit::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TSpinEdit>("TSpinEdit", &TWinControl::StaticClass())
          .Property("MaxValue", &TSpinEdit::MaxValue, &TSpinEdit::SetMaxValue, 0)
          .Property("MinValue", &TSpinEdit::MinValue, &TSpinEdit::SetMinValue, 0)
          .Property("Increment", &TSpinEdit::Increment, &TSpinEdit::SetIncrement, 1)
          .Property("Value", &TSpinEdit::Value, &TSpinEdit::SetValue)
          .Event("OnChange", &TSpinEdit::OnChange)
          .Build();
  return info;
}

TSpinEdit::TSpinEdit(TComponent* owner) : TWinControl(owner), box_(new SpinEditBox(*this)) {
  SetTabStop(true);
  box_->Editor()->setText(QStringLiteral("0"));
  SetWidget(box_);
  SetBounds(0, 0, 121, 22);
}

int TSpinEdit::Value() const {
  bool ok = false;
  const int value = box_->Editor()->text().trimmed().toInt(&ok, 10);
  return ok ? value : minValue_;
}

void TSpinEdit::SetValue(int value) {
  // The range may not be complete yet while a description is read; Loaded
  // clamps.
  ShowValue(IsLoading() ? value : Clamp(value));
}

std::string TSpinEdit::Text() const { return box_->Editor()->text().toStdString(); }

void TSpinEdit::Step(int steps) {
  // The sum is formed in long long: one step of 1 up from 2147483647 gives 2147483648, which Clamp
  // brings back to 2147483647 instead of overflowing an int.
  ShowValue(Clamp(static_cast<long long>(Value()) + static_cast<long long>(steps) * increment_));
}

int TSpinEdit::Clamp(long long value) const {
  long long lo = std::numeric_limits<int>::min();
  long long hi = std::numeric_limits<int>::max();
  if (HasRange()) {
    lo = minValue_;
    // std::clamp requires lo <= hi, so a MaxValue below MinValue is raised to it: with 5 and 0,
    // the result is 5 for any input.
    hi = std::max(minValue_, maxValue_);
  }
  return static_cast<int>(std::clamp(value, lo, hi));
}

void TSpinEdit::ShowValue(int value) {
  const QString text = QString::number(value);
  // Setting the same text again would not be a change.
  if (box_->Editor()->text() != text) box_->Editor()->setText(text);
}

void TSpinEdit::FocusLost() { ShowValue(Clamp(Value())); }

void TSpinEdit::TextChanged() {
  if (IsLoading()) return;
  // The call comes from a Qt signal, so an exception of the handler is reported here rather than
  // thrown through Qt.
  try {
    OnChange(this);
  } catch (...) {
    ApplicationHandleException(std::current_exception());
  }
}

void TSpinEdit::Loaded() {
  ShowValue(Clamp(Value()));
  TWinControl::Loaded();
}

}  // namespace vcl
