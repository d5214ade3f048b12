/*
 * Gives each channel of an audio stream its own output pin for real values. StartFormat announces
 * the sample rate to the outputs, and DeliverChannel then sends a channel's values to the pin with
 * the same index.
 */
#include "signal/ALAudioToReal.h"

const vcl::ClassInfo& TALAudioToReal::StaticClass() {
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<TALAudioToReal>("TALAudioToReal", &TALCommonSplitter::StaticClass())
          .Property("Normalize", &TALAudioToReal::Normalize, &TALAudioToReal::SetNormalize, false)
          .Build();
  return info;
}

TALAudioToReal::TALAudioToReal(vcl::TComponent* owner) : TALCommonSplitter(owner) {
  // From this body a virtual call reaches this class's CreateOutputPin; from the base's
  // constructor it would not.
  SetChannelCount(2);
}

TALAudioToReal::~TALAudioToReal() {
  // The pins call back into this class: cut the input while it still exists.
  InputPin()->Disconnect();
}

std::unique_ptr<TOWSourcePin> TALAudioToReal::CreateOutputPin() {
  return std::make_unique<TSLOWRealSourcePin>(this, FCompLock, OutputHandler());
}

void TALAudioToReal::StartFormat(const wave::WAVEFORMATEXTENSIBLE& format) {
  FStreamFormat = format;
  SendToOutputs(*MakePtr<TOWStartSampleRateOperation>(format.Format.nSamplesPerSec));
}

void TALAudioToReal::DeliverChannel(int index, const ISLRealBuffer& values) {
  // When the cast yields null, this channel's values are dropped.
  if (auto* pin = dynamic_cast<TSLOWSourcePin*>(OutputPinAt(index))) {
    pin->SendBuffer(ISLGenericBuffer(values));
  }
}
