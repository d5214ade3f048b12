// The 1 ms timer, named threads, clock generators and their master clock.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dataflow/Errors.h"
#include "dataflow/LPThread.h"
#include "dataflow/OWSemaphore.h"
#include "dataflow/SLClockGen.h"
#include "platform/vcl/Classes.h"
#include "platform/winmm.h"
#include "tests/dataflow/clocks_test_support.h"

namespace {

using namespace std::chrono_literals;
using clocktest::Gate;
using clocktest::kHang;
using clocktest::WaitUntil;

// Asks the system for the calling thread's name, so it has to run on the thread being examined.
// Linux limits a name to 16 bytes with its terminator, which leaves 15 to read.
std::string CurrentSystemThreadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// ---------------------------------------------------------------------------
// The multimedia timer

struct TimerCase {
  const char* name;
  winmm::UINT delay;
  bool withCallback;
  winmm::UINT flags;
};

void CountEvent(winmm::UINT, winmm::UINT, winmm::DWORD_PTR user, winmm::DWORD_PTR,
                winmm::DWORD_PTR) {
  // The user value carries the address of the test's counter, so the counter has to outlive the
  // timer.
  reinterpret_cast<std::atomic<int>*>(user)->fetch_add(1);
}

class RefusedTimer : public ::testing::TestWithParam<TimerCase> {};

TEST_P(RefusedTimer, GetsNoId) {
  const TimerCase& c = GetParam();
  std::atomic<int> events{0};
  const winmm::MMRESULT id =
      winmm::timeSetEvent(c.delay, 0, c.withCallback ? &CountEvent : nullptr,
                          reinterpret_cast<winmm::DWORD_PTR>(&events), c.flags);
  EXPECT_EQ(id, 0u);
  // Had a timer started after all, it would go on counting into the local events after the test
  // returned, so it is killed first.
  if (id != 0) winmm::timeKillEvent(id);
}

INSTANTIATE_TEST_SUITE_P(
    Winmm, RefusedTimer,
    ::testing::Values(
        TimerCase{"ZeroDelay", 0, true, winmm::TIME_PERIODIC},
        TimerCase{"DelayAboveMaximum", winmm::kMaxPeriod + 1, true, winmm::TIME_PERIODIC},
        TimerCase{"NoCallback", 1, false, winmm::TIME_PERIODIC},
        TimerCase{"EventSet", 1, true, winmm::TIME_PERIODIC | winmm::TIME_CALLBACK_EVENT_SET},
        TimerCase{"EventPulse", 1, true, winmm::TIME_PERIODIC | winmm::TIME_CALLBACK_EVENT_PULSE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Winmm, KillOfUnknownIdIsAnInvalidParameter) {
  // 0 is what a refused timeSetEvent returns, so it can never name a live timer.
  EXPECT_EQ(winmm::timeKillEvent(0), winmm::MMSYSERR_INVALPARAM);
  EXPECT_EQ(winmm::timeKillEvent(0xFFFFFFF0u), winmm::MMSYSERR_INVALPARAM);
}

TEST(Winmm, PeriodicTimerFiresUntilKilledAndNotAfter) {
  std::atomic<int> events{0};
  const winmm::MMRESULT id = winmm::timeSetEvent(
      1, 0, &CountEvent, reinterpret_cast<winmm::DWORD_PTR>(&events), winmm::TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WaitUntil([&] { return events.load() >= 5; }));
  EXPECT_EQ(winmm::timeKillEvent(id), winmm::MMSYSERR_NOERROR);
  // The kill waited for a running callback: nothing counts any more.
  const int atKill = events.load();
  // Twenty periods of the 1 ms timer: a timer still alive would show up in the count.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(events.load(), atKill);
  EXPECT_EQ(winmm::timeKillEvent(id), winmm::MMSYSERR_INVALPARAM);
}

TEST(Winmm, TimersGetDistinctIds) {
  std::atomic<int> events{0};
  const auto user = reinterpret_cast<winmm::DWORD_PTR>(&events);
  // Both timers are alive when their ids are compared; an id taken after the other timer's kill
  // would prove nothing.
  const winmm::MMRESULT a = winmm::timeSetEvent(5, 0, &CountEvent, user, winmm::TIME_PERIODIC);
  const winmm::MMRESULT b = winmm::timeSetEvent(5, 0, &CountEvent, user, winmm::TIME_PERIODIC);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(winmm::timeKillEvent(a), winmm::MMSYSERR_NOERROR);
  EXPECT_EQ(winmm::timeKillEvent(b), winmm::MMSYSERR_NOERROR);
}

TEST(Winmm, OneShotFiresOnceAndEnds) {
  std::atomic<int> events{0};
  const winmm::MMRESULT id = winmm::timeSetEvent(
      2, 0, &CountEvent, reinterpret_cast<winmm::DWORD_PTR>(&events), winmm::TIME_ONESHOT);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WaitUntil([&] { return events.load() == 1; }));
  // Its id goes with it; a kill that races the end may still find it.
  ASSERT_TRUE(WaitUntil([&] { return winmm::timeKillEvent(id) == winmm::MMSYSERR_INVALPARAM; }));
  // Five times the 2 ms delay, enough for a wrongly repeated event to be counted.
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(events.load(), 1);
}

struct SelfKill {
  std::atomic<int> events{0};
  // Starts as a value other than MMSYSERR_NOERROR, so the check passes only if the callback really
  // stored the result of its kill.
  std::atomic<winmm::MMRESULT> killResult{~0u};
  // Set after killResult; once the test sees it true, the result is in place and the kill is known
  // to have come back.
  std::atomic<bool> returned{false};
};

void KillFromCallback(winmm::UINT id, winmm::UINT, winmm::DWORD_PTR user, winmm::DWORD_PTR,
                      winmm::DWORD_PTR) {
  auto* state = reinterpret_cast<SelfKill*>(user);
  // fetch_add returns the count before the addition, so 2 means the third event. If the kill takes
  // effect at once, events stays at 3.
  if (state->events.fetch_add(1) == 2) {
    state->killResult = winmm::timeKillEvent(id);
    state->returned = true;
  }
}

TEST(Winmm, KillFromItsOwnCallbackReturnsAtOnce) {
  SelfKill state;
  const winmm::MMRESULT id = winmm::timeSetEvent(
      1, 0, &KillFromCallback, reinterpret_cast<winmm::DWORD_PTR>(&state), winmm::TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WaitUntil([&] { return state.returned.load(); }));
  EXPECT_EQ(state.killResult.load(), winmm::MMSYSERR_NOERROR);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(state.events.load(), 3);
  EXPECT_EQ(winmm::timeKillEvent(id), winmm::MMSYSERR_INVALPARAM);
}

// The one timing requirement of the timer: its average rate. The time of
// the first event and of the 2001st, taken in the callback, must lie
// 2000 ms apart within 1 %; measuring on the events themselves keeps a
// moment's lag of a loaded machine at the end from counting as drift.
struct RateProbe {
  std::atomic<int> events{0};
  // Not atomic: they are written in the callback and read by the test only after the timer has
  // been killed.
  std::chrono::steady_clock::time_point first, last;
  std::mutex mutex;
  std::condition_variable done;
};

void StampEvent(winmm::UINT, winmm::UINT, winmm::DWORD_PTR user, winmm::DWORD_PTR,
                winmm::DWORD_PTR) {
  auto& probe = *reinterpret_cast<RateProbe*>(user);
  // The added 1 makes n count from 1, so n == 1 and n == 2001 enclose exactly 2000 periods.
  const int n = probe.events.fetch_add(1) + 1;
  if (n == 1) probe.first = std::chrono::steady_clock::now();
  if (n == 2001) {
    std::lock_guard lock(probe.mutex);
    probe.last = std::chrono::steady_clock::now();
    probe.done.notify_all();
  }
}

TEST(WinmmRealTime, AverageRateOverTwoSecondsIsWithinOnePercent) {
  RateProbe probe;
  const winmm::MMRESULT id = winmm::timeSetEvent(
      1, 0, &StampEvent, reinterpret_cast<winmm::DWORD_PTR>(&probe), winmm::TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  {
    std::unique_lock lock(probe.mutex);
    // The limit of 10 s only ends a hung run; the events themselves should take about 2 s.
    ASSERT_TRUE(probe.done.wait_for(lock, 10s, [&] { return probe.events.load() >= 2001; }));
  }
  // The kill has to come before the stamps are read. The callback raises the count to 2001 before
  // it stores last, so the wait may end a moment early; the kill then waits for that callback to
  // finish.
  winmm::timeKillEvent(id);
  const double span = std::chrono::duration<double, std::milli>(probe.last - probe.first).count();
  std::printf("1 ms timer: 2000 periods in %.3f ms (%.3f %% off)\n", span,
              100.0 * (span - 2000.0) / 2000.0);
  EXPECT_NEAR(span, 2000.0, 20.0);
}

// ---------------------------------------------------------------------------
// Semaphore with a ceiling

TEST(OWSemaphore, ReleasesStopAtTheMaximum) {
  // Starts empty with a ceiling of 3. The first two releases bring the count to 1 and then 3, so
  // the next one finds no room.
  TOWSemaphore semaphore(0, 3);
  EXPECT_TRUE(semaphore.Release());
  EXPECT_TRUE(semaphore.Release(2));
  EXPECT_FALSE(semaphore.Release());  // full: dropped
  EXPECT_EQ(semaphore.Count(), 3);
  EXPECT_TRUE(semaphore.TryAcquire());
  // Release is all or nothing: the count is 2 here, and 2 + 2 would pass 3. ReleaseUpTo below adds
  // what fits instead, 1 of the 5 asked for.
  EXPECT_FALSE(semaphore.Release(2));  // would pass the maximum: nothing added
  EXPECT_EQ(semaphore.ReleaseUpTo(5), 1);
  EXPECT_EQ(semaphore.Count(), 3);
  EXPECT_FALSE(semaphore.Release(0));
  EXPECT_EQ(semaphore.ReleaseUpTo(-1), 0);
  // The count is 3, so these three return without waiting and leave nothing for TryAcquire.
  semaphore.Acquire();
  semaphore.Acquire();
  semaphore.Acquire();
  EXPECT_FALSE(semaphore.TryAcquire());
}

TEST(OWSemaphore, AcquireWaitsForARelease) {
  TOWSemaphore semaphore(0, 10);
  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    semaphore.Acquire();
    acquired = true;
  });
  // Gives the waiter time to reach Acquire. If it is slow to start, the check below still holds,
  // so a loaded machine cannot make it fail.
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(acquired.load());
  semaphore.Release();
  waiter.join();
  EXPECT_TRUE(acquired.load());
}

// ---------------------------------------------------------------------------
// Named threads

struct NameCase {
  const char* name;
  const char* full;
  const char* system;
};

class SystemThreadName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SystemThreadName, FitsFifteenBytes) {
  const std::string shortened = TLPThread::SystemThreadName(GetParam().full);
  EXPECT_EQ(shortened, GetParam().system);
  EXPECT_LE(shortened.size(), 15u);
}

// A name of up to 15 bytes stays as it is. A longer one keeps its kind, without the TSL prefix,
// and the owner gets the room left: ClockGen takes 8 bytes and the dot 1, so SignalGen1 is cut to
// the 6 of Signal. A kind that fills all 15 bytes drops owner and dot, and a name with no kind
// after a dot is simply cut.
INSTANTIATE_TEST_SUITE_P(
    LPThread, SystemThreadName,
    ::testing::Values(
        NameCase{"FitsAsItIs", "Gen.TSLClockGen", "Gen.TSLClockGen"}, NameCase{"Empty", "", ""},
        NameCase{"OwnerCutKindWithoutPrefix", "SignalGen1.TSLClockGen", "Signal.ClockGen"},
        NameCase{"NotifyThread", "ALAudioOut1.TSLNotifyThread", "AL.NotifyThread"},
        NameCase{"ShortOwnerLongKind", "Out.TSLNotifyThread", "Ou.NotifyThread"},
        NameCase{"KindWithoutCapitalPrefix", "AVeryLongOwnerName.worker", "AVeryLon.worker"},
        NameCase{"KindTooLongForAnyOwner", "X.TSLAnExceedinglyLongKind", "AnExceedinglyLo"},
        NameCase{"NoDot", "AVeryLongThreadNameIndeed", "AVeryLongThread"},
        NameCase{"TrailingDot", "AVeryLongThreadName.", "AVeryLongThread"},
        // "é" is two bytes: a cut never splits it.
        NameCase{"Utf8NotSplit", "Gnn\xC3\xA9\xC3\xA9Generator.TSLClockGen",
                 "Gnn\xC3\xA9.ClockGen"},
        NameCase{"Utf8NotSplitWithoutDot", "abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"}),
    [](const auto& info) { return std::string(info.param.name); });

class RecordingThread : public TLPThread {
 public:
  using TLPThread::TLPThread;
  // The thread has to end here and not in the base destructor: Execute uses the members of this
  // class, which are gone by the time the base destructor runs.
  ~RecordingThread() override {
    Terminate();
    WaitFor();
  }
  std::string systemName;
  // Starts true, so reading false afterwards shows both that Execute ran and that the wait was
  // refused.
  bool waitForSelf = true;
  std::function<void()> body;

 protected:
  void Execute() override {
    systemName = CurrentSystemThreadName();
    // Called on the thread itself, where a real wait could never end; it has to return false
    // instead.
    waitForSelf = WaitFor();
    if (body) body();
  }
};

TEST(LPThread, NamesItselfAndCannotWaitForItself) {
  RecordingThread thread("SignalGen1.TSLClockGen");
  EXPECT_FALSE(thread.IsCurrentThread());
  thread.Start();
  // The wait also makes systemName and waitForSelf, written by the thread without a lock, readable
  // here.
  EXPECT_TRUE(thread.WaitFor());
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(thread.Name(), "SignalGen1.TSLClockGen");
  EXPECT_EQ(thread.systemName, "Signal.ClockGen");
  EXPECT_FALSE(thread.waitForSelf);
  EXPECT_TRUE(thread.WaitFor());  // a second wait returns at once
}

TEST(LPThread, ExceptionEndsTheThreadQuietly) {
  RecordingThread thread("Thrower");
  thread.body = [] { throw std::runtime_error("boom"); };
  thread.Start();
  thread.WaitFor();
  // The exception that left Execute is kept in the thread object, so it can be rethrown and its
  // type checked for as long as the object lives.
  ASSERT_TRUE(thread.FatalException());
  EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::runtime_error);
}

// Has to be created with new, since it deletes itself when Execute ends. It refers to the test's
// flag and gate, which must outlive it; the destructor raises the flag as the only sign left of
// the object.
class SelfFreeingThread : public TLPThread {
 public:
  SelfFreeingThread(std::atomic<bool>& destroyed, Gate& gate)
      : TLPThread("SelfFreeing"), FDestroyed(destroyed), FGate(gate) {}
  ~SelfFreeingThread() override { FDestroyed = true; }

 protected:
  void Execute() override {
    // Holds the thread until the test has returned from Start; without this the object could be
    // deleted while Start was still using it.
    FGate.Pass();
    SetFreeOnTerminate(true);
    Terminate();
  }

 private:
  std::atomic<bool>& FDestroyed;
  Gate& FGate;
};

TEST(LPThread, FreeOnTerminateDeletesTheObjectFromItsThread) {
  std::atomic<bool> destroyed{false};
  Gate gate;
  auto* thread = new SelfFreeingThread(destroyed, gate);
  thread->Start();
  gate.Open();
  // The thread pointer may already dangle once the gate is open, so only the flag is looked at.
  EXPECT_TRUE(WaitUntil([&] { return destroyed.load(); }));
}

// ---------------------------------------------------------------------------
// Clock generators on a fake timer: the test fires the timer events.

// What the fake timers of one test share. Like the system timer, a fake
// timer that is being destroyed waits for an event in progress, and fires
// nothing afterwards.
struct FakeTimerControl {
  // Held while onEvent runs, which is what makes a timer's destructor wait for an event in
  // progress. The mutex is not recursive, so an event must not create or destroy a fake timer, nor
  // call the methods below.
  std::mutex mutex;
  std::function<void()> onEvent;  // of the live timer; empty when none
  int created = 0;
  int destroyed = 0;

  // Fires up to n events; returns how many a timer was there for.
  int Fire(int n) {
    // The lock is taken anew for each event, so a timer may be destroyed between two of them; the
    // loop then stops and returns less than n.
    int fired = 0;
    for (int i = 0; i < n; ++i) {
      std::lock_guard lock(mutex);
      if (!onEvent) break;
      onEvent();
      ++fired;
    }
    return fired;
  }
  int Created() {
    std::lock_guard lock(mutex);
    return created;
  }
  int Destroyed() {
    std::lock_guard lock(mutex);
    return destroyed;
  }
};

class FakeTimer : public TSMediaMasterClock::TTimer {
 public:
  // One timer may live at a time: a new one replaces onEvent, and the destructor clears it without
  // checking whose it is.
  FakeTimer(FakeTimerControl& control, std::function<void()> onEvent) : FControl(control) {
    std::lock_guard lock(FControl.mutex);
    FControl.onEvent = std::move(onEvent);
    ++FControl.created;
  }
  ~FakeTimer() override {
    std::lock_guard lock(FControl.mutex);
    FControl.onEvent = nullptr;
    ++FControl.destroyed;
  }

 private:
  FakeTimerControl& FControl;
};

class FakeClock : public ::testing::Test {
 protected:
  void SetUp() override {
    // A generator left over from an earlier test would keep a master clock running on that test's
    // timer, and the factory set below would not be used.
    ASSERT_EQ(LiveClockGenerators(), 0u);
    TSMediaMasterClock::SetTimerFactory([this](std::function<void()> onEvent) {
      return std::make_unique<FakeTimer>(timer, std::move(onEvent));
    });
  }
  void TearDown() override {
    // Generators may end on their own threads, so they are waited for before the fixture and its
    // timer go.
    EXPECT_TRUE(WaitForClockGenerators(kHang));
    EXPECT_FALSE(TSMediaMasterClock::Exists());
    // The factory holds this fixture's address and must not outlive it.
    TSMediaMasterClock::SetTimerFactory(nullptr);
  }

  FakeTimerControl timer;
};

// Counts handler calls.
struct TickCounter {
  // The handler holds this object's address, so a counter is declared before its generator and
  // destroyed after it.
  std::atomic<std::uint64_t> calls{0};
  TSLClockGen::TTickHandler Handler() {
    return [this] { calls.fetch_add(1); };
  }
  // Waits until the handler has run `count` times.
  bool Reaches(std::uint64_t count) {
    return WaitUntil([&] { return calls.load() >= count; });
  }
};

struct ScheduleCase {
  const char* name;
  std::int64_t interval;
  // Ticks the generator receives at timer events 1, 2, 3 ...
  std::vector<int> ticksPerEvent;
};

// Events are counted from 1 while the vector starts at 0: event 11 sets ticks[10]. The event
// numbers must lie between 1 and events.
std::vector<int> TicksAt(int events, std::initializer_list<int> tickEvents) {
  std::vector<int> ticks(static_cast<std::size_t>(events), 0);
  for (int event : tickEvents) ticks[static_cast<std::size_t>(event - 1)] = 1;
  return ticks;
}

// Needs at least one event, since ticks[0] is written without a check.
std::vector<int> FirstThenSteady(int events, int first, int later) {
  std::vector<int> ticks(static_cast<std::size_t>(events), later);
  ticks[0] = first;
  return ticks;
}

class ClockSchedule : public FakeClock, public ::testing::WithParamInterface<ScheduleCase> {};

TEST_P(ClockSchedule, TicksAtTheExpectedTimerEvents) {
  const ScheduleCase& c = GetParam();
  TickCounter counter;
  TSLClockGen generator(nullptr, counter.Handler(), c.interval);
  std::uint64_t total = 0;
  for (std::size_t event = 0; event < c.ticksPerEvent.size(); ++event) {
    // One event at a time, so that the growth of TicksIssued belongs to that event. The handler
    // runs on another thread and may lag, so its calls are compared only at the end.
    ASSERT_EQ(timer.Fire(1), 1);
    const std::uint64_t issued = generator.TicksIssued();
    EXPECT_EQ(issued - total, static_cast<std::uint64_t>(c.ticksPerEvent[event]))
        << "at timer event " << event + 1;
    total = issued;
  }
  EXPECT_EQ(generator.TicksDropped(), 0u);
  // Every tick handed out is a handler call.
  EXPECT_TRUE(counter.Reaches(total));
  // Time for a surplus handler call to show up.
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(counter.calls.load(), total);
}

// Intervals are in units of 100 ns, and each timer event adds 10000 to the generator's
// accumulator. With 15000, event 1 holds 10000 and gives nothing, event 2 holds 20000, ticks and
// leaves 5000, event 3 holds exactly 15000 and gives nothing, event 4 holds 25000 and ticks.
INSTANTIATE_TEST_SUITE_P(
    MasterClock, ClockSchedule,
    ::testing::Values(
        // 11025 samples per second in buffers of 111 samples.
        ScheduleCase{"Interval10_0675ms", 100675, TicksAt(55, {11, 21, 31, 41, 51})},
        ScheduleCase{"Interval1ms", 10000, FirstThenSteady(30, 0, 1)},
        ScheduleCase{"Interval0_5ms", 5000, FirstThenSteady(30, 1, 2)},
        // Equal is not enough: a tick needs more than one interval in hand.
        ScheduleCase{"Interval1_5ms", 15000, {0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0}},
        ScheduleCase{"Interval0_3ms", 3000, {3, 3, 3, 4, 3, 3, 4, 3, 3, 4, 3, 3}},
        ScheduleCase{"Interval2ms", 20000, {0, 0, 1, 0, 1, 0, 1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeClock, NonWholeMillisecondIntervalKeepsItsAverageRate) {
  TickCounter counter;
  TSLClockGen generator(nullptr, counter.Handler(), 100675);
  // 100675 events of 1 ms hold exactly 10000 intervals; one stays in
  // reserve.
  ASSERT_EQ(timer.Fire(100675), 100675);
  // The accumulator now holds exactly one interval, 100675, which is not enough for a tick; the
  // next event brings tick 10000. Even if the handler had not run at all, 10000 pending ticks
  // would fit, so a slow handler cannot cause drops here.
  EXPECT_EQ(generator.TicksIssued(), 9999u);
  ASSERT_EQ(timer.Fire(1), 1);
  EXPECT_EQ(generator.TicksIssued(), 10000u);
  EXPECT_TRUE(counter.Reaches(10000));
}

TEST_F(FakeClock, EveryGeneratorRunsOnTheOneMasterClock) {
  TickCounter a, b;
  EXPECT_FALSE(TSMediaMasterClock::Exists());
  auto first = std::make_unique<TSLClockGen>(nullptr, a.Handler(), 10000);
  auto second = std::make_unique<TSLClockGen>(nullptr, b.Handler(), 20000);
  EXPECT_TRUE(TSMediaMasterClock::Exists());
  EXPECT_EQ(TSMediaMasterClock::GeneratorCount(), 2u);
  EXPECT_EQ(timer.Created(), 1);

  // Nine events add 90000 to each accumulator. The first generator ticks 8 times and keeps 10000;
  // the second ticks at events 3, 5, 7 and 9.
  ASSERT_EQ(timer.Fire(9), 9);
  EXPECT_EQ(first->TicksIssued(), 8u);
  EXPECT_EQ(second->TicksIssued(), 4u);

  // One generator remains, so the master clock and its timer must stay. They go only with the last
  // one.
  first.reset();
  EXPECT_EQ(TSMediaMasterClock::GeneratorCount(), 1u);
  EXPECT_EQ(timer.Destroyed(), 0);
  ASSERT_EQ(timer.Fire(2), 2);
  EXPECT_EQ(second->TicksIssued(), 5u);

  second.reset();
  EXPECT_FALSE(TSMediaMasterClock::Exists());
  EXPECT_EQ(timer.Destroyed(), 1);
  EXPECT_EQ(timer.Fire(1), 0);

  // The next generator brings up a new master clock with a new timer, and
  // starts from an empty accumulator.
  TickCounter c;
  TSLClockGen third(nullptr, c.Handler(), 10000);
  EXPECT_EQ(timer.Created(), 2);
  // One event gives exactly one interval, so no tick. Anything carried over from the earlier
  // generators would have produced one.
  ASSERT_EQ(timer.Fire(1), 1);
  EXPECT_EQ(third.TicksIssued(), 0u);
}

struct BadIntervalCase {
  const char* name;
  std::int64_t interval;
};

// Zero and negative intervals both become 1, the smallest. The first event then holds 10000
// intervals and keeps one in reserve, which makes 9999 ticks; each later event adds a full 10000.
class BadInterval : public FakeClock, public ::testing::WithParamInterface<BadIntervalCase> {};

// Left as given, these would keep the timer event looping forever.
TEST_P(BadInterval, IsTakenAsTheSmallestAndTicksAreBounded) {
  TickCounter counter;
  TSLClockGen generator(nullptr, counter.Handler(), GetParam().interval);
  EXPECT_EQ(generator.Interval(), 1);
  ASSERT_EQ(timer.Fire(1), 1);
  // Only the sum is fixed: how many ticks are dropped depends on how fast the handler thread
  // empties the semaphore.
  EXPECT_EQ(generator.TicksIssued() + generator.TicksDropped(), 9999u);
  ASSERT_EQ(timer.Fire(3), 3);
  EXPECT_EQ(generator.TicksIssued() + generator.TicksDropped(), 39999u);
}

INSTANTIATE_TEST_SUITE_P(MasterClock, BadInterval,
                         ::testing::Values(BadIntervalCase{"Zero", 0},
                                           BadIntervalCase{"Negative", -5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeClock, FullTickSemaphoreDropsFurtherTicks) {
  Gate gate;
  std::atomic<int> calls{0};
  // Cleared before the gate opens, so later handler calls skip the gate.
  std::atomic<bool> gateHeld{true};
  auto generator = std::make_unique<TSLClockGen>(
      nullptr,
      [&] {
        calls.fetch_add(1);
        if (gateHeld.load()) gate.Pass();
      },
      10000);
  ASSERT_EQ(timer.Fire(2), 2);  // the first tick: the handler now waits
  // The wait is needed for the exact counts below: until the handler has taken the first tick, it
  // still fills a place in the semaphore, and one of the next 10000 would be dropped.
  ASSERT_TRUE(WaitUntil([&] { return calls.load() == 1; }));

  // These ticks fill the semaphore to its ceiling; with the one in the handler, 10001 have been
  // issued. The five events after them find no room.
  ASSERT_EQ(timer.Fire(static_cast<int>(TSLClockGen::kMaxPendingTicks)), 10000);
  EXPECT_EQ(generator->TicksIssued(), 10001u);
  EXPECT_EQ(generator->TicksDropped(), 0u);
  ASSERT_EQ(timer.Fire(5), 5);
  EXPECT_EQ(generator->TicksIssued(), 10001u);
  EXPECT_EQ(generator->TicksDropped(), 5u);

  // Destroying it with a full semaphore (the wake-up release fails) still
  // ends the thread once the handler returns.
  gateHeld = false;
  gate.Open();
  generator.reset();
  // Pending ticks may or may not be handled before the thread ends, so only the upper bound is
  // certain.
  EXPECT_LE(calls.load(), 10001);
}

TEST_F(FakeClock, ThreadCarriesTheOwnersName) {
  struct Case {
    const char* componentName;
    bool hasOwner;
    const char* threadName;
    const char* systemName;
  };
  // An owner without a name lends its class name, and no owner leaves the bare kind.
  // Gen1.TSLClockGen is 16 bytes, one too many, so the system name loses TSL; TComponent is cut to
  // 6 bytes to fit in front of .ClockGen.
  const Case cases[] = {
      {"Gen1", true, "Gen1.TSLClockGen", "Gen1.ClockGen"},
      {"", true, "TComponent.TSLClockGen", "TCompo.ClockGen"},
      {"", false, "TSLClockGen", "TSLClockGen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threadName);
    // The owner, mutex and string are declared before the generator, so they outlive its thread,
    // which uses them in the handler.
    vcl::TComponent owner(nullptr);
    owner.SetName(c.componentName);
    std::mutex mutex;
    std::string seen;
    TSLClockGen generator(
        c.hasOwner ? &owner : nullptr,
        [&] {
          std::lock_guard lock(mutex);
          seen = CurrentSystemThreadName();
        },
        10000);
    EXPECT_EQ(generator.Name(), c.threadName);
    // The first event only fills the reserve; the second one gives the tick that runs the handler.
    ASSERT_EQ(timer.Fire(2), 2);
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard lock(mutex);
      return !seen.empty();
    }));
    // Declared after the generator, so it is released first. Otherwise a handler waiting for the
    // mutex would keep the generator's destructor waiting for ever.
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, c.systemName);
  }
}

TEST_F(FakeClock, HandlerMayDestroyItsOwnGenerator) {
  Gate gate;
  std::atomic<int> calls{0};
  std::atomic<TSLClockGen*> generator{nullptr};
  // No tick can arrive before the test fires an event, so the pointer is stored by the time the
  // handler reads it. The interval of 5000 gives one tick at the first event, with 5000 left in
  // reserve.
  generator = new TSLClockGen(
      nullptr,
      [&] {
        calls.fetch_add(1);
        gate.Pass();
        // The exchange empties the shared pointer before the delete begins, so it never refers to
        // a generator being destroyed.
        delete generator.exchange(nullptr);
      },
      5000);
  ASSERT_EQ(timer.Fire(1), 1);
  ASSERT_TRUE(WaitUntil([&] { return calls.load() == 1; }));
  // More ticks wait while the handler runs; they are not handled after
  // the generator is gone.
  ASSERT_EQ(timer.Fire(4), 4);
  gate.Open();
  // The generator is deleted on its own thread, which the test cannot join, so it waits for the
  // count of live generators instead.
  EXPECT_TRUE(WaitForClockGenerators(kHang));
  EXPECT_EQ(generator.load(), nullptr);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_FALSE(TSMediaMasterClock::Exists());
  EXPECT_EQ(timer.Fire(1), 0);
}

TEST_F(FakeClock, DestroyingFromAnotherThreadWaitsForARunningHandler) {
  Gate gate;
  std::atomic<int> calls{0};
  std::atomic<bool> handlerReturned{false};
  auto generator = std::make_unique<TSLClockGen>(
      nullptr,
      [&] {
        calls.fetch_add(1);
        gate.Pass();
        // Keeps the handler running for a while after the gate opens. A destructor that did not
        // wait for it would read handlerReturned as false.
        std::this_thread::sleep_for(5ms);
        handlerReturned = true;
      },
      10000);
  // Three events give two ticks: one goes to the handler, the other stays pending.
  ASSERT_EQ(timer.Fire(3), 3);
  ASSERT_TRUE(WaitUntil([&] { return calls.load() == 1; }));

  std::atomic<bool> destroyed{false};
  std::atomic<bool> returnedBeforeDestroyed{false};
  std::thread destroyer([&] {
    generator.reset();
    returnedBeforeDestroyed = handlerReturned.load();
    destroyed = true;
  });
  // Time for the destroyer to get into reset, where it has to stay while the gate is closed.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(destroyed.load());
  gate.Open();
  destroyer.join();
  EXPECT_TRUE(returnedBeforeDestroyed.load());
  // The second pending tick was not handled.
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(FakeClock, WaitForClockGeneratorsGivesUpAfterTheLimit) {
  TickCounter counter;
  auto generator = std::make_unique<TSLClockGen>(nullptr, counter.Handler(), 10000);
  EXPECT_EQ(LiveClockGenerators(), 1u);
  // The generator stays alive through this call, so the wait can only run out. With none alive, a
  // limit of 0 ms is enough to succeed.
  EXPECT_FALSE(WaitForClockGenerators(5ms));
  generator.reset();
  EXPECT_EQ(LiveClockGenerators(), 0u);
  EXPECT_TRUE(WaitForClockGenerators(0ms));
}

TEST(MasterClockFailure, TimerThatDoesNotStartIsAnError) {
  TSMediaMasterClock::SetTimerFactory([](std::function<void()>) { return nullptr; });
  TickCounter counter;
  EXPECT_THROW({ TSLClockGen generator(nullptr, counter.Handler(), 10000); }, ESLException);
  // Put back before the checks, so that later tests do not get the factory that returns no timer.
  TSMediaMasterClock::SetTimerFactory(nullptr);
  // A constructor that throws gets no destructor call, so it has to undo its own registration;
  // otherwise the count and the master clock would remain.
  EXPECT_EQ(LiveClockGenerators(), 0u);
  EXPECT_FALSE(TSMediaMasterClock::Exists());
  EXPECT_EQ(counter.calls.load(), 0u);
}

// ---------------------------------------------------------------------------
// Clock generators on the real timer

TEST(ClockGenRealTime, TenMillisecondGeneratorAverageRateOverTwoSeconds) {
  // The handler stamps its 1st and 201st tick: 200 intervals of 10 ms. Taken
  // on the ticks themselves, so a loaded machine's momentary lag at the end
  // does not count.
  std::atomic<int> ticks{0};
  // Declared before the generator with the mutex and the condition, since its handler uses them
  // all until the generator is destroyed.
  std::chrono::steady_clock::time_point first, last;
  std::mutex mutex;
  std::condition_variable done;
  auto generator = std::make_unique<TSLClockGen>(
      nullptr,
      [&] {
        const int n = ticks.fetch_add(1) + 1;
        if (n == 1) first = std::chrono::steady_clock::now();
        if (n == 201) {
          std::lock_guard lock(mutex);
          last = std::chrono::steady_clock::now();
          done.notify_all();
        }
      },
      100000);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, 10s, [&] { return ticks.load() >= 201; }));
  }
  // Destroying the generator waits for a running handler. The tick count reaches 201 before last
  // is stored, so the stamps are read only after this.
  generator.reset();
  const double span = std::chrono::duration<double, std::milli>(last - first).count();
  std::printf("10 ms clock generator: 200 intervals in %.1f ms\n", span);
  // 20 ms is 1 % of the 200 intervals of 10 ms.
  EXPECT_NEAR(span, 2000.0, 20.0);
  EXPECT_TRUE(WaitForClockGenerators(kHang));
}

}  // namespace
