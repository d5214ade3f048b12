#pragma once

// Reaching the main thread from anywhere: posting work to it and running
// periodic timers on it. The program installs a hook over its GUI event loop
// at start; tests and programs without one use QueueHook and drain it
// themselves. Nothing here knows the GUI toolkit.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace mainthread {

using Task = std::function<void()>;
using TimerId = std::uint64_t;

class Hook {
 public:
  virtual ~Hook() = default;
  // Any thread. Runs task later on the main thread; tasks posted by one
  // thread run in the order they were posted.
  virtual void Post(Task task) = 0;
  // Main thread. Runs tick on the main thread every interval until stopped.
  virtual TimerId StartTimer(std::chrono::milliseconds interval, Task tick) = 0;
  // Main thread. An unknown or already stopped timer is ignored.
  virtual void StopTimer(TimerId id) = 0;
};

// Main thread, at start before any component exists (or at the end, after
// all have gone): makes hook the one that Post and the timers use, and the
// calling thread the main thread. nullptr goes back to the built-in queue.
void Install(Hook* hook);
Hook& Current();

// True on the thread that last called Install (the first thread that asked,
// when nobody has).
bool IsMainThread();

inline void Post(Task task) { Current().Post(std::move(task)); }

// A hook that keeps posted tasks and timers until asked: RunPending() runs
// what was posted (including what those tasks post), AdvanceTime() moves a
// clock of its own and fires the timers that fall due. Any thread may post;
// the draining calls belong to the main thread.
class QueueHook : public Hook {
 public:
  void Post(Task task) override;
  TimerId StartTimer(std::chrono::milliseconds interval, Task tick) override;
  void StopTimer(TimerId id) override;

  // Returns how many tasks ran.
  int RunPending();
  // Fires every timer tick due within the next `elapsed`, in time order,
  // running posted tasks after each tick.
  void AdvanceTime(std::chrono::milliseconds elapsed);
  std::size_t PendingCount() const;
  std::size_t TimerCount() const;

 private:
  struct Timer {
    std::chrono::milliseconds interval;
    std::chrono::milliseconds due;
    Task tick;
  };
  mutable std::mutex mutex_;
  std::vector<Task> tasks_;
  std::map<TimerId, Timer> timers_;
  TimerId nextId_ = 1;
  std::chrono::milliseconds now_{0};
};

}  // namespace mainthread
