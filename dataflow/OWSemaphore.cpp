#include "dataflow/OWSemaphore.h"

#include <algorithm>

TOWSemaphore::TOWSemaphore(std::int64_t initial, std::int64_t maximum)
    : FMaximum(std::max<std::int64_t>(maximum, 1)),
      FCount(std::clamp<std::int64_t>(initial, 0, FMaximum)) {}

// Waiters are woken while the mutex is still held: a woken thread may go
// on to destroy the semaphore (a handler that ends its own thread), which
// must not happen while the releasing thread still touches it.
bool TOWSemaphore::Release(std::int64_t count) {
  if (count <= 0) return false;
  std::lock_guard lock(FMutex);
  if (count > FMaximum - FCount) return false;
  FCount += count;
  if (count == 1) {
    FAvailable.notify_one();
  } else {
    FAvailable.notify_all();
  }
  return true;
}

std::int64_t TOWSemaphore::ReleaseUpTo(std::int64_t count) {
  if (count <= 0) return 0;
  std::lock_guard lock(FMutex);
  const std::int64_t added = std::min(count, FMaximum - FCount);
  FCount += added;
  if (added == 1) {
    FAvailable.notify_one();
  } else if (added > 1) {
    FAvailable.notify_all();
  }
  return added;
}

void TOWSemaphore::Acquire() {
  std::unique_lock lock(FMutex);
  FAvailable.wait(lock, [this] { return FCount > 0; });
  --FCount;
}

bool TOWSemaphore::TryAcquire() {
  std::lock_guard lock(FMutex);
  if (FCount == 0) return false;
  --FCount;
  return true;
}

std::int64_t TOWSemaphore::Count() const {
  std::lock_guard lock(FMutex);
  return FCount;
}
