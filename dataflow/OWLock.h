#pragma once

// The component lock: a recursive, exclusive lock that knows which thread
// owns it and how many times that thread has entered it.
//
// Every component owns one TOWLock and hands it to its pins and its audio
// format, so all of them are guarded by the same lock. Users hold it through
// std::shared_ptr<TOWLock>; the lock itself is neither copyable nor movable.
//
// The lock is only ever taken through section objects, each released when
// it goes out of scope:
//
//   ReadLock() / WriteLock()  exclusive and recursive (the two differ only in
//                             name, so that callers can say what they do).
//                             Refused - operator bool false - while a stop is
//                             in progress and the calling thread does not
//                             already own the lock; the caller then skips the
//                             guarded work. Never refused to the owner.
//   UnlockSection()           lets go of the lock completely for the calling
//                             thread (whatever its nesting depth) and takes
//                             it back with the same depth at the end. Used
//                             around calls into other components.
//   StopLock()                marks the lock as stopping, so that other
//                             threads' read and write sections are refused
//                             at once instead of waiting, then waits until
//                             it owns the lock. Used to stop and destroy;
//                             never held while waiting for a worker (the
//                             lock rules in OWPins.h, OWTeardown.h).
//
// Waiting for a read, write or restoring unlock section goes in attempts of
// 1, 2, ... 20 ms, then 20 ms each. After the twentieth attempt the waiting
// thread releases its hold on the owner lock (the lock given at construction,
// for instance the component lock above a pin's own lock) for as long as it
// keeps waiting. So a thread that waits for a child lock while holding the
// parent lets the child's holder take the parent, and neither waits forever.
//
// Thread rules: any thread may call any member. A section belongs to the
// thread that created it and must end on that thread, and sections of one
// lock must end in the reverse order of their creation (plain scoping does
// that). Moving a section is for returning it from functions, not for
// handing it to another thread. The lock must outlive its sections and must
// not be owned by any thread when it is destroyed.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class TOWLock;

// What read and write sections share. Moved-from and refused sections hold
// nothing and release nothing.
class TOWSimpleLockSection {
 public:
  TOWSimpleLockSection() = default;
  TOWSimpleLockSection(TOWSimpleLockSection&& other) noexcept;
  TOWSimpleLockSection& operator=(TOWSimpleLockSection&& other) noexcept;
  TOWSimpleLockSection(const TOWSimpleLockSection&) = delete;
  TOWSimpleLockSection& operator=(const TOWSimpleLockSection&) = delete;
  ~TOWSimpleLockSection();

  // True when the calling thread holds the lock through this section; false
  // when the section was refused because a stop is in progress.
  explicit operator bool() const noexcept { return FState == State::Held; }

 protected:
  enum class State {
    Empty,           // moved from, or default-constructed
    Held,            // one level of the lock's recursion count
    StopTimeHolder,  // refused during a stop; counted in StopTimeHolders()
  };
  TOWSimpleLockSection(TOWLock* lock, State state) noexcept : FLock(lock), FState(state) {}

 private:
  friend class TOWLock;
  void Leave() noexcept;

  TOWLock* FLock = nullptr;
  State FState = State::Empty;
};

class TOWSimpleReadLockSection : public TOWSimpleLockSection {
 public:
  TOWSimpleReadLockSection() = default;

 private:
  friend class TOWLock;
  TOWSimpleReadLockSection(TOWLock* lock, State state) noexcept
      : TOWSimpleLockSection(lock, state) {}
};

class TOWSimpleWriteLockSection : public TOWSimpleLockSection {
 public:
  TOWSimpleWriteLockSection() = default;

 private:
  friend class TOWLock;
  TOWSimpleWriteLockSection(TOWLock* lock, State state) noexcept
      : TOWSimpleLockSection(lock, state) {}
};

// Releases the calling thread's whole hold on a lock and takes it back, with
// the same recursion count, when the section ends. Taking it back waits
// until the lock is free (a stop in progress does not refuse it).
class TOWSimpleUnlockSection {
 public:
  TOWSimpleUnlockSection() = default;
  TOWSimpleUnlockSection(TOWSimpleUnlockSection&& other) noexcept;
  TOWSimpleUnlockSection& operator=(TOWSimpleUnlockSection&& other) noexcept;
  TOWSimpleUnlockSection(const TOWSimpleUnlockSection&) = delete;
  TOWSimpleUnlockSection& operator=(const TOWSimpleUnlockSection&) = delete;
  ~TOWSimpleUnlockSection();

  // True when this section released the lock and will take it back; false
  // when the calling thread did not own the lock (nothing was changed).
  explicit operator bool() const noexcept { return FSavedCount > 0; }

 private:
  friend class TOWLock;
  TOWSimpleUnlockSection(TOWLock* lock, int savedCount) noexcept
      : FLock(lock), FSavedCount(savedCount) {}
  void Leave();

  TOWLock* FLock = nullptr;
  int FSavedCount = 0;
};

// Holds the lock while keeping it marked as stopping. Always owns the lock
// once constructed (construction waits as long as it takes).
class TOWSimpleStopLockSection {
 public:
  TOWSimpleStopLockSection() = default;
  TOWSimpleStopLockSection(TOWSimpleStopLockSection&& other) noexcept;
  TOWSimpleStopLockSection& operator=(TOWSimpleStopLockSection&& other) noexcept;
  TOWSimpleStopLockSection(const TOWSimpleStopLockSection&) = delete;
  TOWSimpleStopLockSection& operator=(const TOWSimpleStopLockSection&) = delete;
  ~TOWSimpleStopLockSection();

  // False only for a moved-from or default-constructed section.
  explicit operator bool() const noexcept { return FLock != nullptr; }

 private:
  friend class TOWLock;
  explicit TOWSimpleStopLockSection(TOWLock* lock) noexcept : FLock(lock) {}
  void Leave() noexcept;

  TOWLock* FLock = nullptr;
};

class TOWLock {
 public:
  // ownerLock: the lock to let go of while a wait for this one drags on
  // (see above); null for a lock without a parent. Must not be this lock.
  explicit TOWLock(std::shared_ptr<TOWLock> ownerLock = nullptr);
  TOWLock(const TOWLock&) = delete;
  TOWLock& operator=(const TOWLock&) = delete;
  ~TOWLock();

  // Exclusive, recursive; may block. Refused (operator bool false, returns
  // at once) while a stop is in progress, unless the calling thread already
  // owns the lock.
  [[nodiscard]] TOWSimpleReadLockSection ReadLock();
  [[nodiscard]] TOWSimpleWriteLockSection WriteLock();

  // When the calling thread owns the lock: releases it completely now and
  // takes it back with the same count when the section ends (that may block).
  // On any other thread: returns an inactive section and changes nothing.
  [[nodiscard]] TOWSimpleUnlockSection UnlockSection();

  // Marks the lock as stopping at once, then blocks until the calling thread
  // owns it. Several stops (nested or from different threads) may overlap;
  // the lock stops stopping when the last one ends.
  [[nodiscard]] TOWSimpleStopLockSection StopLock();

  // Observers; each is a snapshot that may be stale by the time it returns,
  // except for the calling thread's own hold.
  bool OwnedByCurrentThread() const;
  // Recursion count of the calling thread: 0 unless it owns the lock.
  int LockCount() const;
  // True while at least one stop section exists (also while it still waits).
  bool Stopping() const;
  // Refused read/write sections that are still alive.
  int StopTimeHolders() const;

  const std::shared_ptr<TOWLock>& OwnerLock() const noexcept { return FOwnerLock; }

 private:
  friend class TOWSimpleLockSection;
  friend class TOWSimpleUnlockSection;
  friend class TOWSimpleStopLockSection;

  enum class Wait {
    Section,  // read/write: refused during a stop, lends the owner lock out
    Restore,  // end of an unlock section: never refused, lends the owner lock out
  };

  // Takes `count` levels of the lock for the calling thread. Returns false
  // only for Wait::Section when a stop refuses it.
  bool Acquire(int count, Wait wait);
  void ReleaseOne() noexcept;
  void ReleaseOneLevel(std::unique_lock<std::mutex>& guard) noexcept;
  int ReleaseAll() noexcept;
  void EndStop() noexcept;
  void DropStopTimeHolder() noexcept;

  const std::shared_ptr<TOWLock> FOwnerLock;

  mutable std::mutex FGuard;        // guards every field below
  std::condition_variable FChanged; // the lock was freed or a stop began
  // Default id: nobody owns the lock. Written under FGuard; atomic so that a
  // thread may ask without FGuard whether it is the owner: only that thread
  // itself can make the answer yes, or take it back.
  std::atomic<std::thread::id> FOwnerThread{};
  int FLockCount = 0;  // touched only by the owning thread, or under FGuard
  int FStopCount = 0;
  int FStopTimeHolders = 0;
};
