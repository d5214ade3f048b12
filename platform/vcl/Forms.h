#pragma once

// Forms (top-level windows read from a stored description) and the
// application object that runs them. Main thread.

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <QApplication>

#include "platform/vcl/Controls.h"
#include "platform/vcl/QtMainThread.h"

namespace vcl {

enum class TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter };
std::span<const char* const> EnumNames(TPosition);

class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // The window's client size; Width and Height are the same here, as the
  // window manager draws the frame outside.
  void SetClientWidth(int width) { SetWidth(width); }
  void SetClientHeight(int height) { SetHeight(height); }

  TPosition Position() const { return position_; }
  void SetPosition(TPosition position) { position_ = position; }
  bool OldCreateOrder() const { return oldCreateOrder_; }
  void SetOldCreateOrder(bool value) { oldCreateOrder_ = value; }
  int PixelsPerInch() const { return pixelsPerInch_; }
  void SetPixelsPerInch(int value) { pixelsPerInch_ = value; }
  int TextHeight() const { return textHeight_; }
  void SetTextHeight(int value) { textHeight_ = value; }

  void Show();
  void Close();
  void BeforeDestruction() override;

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;

 protected:
  // Reads the form's stored description (creating its components) and lays
  // it out. Derived forms call it from their constructor, pick up their
  // components, then call DoCreate.
  void ReadDescription(std::string_view text, const ClassRegistry& classes);
  // Runs OnCreate.
  void DoCreate() { OnCreate(this); }
  // The component of this name, which must be of class T; for derived forms
  // picking up the components their description created.
  template <typename T>
  T* Field(std::string_view name) const {
    auto* component = dynamic_cast<T*>(FindComponent(name));
    if (component == nullptr) {
      throw EReadError("the description has no " + T::StaticClass().Name() + " named '" +
                       std::string(name) + "'");
    }
    return component;
  }
  void CaptionChanged() override;
  void ColorChanged() override;

 private:
  TPosition position_ = TPosition::poDefaultPosOnly;
  bool oldCreateOrder_ = false;
  int pixelsPerInch_ = 96;
  int textHeight_ = 13;
};

// The application: owns the forms, knows the main form and runs the event
// loop until the main form closes.
class TApplication : public TComponent {
 public:
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  void Initialize() {}
  bool MainFormOnTaskBar() const { return mainFormOnTaskBar_; }
  void SetMainFormOnTaskBar(bool value) { mainFormOnTaskBar_ = value; }
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title);

  // Creates a form owned by the application; the first becomes the main form.
  template <typename Form>
  void CreateForm(Form*& reference) {
    reference = new Form(this);
    if (mainForm_ == nullptr) mainForm_ = reference;
  }
  TForm* MainForm() const { return mainForm_; }

  // Shows the main form and runs the event loop; returns its exit code.
  int Run();

  // Shows an exception that nobody could handle in a message box on the
  // main thread (and on standard error). Any thread; installed as the
  // application's exception handler.
  void ShowException(std::exception_ptr error);

 private:
  std::unique_ptr<QApplication> qtApp_;
  QtMainThreadHook mainThreadHook_;
  bool mainFormOnTaskBar_ = false;
  std::string title_;
  TForm* mainForm_ = nullptr;
};

}  // namespace vcl
