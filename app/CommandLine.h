#pragma once

// The program's command line: what it asks for at start, read before any
// window exists, so that --help, --version, --list-devices and mistakes
// need no display.

#include <optional>
#include <string>
#include <vector>

#include <QStringList>

#include "app/GeneratorChoices.h"

class TForm1;

// What the options ask of this run; what is not given stays as the window
// and the remembered settings have it.
struct TStartOptions {
  std::optional<TWaveformChoice> waveform;  // never File: that is playFile
  std::optional<int> frequency;
  std::optional<int> amplitude;
  std::optional<unsigned> sampleRate;
  std::optional<std::string> playFile;  // an absolute path to a readable file
  std::optional<std::string> outputDevice;
  std::optional<std::string> captureDevice;
  bool listDevices = false;
};

struct TCommandLine {
  // Run: start the window with `options`. Otherwise end at once with
  // exitCode, after printing `output` on standard output and `error` (one
  // line) on standard error.
  bool run = true;
  int exitCode = 0;
  std::string output;
  std::string error;
  TStartOptions options;
};

// Reads the arguments, the program's name first. A wrong option or value
// ends with exit code 2 and a one-line error.
TCommandLine ParseCommandLine(const QStringList& arguments);

// The names the device options accept: "Default" and the system's devices
// (and "None" for capture).
struct TDeviceNames {
  std::vector<std::string> outputs;
  std::vector<std::string> captures;
};
TDeviceNames PresentDeviceNames();
// The --list-devices text.
std::string DeviceListText(const TDeviceNames& names);
// An error line for a device option naming no present device, or nothing.
// Names match in any letter case, as the devices themselves take them.
std::optional<std::string> CheckDeviceNames(const TStartOptions& options,
                                            const TDeviceNames& names);

// Puts the options on the window, after its description and the
// remembered settings. The devices were checked.
void ApplyStartOptions(TForm1& form, const TStartOptions& options);
