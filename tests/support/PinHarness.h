#pragma once

// The harness every component test shares: loose pins - a source and sinks
// that belong to no component under test - around the component. A test
// pushes operations in through the source, looks at what reaches the sinks
// and what comes back up to the source, and at reference counts.
//
// Any thread may deliver to the loose pins: what they record is guarded, and
// a test can wait, with a time limit, for what a worker thread sends.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dataflow/ALAudioBuffer.h"
#include "dataflow/SLOWPins.h"
#include "dataflow/WaveFormat.h"
#include "platform/vcl/Classes.h"

namespace harness {

using namespace std::chrono_literals;

// The short name of an operation, as Recorder::Log writes it.
inline std::string NameOf(const TOWNotifyOperation& op) {
  if (dynamic_cast<const TOWSLResumeOperation*>(&op)) return "resume";
  if (dynamic_cast<const TOWEndStopOperation*>(&op)) return "endstop";
  if (dynamic_cast<const TOWStopOperation*>(&op)) return "stop";
  if (dynamic_cast<const TOWStartOperation*>(&op)) return "start";
  if (dynamic_cast<const TOWMasterPumpOperation*>(&op)) return "pump";
  if (dynamic_cast<const TOWSuppliedBufferOperation*>(&op)) return "buffer";
  return "op";
}

// What arrived at one pin or several, in order of arrival. Keeps a
// reference to every operation (and so to its buffer) until Clear.
class Recorder {
 public:
  // Runs once an arrival is recorded, on the delivering thread: a test
  // makes the pin answer, throw or block here. Its result is the pin's.
  using Hook = std::function<int(TOWNotifyOperation&)>;

  // The handler to make a pin with. `who` names the pin in Log().
  TOWPinHandler Handler(std::string who = {}, Hook hook = nullptr) {
    return [this, who = std::move(who), hook = std::move(hook)](
               TOWBasicPin*, const TGUID&, unsigned flags, TOWNotifyOperation& op) {
      {
        std::lock_guard lock(FMutex);
        FArrivals.push_back({who, flags, IOWNotifyOperation(&op)});
      }
      FArrived.notify_all();
      return hook ? hook(op) : answer.load();
    };
  }

  // Returned by handlers without a hook (bit 0: serve this pin later).
  std::atomic<int> answer{0};

  int Size() const {
    std::lock_guard lock(FMutex);
    return static_cast<int>(FArrivals.size());
  }
  void Clear() {
    std::lock_guard lock(FMutex);
    FArrivals.clear();
  }
  // "who:name", with "!" for a delivery marked last ("A:start!"); the bare
  // name for a pin without a name.
  std::vector<std::string> Log() const {
    std::lock_guard lock(FMutex);
    std::vector<std::string> log;
    for (const auto& a : FArrivals) {
      log.push_back((a.who.empty() ? "" : a.who + ":") + NameOf(*a.op) +
                    ((a.flags & OW_FLAG_LAST) ? "!" : ""));
    }
    return log;
  }
  // The operations of class T, valid until Clear.
  template <typename T>
  std::vector<T*> Of() const {
    std::lock_guard lock(FMutex);
    std::vector<T*> found;
    for (const auto& a : FArrivals) {
      if (auto* t = dynamic_cast<T*>(a.op.Get())) found.push_back(t);
    }
    return found;
  }
  template <typename T>
  int Count() const {
    return static_cast<int>(Of<T>().size());
  }
  // The buffers of the supplied-buffer operations, as T; valid until Clear.
  template <typename T>
  std::vector<T*> Buffers() const {
    std::vector<T*> found;
    for (auto* op : Of<TOWSuppliedBufferOperation>()) {
      found.push_back(dynamic_cast<T*>(op->Buffer().Get()));
    }
    return found;
  }
  // Waits for `count` buffers that arrive from now on; the newest buffer
  // then, as T, or empty when they have not come after `limit`.
  template <typename T>
  TPtr<T> NextBuffer(int count = 1, std::chrono::milliseconds limit = 5000ms) const {
    const int wanted = Count<TOWSuppliedBufferOperation>() + count;
    if (!WaitFor<TOWSuppliedBufferOperation>(wanted, limit)) return {};
    return TPtr<T>(Buffers<T>().back());
  }
  // Waits until `count` operations of class T have arrived in all; false
  // when they have not after `limit`.
  template <typename T>
  bool WaitFor(int count, std::chrono::milliseconds limit = 5000ms) const {
    std::unique_lock lock(FMutex);
    return FArrived.wait_for(lock, limit, [&] {
      int n = 0;
      for (const auto& a : FArrivals) n += dynamic_cast<T*>(a.op.Get()) != nullptr;
      return n >= count;
    });
  }

 private:
  struct Arrival {
    std::string who;
    unsigned flags;
    IOWNotifyOperation op;
  };
  mutable std::mutex FMutex;
  mutable std::condition_variable FArrived;
  std::vector<Arrival> FArrivals;
};

// Stands for the component a loose pin belongs to where one is needed: a
// pump request names a component.
class TLooseOwner : public vcl::TComponent {
 public:
  TLooseOwner() : vcl::TComponent(nullptr) {}
};

// A source pin around the component under test: what the test pushes in;
// `upstream` records what the component sends back up.
template <typename Pin = TALOWAudioSourcePin>
struct LooseSource {
  TLooseOwner owner;
  std::shared_ptr<TOWLock> lock = std::make_shared<TOWLock>();
  Recorder upstream;
  std::unique_ptr<Pin> pin = std::make_unique<Pin>(&owner, lock, upstream.Handler("source"));

  void Start(const wave::WAVEFORMATEXTENSIBLE& format) {
    pin->Notify(MakePtr<TOWStartWaveOperation>(format));
  }
  void Send(const TPtr<TSLGenericBuffer>& buffer) { pin->SendBuffer(buffer); }
  void Notify(const IOWNotifyOperation& op) { pin->Notify(*op); }
  // Offers the stream to be pumped, naming `pump` (this source's owner by
  // default); returns the request as the sinks left it.
  TPtr<TOWPumpRequestOperation> RequestPump(int kind = TOWPumpRequestOperation::kSelfPaced,
                                            int priority = 0, vcl::TComponent* pump = nullptr) {
    auto request =
        MakePtr<TOWPumpRequestOperation>(pump ? pump : &owner, kind, priority, 100.0f);
    pin->Notify(*request);
    return request;
  }
};

// A sink pin around the component under test; `received` records what
// reaches it. `hook` runs first on each arrival (see Recorder::Hook).
template <typename Pin = TALOWAudioSinkPin>
struct LooseSink {
  explicit LooseSink(Recorder::Hook hook = nullptr, std::string who = {})
      : pin(std::make_unique<Pin>(&owner, lock, received.Handler(std::move(who), std::move(hook)))) {}
  TLooseOwner owner;
  std::shared_ptr<TOWLock> lock = std::make_shared<TOWLock>();
  Recorder received;
  std::unique_ptr<Pin> pin;
};
using LooseAudioSource = LooseSource<TALOWAudioSourcePin>;
using LooseAudioSink = LooseSink<TALOWAudioSinkPin>;
using LooseRealSink = LooseSink<TSLOWRealSinkPin>;

// A sink that takes over pumping, as a sound output does: it writes itself
// into every pump request with `priority`, and asks for a buffer when the
// test says so - and, with pumpOnStart, once on the start of pumping, and
// with pumpOnBuffer once per buffer that arrives, as a device would.
struct MasterSink : LooseAudioSink {
  explicit MasterSink(bool pumpOnStart = false, int priority = 5, bool pumpOnBuffer = false)
      : LooseAudioSink([this, pumpOnStart, priority, pumpOnBuffer](TOWNotifyOperation& op) {
          if (auto* request = dynamic_cast<TOWPumpRequestOperation*>(&op)) {
            request->Pump = &owner;
            request->Kind = TOWPumpRequestOperation::kTakenByMaster;
            request->Priority = priority;
            lastRate = request->DesiredRate;
          }
          const bool startPump = dynamic_cast<TOWStartPumpOperation*>(&op) != nullptr;
          const bool buffer = dynamic_cast<TOWSuppliedBufferOperation*>(&op) != nullptr;
          if ((pumpOnStart && startPump) || (pumpOnBuffer && buffer && pumpsLeft-- > 0)) {
            Pump();
          }
          return 0;
        }) {}
  void Pump() { pin->SendMasterPump(&owner); }
  // How many more buffers pumpOnBuffer asks for.
  std::atomic<int> pumpsLeft{0};
  std::atomic<float> lastRate{0};
};

template <typename C>
using Owned = std::unique_ptr<C, vcl::ComponentDeleter>;

template <typename C>
Owned<C> Make() {
  return Owned<C>(new C(nullptr));
}

// A buffer of frames x channels samples, given frame by frame in storage
// order (the stored value: 8-bit samples as stored bytes).
inline IALAudioBuffer MakeAudio(unsigned bits, unsigned channels, const std::vector<int>& samples,
                                std::uint32_t rate = 44100) {
  const std::size_t frames = samples.size() / channels;
  auto buffer = MakePtr<TALAudioBuffer>(rate, 0u, frames, channels, bits);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    buffer->SetSample(i / channels, static_cast<unsigned>(i % channels), samples[i]);
  }
  return buffer;
}

inline std::vector<int> SamplesOf(const TALAudioBuffer& buffer) {
  std::vector<int> out;
  for (std::size_t f = 0; f < buffer.FrameCount(); ++f) {
    for (unsigned c = 0; c < buffer.Channels(); ++c) out.push_back(buffer.GetSample(f, c));
  }
  return out;
}

// The samples of one channel.
inline std::vector<int> Channel(const TALAudioBuffer& buffer, unsigned channel = 0) {
  std::vector<int> out;
  for (std::size_t f = 0; f < buffer.FrameCount(); ++f) out.push_back(buffer.GetSample(f, channel));
  return out;
}

inline wave::WAVEFORMATEXTENSIBLE Format(unsigned bits, unsigned channels,
                                         std::uint32_t rate = 44100) {
  return wave::MakeIntegerFormat(static_cast<std::uint16_t>(channels), rate,
                                 static_cast<std::uint16_t>(bits), (1u << channels) - 1);
}

// Runs `work` on a thread of its own and waits for it at most `limit`. A
// test that would deadlock ends the program with a message instead of
// hanging: nothing else can free a thread stuck on a lock.
inline void FinishesWithin(std::chrono::milliseconds limit, const char* what,
                           std::function<void()> work) {
  std::packaged_task<void()> task(std::move(work));
  auto done = task.get_future();
  std::thread thread(std::move(task));
  if (done.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "Deadlock: %s did not finish within %lld ms\n", what,
                 static_cast<long long>(limit.count()));
    std::abort();
  }
  thread.join();
  done.get();  // what it threw, if anything
}

// A gate a handler waits at until the test opens it, with a time limit so
// that a test that never opens it fails instead of hanging.
class Latch {
 public:
  // Called by the blocked thread: tells Reached, then waits for Open.
  void Wait() {
    std::unique_lock lock(FMutex);
    FReached = true;
    FChanged.notify_all();
    if (!FChanged.wait_for(lock, 10s, [&] { return FOpen; })) {
      ADD_FAILURE() << "the latch was never opened";
    }
  }
  // Waits until a thread is held at the latch; false after `limit`.
  bool Reached(std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, limit, [&] { return FReached; });
  }
  void Open() {
    std::lock_guard lock(FMutex);
    FOpen = true;
    FChanged.notify_all();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FReached = false;
  bool FOpen = false;
};

}  // namespace harness
