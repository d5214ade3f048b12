#pragma once

// A first-in-first-out queue of buffers that counts the elements it holds
// and hands them out either buffer by buffer or as runs of n elements cut
// across buffer boundaries. Bounded: adding a buffer beyond kMaxBuffers
// drops the oldest, so a consumer that stalls costs a fixed amount of
// memory and, when it comes back, sees the most recent data.
//
// Element counts are each buffer's own Count() (frames for audio buffers).
// Every member may be called from any thread; one mutex guards the queue.

#include <cstddef>
#include <deque>
#include <mutex>

#include "dataflow/SLGenericBuffer.h"

class TSLBufferQueue {
 public:
  static constexpr std::size_t kMaxBuffers = 100;

  TSLBufferQueue() = default;
  TSLBufferQueue(const TSLBufferQueue&) = delete;
  TSLBufferQueue& operator=(const TSLBufferQueue&) = delete;

  // Appends buffer (shared, not copied); an empty pointer is ignored. With
  // more than kMaxBuffers queued the oldest buffer goes, with whatever of
  // it was not read yet.
  void Add(ISLGenericBuffer buffer);

  // Element count of the oldest buffer, as it was added (a part already
  // taken by Read included); 0 when the queue is empty.
  std::size_t FirstBufferCount() const;
  // Takes the oldest buffer off the queue, whole, even when Read has taken
  // a part of it already (only the rest leaves the element count). Empty
  // when the queue is empty.
  ISLGenericBuffer PopFirst();

  // Copies the oldest n queued elements into `into`, which first becomes
  // n elements long (Resize(n, false): it keeps its own kind and, for
  // audio, its own format; CopyRange converts between layouts). The copied
  // elements leave the queue: fully read buffers are dropped, and a partly
  // read one stays first with a read offset. Returns false and changes
  // nothing when fewer than n elements are queued or `into` cannot be made
  // n elements long (an audio buffer without a format). n = 0 succeeds
  // and leaves `into` alone. Should copying throw (a buffer of a kind
  // `into` cannot take), the queue is left as it was.
  bool Read(std::size_t n, TSLGenericBuffer& into);

  // Elements queued and not read yet.
  std::size_t Collected() const;
  std::size_t BufferCount() const;
  void Clear();

 private:
  struct TEntry {
    ISLGenericBuffer buffer;
    // Its element count when it was added: the bookkeeping stays right
    // even should somebody resize a buffer object while it is queued.
    std::size_t count;
  };

  mutable std::mutex FMutex;
  std::deque<TEntry> FBuffers;
  std::size_t FCollected = 0;
  // Elements of the first buffer that Read has taken already.
  std::size_t FReadOffset = 0;
};
