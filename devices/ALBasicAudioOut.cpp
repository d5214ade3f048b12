#include "devices/ALBasicAudioOut.h"

#include "dataflow/OWStreamTypes.h"

const vcl::ClassInfo& TALBasicAudioOut::StaticClass() {
  using C = TALBasicAudioOut;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TALBasicAudioOut", &vcl::TComponent::StaticClass())
          .Property("Enabled", &C::Enabled, &C::SetEnabled, true)
          .Object("MasterPumping", &C::MasterPumping)
          .Object("InputPin", &C::InputPin)
          .Object("EnablePin", &C::EnablePin)
          .Build();
  return info;
}

TALBasicAudioOut::TALBasicAudioOut(vcl::TComponent* owner) : vcl::TComponent(owner) {
  FInputPin = std::make_unique<TALOWAudioSinkPin>(
      this, FCompLock, [this](TOWBasicPin*, const TGUID&, unsigned flags, TOWNotifyOperation& op) {
        if (flags & OW_FLAG_SYNC) return 0;
        return InputOperation(op);
      });
  FEnablePin = std::make_unique<TOWBoolStatePin>(
      this, FCompLock, [this](TOWBoolStatePin*, bool value) { SetEnabled(value); }, true);
}

TALBasicAudioOut::~TALBasicAudioOut() { ReleasePins(); }

void TALBasicAudioOut::ReleasePins() {
  if (!FInputPin) return;
  FInputPin->Disconnect();
  FEnablePin->Disconnect();
  FInputPin->DestroyLock()->CloseAndWait();
  FEnablePin->DestroyLock()->CloseAndWait();
  FEnablePin.reset();
  FInputPin.reset();
}

void TALBasicAudioOut::SetEnabled(bool value) {
  {
    auto section = FCompLock->WriteLock();
    if (!section) return;
    if (FEnabled.load() == value) return;
    FEnabled = value;
    EnabledChanged();
  }
  FEnablePin->SetValue(value);
}

std::optional<wave::WAVEFORMATEXTENSIBLE> TALBasicAudioOut::StoredFormat() const {
  std::lock_guard lock(FFormatMutex);
  return FStoredFormat;
}

void TALBasicAudioOut::SetStoredFormat(std::optional<wave::WAVEFORMATEXTENSIBLE> format) {
  std::lock_guard lock(FFormatMutex);
  FStoredFormat = format;
}
