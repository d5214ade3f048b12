#include "dataflow/OWLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <latch>
#include <semaphore>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;

// Far longer than any wait these tests expect to end on its own.
constexpr auto kHang = 30s;

// A thread whose end can be waited for with a bound, so that a lock that
// never lets go fails the test instead of hanging it.
class Worker {
 public:
  explicit Worker(std::function<void()> body)
      : FDone(FFinished.get_future()), FThread([this, body = std::move(body)] {
          body();
          FFinished.set_value();
        }) {}

  bool FinishesWithin(std::chrono::seconds bound) {
    return FDone.wait_for(bound) == std::future_status::ready;
  }

  ~Worker() {
    if (!FinishesWithin(kHang)) {
      // Joining would hang forever; a deadlock is the finding.
      std::fprintf(stderr, "owlock_test: a worker thread never finished (deadlock)\n");
      std::abort();
    }
    FThread.join();
  }

 private:
  std::promise<void> FFinished;
  std::future<void> FDone;
  std::thread FThread;
};

// Waits for a signal from another thread, with the same bound as Worker.
bool Arrives(std::binary_semaphore& signal) { return signal.try_acquire_for(kHang); }

// Takes a section of either kind; both kinds share all behaviour.
TOWSimpleLockSection Enter(TOWLock& lock, bool read) {
  if (read) return lock.ReadLock();
  return lock.WriteLock();
}

// --- One thread --------------------------------------------------------

TEST(OWLockTest, SectionsNestOnOneThreadAndFreeTheLockWhenAllEnd) {
  TOWLock lock;
  EXPECT_FALSE(lock.OwnedByCurrentThread());
  {
    auto write = lock.WriteLock();
    ASSERT_TRUE(write);
    EXPECT_EQ(lock.LockCount(), 1);
    {
      auto read = lock.ReadLock();
      ASSERT_TRUE(read);
      auto write2 = lock.WriteLock();
      ASSERT_TRUE(write2);
      EXPECT_EQ(lock.LockCount(), 3);
    }
    EXPECT_EQ(lock.LockCount(), 1);
    EXPECT_TRUE(lock.OwnedByCurrentThread());
  }
  EXPECT_EQ(lock.LockCount(), 0);
  EXPECT_FALSE(lock.OwnedByCurrentThread());

  bool otherGotIt = false;
  Worker other([&] {
    auto write = lock.WriteLock();
    otherGotIt = static_cast<bool>(write);
    EXPECT_EQ(lock.LockCount(), 1);
  });
  ASSERT_TRUE(other.FinishesWithin(kHang));
  EXPECT_TRUE(otherGotIt);
}

TEST(OWLockTest, MovingASectionMovesItsHoldOnce) {
  TOWLock lock;
  auto first = lock.WriteLock();
  TOWSimpleWriteLockSection moved(std::move(first));
  EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): moved-from holds nothing
  EXPECT_TRUE(moved);
  EXPECT_EQ(lock.LockCount(), 1);

  auto second = lock.ReadLock();
  EXPECT_EQ(lock.LockCount(), 2);
  second = lock.ReadLock();  // the old hold ends, the new one stays
  EXPECT_EQ(lock.LockCount(), 2);
  second = TOWSimpleReadLockSection();
  EXPECT_EQ(lock.LockCount(), 1);
  moved = TOWSimpleWriteLockSection();
  EXPECT_EQ(lock.LockCount(), 0);
}

// --- Exclusion ---------------------------------------------------------

TEST(OWLockTest, AWaitingThreadEntersOnlyAfterTheHolderLeaves) {
  TOWLock lock;
  std::atomic<bool> holderLeaving{false};
  std::atomic<bool> sawHolderLeaving{false};
  std::latch otherStarted(1);

  auto held = lock.WriteLock();
  Worker other([&] {
    otherStarted.count_down();
    auto write = lock.WriteLock();
    EXPECT_TRUE(write);
    sawHolderLeaving = holderLeaving.load();
  });
  otherStarted.wait();
  // Give the other thread a chance to be inside its wait; its check does
  // not depend on it getting there.
  std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(other.FinishesWithin(0s));
  holderLeaving = true;
  held = TOWSimpleWriteLockSection();
  ASSERT_TRUE(other.FinishesWithin(kHang));
  EXPECT_TRUE(sawHolderLeaving);
}

TEST(OWLockTest, ReadAndWriteSectionsExcludeEachOtherAcrossThreads) {
  struct Case {
    bool firstReads;
    bool secondReads;
  };
  for (const Case c : {Case{true, true}, Case{true, false}, Case{false, false}}) {
    SCOPED_TRACE(testing::Message() << "first reads " << c.firstReads << ", second reads "
                                    << c.secondReads);
    TOWLock lock;
    constexpr int kRounds = 2000;
    long shared = 0;  // deliberately unsynchronised: only the lock guards it
    std::atomic<bool> inside{false};
    std::atomic<int> overlaps{0};
    std::latch start(2);
    auto hammer = [&](bool read) {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        auto section = Enter(lock, read);
        if (inside.exchange(true)) ++overlaps;
        auto nested = Enter(lock, !read);
        ++shared;
        inside = false;
      }
    };
    {
      Worker a([&] { hammer(c.firstReads); });
      Worker b([&] { hammer(c.secondReads); });
    }
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(shared, 2L * kRounds);
  }
}

// --- Stop section ------------------------------------------------------

TEST(OWLockTest, StopRefusesOtherThreadsAtOnceAndCountsThemAsStopTimeHolders) {
  for (const bool read : {false, true}) {
    SCOPED_TRACE(read ? "read section" : "write section");
    TOWLock lock;
    std::binary_semaphore refused(0);
    std::latch mayEnd(1);
    bool gotLock = true;
    {
      auto stop = lock.StopLock();
      ASSERT_TRUE(stop);
      EXPECT_TRUE(lock.Stopping());
      Worker other([&] {
        auto section = Enter(lock, read);
        gotLock = static_cast<bool>(section);
        refused.release();
        mayEnd.wait();
      });
      // Had the other thread waited for the lock, it would wait for this
      // very thread, which keeps the stop until the other one is done.
      ASSERT_TRUE(Arrives(refused));
      EXPECT_FALSE(gotLock);
      EXPECT_EQ(lock.StopTimeHolders(), 1);
      EXPECT_TRUE(lock.OwnedByCurrentThread());
      mayEnd.count_down();
      ASSERT_TRUE(other.FinishesWithin(kHang));
      EXPECT_EQ(lock.StopTimeHolders(), 0);
    }
    EXPECT_FALSE(lock.Stopping());
    EXPECT_EQ(lock.LockCount(), 0);

    // Once the stop is over, other threads get the lock again.
    bool gotLockAfterStop = false;
    Worker after([&] { gotLockAfterStop = static_cast<bool>(Enter(lock, read)); });
    ASSERT_TRUE(after.FinishesWithin(kHang));
    EXPECT_TRUE(gotLockAfterStop);
  }
}

TEST(OWLockTest, TheStoppingThreadStillGetsSectionsAndNestedStopsKeepStopping) {
  TOWLock lock;
  auto stop = lock.StopLock();
  EXPECT_EQ(lock.LockCount(), 1);
  {
    auto write = lock.WriteLock();
    auto read = lock.ReadLock();
    EXPECT_TRUE(write);
    EXPECT_TRUE(read);
    EXPECT_EQ(lock.LockCount(), 3);
    {
      auto inner = lock.StopLock();
      EXPECT_EQ(lock.LockCount(), 4);
    }
    EXPECT_TRUE(lock.Stopping());
  }
  EXPECT_EQ(lock.StopTimeHolders(), 0);
  stop = TOWSimpleStopLockSection();
  EXPECT_FALSE(lock.Stopping());
  EXPECT_FALSE(lock.OwnedByCurrentThread());
}

TEST(OWLockTest, StopWaitsForTheOwnerWhileAWaitingThreadGivesUp) {
  TOWLock lock;
  std::atomic<bool> ownerLeft{false};
  std::atomic<bool> stopSawOwnerLeft{false};
  bool waiterGotLock = true;

  auto owner = lock.WriteLock();
  Worker waiter([&] { waiterGotLock = static_cast<bool>(lock.WriteLock()); });
  Worker stopper([&] {
    auto stop = lock.StopLock();
    stopSawOwnerLeft = ownerLeft.load();
  });

  // The waiter may be waiting already or may come after the stop began:
  // either way the stop sends it away while the owner still holds the lock.
  ASSERT_TRUE(waiter.FinishesWithin(kHang));
  EXPECT_FALSE(waiterGotLock);
  while (!lock.Stopping()) std::this_thread::yield();

  // The owner keeps working under the pending stop.
  {
    auto nested = lock.WriteLock();
    EXPECT_TRUE(nested);
  }
  EXPECT_FALSE(stopper.FinishesWithin(0s));
  ownerLeft = true;
  owner = TOWSimpleWriteLockSection();
  ASSERT_TRUE(stopper.FinishesWithin(kHang));
  EXPECT_TRUE(stopSawOwnerLeft);
  EXPECT_FALSE(lock.Stopping());
}

// --- Unlock section ----------------------------------------------------

TEST(OWLockTest, UnlockSectionLetsOthersInAndRestoresTheNestedCount) {
  TOWLock lock;
  auto write = lock.WriteLock();
  auto read = lock.ReadLock();
  std::atomic<bool> otherLeaving{false};
  std::atomic<bool> restoreSawOtherLeaving{false};
  {
    std::binary_semaphore otherHasLock(0);
    std::latch otherMayLeave(1);
    std::optional<Worker> other;
    {
      auto unlock = lock.UnlockSection();
      EXPECT_TRUE(unlock);
      EXPECT_EQ(lock.LockCount(), 0);
      EXPECT_FALSE(lock.OwnedByCurrentThread());

      other.emplace([&] {
        auto section = lock.WriteLock();
        EXPECT_TRUE(section);
        otherHasLock.release();
        otherMayLeave.wait();
        otherLeaving = true;
      });
      ASSERT_TRUE(Arrives(otherHasLock));
      otherMayLeave.count_down();
      // Ending the unlock section must wait for the other thread to leave.
    }
    restoreSawOtherLeaving = otherLeaving.load();
    EXPECT_TRUE(restoreSawOtherLeaving);
  }
  EXPECT_EQ(lock.LockCount(), 2);
  read = TOWSimpleReadLockSection();
  EXPECT_EQ(lock.LockCount(), 1);
  write = TOWSimpleWriteLockSection();
  EXPECT_EQ(lock.LockCount(), 0);
  EXPECT_FALSE(lock.OwnedByCurrentThread());
}

TEST(OWLockTest, UnlockSectionOfANonOwningThreadChangesNothing) {
  TOWLock lock;
  {
    auto unlock = lock.UnlockSection();  // nobody owns it
    EXPECT_FALSE(unlock);
  }
  EXPECT_FALSE(lock.OwnedByCurrentThread());

  auto write = lock.WriteLock();
  auto read = lock.ReadLock();
  bool otherUnlocked = true;
  Worker other([&] {
    auto unlock = lock.UnlockSection();
    otherUnlocked = static_cast<bool>(unlock);
    EXPECT_FALSE(lock.OwnedByCurrentThread());
  });
  ASSERT_TRUE(other.FinishesWithin(kHang));
  EXPECT_FALSE(otherUnlocked);
  EXPECT_TRUE(lock.OwnedByCurrentThread());
  EXPECT_EQ(lock.LockCount(), 2);
}

TEST(OWLockTest, UnlockSectionInsideAStopKeepsOtherThreadsRefused) {
  // A stopping component calls out with its lock released; threads that
  // want the component meanwhile must pass by rather than wait.
  TOWLock lock;
  auto stop = lock.StopLock();
  auto unlock = lock.UnlockSection();
  ASSERT_TRUE(unlock);
  EXPECT_TRUE(lock.Stopping());

  bool otherGotLock = true;
  Worker other([&] { otherGotLock = static_cast<bool>(lock.WriteLock()); });
  ASSERT_TRUE(other.FinishesWithin(kHang));
  EXPECT_FALSE(otherGotLock);

  unlock = TOWSimpleUnlockSection();
  EXPECT_EQ(lock.LockCount(), 1);
  EXPECT_TRUE(lock.Stopping());
}

// --- Owner lock --------------------------------------------------------

TEST(OWLockTest, WaitingForAChildLockLendsTheOwnerLockOut) {
  // A holds the component lock and waits for the pin lock; B holds the pin
  // lock and needs the component lock. Without lending this never ends.
  auto component = std::make_shared<TOWLock>();
  auto pin = std::make_shared<TOWLock>(component);
  std::latch pinTaken(1);
  std::latch componentTaken(1);
  std::atomic<bool> bDone{false};
  bool bGotComponent = false;
  bool aGotPin = false;
  bool aSawBDone = false;
  int aComponentCountAfter = 0;

  Worker b([&] {
    auto p = pin->WriteLock();
    pinTaken.count_down();
    componentTaken.wait();
    {
      auto c = component->WriteLock();
      bGotComponent = static_cast<bool>(c);
    }
    bDone = true;
  });
  Worker a([&] {
    auto c = component->WriteLock();
    auto c2 = component->ReadLock();
    componentTaken.count_down();
    pinTaken.wait();
    auto p = pin->WriteLock();
    aGotPin = static_cast<bool>(p);
    aSawBDone = bDone.load();
    aComponentCountAfter = component->LockCount();
  });

  ASSERT_TRUE(a.FinishesWithin(kHang));
  ASSERT_TRUE(b.FinishesWithin(kHang));
  EXPECT_TRUE(bGotComponent);
  EXPECT_TRUE(aGotPin);
  EXPECT_TRUE(aSawBDone);
  EXPECT_EQ(aComponentCountAfter, 2);  // taken back with the count it had
}

TEST(OWLockTest, AWaiterRefusedByAStopTakesItsOwnerLockBack) {
  auto component = std::make_shared<TOWLock>();
  auto pin = std::make_shared<TOWLock>(component);
  std::latch pinTaken(1);
  std::latch componentTaken(1);
  std::latch stopNow(1);
  std::latch aDone(1);
  bool aGotPin = true;
  int aComponentCount = 0;

  Worker b([&] {
    auto p = pin->WriteLock();
    pinTaken.count_down();
    stopNow.wait();
    auto stop = pin->StopLock();  // B owns the pin: no waiting
    aDone.wait();
  });
  Worker a([&] {
    auto c = component->WriteLock();
    componentTaken.count_down();
    pinTaken.wait();
    aGotPin = static_cast<bool>(pin->WriteLock());
    aComponentCount = component->LockCount();
    aDone.count_down();
  });

  componentTaken.wait();
  pinTaken.wait();
  {
    // A holds the component lock, so this only succeeds once A, waiting
    // for the pin, has lent it out.
    bool gotComponent = false;
    Worker third([&] { gotComponent = static_cast<bool>(component->WriteLock()); });
    ASSERT_TRUE(third.FinishesWithin(kHang));
    EXPECT_TRUE(gotComponent);
  }
  stopNow.count_down();
  ASSERT_TRUE(a.FinishesWithin(kHang));
  EXPECT_FALSE(aGotPin);
  EXPECT_EQ(aComponentCount, 1);
}

}  // namespace
