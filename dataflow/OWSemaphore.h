#pragma once

// A counting semaphore with a ceiling. A release that would lift the count
// above the ceiling fails and changes nothing, so a producer that outruns
// its consumer loses the surplus signals instead of piling them up.

#include <condition_variable>
#include <cstdint>
#include <mutex>

class TOWSemaphore {
 public:
  // 0 <= initial <= maximum, maximum >= 1.
  TOWSemaphore(std::int64_t initial, std::int64_t maximum);
  TOWSemaphore(const TOWSemaphore&) = delete;
  TOWSemaphore& operator=(const TOWSemaphore&) = delete;

  // Any thread. Adds count; false (nothing added) when that would pass the
  // maximum or count is not positive.
  bool Release(std::int64_t count = 1);
  // Any thread. Adds as much of count as fits under the maximum; returns
  // how much was added. The same as that many single releases, the ones
  // past the maximum failing.
  std::int64_t ReleaseUpTo(std::int64_t count);
  // Any thread. Waits without limit until the count is positive, then
  // takes one.
  void Acquire();
  // Takes one if the count is positive.
  bool TryAcquire();

  std::int64_t Count() const;
  std::int64_t Maximum() const { return FMaximum; }

 private:
  const std::int64_t FMaximum;
  mutable std::mutex FMutex;
  std::condition_variable FAvailable;
  std::int64_t FCount;
};
