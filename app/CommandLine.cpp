/*
 * Turns the program's arguments into a TCommandLine and, in a later step, carries the chosen
 * options over to the window. ParseCommandLine judges what needs no sound system: syntax, number
 * ranges, the sample rate and whether the file can be read. Device names need the lists from
 * PresentDeviceNames, which DeviceListText formats and CheckDeviceNames compares with the options.
 * ApplyStartOptions comes last, as it needs a form and does not report a name or rate that the
 * form turns down. An option that was not given stays an empty optional throughout, so it
 * overrides nothing.
 */
#include "app/CommandLine.h"

#include <algorithm>

#include <QCommandLineParser>
#include <QFileInfo>

#include "app/Unit1.h"
#include "devices/ALAudioOut.h"
#include "devices/DSDeviceList.h"

#ifndef SIGNAL_MONITOR_VERSION
#define SIGNAL_MONITOR_VERSION "0"
#endif

namespace {

// Starts from a fresh result, so options read before the mistake are dropped. One closing full
// stop is cut because the hint continues the line: "Bad value." becomes "signal-monitor: Bad value
// (see signal-monitor --help)".
TCommandLine Failure(const QString& text) {
  TCommandLine result;
  result.run = false;
  result.exitCode = 2;
  QString line = text.trimmed();
  if (line.endsWith('.')) line.chop(1);
  result.error = "signal-monitor: " + line.toStdString() + " (see signal-monitor --help)";
  return result;
}

// A whole number in lo..hi, or nothing.
std::optional<long long> WholeNumber(const QString& text, long long lo, long long hi) {
  bool ok = false;
  const long long value = text.trimmed().toLongLong(&ok, 10);
  // ok is false for empty text, for "1.5" or "10Hz", and for a number too large for long long.
  if (!ok || value < lo || value > hi) return std::nullopt;
  return value;
}

bool SameName(const std::string& a, const std::string& b) { return UpperCase(a) == UpperCase(b); }

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return SameName(n, name); });
}

}  // namespace

TCommandLine ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription("Plays test signals and shows what goes out and comes in.");
  const QCommandLineOption help({"h", "help"}, "Shows this help and exits.");
  const QCommandLineOption version({"v", "version"}, "Shows the version and exits.");
  const QCommandLineOption waveform("waveform", "Starts with this waveform: sine, triangle, "
                                    "square or off.", "sine|triangle|square|off");
  const QCommandLineOption frequency("frequency", "The generator's frequency, 1 to 20000 Hz.",
                                     "HZ");
  const QCommandLineOption amplitude("amplitude", "The generator's amplitude, 1 to 20000 mV.",
                                     "MV");
  const QCommandLineOption sampleRate(
      "sample-rate", "Samples per second: 11025, 22050, 44100, 48000 or 96000.", "HZ");
  const QCommandLineOption play("play", "Loops this WAV or AVI file in place of the generator.",
                                "FILE");
  const QCommandLineOption output("output-device", "Plays on this output device.", "NAME");
  const QCommandLineOption capture("capture-device",
                                   "Captures from this device (\"None\": no capture).", "NAME");
  const QCommandLineOption list("list-devices",
                                "Lists the output and capture devices the options accept, "
                                "and exits.");
  parser.addOptions({help, version, waveform, frequency, amplitude, sampleRate, play, output,
                     capture, list});

  // parse() only reports a mistake; process() would print it and end the program itself, and the
  // caller would get no TCommandLine.
  if (!parser.parse(arguments)) return Failure(parser.errorText());
  // Tested before --help, so a stray word gives exit code 2 even when help was asked for.
  if (!parser.positionalArguments().isEmpty()) {
    return Failure("unexpected argument '" + parser.positionalArguments().first() + "'");
  }
  TCommandLine result;
  // Help and version return before the values are checked: "--help --frequency 0" still prints the
  // help. With both given, help wins.
  if (parser.isSet(help)) {
    result.run = false;
    // Qt's help text opens with a usage line of its own, built from the executable's name;
    // section() drops it in favour of the fixed one.
    result.output = "Usage: signal-monitor [options]\n" +
                    parser.helpText().section('\n', 1).toStdString();
    return result;
  }
  if (parser.isSet(version)) {
    result.run = false;
    result.output = std::string("signal-monitor ") + SIGNAL_MONITOR_VERSION + "\n";
    return result;
  }

  TStartOptions& options = result.options;
  // run stays true with this option, so the caller has to look at the flag as well.
  options.listDevices = parser.isSet(list);
  if (parser.isSet(waveform)) {
    const auto choice = WaveformChoiceFromName(parser.value(waveform).toStdString());
    // "file" is a valid choice name but comes without a path, so it is refused here; --play sets
    // the file. Names match exactly: "Sine" is refused too.
    if (!choice || *choice == TWaveformChoice::File) {
      return Failure("--waveform takes sine, triangle, square or off, not '" +
                     parser.value(waveform) + "'");
    }
    options.waveform = *choice;
  }
  // The tuples hold pointers, so the loop writes straight into options.
  for (const auto& [option, field, name, unit] :
       {std::tuple{&frequency, &options.frequency, "--frequency", "Hz"},
        std::tuple{&amplitude, &options.amplitude, "--amplitude", "mV"}}) {
    if (!parser.isSet(*option)) continue;
    // Both fields share the range 1 to 20000, so "0" and "20001" fail, and what passes fits the
    // cast to int below.
    const auto value = WholeNumber(parser.value(*option), FieldMinimum, FieldMaximum);
    if (!value) {
      // The user's text goes in with the last call, together with the unit, so a "%1" inside it is
      // not taken for a placeholder.
      return Failure(QString("%1 takes a whole number from %2 to %3 %4, not '%5'")
                         .arg(name)
                         .arg(FieldMinimum)
                         .arg(FieldMaximum)
                         .arg(unit, parser.value(*option)));
    }
    *field = static_cast<int>(*value);
  }
  if (parser.isSet(sampleRate)) {
    const auto value = WholeNumber(parser.value(sampleRate), 1, 1'000'000);
    // The bounds above only make sure that the value fits an unsigned; the list decides. 8000 is
    // within them and is still refused.
    if (!value || !IsOfferedSampleRate(*value)) {
      return Failure("--sample-rate takes 11025, 22050, 44100, 48000 or 96000, not '" +
                     parser.value(sampleRate) + "'");
    }
    options.sampleRate = static_cast<unsigned>(*value);
  }
  if (parser.isSet(play)) {
    const QFileInfo file(parser.value(play));
    if (!file.isFile() || !file.isReadable()) {
      return Failure("--play: no readable file '" + parser.value(play) + "'");
    }
    // A relative path is resolved now, so a later change of the working directory does not matter.
    options.playFile = file.absoluteFilePath().toStdString();
    // Relies on --waveform having been read above. An unreadable file is reported before this
    // clash.
    if (options.waveform) return Failure("--play and --waveform choose the same thing");
  }
  for (const auto& [option, field, name] :
       {std::tuple{&output, &options.outputDevice, "--output-device"},
        std::tuple{&capture, &options.captureDevice, "--capture-device"}}) {
    if (!parser.isSet(*option)) continue;
    // Only a blank name is refused here. Whether the device is present is left to
    // CheckDeviceNames, so parsing needs no device list.
    if (parser.value(*option).trimmed().isEmpty()) {
      return Failure(QString("%1 takes a device name (see --list-devices)").arg(name));
    }
    *field = parser.value(*option).toStdString();
  }
  return result;
}

TDeviceNames PresentDeviceNames() {
  TDeviceNames names;
  // A system device may be called "Default" itself: listed once.
  const auto add = [](std::vector<std::string>& list, const std::string& name) {
    // Contains ignores letter case, so the spelling added first stays: a system device "default"
    // is not listed after "Default", nor a capture device "none" after "None".
    if (!Contains(list, name)) list.push_back(name);
  };
  names.outputs.push_back("Default");
  for (const std::string& name : TALAudioOutDevice::DeviceNames()) add(names.outputs, name);
  names.captures = {"Default", "None"};
  const TVLDSCapDeviceList captures(dshow::CLSID_AudioInputDeviceCategory);
  for (const TMLDSCapDeviceInfo& device : captures.Devices()) add(names.captures, device.UniqueName);
  return names;
}

std::string DeviceListText(const TDeviceNames& names) {
  std::string text = "Output devices (--output-device NAME):\n";
  for (const std::string& name : names.outputs) text += "  " + name + "\n";
  text += "Capture devices (--capture-device NAME):\n";
  for (const std::string& name : names.captures) text += "  " + name + "\n";
  return text;
}

// Reports one mistake at a time, the output device before the capture device. An option that was
// not given passes.
std::optional<std::string> CheckDeviceNames(const TStartOptions& options,
                                            const TDeviceNames& names) {
  if (options.outputDevice && !Contains(names.outputs, *options.outputDevice)) {
    return "signal-monitor: no output device '" + *options.outputDevice +
           "' (see signal-monitor --list-devices)";
  }
  if (options.captureDevice && !Contains(names.captures, *options.captureDevice)) {
    return "signal-monitor: no capture device '" + *options.captureDevice +
           "' (see signal-monitor --list-devices)";
  }
  return std::nullopt;
}

// The order matters: the rate, the fields and the devices come before the source, so that a file
// or waveform chosen here starts with them in place. SetSampleRate and the device setters return
// false and change nothing for a value they do not list; that result is not looked at here.
void ApplyStartOptions(TForm1& form, const TStartOptions& options) {
  if (options.sampleRate) form.SetSampleRate(*options.sampleRate);
  if (options.frequency) form.SpinEdit1->SetValue(*options.frequency);
  if (options.amplitude) form.SpinEdit2->SetValue(*options.amplitude);
  if (options.outputDevice) form.SetOutputDevice(*options.outputDevice);
  if (options.captureDevice) form.SetCaptureDevice(*options.captureDevice);
  // ParseCommandLine refuses both together. With neither given, the form keeps the source it has.
  if (options.playFile) {
    form.PlayFile(*options.playFile);
  } else if (options.waveform) {
    form.ChooseWaveform(*options.waveform);
  }
}
