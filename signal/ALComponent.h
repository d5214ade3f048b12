#pragma once

// What every audio component is built on (generator, filter, sound output,
// capture, player, recorder): the component lock, which its pins and its
// audio format share; Enabled, with the pin that sets it and, as a state
// pin, mirrors it; the pins the component owns; and their teardown.
//
// Publishes nothing itself: each component lists Enabled and its pins among
// its own published properties, where its description has them.
//
// Teardown. Workers (a clock, device threads) are ended with
// OWStopAndRelease. The pins go with ReleasePins: the destructor of every
// class whose members the pins' handlers reach calls it first, so that no
// handler runs into a half-destroyed object. It is idempotent; this class's
// destructor calls it last of all.

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "dataflow/OWLock.h"
#include "dataflow/OWPins.h"
#include "dataflow/OWStatePins.h"
#include "platform/vcl/Classes.h"

class TALComponent : public vcl::TComponent {
 public:
  // Any thread.
  bool Enabled() const { return FEnabled.load(); }
  // Any thread; takes the write section and drops the change when it is
  // refused. Here: StoreEnabled, then ShowEnabled when it changed.
  virtual void SetEnabled(bool value);

 protected:
  explicit TALComponent(vcl::TComponent* owner);
  ~TALComponent() override;

  // Makes a pin that this component owns: owner this, lock FCompLock, then
  // args (its handler first). Freed by ReleasePins. Constructors only.
  template <typename Pin, typename... Args>
  Pin* AddPin(Args&&... args) {
    auto pin = std::make_unique<Pin>(this, FCompLock, std::forward<Args>(args)...);
    Pin* made = pin.get();
    FPins.push_back(std::move(pin));
    return made;
  }
  // EnablePin: a state pin mirroring Enabled (sources, outputs) or a boolean
  // sink (filters). A value arriving on it runs SetEnabled.
  TOWBoolStatePin* AddEnableStatePin();
  TOWBoolSinkPin* AddEnableSinkPin();

  // Under the write section: when value differs from Enabled, stores it and
  // runs EnabledChanged. False when nothing changed: refused, the same
  // value, or true arriving while the component is destroyed (nothing may
  // start then).
  bool StoreEnabled(bool value);
  // Under the write section, after Enabled changed.
  virtual void EnabledChanged() {}
  // A state EnablePin takes Enabled's value, and its group hears of it.
  void ShowEnabled();

  // Cuts every pin, waits for the calls still running through them and
  // frees them, with the component lock let go of (see OWTeardown.h). Any
  // thread but a pin's handler; idempotent.
  void ReleasePins();

  const std::shared_ptr<TOWLock> FCompLock = std::make_shared<TOWLock>();
  // Written under the write section; read anywhere.
  std::atomic<bool> FEnabled{true};

 private:
  std::vector<std::unique_ptr<TOWBasicPin>> FPins;
  TOWBoolStatePin* FEnableState = nullptr;
};
