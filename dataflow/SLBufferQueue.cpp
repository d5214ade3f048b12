#include "dataflow/SLBufferQueue.h"

#include <algorithm>

void TSLBufferQueue::Add(ISLGenericBuffer buffer) {
  if (!buffer) return;
  ISLGenericBuffer dropped;
  {
    std::lock_guard lock(FMutex);
    const std::size_t count = buffer->Count();
    FCollected += count;
    FBuffers.push_back(TEntry{std::move(buffer), count});
    if (FBuffers.size() > kMaxBuffers) {
      // Only what was left of it was still counted.
      FCollected -= FBuffers.front().count - FReadOffset;
      FReadOffset = 0;
      dropped = std::move(FBuffers.front().buffer);
      FBuffers.pop_front();
    }
  }
  // The dropped buffer is released outside the lock.
}

std::size_t TSLBufferQueue::FirstBufferCount() const {
  std::lock_guard lock(FMutex);
  return FBuffers.empty() ? 0 : FBuffers.front().count;
}

ISLGenericBuffer TSLBufferQueue::PopFirst() {
  std::lock_guard lock(FMutex);
  if (FBuffers.empty()) return nullptr;
  FCollected -= FBuffers.front().count - FReadOffset;
  FReadOffset = 0;
  ISLGenericBuffer first = std::move(FBuffers.front().buffer);
  FBuffers.pop_front();
  return first;
}

bool TSLBufferQueue::Read(std::size_t n, TSLGenericBuffer& into) {
  std::lock_guard lock(FMutex);
  if (n > FCollected) return false;
  if (n == 0) return true;
  into.Resize(n, false);
  if (into.Count() != n) return false;

  // Copy first, then consume: a copy that throws leaves the queue whole.
  // FCollected >= n guarantees that the queued counts cover n.
  std::size_t done = 0;
  std::size_t used = 0;  // buffers read to their end
  std::size_t offset = FReadOffset;
  while (done < n) {
    const TEntry& entry = FBuffers[used];
    const std::size_t available = entry.count - offset;
    const std::size_t take = std::min(available, n - done);
    if (take > 0) into.CopyRange(done, *entry.buffer, take, offset);
    done += take;
    if (take == available) {
      ++used;
      offset = 0;
    } else {
      offset += take;
    }
  }
  FBuffers.erase(FBuffers.begin(), FBuffers.begin() + static_cast<std::ptrdiff_t>(used));
  FReadOffset = offset;
  FCollected -= n;
  return true;
}

std::size_t TSLBufferQueue::Collected() const {
  std::lock_guard lock(FMutex);
  return FCollected;
}

std::size_t TSLBufferQueue::BufferCount() const {
  std::lock_guard lock(FMutex);
  return FBuffers.size();
}

void TSLBufferQueue::Clear() {
  std::deque<TEntry> dropped;  // released after the lock
  std::lock_guard lock(FMutex);
  dropped.swap(FBuffers);
  FCollected = 0;
  FReadOffset = 0;
}
