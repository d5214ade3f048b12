#pragma once

// Polls a condition that another thread makes true (a device closing, a
// buffer arriving), so that a test waits only as long as it must and fails
// instead of hanging when the condition never comes.

#include <chrono>
#include <thread>

template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
