/*
 * Signals and restarts a sound server process. Each operation reads the pid file in Folder afresh
 * through Pid, so nothing is cached between calls and Start can check the pid its script left.
 */
#include "tests/support/SoundServerControl.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace sound_server {

std::string Folder() {
  const char* conf = std::getenv("ALSA_CONFIG_PATH");
  if (conf == nullptr) return {};
  std::string dir(conf);
  const auto slash = dir.rfind('/');
  if (slash == std::string::npos) return {};
  dir.resize(slash);
  return dir;
}

int Pid() {
  std::ifstream marker(Folder() + "/started-by-us.pid");
  int pid = 0;
  marker >> pid;
  // kill() takes 0 and negative values as process groups, so those must not get through; a missing
  // file also gives 0.
  return pid > 1 ? pid : 0;
}

bool Kill() {
  const int pid = Pid();
  if (pid == 0 || ::kill(pid, SIGKILL) != 0) return false;
  // Signal 0 only tests for existence; 200 polls of 10 ms wait about 2 seconds.
  for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool Freeze() {
  const int pid = Pid();
  return pid != 0 && ::kill(pid, SIGSTOP) == 0;
}

bool Thaw() {
  const int pid = Pid();
  return pid != 0 && ::kill(pid, SIGCONT) == 0;
}

bool Start() {
  const std::string command =
      std::string(SOUND_SERVER_SCRIPT) + " start '" + Folder() + "' >/dev/null 2>&1";
  // The script only warns outside CI when the server cannot start.
  if (std::system(command.c_str()) != 0) return false;
  const int pid = Pid();
  return pid != 0 && ::kill(pid, 0) == 0;
}

}  // namespace sound_server
