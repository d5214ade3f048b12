/*
 * Keeps the Enabled state and the owned pins: a change is stored under the lock, acted on by
 * EnabledChanged, then shown on the state pin.
 */
#include "signal/ALComponent.h"

#include "dataflow/OWTeardown.h"

TALComponent::TALComponent(vcl::TComponent* owner) : vcl::TComponent(owner) {}

TALComponent::~TALComponent() { ReleasePins(); }

void TALComponent::SetEnabled(bool value) {
  if (StoreEnabled(value)) ShowEnabled();
}

TOWBoolStatePin* TALComponent::AddEnableStatePin() {
  FEnableState =
      AddPin<TOWBoolStatePin>([this](TOWBoolStatePin*, bool value) { SetEnabled(value); }, Enabled());
  return FEnableState;
}

TOWBoolSinkPin* TALComponent::AddEnableSinkPin() {
  return AddPin<TOWBoolSinkPin>([this](TOWBoolSinkPin*, bool value) { SetEnabled(value); });
}

bool TALComponent::StoreEnabled(bool value) {
  auto section = FCompLock->WriteLock();
  if (!section || FEnabled.load() == value) return false;
  // A state change arriving while the component is destroyed must not start
  // what would call into a half-destroyed object.
  if (value && IsDestroying()) return false;
  // Stored before the call because overrides of EnabledChanged read Enabled() to decide what to
  // do.
  FEnabled = value;
  EnabledChanged();
  return true;
}

void TALComponent::ShowEnabled() {
  if (FEnableState != nullptr) FEnableState->SetValue(Enabled());
}

void TALComponent::ReleasePins() {
  OWStopAndRelease(*FCompLock, [this] {
    // This pointer refers to a pin in FPins, so it is cleared before the list is handed over; the
    // exchange leaves FPins empty for a repeated call.
    FEnableState = nullptr;
    return TOWReleasedPins(std::exchange(FPins, {}));
  });
}
