#pragma once

// What the clock generator and the notification thread share: a named
// thread that calls a handler once per count of its semaphore, and the
// way such a thread is ended from any thread, its own included.

#include <cstdint>
#include <functional>
#include <string>

#include "dataflow/LPThread.h"
#include "dataflow/OWSemaphore.h"
#include "platform/vcl/Classes.h"

// "<owner's Name>.<kind>", the owner's class name standing in for an empty
// name; just the kind without an owner.
inline std::string OwnerThreadName(const vcl::TComponent* owner, const char* kind) {
  if (owner == nullptr) return kind;
  const std::string& name = owner->Name();
  return (name.empty() ? owner->ClassType().Name() : name) + "." + kind;
}

class TSLSemaphoreThread : public TLPThread {
 public:
  using THandler = std::function<void()>;

  TSLSemaphoreThread(std::string name, THandler handler, std::int64_t maximum, bool highestPriority)
      : TLPThread(std::move(name)),
        FHandler(std::move(handler)),
        FSemaphore(0, maximum),
        FHighestPriority(highestPriority) {}

  TOWSemaphore& Semaphore() { return FSemaphore; }
  // Set once the thread runs; None until then and for ordinary threads.
  TPriorityBoost PriorityBoost() const { return FBoost.load(std::memory_order_acquire); }

  // Ends the thread and frees it. From any other thread: terminate, wake
  // it once, wait for it and delete it. From the thread itself (inside the
  // handler): terminate and let the thread free itself once the handler
  // has returned; the handler is not called again.
  static void Dispose(TSLSemaphoreThread* thread) {
    if (thread == nullptr) return;
    if (thread->IsCurrentThread()) {
      thread->SetFreeOnTerminate(true);
      thread->Terminate();
      return;
    }
    thread->Terminate();
    // A full semaphore refuses this, but then the thread has counts
    // left and wakes anyway.
    thread->FSemaphore.Release();
    thread->WaitFor();
    delete thread;
  }

 protected:
  void Execute() override {
    if (FHighestPriority) FBoost.store(RaiseCurrentThreadPriority(), std::memory_order_release);
    // Terminated is looked at before waiting too: a handler that ended its
    // own thread leaves nobody to release the semaphore again.
    while (!Terminated()) {
      FSemaphore.Acquire();
      if (Terminated()) return;
      FHandler();
    }
  }

 private:
  const THandler FHandler;
  TOWSemaphore FSemaphore;
  const bool FHighestPriority;
  std::atomic<TPriorityBoost> FBoost{TPriorityBoost::None};
};
