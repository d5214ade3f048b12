#include "dataflow/LPThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

namespace {

constexpr std::size_t kMaxSystemName = 15;

// At most `bytes` bytes of text, not ending inside a UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// "TSLClockGen" -> "ClockGen": the unit prefix says nothing the system
// name has room for. Names that do not look like that stay as they are.
std::string_view WithoutClassPrefix(std::string_view kind) {
  if (kind.size() < 3 || kind[0] != 'T') return kind;
  std::size_t capitals = 0;
  while (capitals < kind.size() && std::isupper(static_cast<unsigned char>(kind[capitals]))) {
    ++capitals;
  }
  // The last capital of the run starts the first word.
  if (capitals < 2 || capitals >= kind.size()) return kind;
  return kind.substr(capitals - 1);
}

}  // namespace

TLPThread::TLPThread(std::string name) : FName(std::move(name)) {}

TLPThread::~TLPThread() {
  if (!FThread.joinable()) return;
  if (IsCurrentThread()) {
    // Deleted from its own Execute: nobody could wait for it.
    FThread.detach();
    return;
  }
  Terminate();
  WaitFor();
}

void TLPThread::Start() {
  std::lock_guard gate(FStartMutex);
  if (FThread.joinable() || Finished()) return;
  FThread = std::thread(&TLPThread::Run, this);
  FThreadId.store(FThread.get_id(), std::memory_order_release);
}

void TLPThread::Run() {
  // Waits until Start has stored the handle (and the id).
  { std::lock_guard gate(FStartMutex); }
  pthread_setname_np(pthread_self(), SystemThreadName(FName).c_str());
  try {
    Execute();
  } catch (...) {
    FFatalException = std::current_exception();
  }
  FFinished.store(true, std::memory_order_release);
  if (FreeOnTerminate()) {
    FThread.detach();
    delete this;
  }
}

bool TLPThread::WaitFor() {
  if (IsCurrentThread()) return false;
  std::lock_guard lock(FJoinMutex);
  if (FThread.joinable()) FThread.join();
  return true;
}

bool TLPThread::IsCurrentThread() const {
  return FThreadId.load(std::memory_order_acquire) == std::this_thread::get_id();
}

std::string TLPThread::SystemThreadName(std::string_view name) {
  if (name.size() <= kMaxSystemName) return std::string(name);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
    return std::string(CutUtf8(name, kMaxSystemName));
  }
  const std::string_view kind = WithoutClassPrefix(name.substr(dot + 1));
  if (kind.size() + 2 > kMaxSystemName) return std::string(CutUtf8(kind, kMaxSystemName));
  std::string result(CutUtf8(name.substr(0, dot), kMaxSystemName - 1 - kind.size()));
  result += '.';
  result += kind;
  return result;
}

TLPThread::TPriorityBoost TLPThread::RaiseCurrentThreadPriority() {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_RR);
  if (param.sched_priority >= 0 && pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0) {
    return TPriorityBoost::RealTime;
  }
  // Linux keeps a nice value per thread; RLIMIT_NICE says how low an
  // unprivileged one may go (20 - limit).
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0) return TPriorityBoost::None;
  const int lowest = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 40
                         ? -20
                         : 20 - static_cast<int>(limit.rlim_cur);
  const auto tid = static_cast<id_t>(gettid());
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, tid);
  if (errno != 0 || lowest >= current) return TPriorityBoost::None;
  return setpriority(PRIO_PROCESS, tid, lowest) == 0 ? TPriorityBoost::Nice : TPriorityBoost::None;
}
