#include "platform/winmm.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace winmm {

namespace {

using Nanos = std::int64_t;
constexpr Nanos kNanosPerMs = 1000000;
// A stop request is noticed within this time even on long periods.
constexpr Nanos kLongestSleep = 10 * kNanosPerMs;

Nanos MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<Nanos>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void SleepUntil(Nanos deadline) {
  timespec until{};
  until.tv_sec = static_cast<time_t>(deadline / 1000000000);
  until.tv_nsec = static_cast<long>(deadline % 1000000000);
  // EINTR: the caller looks at the clock again and sleeps on.
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

struct Timer {
  UINT id = 0;
  Nanos period = 0;
  bool periodic = false;
  LPTIMECALLBACK callback = nullptr;
  DWORD_PTR user = 0;
  std::atomic<bool> stop{false};
  // Written once, under the registry mutex, before anyone can look it up.
  std::thread thread;
};

struct Registry {
  std::mutex mutex;
  std::map<UINT, std::shared_ptr<Timer>> timers;
  UINT lastId = 0;
};

// Never destroyed: timers still running at exit must not meet a destroyed
// registry (or a joinable std::thread being destroyed).
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

void Run(std::shared_ptr<Timer> timer) {
  pthread_setname_np(pthread_self(), "winmm.timer");
  Nanos deadline = MonotonicNow() + timer->period;
  while (!timer->stop.load(std::memory_order_acquire)) {
    const Nanos now = MonotonicNow();
    if (now < deadline) {
      SleepUntil(std::min(deadline, now + kLongestSleep));
      continue;
    }
    timer->callback(timer->id, 0, timer->user, 0, 0);
    if (!timer->periodic) {
      // The one-shot timer is over. Unless a kill got there first, nobody
      // will join this thread: let it go.
      Registry& registry = TheRegistry();
      std::lock_guard lock(registry.mutex);
      if (registry.timers.erase(timer->id) > 0) timer->thread.detach();
      return;
    }
    deadline += timer->period;
    const Nanos after = MonotonicNow();
    if (after - deadline > std::chrono::duration_cast<std::chrono::nanoseconds>(kMaxLag).count()) {
      // Far behind: drop the missed events rather than firing them all.
      deadline = after + timer->period;
    }
  }
}

}  // namespace

MMRESULT timeSetEvent(UINT delay, UINT /*resolution*/, LPTIMECALLBACK callback, DWORD_PTR user,
                      UINT flags) {
  if (delay == 0 || delay > kMaxPeriod || callback == nullptr) return 0;
  if ((flags & (TIME_CALLBACK_EVENT_SET | TIME_CALLBACK_EVENT_PULSE)) != 0) return 0;

  auto timer = std::make_shared<Timer>();
  timer->period = static_cast<Nanos>(delay) * kNanosPerMs;
  timer->periodic = (flags & TIME_PERIODIC) != 0;
  timer->callback = callback;
  timer->user = user;

  Registry& registry = TheRegistry();
  // The thread starts under the registry mutex, so a kill from its first
  // callback finds the entry complete, thread handle included.
  std::lock_guard lock(registry.mutex);
  UINT id = registry.lastId;
  do {
    ++id;
  } while (id == 0 || registry.timers.count(id) > 0);
  timer->id = id;
  try {
    timer->thread = std::thread(Run, timer);
  } catch (const std::system_error&) {
    return 0;
  }
  registry.lastId = id;
  registry.timers.emplace(id, std::move(timer));
  return id;
}

MMRESULT timeKillEvent(UINT timerId) {
  std::shared_ptr<Timer> timer;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto found = registry.timers.find(timerId);
    if (found == registry.timers.end()) return MMSYSERR_INVALPARAM;
    timer = std::move(found->second);
    registry.timers.erase(found);
  }
  // Only the caller that took the entry out gets here, so it alone
  // touches the thread handle.
  timer->stop.store(true, std::memory_order_release);
  if (timer->thread.get_id() == std::this_thread::get_id()) {
    // Called from the callback: the thread ends when the callback returns
    // (it holds its own reference to the timer).
    timer->thread.detach();
    return MMSYSERR_NOERROR;
  }
  try {
    timer->thread.join();
  } catch (const std::system_error&) {
    return TIMERR_NOCANDO;
  }
  return MMSYSERR_NOERROR;
}

}  // namespace winmm
