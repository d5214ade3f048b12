#pragma once

// SIGTERM, SIGINT and SIGHUP close the main window as its close button
// does, so that a logout or a kill still remembers the settings, finishes a
// recording and stops the devices. Main thread, once, after the window
// exists.

namespace vcl {
class TForm;
}

void CloseOnTerminationSignals(vcl::TForm& form);
