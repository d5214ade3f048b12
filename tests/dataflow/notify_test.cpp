// Notification threads and main-thread notifiers, and the clock and
// notification machinery starting and stopping under load.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dataflow/SLClockGen.h"
#include "dataflow/SLMainThreadNotify.h"
#include "dataflow/SLNotifyThread.h"
#include "platform/mainthread.h"
#include "platform/vcl/Classes.h"
#include "tests/dataflow/clocks_test_support.h"

namespace {

using namespace std::chrono_literals;
using clocktest::Gate;
using clocktest::kHang;
using clocktest::WaitUntil;

// The text goes only into the printed report. A lower nice value leaves the scheduling policy
// unchanged, so this line of output is the one place where Nice and None can be told apart.
const char* BoostName(TLPThread::TPriorityBoost boost) {
  switch (boost) {
    case TLPThread::TPriorityBoost::RealTime:
      return "SCHED_RR";
    case TLPThread::TPriorityBoost::Nice:
      return "lower nice value";
    case TLPThread::TPriorityBoost::None:
      break;
  }
  return "default priority";
}

// ---------------------------------------------------------------------------
// Notification threads

TEST(SLNotifyThread, CallsTheHandlerOncePerSignalOnItsOwnThread) {
  vcl::TComponent owner(nullptr);
  owner.SetName("AudioOut1");
  std::atomic<int> calls{0};
  // Starts true and can only be cleared, so a single call on the test thread among the 25 is
  // enough to fail the check.
  std::atomic<bool> onOtherThread{true};
  const auto testThread = std::this_thread::get_id();
  TSLNotifyThread thread(&owner, [&] {
    if (std::this_thread::get_id() == testThread) onOtherThread = false;
    calls.fetch_add(1);
  });
  EXPECT_EQ(thread.Name(), "AudioOut1.TSLNotifyThread");
  for (int i = 0; i < 25; ++i) EXPECT_TRUE(thread.Signal());
  EXPECT_TRUE(WaitUntil([&] { return calls.load() == 25; }));
  // The wait above ends the moment the count reaches 25. This pause gives a surplus 26th call time
  // to show up before the count is read again.
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(calls.load(), 25);
  EXPECT_TRUE(onOtherThread.load());
}

TEST(SLNotifyThread, RunsAtTheHighestPriorityItIsGranted) {
  // -1 means the handler has not run yet. The policy has to be read inside the handler, because
  // pthread_self() must name the notification thread and not the test thread.
  std::atomic<int> policy{-1};
  TSLNotifyThread thread(nullptr, [&] {
    int p = 0;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &p, &param);
    policy = p;
  });
  thread.Signal();
  ASSERT_TRUE(WaitUntil([&] { return policy.load() != -1; }));
  const TLPThread::TPriorityBoost boost = thread.PriorityBoost();
  std::printf("notification thread priority: %s\n", BoostName(boost));
  if (boost == TLPThread::TPriorityBoost::RealTime) {
    EXPECT_EQ(policy.load(), SCHED_RR);
  } else {
    // Covers both Nice and None, since a changed nice value still runs under SCHED_OTHER.
    EXPECT_EQ(policy.load(), SCHED_OTHER);
  }
}

TEST(SLNotifyThread, FullSemaphoreDropsSignals) {
  Gate gate;
  std::atomic<int> calls{0};
  auto thread = std::make_unique<TSLNotifyThread>(nullptr, [&] {
    // Only the first call sees 0 and blocks at the gate. Later calls run straight through, so the
    // backlog drains once the gate opens.
    if (calls.fetch_add(1) == 0) gate.Pass();
  });
  ASSERT_TRUE(thread->Signal());
  // The handler must be inside its first call before the queue is filled. Otherwise that first
  // signal could still be pending and take a place, and the last Signal of the loop below would
  // fail.
  ASSERT_TRUE(WaitUntil([&] { return calls.load() == 1; }));
  for (int i = 0; i < TSLNotifyThread::kMaxPendingSignals; ++i) ASSERT_TRUE(thread->Signal());
  EXPECT_FALSE(thread->Signal());
  gate.Open();
  // One blocked call plus a full queue. The refused signal adds nothing to the total.
  EXPECT_TRUE(WaitUntil([&] { return calls.load() == 1 + TSLNotifyThread::kMaxPendingSignals; }));
  // Room again.
  EXPECT_TRUE(thread->Signal());
  thread.reset();
}

TEST(SLNotifyThread, DestructionWaitsForARunningHandlerAndSkipsPendingSignals) {
  Gate gate;
  std::atomic<int> calls{0};
  std::atomic<bool> handlerReturned{false};
  auto thread = std::make_unique<TSLNotifyThread>(nullptr, [&] {
    calls.fetch_add(1);
    gate.Pass();
    // Keeps the handler running for a while after the gate opens, so a destructor that did not
    // wait for it would read handlerReturned as still false.
    std::this_thread::sleep_for(5ms);
    handlerReturned = true;
  });
  // Three signals: the first occupies the handler at the gate, and the other two are still pending
  // when destruction starts. The final count of 1 shows that they were skipped.
  thread->Signal();
  thread->Signal();
  thread->Signal();
  ASSERT_TRUE(WaitUntil([&] { return calls.load() == 1; }));
  std::atomic<bool> sawReturn{false};
  // Destruction needs a thread of its own: reset() blocks until the handler returns, and the
  // handler returns only after this thread opens the gate.
  std::thread destroyer([&] {
    thread.reset();
    sawReturn = handlerReturned.load();
  });
  // Lets the destroyer get into the destructor first. If the gate opened earlier, the handler
  // could return and a pending signal could start a second call.
  std::this_thread::sleep_for(10ms);
  gate.Open();
  destroyer.join();
  EXPECT_TRUE(sawReturn.load());
  EXPECT_EQ(calls.load(), 1);
}

TEST(SLNotifyThread, HandlerMayDestroyItsOwnThread) {
  std::atomic<int> calls{0};
  std::atomic<TSLNotifyThread*> thread{nullptr};
  std::atomic<bool> deleted{false};
  thread = new TSLNotifyThread(nullptr, [&] {
    calls.fetch_add(1);
    // The exchange hands the pointer out once, so a further call would find null and not delete
    // again. The flag is set after the delete, through the handler's own captures, so the test
    // also relies on the handler object outliving the delete made from inside it.
    if (TSLNotifyThread* self = thread.exchange(nullptr)) {
      delete self;
      deleted = true;
    }
  });
  thread.load()->Signal();
  ASSERT_TRUE(WaitUntil([&] { return deleted.load(); }));
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(calls.load(), 1);
}

// ---------------------------------------------------------------------------
// Main-thread notifiers: the test thread is the main thread and drains the
// queue of posted work itself.

class MainThreadNotify : public ::testing::Test {
 protected:
  void SetUp() override { mainthread::Install(&hook); }
  // Runs after the test body's locals are gone, so no notifier is left and the node must be gone
  // too. Leftover work is drained while the hook is still installed.
  void TearDown() override {
    hook.RunPending();
    mainthread::Install(nullptr);
    EXPECT_FALSE(TSLMainWindowNode::Exists());
  }

  mainthread::QueueHook hook;
};

TEST_F(MainThreadNotify, WhereAndWhenTheHandlerRuns) {
  struct Case {
    const char* name;
    bool fromOtherThread;
    bool force;
    bool runsBeforeReturn;
  };
  // Only an unforced call on the main thread runs the handler directly: calls is 1 right after
  // Notify and still 1 after the drain. In the other three rows it goes from 0 to 1 in RunPending.
  const Case cases[] = {
      {"MainThread", false, false, true},
      {"MainThreadForced", false, true, false},
      {"OtherThread", true, false, false},
      {"OtherThreadForced", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    std::thread::id ranOn;
    TSLMainThreadNotify notify([&] {
      ++calls;
      ranOn = std::this_thread::get_id();
    });
    if (c.fromOtherThread) {
      // Joining at once also shows that Notify does not wait for the handler: the main thread sits
      // in join and could not run it.
      std::thread([&] { notify.Notify(c.force); }).join();
    } else {
      notify.Notify(c.force);
    }
    EXPECT_EQ(calls, c.runsBeforeReturn ? 1 : 0);
    hook.RunPending();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
  }
}

TEST_F(MainThreadNotify, EveryPostedNotificationRunsInOrder) {
  std::vector<int> order;
  TSLMainThreadNotify first([&] { order.push_back(1); });
  TSLMainThreadNotify second([&] { order.push_back(2); });
  std::thread([&] {
    first.Notify();
    second.Notify();
    first.Notify();
  }).join();
  // Forced, so that it queues behind the three already posted. Unforced it would run at once on
  // this thread and the order would be 2, 1, 2, 1.
  second.Notify(true);
  EXPECT_EQ(hook.RunPending(), 4);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2}));
}

TEST_F(MainThreadNotify, NotifierDestroyedBeforeItsTurnIsSkipped) {
  int oldCalls = 0;
  int newCalls = 0;
  auto old = std::make_unique<TSLMainThreadNotify>([&] { ++oldCalls; });
  std::thread([&] { old->Notify(); }).join();
  old.reset();
  // A notifier made now may well get the old one's memory; the pending
  // notification must not reach it.
  TSLMainThreadNotify fresh([&] { ++newCalls; });
  hook.RunPending();
  EXPECT_EQ(oldCalls, 0);
  EXPECT_EQ(newCalls, 0);
}

TEST_F(MainThreadNotify, NodeLivesWhileNotifiersDo) {
  EXPECT_FALSE(TSLMainWindowNode::Exists());
  auto a = std::make_unique<TSLMainThreadNotify>([] {});
  auto b = std::make_unique<TSLMainThreadNotify>([] {});
  EXPECT_TRUE(TSLMainWindowNode::Exists());
  EXPECT_EQ(TSLMainWindowNode::NotifierCount(), 2u);
  a.reset();
  EXPECT_EQ(TSLMainWindowNode::NotifierCount(), 1u);
  // Forced, so that a notification is still queued when the last notifier goes. The drain at the
  // end counts that entry as 1 although no handler is called for it.
  b->Notify(true);
  b.reset();
  EXPECT_FALSE(TSLMainWindowNode::Exists());
  // A notification left over after the node went is dropped.
  EXPECT_EQ(hook.RunPending(), 1);
}

TEST_F(MainThreadNotify, HandlerMayDestroyItsOwnNotifier) {
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "posted" : "direct");
    int calls = 0;
    std::unique_ptr<TSLMainThreadNotify> notify;
    notify = std::make_unique<TSLMainThreadNotify>([&] {
      ++calls;
      notify.reset();
    });
    TSLMainThreadNotify* raw = notify.get();
    // Unforced, the notifier is destroyed inside this very call; forced, inside RunPending below.
    // Either way the handler must run just once.
    raw->Notify(force);
    hook.RunPending();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(notify, nullptr);
  }
}

// The handler runs on the test thread inside RunPending and holds there until the destroyer is
// about to call reset(). If reset() did not wait, sawReturn would be read during the handler's
// sleep and be false.
TEST_F(MainThreadNotify, DestructionOnAnotherThreadWaitsForTheRunningHandler) {
  std::atomic<bool> handlerEntered{false};
  std::atomic<bool> handlerReturned{false};
  std::atomic<bool> destroying{false};
  std::atomic<bool> sawReturn{false};
  auto notify = std::make_unique<TSLMainThreadNotify>([&] {
    handlerEntered = true;
    ASSERT_TRUE(WaitUntil([&] { return destroying.load(); }));
    // Gives the destroyer time to get into the destructor.
    std::this_thread::sleep_for(10ms);
    handlerReturned = true;
  });
  // Forced, because a direct call would run the handler before the destroyer thread exists, and it
  // would wait for destroying until kHang ran out.
  notify->Notify(true);
  std::thread destroyer([&] {
    ASSERT_TRUE(WaitUntil([&] { return handlerEntered.load(); }));
    destroying = true;
    notify.reset();
    sawReturn = handlerReturned.load();
  });
  hook.RunPending();
  destroyer.join();
  EXPECT_TRUE(sawReturn.load());
}

// ---------------------------------------------------------------------------
// Everything at once: clock generators on the real timer starting and
// stopping on several threads (some stopped by their own handlers), their
// ticks handed to notification threads and main-thread notifiers that come
// and go, while the test thread keeps draining the main-thread queue.

TEST_F(MainThreadNotify, ClocksAndNotifiersStartAndStopUnderLoad) {
  constexpr int kWorkers = 4;
  constexpr int kRounds = 40;
  std::atomic<int> workersDone{0};
  std::atomic<long> ticks{0};
  std::atomic<long> mainCalls{0};
  std::atomic<long> notifyCalls{0};

  auto work = [&](int seed) {
    // Seeded with the worker's number, 1 to 4, so each worker draws the same sequence of choices
    // in every run; only the thread timing differs.
    std::mt19937 random(static_cast<unsigned>(seed));
    for (int round = 0; round < kRounds; ++round) {
      auto mainNotify = std::make_unique<TSLMainThreadNotify>([&] { mainCalls.fetch_add(1); });
      auto notifyThread =
          std::make_unique<TSLNotifyThread>(nullptr, [&] { notifyCalls.fetch_add(1); });
      const bool selfStop = random() % 2 == 0;
      const std::int64_t interval = 3000 + static_cast<std::int64_t>(random() % 30000);
      std::atomic<int> roundTicks{0};
      std::atomic<TSLClockGen*> generator{nullptr};
      // The clock may tick before the assignment below has stored the new pointer. The handler
      // does not try to take it until armed says it is there.
      std::atomic<bool> armed{false};
      TSLMainThreadNotify* notifyRaw = mainNotify.get();
      TSLNotifyThread* threadRaw = notifyThread.get();
      generator = new TSLClockGen(
          nullptr,
          [&, notifyRaw, threadRaw, selfStop] {
            ticks.fetch_add(1);
            // Both hand-offs come before the handler may take the generator pointer: once that is
            // null, the worker is free to destroy the notifier and the notification thread.
            notifyRaw->Notify();
            threadRaw->Signal();
            // fetch_add returns the count before this tick, so the fourth tick (old value 3) is
            // the first that may stop the clock.
            if (roundTicks.fetch_add(1) >= 3 && selfStop && armed.load()) {
              delete generator.exchange(nullptr);
            }
          },
          interval);
      armed = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2 + random() % 15));
      if (selfStop) {
        // Give the handler its chance; take over if it is slow about it.
        WaitUntil([&] { return generator.load() == nullptr || roundTicks.load() > 50; });
      }
      // Whoever takes the pointer destroys the generator: this thread (which
      // then waits for a running handler) or the handler itself, which
      // touches nothing of this round after taking it.
      delete generator.exchange(nullptr);
      // Freed only after the generator has been taken and deleted, because its handler uses both
      // through raw pointers.
      notifyThread.reset();
      mainNotify.reset();
    }
    workersDone.fetch_add(1);
  };

  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) workers.emplace_back(work, i + 1);
  // The main loop.
  while (workersDone.load() < kWorkers) {
    // The workers' notifications are posted from other threads, so their handlers run only when
    // this thread drains the queue.
    hook.RunPending();
    std::this_thread::sleep_for(100us);
  }
  for (std::thread& worker : workers) worker.join();
  hook.RunPending();

  // A generator deleted by its own handler may still be finishing after its worker has moved on or
  // ended, so joining the workers is not enough before checking that the master clock is gone.
  EXPECT_TRUE(WaitForClockGenerators(kHang));
  EXPECT_FALSE(TSMediaMasterClock::Exists());
  std::printf("under load: %ld ticks, %ld main-thread calls, %ld notification calls\n",
              ticks.load(), mainCalls.load(), notifyCalls.load());
  EXPECT_GT(ticks.load(), 0);
  // Each tick makes one Notify and one Signal, so neither count can exceed the ticks. They may be
  // lower, since whatever is pending when a round ends is dropped with its notifier or thread.
  EXPECT_LE(mainCalls.load(), ticks.load());
  EXPECT_LE(notifyCalls.load(), ticks.load());
}

}  // namespace
