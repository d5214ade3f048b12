// Reads arbitrary text as a window description into live components: the
// class lookup, every published setter, events bound to the window's
// handlers, references between components, pin links and Loaded. Then the
// displays refresh and paint, and everything is torn down.
//
// A read either succeeds or throws EReadError; whatever was read must write
// back as a description that reads again. Hangs are caught by libFuzzer's
// -timeout, memory faults by AddressSanitizer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include <QApplication>

#include "app/Unit1.h"
#include "platform/mainthread.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Streaming.h"
#include "scope/SLScope.h"

namespace {

using namespace std::chrono_literals;

// The program's window class as the description names it, with handlers of
// the names and kinds the stored window binds, doing nothing.
class TFuzzWindow : public vcl::TForm {
 public:
  using vcl::TForm::TForm;
  using vcl::TForm::ReadDescription;
  static const vcl::ClassInfo& StaticClass() {
    using C = TFuzzWindow;
    static const vcl::ClassInfo info = [] {
      vcl::ClassBuilder<C> b("TForm1", &vcl::TForm::StaticClass());
      for (const char* name :
           {"FormCreate", "RadioButton1Click", "RadioButton2Click", "RadioButton3Click",
            "RzToolButton1Click", "SpinEdit1Change", "SpinEdit2Change", "RzToolButton5Click",
            "VrPowerButton1Click", "CheckBox1Click", "CheckBox2Click"}) {
        b.Method(name, &C::Notify);
      }
      b.Method("SLScope1XAxisCustomLabel", &C::CustomLabel);
      b.Method("SLScope2XAxisCustomLabel", &C::CustomLabel);
      for (const char* name :
           {"SLScope1XAxisToolBarButtonsZoomInClick", "SLScope1XAxisToolBarButtonsZoomOutClick",
            "SLScope2XAxisToolBarButtonsZoomInClick", "SLScope2XAxisToolBarButtonsZoomOutClick"}) {
        b.Method(name, &C::ButtonClick);
      }
      return b.Build();
    }();
    return info;
  }
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  void Notify(vcl::TObject*) {}
  void CustomLabel(vcl::TObject*, double, std::string&) {}
  void ButtonClick(vcl::TObject*, bool&) {}
};

// The classes the program's window is made of.
const vcl::ClassRegistry& Classes() { return TForm1::Classes(); }

[[noreturn]] void Die(const char* why, const std::string& detail) {
  std::fprintf(stderr, "%s\n%s\n", why, detail.c_str());
  std::abort();
}

using WindowPtr = std::unique_ptr<TFuzzWindow, vcl::ComponentDeleter>;

// Refreshes and paints every display the description made.
void PaintDisplays(TFuzzWindow& window, mainthread::QueueHook& hook) {
  hook.AdvanceTime(250ms);
  for (int i = 0; i < window.ComponentCount(); ++i) {
    auto* scope = dynamic_cast<TSLScope*>(window.Components(i));
    if (scope == nullptr) continue;
    const int width = std::clamp(scope->Width(), 1, 2000);
    const int height = std::clamp(scope->Height(), 1, 2000);
    vcl::TBitmap bitmap(width, height);
    scope->Render(bitmap.Canvas(), true, vcl::TRect{0, 0, width, height});
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  mainthread::QueueHook hook;
  mainthread::Install(&hook);

  std::string written;
  {
    WindowPtr window(new TFuzzWindow(nullptr));
    bool read = true;
    try {
      window->ReadDescription(text, Classes());
    } catch (const vcl::EReadError&) {
      read = false;
    }
    PaintDisplays(*window, hook);
    if (read) {
      try {
        written = vcl::WriteComponentText(*window);
      } catch (const std::exception& e) {
        Die("writing a window that was read threw", e.what());
      }
    }
  }
  hook.RunPending();

  if (!written.empty()) {
    WindowPtr again(new TFuzzWindow(nullptr));
    try {
      again->ReadDescription(written, Classes());
    } catch (const vcl::EReadError& e) {
      Die(e.what(), written);
    }
  }
  hook.RunPending();
  mainthread::Install(nullptr);
  return 0;
}
