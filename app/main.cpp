// Program start: the command line, the application object, its title, the
// main window with the remembered settings and the options on it, and the
// event loop until the window closes; the settings are remembered then.

#include <chrono>
#include <cstdio>
#include <exception>

#include <QMessageBox>
#include <QSettings>
#include <QStringList>

#include "app/CommandLine.h"
#include "app/QuitSignals.h"
#include "app/Unit1.h"
#include "app/WindowSettings.h"
#include "dataflow/IppPrimitives.h"
#include "dataflow/SLClockGen.h"

int main(int argc, char** argv) {
  // Read before any window, so that help, version, the device list and
  // mistakes need no display.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const TCommandLine commandLine = ParseCommandLine(arguments);
  if (!commandLine.run) {
    std::fputs(commandLine.output.c_str(), stdout);
    if (!commandLine.error.empty()) std::fprintf(stderr, "%s\n", commandLine.error.c_str());
    return commandLine.exitCode;
  }
  const TStartOptions& options = commandLine.options;
  if (options.listDevices) {
    std::fputs(DeviceListText(PresentDeviceNames()).c_str(), stdout);
    return 0;
  }
  if (options.outputDevice || options.captureDevice) {
    if (const auto error = CheckDeviceNames(options, PresentDeviceNames())) {
      std::fprintf(stderr, "%s\n", error->c_str());
      return 2;
    }
  }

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
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, SettingsName, SettingsName);
    RestoreWindowSettings(*Form1, settings);
    // The options win over what was remembered, for this run only.
    TRunOnlyValues runOnly;
    runOnly.remembered = WindowSettingsValues(*Form1);
    ApplyStartOptions(*Form1, options);
    runOnly.started = WindowSettingsValues(*Form1);
    CloseOnTerminationSignals(*Form1);
    exitCode = application.Run();
    SaveWindowSettings(*Form1, settings, runOnly);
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
