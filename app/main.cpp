// Program start: the application object, its title, the main window, and
// the event loop until the window closes.

#include <chrono>
#include <cstdio>
#include <exception>

#include <QMessageBox>

#include "app/Unit1.h"
#include "dataflow/IppPrimitives.h"
#include "dataflow/SLClockGen.h"

int main(int argc, char** argv) {
  // Before any component exists.
  ipp::BindPrimitives();
  int exitCode = 0;
  {
    vcl::TApplication application(argc, argv);
    application.Initialize();
    application.SetMainFormOnTaskBar(true);
    application.SetTitle("Tarvik Signal Monitor/Generator");
    try {
      application.CreateForm(Form1);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "signal-monitor: the main window could not be created: %s\n", e.what());
      QMessageBox::critical(nullptr, "Signal Generator/Monitor",
                            QString("The main window could not be created:\n%1").arg(e.what()));
      return 1;
    }
    exitCode = application.Run();
  }
  // A clock generator stopped from its own tick ends its thread a moment
  // later; let those threads finish before the program takes its statics
  // down. One that nobody stopped must not keep the program from ending.
  if (!WaitForClockGenerators(std::chrono::seconds(5))) {
    std::fprintf(stderr, "signal-monitor: %zu clock generator thread(s) still running at exit\n",
                 LiveClockGenerators());
  }
  ipp::ReleasePrimitives();
  return exitCode;
}
