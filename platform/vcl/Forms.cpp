/*
 * Implements top-level windows filled from a text description, and the application object that
 * owns them and runs the Qt event loop. A form makes its window in the constructor, and a derived
 * form then reads its description to create the controls. The application also connects the
 * main-thread hook and the exception handler for as long as it lives, and reports errors that
 * reach the handler in a message box.
 */
#include "platform/vcl/Forms.h"

#include "platform/vcl/Streaming.h"

#include <atomic>
#include <cstdio>

#include <QMessageBox>

#include "platform/mainthread.h"

namespace vcl {

// Kept in the order of the enumerators, so that a name's index equals its value: poScreenCenter is
// 4.
std::span<const char* const> EnumNames(TPosition) {
  static constexpr const char* names[] = {"poDesigned", "poDefault", "poDefaultPosOnly",
                                          "poDefaultSizeOnly", "poScreenCenter"};
  return names;
}

const ClassInfo& TForm::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TForm>("TForm", &TWinControl::StaticClass())
          .Property("Caption", &TForm::Caption, &TForm::SetCaption, std::string())
          .Property("ClientHeight", &TForm::ClientHeight, &TForm::SetClientHeight)
          .Property("ClientWidth", &TForm::ClientWidth, &TForm::SetClientWidth)
          // The client size stands for the size.
          .Property("Width", &TForm::Width, &TForm::SetWidth)
          .StoredWhen([](const TForm&) { return false; })
          .Property("Height", &TForm::Height, &TForm::SetHeight)
          .StoredWhen([](const TForm&) { return false; })
          .Property("Position", &TForm::Position, &TForm::SetPosition, TPosition::poDefaultPosOnly)
          .Property("OldCreateOrder", &TForm::OldCreateOrder, &TForm::SetOldCreateOrder, false)
          .Property("PixelsPerInch", &TForm::PixelsPerInch, &TForm::SetPixelsPerInch, 96)
          .Property("TextHeight", &TForm::TextHeight, &TForm::SetTextHeight, 13)
          .Event("OnCreate", &TForm::OnCreate)
          .Event("OnDestroy", &TForm::OnDestroy)
          .Build();
  return info;
}

TForm::TForm(TComponent* owner) : TWinControl(owner) {
  auto* window = new QWidget(nullptr, Qt::Window);
  window->setAutoFillBackground(true);
  SetWidget(window);
  // Called by hand to give the new window the form's current colour. Inside this constructor the
  // call reaches TForm's version, not an override in a derived form.
  ColorChanged();
}

TForm::~TForm() {
  // The controls go before the window that shows them.
  DestroyComponents();
}

void TForm::BeforeDestruction() {
  // Still a whole object here, so handlers of derived forms may run.
  if (!IsDestroying()) OnDestroy(this);
  TWinControl::BeforeDestruction();
}

void TForm::ReadDescription(std::string_view text, const ClassRegistry& classes) {
  // Layout and tab order come after reading, since they work on the controls that the description
  // creates.
  ReadComponentText(text, *this, classes);
  AlignControls();
  ApplyTabOrder();
}

void TForm::Show() {
  if (Widget() == nullptr) return;
  // Only poDesigned uses the stored Left and Top; for the other values the form is shown without
  // being moved.
  if (position_ == TPosition::poDesigned) Widget()->move(Left(), Top());
  Widget()->show();
}

void TForm::Close() {
  if (Widget() != nullptr) Widget()->close();
}

void TForm::CaptionChanged() {
  if (Widget() != nullptr) Widget()->setWindowTitle(QString::fromStdString(Caption()));
}

void TForm::ColorChanged() {
  if (Widget() == nullptr) return;
  // The colour goes into the palette's Window role, which the window paints itself with because
  // auto-fill is on.
  QPalette palette = Widget()->palette();
  palette.setColor(QPalette::Window, ToQColor(Color()));
  Widget()->setPalette(palette);
}

TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr) {
  // An existing Qt application object is used as it is and stays outside qtApp_, so this object
  // does not destroy it.
  if (QApplication::instance() == nullptr) qtApp_ = std::make_unique<QApplication>(argc, argv);
  mainthread::Install(&mainThreadHook_);
  SetApplicationExceptionHandler([this](std::exception_ptr error) { ShowException(error); });
}

TApplication::~TApplication() {
  // The forms and their widgets go before the Qt application object.
  DestroyComponents();
  // The handler captures this and the hook is a member, so both are taken out before the object's
  // members are destroyed.
  SetApplicationExceptionHandler(nullptr);
  mainthread::Install(nullptr);
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  QCoreApplication::setApplicationName(QString::fromStdString(title));
}

void TApplication::ShowException(std::exception_ptr error) {
  // The text is taken on the calling thread, and the posted function carries a copy of it rather
  // than the exception.
  const std::string message = ExceptionMessage(error);
  std::fprintf(stderr, "signal-monitor: %s\n", message.c_str());
  // One message box at a time: a device that fails on every buffer must
  // not bury the window under boxes; the rest go to standard error only.
  static std::atomic<bool> showing{false};
  // exchange() sets the flag and returns its old value in one step, so of several threads failing
  // together just one posts a box. The flag is cleared after critical() returns, that is, once the
  // user has closed the box.
  if (showing.exchange(true)) return;
  mainthread::Post([this, message] {
    QWidget* parent = mainForm_ != nullptr ? mainForm_->Widget() : nullptr;
    QMessageBox::critical(parent, QString::fromStdString(title_), QString::fromStdString(message));
    showing = false;
  });
}

int TApplication::Run() {
  // Without a main form there is nothing to show, so it returns 0 without entering the event loop.
  if (mainForm_ == nullptr) return 0;
  mainForm_->Show();
  return QApplication::exec();
}

}  // namespace vcl
