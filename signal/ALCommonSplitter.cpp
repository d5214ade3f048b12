#include "signal/ALCommonSplitter.h"

#include <algorithm>
#include <cstring>

#include "dataflow/OWStreamTypes.h"

namespace {

constexpr int kMinChannels = 1;
constexpr int kMaxChannels = 32;

}  // namespace

const vcl::ClassInfo& TALCommonSplitter::StaticClass() {
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<TALCommonSplitter>("TALCommonSplitter", &vcl::TComponent::StaticClass())
          .Object("InputPin", &TALCommonSplitter::InputPin)
          .Object("OutputPins", &TALCommonSplitter::OutputPins)
          .Property("CountChannels", &TALCommonSplitter::CountChannels,
                    &TALCommonSplitter::SetCountChannels, 2)
          .Build();
  return info;
}

TALCommonSplitter::TALCommonSplitter(vcl::TComponent* owner) : vcl::TComponent(owner) {
  FInputPin = std::make_unique<TALOWAudioSinkPin>(
      this, FCompLock, [this](TOWBasicPin*, const TGUID&, unsigned flags, TOWNotifyOperation& op) {
        if (flags & OW_FLAG_SYNC) return 0;
        return InputOperation(op);
      });
  FOutputPins = std::make_unique<TOWPinList>(
      this, FCompLock, [this](int) -> std::unique_ptr<TOWBasicPin> {
        std::unique_ptr<TOWSourcePin> pin = CreateOutputPin();
        // Every output derives from the input.
        if (pin) pin->AddFunctionDependency(FInputPin.get());
        return pin;
      });
  // "OutputPins.Count = n" in a description keeps to the same limits.
  FOutputPins->SetCountHandler([this](int count) { SetChannelCount(count); });
}

TALCommonSplitter::~TALCommonSplitter() {
  // Freed without a stop section held, as the filter does: freeing a pin
  // waits for calls still running through it, which may be waiting to take
  // our lock back.
  FOutputPins.reset();
  FInputPin.reset();
}

void TALCommonSplitter::BeforeDestruction() {
  vcl::TComponent::BeforeDestruction();
  auto stop = FCompLock->StopLock();
  FInputPin->Disconnect();
  StopOutputs();
}

wave::WAVEFORMATEXTENSIBLE TALCommonSplitter::StreamFormat() const {
  auto section = FCompLock->ReadLock();
  return FStreamFormat;
}

TOWSourcePin* TALCommonSplitter::OutputPinAt(int index) const {
  return dynamic_cast<TOWSourcePin*>(FOutputPins->Pins(index));
}

TOWPinHandler TALCommonSplitter::OutputHandler() {
  return [this](TOWBasicPin* pin, const TGUID&, unsigned flags, TOWNotifyOperation& op) {
    if (flags & OW_FLAG_SYNC) return 0;
    return OutputOperation(pin, op);
  };
}

void TALCommonSplitter::SetChannelCount(int count) {
  auto section = FCompLock->WriteLock();
  if (!section) return;
  FOutputPins->SetCount(std::clamp(count, kMinChannels, kMaxChannels));
}

int TALCommonSplitter::InputOperation(TOWNotifyOperation& operation) {
  auto section = FCompLock->WriteLock();
  if (!section) return 0;
  if (auto* start = OWAs<TOWStartWaveOperation>(operation)) {
    StartFormat(start->Format());
  } else if (OWIs<TOWStopOperation>(operation)) {
    StopOutputs();
  } else if (OWIs<TOWSLResumeOperation>(operation)) {
    ResumeOutputs();
  } else if (auto* supplied = OWAs<TOWSuppliedBufferOperation>(operation)) {
    if (!supplied->Buffer()) return 0;
    auto buffer = MakePtr<TALAudioBuffer>();
    try {
      buffer->Assign(*supplied->Buffer());
    } catch (const std::exception&) {
      return 0;  // not audio samples
    }
    SplitBuffer(buffer);
  }
  return 0;
}

int TALCommonSplitter::OutputOperation(TOWBasicPin* pin, TOWNotifyOperation& operation) {
  auto section = FCompLock->WriteLock();
  if (!section) return 0;
  if (OWIs<TOWQueryStreamOperation>(operation)) {
    const int index = FOutputPins->IndexOf(pin);
    // A pin without a channel of its own tells its sinks not to wait for it.
    if (index >= static_cast<int>(FStreamFormat.Format.nChannels)) {
      if (auto* source = dynamic_cast<TOWSourcePin*>(pin)) {
        source->Notify(MakePtr<TOWIgnoreStreamOperation>());
      }
    }
    return 0;
  }
  if (FInputPin->IsConnected()) return FInputPin->Notify(operation);
  return InputOperation(operation);
}

void TALCommonSplitter::SendToOutputs(TOWNotifyOperation& operation) {
  for (int i = 0; i < FOutputPins->Count(); ++i) {
    if (TOWSourcePin* pin = OutputPinAt(i)) pin->Notify(operation);
  }
}

void TALCommonSplitter::StopOutputs() { SendToOutputs(*MakePtr<TOWStopOperation>()); }

void TALCommonSplitter::ResumeOutputs() { SendToOutputs(*MakePtr<TOWSLResumeOperation>()); }

void TALCommonSplitter::SplitBuffer(const IALAudioBuffer& buffer) {
  auto section = FCompLock->WriteLock();
  if (!section) return;
  void (TALCommonSplitter::*split)(int, const IALAudioBuffer&) = nullptr;
  switch (FStreamFormat.Format.wBitsPerSample) {
    case 8: split = &TALCommonSplitter::SplitChannel8; break;
    case 16: split = &TALCommonSplitter::SplitChannel16; break;
    case 24: split = &TALCommonSplitter::SplitChannel24; break;
    case 32: split = &TALCommonSplitter::SplitChannel32; break;
    default: return;
  }
  for (int i = 0; i < FOutputPins->Count(); ++i) {
    TOWSourcePin* pin = OutputPinAt(i);
    if (AlwaysSplit(i) || (pin != nullptr && pin->IsConnected())) (this->*split)(i, buffer);
  }
}

template <unsigned Bytes, typename Convert>
void TALCommonSplitter::SplitChannel(int index, const IALAudioBuffer& buffer, Convert convert) {
  auto section = FCompLock->WriteLock();
  if (!section) return;
  const std::size_t frameBytes = FStreamFormat.Format.nBlockAlign;
  const std::size_t offset = static_cast<std::size_t>(index) * Bytes;
  // A pin beyond the stream's channels has no column in the frame: reading
  // it would run past the end of the buffer, so it gets nothing (its query
  // is answered with ignore-stream). A format whose frame is too short for
  // its channels is treated the same way.
  if (index < 0 || index >= static_cast<int>(FStreamFormat.Format.nChannels) ||
      offset + Bytes > frameBytes) {
    return;
  }
  // The samples only: the audio buffer's size counts its format header too.
  const std::size_t frames = buffer->DataSize() / frameBytes;
  const std::uint8_t* data = buffer->Read();
  auto values = MakePtr<TSLRealBuffer>(frames);
  if (frames > 0) {
    double* out = values->Write();
    const std::uint8_t* sample = data + offset;
    for (std::size_t f = 0; f < frames; ++f, sample += frameBytes) out[f] = convert(sample);
  }
  DeliverChannel(index, values);
}

void TALCommonSplitter::SplitChannel8(int index, const IALAudioBuffer& buffer) {
  // The stored zero level is 127, so 128 is +1 and 0 is -127.
  const double scale = Normalized() ? 1.0 / 128 : 1.0;
  SplitChannel<1>(index, buffer,
                  [scale](const std::uint8_t* p) { return (static_cast<int>(*p) - 127) * scale; });
}

void TALCommonSplitter::SplitChannel16(int index, const IALAudioBuffer& buffer) {
  const double scale = Normalized() ? 1.0 / 32768 : 1.0;
  SplitChannel<2>(index, buffer, [scale](const std::uint8_t* p) {
    std::int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v * scale;
  });
}

void TALCommonSplitter::SplitChannel24(int index, const IALAudioBuffer& buffer) {
  const double scale = Normalized() ? 1.0 / 8388608 : 1.0;
  SplitChannel<3>(index, buffer, [scale](const std::uint8_t* p) {
    std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    if (v & 0x800000) v -= 0x1000000;  // sign-extend
    return v * scale;
  });
}

void TALCommonSplitter::SplitChannel32(int index, const IALAudioBuffer& buffer) {
  const double scale = Normalized() ? 1.0 / 2147483648.0 : 1.0;
  SplitChannel<4>(index, buffer, [scale](const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v * scale;
  });
}
