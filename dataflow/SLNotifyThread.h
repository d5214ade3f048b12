#pragma once

// A worker thread woken by a count: each Signal makes it call its handler
// once more. The sound output closes its device on one, the capture
// delivers its samples on another.
//
// Priority: the thread asks for the highest priority the system grants
// without privileges (TLPThread::RaiseCurrentThreadPriority): SCHED_RR at
// the lowest real-time level when RLIMIT_RTPRIO or CAP_SYS_NICE allows it,
// which puts it above every ordinary thread but below the sound server's
// real-time threads; otherwise a lower nice value within RLIMIT_NICE;
// otherwise (the usual desktop case) the default priority, silently.

#include <cstdint>
#include <functional>
#include <string>

#include "dataflow/LPThread.h"

namespace vcl {
class TComponent;
}
class TSLSemaphoreThread;

class TSLNotifyThread {
 public:
  using THandler = std::function<void()>;

  // Signals that may wait for the handler; the next ones are dropped.
  static constexpr std::int64_t kMaxPendingSignals = 2000;

  // Any thread. Starts the thread "<owner's Name>.TSLNotifyThread" (the
  // owner's class name when it has no name, just "TSLNotifyThread" without
  // an owner). Throws std::system_error when no thread can be started.
  TSLNotifyThread(vcl::TComponent* owner, THandler handler);
  TSLNotifyThread(const TSLNotifyThread&) = delete;
  TSLNotifyThread& operator=(const TSLNotifyThread&) = delete;
  // Any thread. Ends the thread: signals still waiting are not handled.
  // From another thread, waits until a running handler has returned and
  // the thread has ended; from the handler itself, returns at once and the
  // thread frees itself when the handler returns.
  ~TSLNotifyThread();

  // Any thread. One more call of the handler; false when
  // kMaxPendingSignals are already waiting (the signal is dropped).
  bool Signal();

  const std::string& Name() const;
  // What the priority request achieved; None until the thread has run.
  TLPThread::TPriorityBoost PriorityBoost() const;

 private:
  TSLSemaphoreThread* FThread;
};
