#pragma once

// A queue of operations that a component keeps for later, guarded by the
// component's lock (or a lock of its own): operations that arrive on one
// thread and must be handled on another, in order.
//
// Every call takes the lock's write section. While the component stops,
// other threads are refused it; the call then does nothing and answers 0
// or an empty operation, as a component's own setters do.

#include <memory>

#include "dataflow/OWLock.h"
#include "dataflow/OWOperations.h"
#include "platform/ring_queue.h"

class TSLOperationList {
 public:
  // lock: the component's lock; null gives the list a lock of its own.
  explicit TSLOperationList(std::shared_ptr<TOWLock> lock = nullptr);
  TSLOperationList(const TSLOperationList&) = delete;
  TSLOperationList& operator=(const TSLOperationList&) = delete;
  // Releases the operations still queued, without the lock.
  ~TSLOperationList() = default;

  // Any thread; take the write section. Return the number of operations
  // queued afterwards; 0 when refused. An empty operation is not queued.
  int PushFront(IOWNotifyOperation operation);
  // keepOnlyLast: afterwards only this operation is queued (the others are
  // dropped from the front).
  int PushBack(IOWNotifyOperation operation, bool keepOnlyLast = false);
  // The first operation, taken off the list; empty when there is none or
  // when refused.
  IOWNotifyOperation PopFront();
  void Clear();
  // Takes the read section; 0 when refused.
  int Count();

  const std::shared_ptr<TOWLock>& Lock() const { return FLock; }

 private:
  const std::shared_ptr<TOWLock> FLock;
  // Keeps its memory: a sound output queues every buffer here.
  TRingQueue<IOWNotifyOperation> FList;
};
