#include "dataflow/SLClockGen.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "dataflow/Errors.h"
#include "dataflow/SLSemaphoreThread_p.h"
#include "platform/winmm.h"

namespace {

std::atomic<std::size_t> liveGenerators{0};

// Counts a generator thread from its construction to the very end of its
// destruction. As the first base it is destroyed last, so a thread that
// frees itself stops counting only when nothing of it is left to run.
struct TLiveGeneratorCount {
  TLiveGeneratorCount() { liveGenerators.fetch_add(1, std::memory_order_acq_rel); }
  ~TLiveGeneratorCount() { liveGenerators.fetch_sub(1, std::memory_order_acq_rel); }
  TLiveGeneratorCount(const TLiveGeneratorCount&) = delete;
  TLiveGeneratorCount& operator=(const TLiveGeneratorCount&) = delete;
};

// The master clock of the moment, and the factory the next one uses.
struct TMasterRegistry {
  std::mutex mutex;
  std::unique_ptr<TSMediaMasterClock> clock;
  TSMediaMasterClock::TTimerFactory factory;
};

TMasterRegistry& Registry() {
  static TMasterRegistry registry;
  return registry;
}

class TSystemTimer : public TSMediaMasterClock::TTimer {
 public:
  explicit TSystemTimer(std::function<void()> onEvent) : FOnEvent(std::move(onEvent)) {
    FId =
        winmm::timeSetEvent(1, 0, &TSystemTimer::Callback, reinterpret_cast<winmm::DWORD_PTR>(this),
                            winmm::TIME_PERIODIC | winmm::TIME_KILL_SYNCHRONOUS);
  }
  ~TSystemTimer() override {
    if (FId != 0) winmm::timeKillEvent(FId);
  }
  bool Started() const { return FId != 0; }

 private:
  static void Callback(winmm::UINT, winmm::UINT, winmm::DWORD_PTR user, winmm::DWORD_PTR,
                       winmm::DWORD_PTR) {
    reinterpret_cast<TSystemTimer*>(user)->FOnEvent();
  }

  std::function<void()> FOnEvent;
  winmm::MMRESULT FId = 0;
};

}  // namespace

class TSLClockGenThread : private TLiveGeneratorCount, public TSLSemaphoreThread {
 public:
  TSLClockGenThread(std::string name, THandler handler, std::int64_t interval)
      : TSLSemaphoreThread(std::move(name), std::move(handler), TSLClockGen::kMaxPendingTicks,
                           false),
        FInterval(std::max<std::int64_t>(interval, 1)) {}

  // Master clock thread, under the master clock's lock: one timer step.
  void Step() {
    FAccumulator += TSLClockGen::kTimerStep;
    if (FAccumulator <= FInterval) return;
    // As many ticks as "while (acc > interval) { release; acc -= interval; }"
    // gives, computed at once: small intervals would loop thousands of
    // times per event otherwise. Releases past the semaphore's maximum fail
    // one by one in that loop; here they are counted as dropped.
    const std::int64_t ticks = (FAccumulator - 1) / FInterval;
    FAccumulator -= ticks * FInterval;
    const std::int64_t issued = Semaphore().ReleaseUpTo(ticks);
    FIssued.fetch_add(static_cast<std::uint64_t>(issued), std::memory_order_relaxed);
    FDropped.fetch_add(static_cast<std::uint64_t>(ticks - issued), std::memory_order_relaxed);
  }

  std::int64_t Interval() const { return FInterval; }
  std::uint64_t Issued() const { return FIssued.load(std::memory_order_relaxed); }
  std::uint64_t Dropped() const { return FDropped.load(std::memory_order_relaxed); }

 private:
  const std::int64_t FInterval;
  std::int64_t FAccumulator = 0;  // guarded by the master clock's lock
  std::atomic<std::uint64_t> FIssued{0};
  std::atomic<std::uint64_t> FDropped{0};
};

TSLClockGen::TSLClockGen(vcl::TComponent* owner, TTickHandler handler, std::int64_t interval)
    : FThread(new TSLClockGenThread(OwnerThreadName(owner, "TSLClockGen"), std::move(handler),
                                    interval)) {
  try {
    FThread->Start();
    TSMediaMasterClock::Register(FThread);
  } catch (...) {
    TSLSemaphoreThread::Dispose(FThread);
    throw;
  }
}

TSLClockGen::~TSLClockGen() {
  // First out of the master clock, so that no tick reaches a thread that
  // is going away.
  TSMediaMasterClock::Unregister(FThread);
  TSLSemaphoreThread::Dispose(FThread);
}

const std::string& TSLClockGen::Name() const { return FThread->Name(); }
std::int64_t TSLClockGen::Interval() const { return FThread->Interval(); }
std::uint64_t TSLClockGen::TicksIssued() const { return FThread->Issued(); }
std::uint64_t TSLClockGen::TicksDropped() const { return FThread->Dropped(); }

void TSMediaMasterClock::SetTimerFactory(TTimerFactory factory) {
  TMasterRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  registry.factory = std::move(factory);
}

std::unique_ptr<TSMediaMasterClock::TTimer> TSMediaMasterClock::StartSystemTimer(
    std::function<void()> onEvent) {
  auto timer = std::make_unique<TSystemTimer>(std::move(onEvent));
  if (!timer->Started()) return nullptr;
  return timer;
}

bool TSMediaMasterClock::Exists() {
  TMasterRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  return registry.clock != nullptr;
}

std::size_t TSMediaMasterClock::GeneratorCount() {
  TMasterRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  if (registry.clock == nullptr) return 0;
  std::lock_guard clockLock(registry.clock->FMutex);
  return registry.clock->FGenerators.size();
}

TSMediaMasterClock::~TSMediaMasterClock() {
  // Stops the timer and waits for an event in progress, which may be
  // waiting for FMutex: nobody may hold it here.
  FTimer.reset();
}

void TSMediaMasterClock::Register(TSLClockGenThread* generator) {
  TMasterRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  if (registry.clock == nullptr) {
    std::unique_ptr<TSMediaMasterClock> clock(new TSMediaMasterClock);
    // The event reaches this clock only: a clock that is being destroyed
    // keeps serving its (empty) list until its timer has stopped.
    auto onEvent = [raw = clock.get()] { raw->OnTimerEvent(); };
    clock->FTimer = registry.factory ? registry.factory(onEvent) : StartSystemTimer(onEvent);
    if (clock->FTimer == nullptr) {
      throw ESLException(
          "The clock generator cannot run: the 1 ms multimedia timer could not be "
          "started.");
    }
    registry.clock = std::move(clock);
  }
  std::lock_guard clockLock(registry.clock->FMutex);
  registry.clock->FGenerators.push_back(generator);
}

void TSMediaMasterClock::Unregister(TSLClockGenThread* generator) {
  std::unique_ptr<TSMediaMasterClock> last;
  {
    TMasterRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    if (registry.clock == nullptr) return;
    std::lock_guard clockLock(registry.clock->FMutex);
    auto& generators = registry.clock->FGenerators;
    generators.erase(std::remove(generators.begin(), generators.end(), generator),
                     generators.end());
    if (generators.empty()) last = std::move(registry.clock);
  }
  // Destroyed outside both locks: stopping the timer waits for its event.
}

void TSMediaMasterClock::OnTimerEvent() {
  std::lock_guard lock(FMutex);
  // From the last registered generator to the first.
  for (auto it = FGenerators.rbegin(); it != FGenerators.rend(); ++it) (*it)->Step();
}

std::size_t LiveClockGenerators() { return liveGenerators.load(std::memory_order_acquire); }

bool WaitForClockGenerators(std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  while (LiveClockGenerators() != 0) {
    if (std::chrono::steady_clock::now() - start >= limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
