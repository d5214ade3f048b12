#pragma once

// The channel splitter base: one audio input, one output pin per channel.
// Each channel of an incoming buffer goes out on its own pin, converted by
// the derived class; channels whose pins have no sinks are not converted.

#include <memory>

#include "dataflow/ALAudioBuffer.h"
#include "dataflow/SLOWPins.h"
#include "dataflow/WaveFormat.h"
#include "platform/vcl/Classes.h"

class TALCommonSplitter : public vcl::TComponent {
 public:
  // Makes no output pins: the derived class's constructor calls
  // SetChannelCount once its CreateOutputPin can be called.
  explicit TALCommonSplitter(vcl::TComponent* owner);
  ~TALCommonSplitter() override;

  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // Takes a stop section, unlinks InputPin and stops the outputs.
  void BeforeDestruction() override;

  TALOWAudioSinkPin* InputPin() const { return FInputPin.get(); }
  // One pin per channel, displayed as "Pin [0]", "Pin [1]", ...
  TOWPinList* OutputPins() const { return FOutputPins.get(); }

  // The number of output pins; setting it clamps to 1..32 (write section).
  int CountChannels() const { return FOutputPins->Count(); }
  void SetCountChannels(int count) { SetChannelCount(count); }

  // The format announced by the last start operation (zeroed before any).
  wave::WAVEFORMATEXTENSIBLE StreamFormat() const;

 protected:
  virtual void SetChannelCount(int count);
  virtual std::unique_ptr<TOWSourcePin> CreateOutputPin() = 0;
  virtual void StartFormat(const wave::WAVEFORMATEXTENSIBLE& format) = 0;
  virtual void StopOutputs();
  virtual void ResumeOutputs();
  virtual void SplitBuffer(const IALAudioBuffer& buffer);
  virtual void SendToOutputs(TOWNotifyOperation& operation);
  // False: a channel is split only while its pin has sinks.
  virtual bool AlwaysSplit(int /*index*/) const { return false; }
  // Whether the split values are scaled to -1..1.
  virtual bool Normalized() const { return false; }
  virtual void SplitChannel8(int index, const IALAudioBuffer& buffer);
  virtual void SplitChannel16(int index, const IALAudioBuffer& buffer);
  virtual void SplitChannel24(int index, const IALAudioBuffer& buffer);
  virtual void SplitChannel32(int index, const IALAudioBuffer& buffer);
  virtual void DeliverChannel(int /*index*/, const ISLRealBuffer& /*values*/) {}

  // What arrives at InputPin, and what a sink sends up through output pin
  // `pin`. Any thread; under the write section, dropped when refused.
  int InputOperation(TOWNotifyOperation& operation);
  int OutputOperation(TOWBasicPin* pin, TOWNotifyOperation& operation);
  // The handler output pins are created with.
  TOWPinHandler OutputHandler();
  TOWSourcePin* OutputPinAt(int index) const;

  std::shared_ptr<TOWLock> FCompLock = std::make_shared<TOWLock>();
  wave::WAVEFORMATEXTENSIBLE FStreamFormat{};

 private:
  // Reads channel index of every frame as Width-byte samples through
  // convert(const uint8_t*) and delivers the values.
  template <unsigned Bytes, typename Convert>
  void SplitChannel(int index, const IALAudioBuffer& buffer, Convert convert);

  std::unique_ptr<TALOWAudioSinkPin> FInputPin;
  std::unique_ptr<TOWPinList> FOutputPins;
};
