#pragma once

// Ending what runs in a component: its workers (a clock, a notify thread)
// and its pins, without the deadlock that waiting under the component lock
// brings (see the lock rules in OWPins.h). A worker or a call into a pin may
// be inside a delivery, with the component lock let go of for the call-out;
// it has to take the lock back before it can finish, so it is waited for
// with the lock let go of.

#include <memory>
#include <utility>
#include <vector>

#include "dataflow/OWLock.h"
#include "dataflow/OWPins.h"

// Pins taken from a component to be freed. Going out of scope, it unlinks
// every pin first, then waits for the calls still running through any of
// them, then frees them, last made first. All are cut before any is waited
// for: a call through one pin may use another (a buffer leaves by the
// output, a pump goes up by the input).
class TOWReleasedPins {
 public:
  TOWReleasedPins() = default;
  explicit TOWReleasedPins(std::vector<std::unique_ptr<TOWBasicPin>> pins)
      : FPins(std::move(pins)) {}
  TOWReleasedPins(TOWReleasedPins&&) noexcept = default;
  TOWReleasedPins& operator=(TOWReleasedPins&&) = delete;
  ~TOWReleasedPins();

 private:
  std::vector<std::unique_ptr<TOWBasicPin>> FPins;
};

// Stop, release, join. Runs `detach` under a stop section of `lock`, so that
// other threads' read and write sections are refused meanwhile: it takes the
// component's running parts out of its members (a worker's unique_ptr, a
// TOWReleasedPins, or a struct of such) and returns them. What it returned
// is then destroyed - the workers joined, the pins drained and freed - with
// `lock` let go of completely, the caller's own holds included; those are
// taken back before returning. Any thread, the workers' own too (a worker
// that ends itself must cope with being destroyed on its thread).
template <typename Detach>
void OWStopAndRelease(TOWLock& lock, Detach&& detach) {
  auto released = [&] {
    auto stop = lock.StopLock();
    return detach();
  }();
  auto unlocked = lock.UnlockSection();
  { auto ending = std::move(released); }
}
