#pragma once

// Helpers shared by the clock, notifier and queue tests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace clocktest {

using namespace std::chrono_literals;

// Far longer than anything these tests wait for should take; reaching it
// means the awaited thing never happens.
constexpr auto kHang = 20s;

// Polls until condition holds or kHang has passed; true when it held.
inline bool WaitUntil(const std::function<bool()>& condition) {
  const auto start = std::chrono::steady_clock::now();
  while (!condition()) {
    if (std::chrono::steady_clock::now() - start > kHang) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A door that handlers wait at until the test opens it.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(FMutex);
    FOpen = true;
    FChanged.notify_all();
  }
  // False when the door stayed shut for kHang.
  bool Pass() {
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, kHang, [this] { return FOpen; });
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FOpen = false;
};

}  // namespace clocktest
