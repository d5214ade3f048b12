#include "devices/DSDeviceListForm.h"

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QWidget>

namespace {

TDSDeviceListForm::ExecuteHook& Hook() {
  static TDSDeviceListForm::ExecuteHook hook;
  return hook;
}

// The list fills the client area above a bottom panel, 41 high, whose
// right-aligned inner panel, 185 wide, holds OK at 8 and Cancel at 96
// from its left, both 75 x 25, 8 from its top.
class DeviceListDialog : public QDialog {
 public:
  DeviceListDialog(QWidget* parent, const std::vector<std::string>& entries, int selected)
      : QDialog(parent), list_(new QListWidget(this)), buttons_(new QWidget(this)),
        ok_(new QPushButton("OK", buttons_)), cancel_(new QPushButton("Cancel", buttons_)) {
    setWindowTitle("Devices");
    setObjectName("DSDeviceListForm");
    list_->setObjectName("ListBox1");
    ok_->setObjectName("OKButton");
    cancel_->setObjectName("CancelButton");
    for (const std::string& entry : entries) list_->addItem(QString::fromStdString(entry));
    if (selected >= 0 && selected < list_->count()) list_->setCurrentRow(selected);
    ok_->setGeometry(8, 8, 75, 25);
    cancel_->setGeometry(96, 8, 75, 25);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    setMinimumSize(200, 160);
    resize(346, 290);
    list_->setFocus();
  }

  int Selected() const { return list_->currentRow(); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    const int w = event->size().width();
    const int h = event->size().height();
    constexpr int kBottom = 41, kInner = 185;
    list_->setGeometry(0, 0, w, h - kBottom);
    buttons_->setGeometry(w - kInner, h - kBottom, kInner, kBottom);
    QDialog::resizeEvent(event);
  }

 private:
  QListWidget* list_;
  QWidget* buttons_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

}  // namespace

void TDSDeviceListForm::SetExecuteHook(ExecuteHook hook) { Hook() = std::move(hook); }

std::optional<int> TDSDeviceListForm::Choose(const std::vector<std::string>& entries,
                                             int selected) {
  if (Hook()) return Hook()(entries, selected);
  QWidget* owner = QApplication::activeWindow();
  DeviceListDialog dialog(owner, entries, selected);
  if (owner != nullptr) {
    // Centred on the window it was opened from.
    const QRect area = owner->frameGeometry();
    dialog.move(area.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
  }
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const int row = dialog.Selected();
  if (row < 0) return std::nullopt;
  return row;
}
