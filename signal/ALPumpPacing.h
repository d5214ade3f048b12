#pragma once

// Who paces an audio source, shared by the generator and the file player:
// the source offers to be pumped; a sink downstream (a sound output) may
// take the offer and then asks for each buffer with master pumps; when none
// takes it, the source paces itself - by an internal clock, or by ticks on
// its clock pin.
//
// The owner calls everything here under its write section; the snapshots
// (SelfPaced, MasterPump) may be read anywhere.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "dataflow/OWOperations.h"
#include "dataflow/OWPins.h"

class TSLClockGen;
namespace vcl {
class TComponent;
}

enum class TSLClockSource { csInternal, csExternal };
std::span<const char* const> EnumNames(TSLClockSource);

class TALPumpPacing {
 public:
  TALPumpPacing();
  ~TALPumpPacing();

  // Offers `source`'s stream through `output` to be pumped at `rate` with
  // `priority`, and records the answer: self-paced when the request comes
  // back still naming the source (or nobody), else the master that took
  // it. With an external clock nothing is offered: the ticks pace it.
  void Request(TOWBasicPin& output, vcl::TComponent* source, TSLClockSource clock, int priority,
               float rate);
  // Whether a master pump is to be answered with a buffer: from the master
  // that took the offer, and not the same operation seen again through a
  // second path (unless a start came in between). Records the operation.
  bool Answer(const TOWMasterPumpOperation& pump);
  // The next master pump is answered even if its id repeats (a new start).
  void ResetFirstPump() { FFirstPump = true; }

  // Creates the internal clock, ticking every `interval` (100 ns units),
  // when self-paced with csInternal, no clock exists and the interval is
  // positive. True when a clock runs afterwards.
  bool StartClock(vcl::TComponent* owner, TSLClockSource clock, std::int64_t interval,
                  std::function<void()> tick);
  // The clock, to be ended outside the owner's lock (OWStopAndRelease).
  std::unique_ptr<TSLClockGen> TakeClock();
  bool HasClock() const { return FClockGen != nullptr; }
  // The clock's interval in 100 ns units, or 0 without one.
  std::int64_t ClockInterval() const;

  bool SelfPaced() const { return FSelfPaced.load(); }
  void SetSelfPaced(bool value) { FSelfPaced = value; }
  vcl::TComponent* MasterPump() const { return FMasterPump.load(); }

 private:
  std::atomic<bool> FSelfPaced{false};
  std::atomic<vcl::TComponent*> FMasterPump{nullptr};
  std::uint32_t FLastPumpID = 0;
  bool FFirstPump = true;
  std::unique_ptr<TSLClockGen> FClockGen;
};
