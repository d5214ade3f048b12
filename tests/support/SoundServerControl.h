#pragma once

// Lets a test do to the test sound server what life does to a desktop's:
// kill it, freeze it (SIGSTOP) and thaw it, and start it again. The server
// is the one the `sound` fixture started, found next to the asound.conf
// that ALSA_CONFIG_PATH names; starting goes through scripts/sound-server.

#include <string>

namespace sound_server {

// The server's state folder, or empty when the test environment names none.
std::string Folder();
// The server's process id, or 0 when it is not known.
int Pid();
// SIGKILL, and waits until the process is gone. False when there was none.
bool Kill();
// SIGSTOP / SIGCONT.
bool Freeze();
bool Thaw();
// Starts the server again (after Kill); true when it answers.
bool Start();

}  // namespace sound_server
