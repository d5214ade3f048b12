/*
 * Queues operations under a lock that may be shared with the owning component. Each method first
 * asks for a section and gives up with an empty result when it is refused, so callers cannot tell
 * a refusal from an empty list by the result alone.
 */
#include "dataflow/SLOperationList.h"

TSLOperationList::TSLOperationList(std::shared_ptr<TOWLock> lock)
    : FLock(lock != nullptr ? std::move(lock) : std::make_shared<TOWLock>()) {}

int TSLOperationList::PushFront(IOWNotifyOperation operation) {
  auto section = FLock->WriteLock();
  if (!section) return 0;
  // An empty operation leaves the list as it is, but the current count is still returned.
  if (operation) FList.push_front(std::move(operation));
  return static_cast<int>(FList.size());
}

int TSLOperationList::PushBack(IOWNotifyOperation operation, bool keepOnlyLast) {
  auto section = FLock->WriteLock();
  if (!section) return 0;
  if (operation) {
    // Trimming happens only after a real operation was added, so an empty one with keepOnlyLast
    // does not clear the list.
    FList.push_back(std::move(operation));
    if (keepOnlyLast) {
      while (FList.size() > 1) FList.pop_front();
    }
  }
  return static_cast<int>(FList.size());
}

IOWNotifyOperation TSLOperationList::PopFront() {
  auto section = FLock->WriteLock();
  if (!section || FList.empty()) return nullptr;
  IOWNotifyOperation first = std::move(FList.front());
  FList.pop_front();
  return first;
}

void TSLOperationList::Clear() {
  TRingQueue<IOWNotifyOperation> dropped;
  {
    auto section = FLock->WriteLock();
    if (!section) return;
    dropped.swap(FList);
  }
  // Released after the section: the last reference to an operation may
  // free a buffer, and that needs no lock of ours.
}

int TSLOperationList::Count() {
  auto section = FLock->ReadLock();
  if (!section) return 0;
  return static_cast<int>(FList.size());
}
