/*
 * Gives a handler a thread of its own: signals are counted in the semaphore of a
 * TSLSemaphoreThread, which is started on construction and disposed of on destruction.
 */
#include "dataflow/SLNotifyThread.h"

#include "dataflow/SLSemaphoreThread_p.h"

TSLNotifyThread::TSLNotifyThread(vcl::TComponent* owner, THandler handler)
    : FThread(new TSLSemaphoreThread(OwnerThreadName(owner, "TSLNotifyThread"), std::move(handler),
                                     kMaxPendingSignals, true)) {
  try {
    FThread->Start();
  } catch (...) {
    // A throwing constructor runs no destructor, so the thread object is freed here.
    delete FThread;
    throw;
  }
}

TSLNotifyThread::~TSLNotifyThread() { TSLSemaphoreThread::Dispose(FThread); }

bool TSLNotifyThread::Signal() { return FThread->Semaphore().Release(); }

const std::string& TSLNotifyThread::Name() const { return FThread->Name(); }

TLPThread::TPriorityBoost TSLNotifyThread::PriorityBoost() const {
  return FThread->PriorityBoost();
}
