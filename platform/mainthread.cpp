/*
 * Keeps track of which hook and which thread count as the main ones, and implements the queue used
 * when no hook is installed. Posted tasks wait in a list until RunPending drains it, and timers
 * follow a private clock that moves only in AdvanceTime. The mutex guards the lists but is
 * released before a callback runs, so callbacks may post tasks or start and stop timers.
 */
#include "platform/mainthread.h"

#include <atomic>
#include <thread>

namespace mainthread {

namespace {

QueueHook& BuiltInQueue() {
  static QueueHook queue;
  return queue;
}

std::atomic<Hook*> installed{nullptr};

std::thread::id& MainThreadId() {
  static std::thread::id id = std::this_thread::get_id();
  return id;
}

}  // namespace

void Install(Hook* hook) {
  MainThreadId() = std::this_thread::get_id();
  installed.store(hook);
}

Hook& Current() {
  Hook* hook = installed.load();
  return hook != nullptr ? *hook : BuiltInQueue();
}

bool IsMainThread() { return MainThreadId() == std::this_thread::get_id(); }

void QueueHook::Post(Task task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

TimerId QueueHook::StartTimer(std::chrono::milliseconds interval, Task tick) {
  std::lock_guard lock(mutex_);
  const TimerId id = nextId_++;
  timers_[id] = Timer{interval, now_ + interval, std::move(tick)};
  return id;
}

void QueueHook::StopTimer(TimerId id) {
  std::lock_guard lock(mutex_);
  timers_.erase(id);
}

int QueueHook::RunPending() {
  int ran = 0;
  for (;;) {
    std::vector<Task> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(tasks_);
    }
    if (batch.empty()) return ran;
    // Tasks run without the lock so that they may post more.
    for (Task& task : batch) {
      task();
      ++ran;
    }
  }
}

void QueueHook::AdvanceTime(std::chrono::milliseconds elapsed) {
  const auto end = now_ + elapsed;
  for (;;) {
    Task tick;
    {
      std::lock_guard lock(mutex_);
      auto next = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        // The strict comparison lets the lowest id go first when timers fall due together.
        if (it->second.due <= end && (next == timers_.end() || it->second.due < next->second.due)) {
          next = it;
        }
      }
      if (next == timers_.end()) break;
      now_ = next->second.due;
      // At least 1 ms is added, since a zero interval would stay due and the loop would never end.
      next->second.due += std::max(next->second.interval, std::chrono::milliseconds(1));
      // A copy is run, so a tick may stop its own timer without destroying the function being
      // executed.
      tick = next->second.tick;
    }
    tick();
    RunPending();
  }
  std::lock_guard lock(mutex_);
  now_ = end;
}

std::size_t QueueHook::PendingCount() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

std::size_t QueueHook::TimerCount() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

}  // namespace mainthread
