#pragma once

// A thread with a name. The name is what the program calls the thread
// (the owner component's name and the thread's kind, "SignalGen1.TSLClockGen");
// the system, which keeps at most 15 bytes of a thread name, gets a
// shortened form of it (SystemThreadName) that debuggers, top and ps show.
//
// Life cycle: construct, Start, and at the end Terminate, wake the thread
// if it waits for something, and WaitFor. The derived class must end the
// thread in its own destructor (Execute must not run on a half-destroyed
// object); ~TLPThread only waits for a thread that somebody forgot.
//
// Free on terminate: a thread that must end itself from its own Execute
// (a handler that stops the stream that the thread paces, say) cannot wait
// for itself. It sets FreeOnTerminate and Terminate instead; when Execute
// returns, the thread deletes its own object. Nobody else may touch the
// object after FreeOnTerminate is set.

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class TLPThread {
 public:
  // What RaiseCurrentThreadPriority achieved.
  enum class TPriorityBoost {
    None,      // the system refused; the thread runs at the default priority
    RealTime,  // SCHED_RR at the lowest real-time level
    Nice,      // a lower nice value, as far as RLIMIT_NICE allows
  };

  explicit TLPThread(std::string name);
  TLPThread(const TLPThread&) = delete;
  TLPThread& operator=(const TLPThread&) = delete;
  virtual ~TLPThread();

  // Any thread, once. Starts the thread, which names itself and runs
  // Execute. Throws std::system_error when no thread can be started.
  void Start();

  // Any thread. Asks Execute to end; Execute looks at Terminated().
  void Terminate() { FTerminated.store(true, std::memory_order_release); }
  bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }

  // Any thread but this one. Waits until the thread has ended (at once
  // when it never started or was waited for already). Returns false,
  // without waiting, when called from the thread itself.
  bool WaitFor();
  // True once Execute has returned (or ended by an exception).
  bool Finished() const { return FFinished.load(std::memory_order_acquire); }

  // The thread itself, or any thread before Start. See above.
  void SetFreeOnTerminate(bool value) { FFreeOnTerminate.store(value, std::memory_order_release); }
  bool FreeOnTerminate() const { return FFreeOnTerminate.load(std::memory_order_acquire); }

  // True on the thread that runs Execute.
  bool IsCurrentThread() const;

  const std::string& Name() const { return FName; }
  // The exception that ended Execute, if any; read it after WaitFor.
  std::exception_ptr FatalException() const { return FFatalException; }

  // The name the system is given for `name`, at most 15 bytes:
  //  - a name that fits is kept as it is;
  //  - otherwise, in "Owner.TKindName" the kind loses its capital prefix
  //    ("TSLClockGen" -> "ClockGen", "TSLNotifyThread" -> "NotifyThread")
  //    and the owner part is cut so that "Owner.Kind" fits
  //    ("SignalGen1.TSLClockGen" -> "Signal.ClockGen"); a kind too long
  //    for even one byte of owner is cut at the end;
  //  - a name without a dot is cut at the end.
  // Cuts never split a UTF-8 sequence.
  static std::string SystemThreadName(std::string_view name);

  // On the calling thread, tries for the highest priority the system grants
  // this process: SCHED_RR at the lowest real-time level (above every
  // ordinary thread, below the sound server's real-time threads; needs
  // RLIMIT_RTPRIO >= 1 or CAP_SYS_NICE), else the lowest nice value that
  // RLIMIT_NICE allows, else nothing. Never fails loudly.
  static TPriorityBoost RaiseCurrentThreadPriority();

 protected:
  // The thread's work. Runs on the thread; should return soon after
  // Terminate. An exception that escapes ends the thread quietly and is
  // kept in FatalException.
  virtual void Execute() = 0;

 private:
  void Run();

  const std::string FName;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FFreeOnTerminate{false};
  std::exception_ptr FFatalException;

  // Start holds it while it stores the handle; Run takes it for a moment
  // at its start, so that it sees the handle.
  std::mutex FStartMutex;
  // Lets one WaitFor at a time join.
  std::mutex FJoinMutex;
  std::thread FThread;
  std::atomic<std::thread::id> FThreadId{};
};
