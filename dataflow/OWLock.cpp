#include "dataflow/OWLock.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <utility>

namespace {

using std::chrono::milliseconds;

// A wait for a section grows by 1 ms per attempt up to this length.
constexpr int kLongestAttemptMs = 20;
// After this many failed attempts the waiter lends its owner lock out.
constexpr int kAttemptsBeforeLending = 20;
// A stop waits in steps of this length (only matters to a debugger: every
// release wakes it anyway).
constexpr milliseconds kStopStep{1000};

}  // namespace

// --- Read and write sections -------------------------------------------

TOWSimpleLockSection::TOWSimpleLockSection(TOWSimpleLockSection&& other) noexcept
    : FLock(std::exchange(other.FLock, nullptr)),
      FState(std::exchange(other.FState, State::Empty)) {}

TOWSimpleLockSection& TOWSimpleLockSection::operator=(TOWSimpleLockSection&& other) noexcept {
  if (this != &other) {
    Leave();
    FLock = std::exchange(other.FLock, nullptr);
    FState = std::exchange(other.FState, State::Empty);
  }
  return *this;
}

TOWSimpleLockSection::~TOWSimpleLockSection() { Leave(); }

void TOWSimpleLockSection::Leave() noexcept {
  switch (std::exchange(FState, State::Empty)) {
    case State::Held:
      FLock->ReleaseOne();
      break;
    case State::StopTimeHolder:
      FLock->DropStopTimeHolder();
      break;
    case State::Empty:
      break;
  }
  FLock = nullptr;
}

// --- Unlock section ----------------------------------------------------

TOWSimpleUnlockSection::TOWSimpleUnlockSection(TOWSimpleUnlockSection&& other) noexcept
    : FLock(std::exchange(other.FLock, nullptr)),
      FSavedCount(std::exchange(other.FSavedCount, 0)) {}

TOWSimpleUnlockSection& TOWSimpleUnlockSection::operator=(TOWSimpleUnlockSection&& other) noexcept {
  if (this != &other) {
    Leave();
    FLock = std::exchange(other.FLock, nullptr);
    FSavedCount = std::exchange(other.FSavedCount, 0);
  }
  return *this;
}

TOWSimpleUnlockSection::~TOWSimpleUnlockSection() { Leave(); }

void TOWSimpleUnlockSection::Leave() {
  if (const int saved = std::exchange(FSavedCount, 0); saved > 0) {
    FLock->Acquire(saved, TOWLock::Wait::Restore);
  }
  FLock = nullptr;
}

// --- Stop section ------------------------------------------------------

TOWSimpleStopLockSection::TOWSimpleStopLockSection(TOWSimpleStopLockSection&& other) noexcept
    : FLock(std::exchange(other.FLock, nullptr)) {}

TOWSimpleStopLockSection& TOWSimpleStopLockSection::operator=(
    TOWSimpleStopLockSection&& other) noexcept {
  if (this != &other) {
    Leave();
    FLock = std::exchange(other.FLock, nullptr);
  }
  return *this;
}

TOWSimpleStopLockSection::~TOWSimpleStopLockSection() { Leave(); }

void TOWSimpleStopLockSection::Leave() noexcept {
  if (TOWLock* lock = std::exchange(FLock, nullptr)) lock->EndStop();
}

// --- The lock ----------------------------------------------------------

TOWLock::TOWLock(std::shared_ptr<TOWLock> ownerLock) : FOwnerLock(std::move(ownerLock)) {
  assert(FOwnerLock.get() != this);
}

TOWLock::~TOWLock() { assert(FOwnerThread == std::thread::id() && FStopTimeHolders == 0); }

TOWSimpleReadLockSection TOWLock::ReadLock() {
  using State = TOWSimpleLockSection::State;
  return {this, Acquire(1, Wait::Section) ? State::Held : State::StopTimeHolder};
}

TOWSimpleWriteLockSection TOWLock::WriteLock() {
  using State = TOWSimpleLockSection::State;
  return {this, Acquire(1, Wait::Section) ? State::Held : State::StopTimeHolder};
}

TOWSimpleUnlockSection TOWLock::UnlockSection() {
  const int saved = ReleaseAll();
  return {saved > 0 ? this : nullptr, saved};
}

TOWSimpleStopLockSection TOWLock::StopLock() {
  const auto self = std::this_thread::get_id();
  std::unique_lock guard(FGuard);
  ++FStopCount;
  // Threads waiting for a section give up as soon as they see the stop.
  FChanged.notify_all();
  const auto mayTake = [&] { return FOwnerThread == std::thread::id() || FOwnerThread == self; };
  while (!FChanged.wait_for(guard, kStopStep, mayTake)) {
  }
  FOwnerThread = self;
  ++FLockCount;
  return TOWSimpleStopLockSection(this);
}

bool TOWLock::Acquire(int count, Wait wait) {
  const auto self = std::this_thread::get_id();
  const bool refusable = wait == Wait::Section;

  // Nested entry by the owner: nobody else can change that meanwhile.
  if (FOwnerThread.load() == self) {
    FLockCount += count;
    return true;
  }

  // Declared before the guard so that, on every way out, our guard is
  // dropped before the owner lock is taken back.
  TOWSimpleUnlockSection ownerLent;
  bool lent = false;

  std::unique_lock guard(FGuard);
  const auto changed = [&] {
    return FOwnerThread == std::thread::id() || (refusable && FStopCount > 0);
  };
  for (int attempt = 1;; ++attempt) {
    if (refusable && FStopCount > 0) {
      ++FStopTimeHolders;
      return false;
    }
    if (FOwnerThread == std::thread::id()) {
      FOwnerThread = self;
      FLockCount = count;
      return true;
    }
    if (attempt > kAttemptsBeforeLending && FOwnerLock && !lent) {
      // The owner lock's own guard must not be taken under ours: whoever
      // holds it may be on its way to us.
      guard.unlock();
      ownerLent = FOwnerLock->UnlockSection();
      lent = true;
      guard.lock();
      continue;
    }
    FChanged.wait_for(guard, milliseconds(std::min(attempt, kLongestAttemptMs)), changed);
  }
}

void TOWLock::ReleaseOne() noexcept {
  // A nested level goes without the guard: only the owner looks at the count.
  if (FOwnerThread.load() == std::this_thread::get_id() && FLockCount > 1) {
    --FLockCount;
    return;
  }
  std::unique_lock guard(FGuard);
  ReleaseOneLevel(guard);
}

void TOWLock::ReleaseOneLevel(std::unique_lock<std::mutex>& guard) noexcept {
  // A section ending on a thread that does not own the lock was handed
  // across threads or outlived an unlock section: a bug in the caller.
  assert(FOwnerThread == std::this_thread::get_id() && FLockCount > 0);
  if (FOwnerThread != std::this_thread::get_id()) return;
  if (--FLockCount == 0) {
    FOwnerThread = std::thread::id();
    guard.unlock();
    FChanged.notify_all();
  }
}

int TOWLock::ReleaseAll() noexcept {
  // Not the owner: nothing to let go of, and no guard needed to know it.
  if (FOwnerThread.load() != std::this_thread::get_id()) return 0;
  std::unique_lock guard(FGuard);
  if (FOwnerThread != std::this_thread::get_id()) return 0;
  const int saved = std::exchange(FLockCount, 0);
  FOwnerThread = std::thread::id();
  guard.unlock();
  FChanged.notify_all();
  return saved;
}

void TOWLock::EndStop() noexcept {
  std::unique_lock guard(FGuard);
  --FStopCount;
  ReleaseOneLevel(guard);
}

void TOWLock::DropStopTimeHolder() noexcept {
  std::lock_guard guard(FGuard);
  --FStopTimeHolders;
}

bool TOWLock::OwnedByCurrentThread() const {
  std::lock_guard guard(FGuard);
  return FOwnerThread == std::this_thread::get_id();
}

int TOWLock::LockCount() const {
  std::lock_guard guard(FGuard);
  return FOwnerThread == std::this_thread::get_id() ? FLockCount : 0;
}

bool TOWLock::Stopping() const {
  std::lock_guard guard(FGuard);
  return FStopCount > 0;
}

int TOWLock::StopTimeHolders() const {
  std::lock_guard guard(FGuard);
  return FStopTimeHolders;
}
