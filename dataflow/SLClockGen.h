#pragma once

// Clock generators: threads that call a handler once per interval, all
// paced by one process-wide 1 ms timer, the master clock.
//
// On each timer event the master clock adds 1 ms (10000 in units of
// 100 ns) to every generator's accumulator, from the last registered
// generator to the first, and hands the generator one tick for each whole
// interval the accumulator holds beyond one interval (the comparison is
// strict, so up to one interval always stays in reserve). Intervals that
// are not whole milliseconds keep their average rate that way: 11025
// samples per second in buffers of 111 samples tick at 10.0675 ms on
// average. Ticks wait in the generator's semaphore (at most 10000; further
// ticks are dropped) until its thread calls the handler for them.
//
// A generator owns its thread (a TLPThread) instead of being one, so that
// it can be destroyed like any object from any thread: destroyed from its
// own handler, it leaves the thread to end and free itself once the
// handler has returned.
//
// The master clock exists while at least one generator does: the first
// generator creates it with its timer, the last one destroys both.
//
// Lock order: a generator takes the master clock's registry lock, then the
// master clock's own lock; the timer event takes only the latter and never
// calls a handler. No lock of this unit is held while a handler runs, or
// while the timer is stopped.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vcl {
class TComponent;
}
class TSLClockGenThread;

class TSLClockGen {
 public:
  using TTickHandler = std::function<void()>;

  // 1 ms, the master clock's step, in units of 100 ns.
  static constexpr std::int64_t kTimerStep = 10000;
  // Ticks that may wait for the handler; the next ones are dropped.
  static constexpr std::int64_t kMaxPendingTicks = 10000;

  // Any thread. Starts the thread "<owner's Name>.TSLClockGen" (the owner's
  // class name when it has no name, just "TSLClockGen" without an owner),
  // which calls handler once per tick, and registers with the master clock.
  // interval is in units of 100 ns; values below 1 are taken as 1 (a
  // hundred ticks per microsecond, limited by kMaxPendingTicks). Throws
  // ESLException when the master clock's timer cannot be started.
  TSLClockGen(vcl::TComponent* owner, TTickHandler handler, std::int64_t interval);
  TSLClockGen(const TSLClockGen&) = delete;
  TSLClockGen& operator=(const TSLClockGen&) = delete;
  // Any thread, the generator's own handler included. No tick is handed
  // out after the master clock lets go of the generator. From another
  // thread: waits until a running handler has returned and the thread has
  // ended. From the handler itself: returns at once; the thread ends (and
  // frees itself) when the handler returns, without calling it again.
  ~TSLClockGen();

  const std::string& Name() const;
  std::int64_t Interval() const;
  // Ticks the master clock has handed out to this generator so far, and
  // those it dropped because kMaxPendingTicks were waiting. Any thread.
  std::uint64_t TicksIssued() const;
  std::uint64_t TicksDropped() const;

 private:
  TSLClockGenThread* FThread;
};

// The process-wide time source of the clock generators. The generators
// register and unregister themselves; these static members are for the
// program's start and end, and for tests.
class TSMediaMasterClock {
 public:
  // A running periodic 1 ms timer. Destroying it stops it, and waits until
  // an event in progress has returned.
  class TTimer {
   public:
    virtual ~TTimer() = default;
  };
  // Starts a timer that calls onEvent on each event (on a thread of its
  // own, events never overlapping). Returns null, or throws, on failure.
  using TTimerFactory = std::function<std::unique_ptr<TTimer>(std::function<void()> onEvent)>;

  // Any thread. The factory that the next master clock takes its timer
  // from; an empty one goes back to the system's 1 ms multimedia timer.
  // A master clock that exists keeps its timer.
  static void SetTimerFactory(TTimerFactory factory);
  // The system's timer: winmm::timeSetEvent(1 ms, periodic).
  static std::unique_ptr<TTimer> StartSystemTimer(std::function<void()> onEvent);

  // Snapshots, any thread.
  static bool Exists();
  static std::size_t GeneratorCount();

  TSMediaMasterClock(const TSMediaMasterClock&) = delete;
  TSMediaMasterClock& operator=(const TSMediaMasterClock&) = delete;
  ~TSMediaMasterClock();

 private:
  friend class TSLClockGen;
  TSMediaMasterClock() = default;

  static void Register(TSLClockGenThread* generator);
  static void Unregister(TSLClockGenThread* generator);
  void OnTimerEvent();

  std::mutex FMutex;  // guards FGenerators
  std::vector<TSLClockGenThread*> FGenerators;
  std::unique_ptr<TTimer> FTimer;
};

// Clock generator threads that still exist. A generator that ended itself
// from its handler counts until its thread has finished.
std::size_t LiveClockGenerators();

// Program end, after every component is gone: waits, 1 ms at a time,
// until no clock generator thread remains, for at most `limit`. True when
// none remains. A generator that somebody never destroyed would otherwise
// keep the program from ending.
bool WaitForClockGenerators(std::chrono::milliseconds limit);
