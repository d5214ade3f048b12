#pragma once

// What the main window remembers between runs, in the user's configuration
// folder through QSettings: the generator's waveform, frequency, amplitude
// and sample rate, the capture device (by its unique name), both time
// bases, the displays' check boxes, the last file played and the last
// recording's name, and the window's place and size.
//
// The stored description makes the window; remembered values are put on it
// afterwards. One that no longer applies (a device that is gone, a file
// that was removed, a value out of range) is passed over quietly and the
// window keeps what it has. Main thread.

#include <QSettings>
#include <QVariantMap>

class TForm1;

// The organisation and application names of the settings file:
// <XDG config folder>/signal-monitor/signal-monitor.conf.
inline constexpr const char* SettingsName = "signal-monitor";

void RestoreWindowSettings(TForm1& form, QSettings& settings);

// What the window would remember now, by settings key.
QVariantMap WindowSettingsValues(TForm1& form);

// The command line's options hold for the run they are given in. The
// window's values just before and just after they were put on it: a value
// the options changed and the user then left alone is not remembered.
struct TRunOnlyValues {
  QVariantMap remembered;
  QVariantMap started;
};
void SaveWindowSettings(TForm1& form, QSettings& settings, const TRunOnlyValues& runOnly = {});
