/*
 * Wires the pins of a sound output to the derived class, answering synchronisation operations with
 * 0 before they reach InputOperation, and keeps the stream format under a mutex of its own, so
 * reading it needs no component section.
 */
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

TALBasicAudioOut::TALBasicAudioOut(vcl::TComponent* owner)
    : TALComponent(owner),
      FInputPin(AddPin<TALOWAudioSinkPin>(
          [this](TOWBasicPin*, const TGUID&, unsigned flags, TOWNotifyOperation& op) {
            if (flags & OW_FLAG_SYNC) return 0;
            return InputOperation(op);
          })),
      FEnablePin(AddEnableStatePin()) {}

// The input handler captures this, so the pins are released while the members still exist.
TALBasicAudioOut::~TALBasicAudioOut() { ReleasePins(); }

std::optional<wave::WAVEFORMATEXTENSIBLE> TALBasicAudioOut::StoredFormat() const {
  std::lock_guard lock(FFormatMutex);
  return FStoredFormat;
}

void TALBasicAudioOut::SetStoredFormat(std::optional<wave::WAVEFORMATEXTENSIBLE> format) {
  std::lock_guard lock(FFormatMutex);
  FStoredFormat = format;
}
