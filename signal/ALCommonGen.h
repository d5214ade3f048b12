#pragma once

// The generic audio source: owns the output, enable and clock pins and the
// audio format; settles who paces the stream (an
// internal clock, an external clock pin, or a downstream master that pumps
// it), produces one buffer per pacing event and copies a mono 16-bit block
// into every channel of it. Derived classes fill the block.
//
// Every setter and every buffer is made under the component's write
// section; stopping takes its stop section, after which other threads'
// writes are dropped until the stop has finished.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "dataflow/ALAudioBuffer.h"
#include "dataflow/ALAudioFormat.h"
#include "dataflow/OWStatePins.h"
#include "dataflow/SLGenericBuffer.h"
#include "dataflow/SLOWPins.h"
#include "platform/vcl/Classes.h"
#include "signal/ALComponent.h"
#include "signal/ALPumpPacing.h"


class TALCommonGen : public TALComponent {
 public:
  explicit TALCommonGen(vcl::TComponent* owner);
  ~TALCommonGen() override;

  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  TALOWAudioSourcePin* OutputPin() { return FOutputPin; }
  // Mirrors Enabled; a value arriving from its group sets Enabled.
  TOWBoolStatePin* EnablePin() { return FEnablePin; }
  // Ticks pace the stream when ClockSource is csExternal.
  TOWClockSinkPin* ClockPin() { return FClockPin; }
  TALAudioFormat* AudioFormat() { return &FAudioFormat; }
  const TALAudioFormat* AudioFormat() const { return &FAudioFormat; }

  // Running while Enabled (outside design mode). Setting true starts a
  // stopped generator, false stops it. Any thread; takes the write section.
  void SetEnabled(bool value) override;
  void Start() { SetEnabled(true); }
  void Stop() { SetEnabled(false); }

  // Priority carried in this source's pump requests.
  int PumpPriority() const { return FPumpPriority.load(); }
  void SetPumpPriority(int value);
  TSLClockSource ClockSource() const { return FClockSource.load(); }
  void SetClockSource(TSLClockSource value);

  // Starts an enabled generator once its description has been read.
  void Loaded() override;
  // Stops the stream before the pins go away.
  void BeforeDestruction() override;

  // Snapshots for observers and tests.
  bool Generating() const { return FGenerating.load(); }
  bool SelfPaced() const { return FPacing.SelfPaced(); }
  vcl::TComponent* MasterPump() const { return FPacing.MasterPump(); }
  // The internal clock's interval in units of 100 ns, or 0 when there is
  // no internal clock.
  std::int64_t ClockInterval() const;

  // Round(9999999 / (sampleRate / bufferSize)): the internal clock's
  // interval in units of 100 ns; 0 for a sample rate of 0 (nothing to pace).
  static std::int64_t ClockIntervalFor(unsigned sampleRate, unsigned bufferSize);

 protected:
  // An operation a linked sink sent back up through OutputPin.
  virtual int OutputOperation(TOWBasicPin* pin, const TGUID& type, unsigned flags,
                              TOWNotifyOperation& operation);
  // Offers to pace the stream, asking for `rate` buffers a second, and
  // records who took the offer.
  virtual void RequestPump(float rate);
  // Creates the internal clock when self-paced by it and none exists.
  virtual void StartClock();
  virtual void BufferSizeChanged(unsigned /*size*/) {}
  virtual void StartGeneration();
  virtual void SampleRateChanged(double /*rate*/) {}
  // Fills one buffer of the generator's format. send: deliver it (default
  // true); stop: stop the stream afterwards (default false). Called under
  // the write section.
  virtual void FillBuffer(IALAudioBuffer& buffer, bool& send, bool& stop) = 0;
  virtual void StopGeneration();
  // Runs the start sequence when enabled.
  void EnabledChanged() override;

  // The mono work block: AudioFormat.BufferSize 16-bit samples.
  std::int16_t* BlockData();
  std::size_t BlockSamples() const;
  // Copies the block into every channel of buffer, at the buffer's width.
  void CopyBlockToChannels(TALAudioBuffer& buffer);

 private:
  void StartSequence();
  void ProduceBuffer();
  void RecreateBlock();
  void ClockPinTick();
  int ClockPinOperation(TOWNotifyOperation& operation);

  TALAudioFormat FAudioFormat;
  TALOWAudioSourcePin* FOutputPin;
  TOWBoolStatePin* FEnablePin;
  TOWClockSinkPin* FClockPin;

  std::atomic<int> FPumpPriority{0};
  std::atomic<TSLClockSource> FClockSource{TSLClockSource::csInternal};

  ISLBlockBuffer FBlock;
  std::atomic<bool> FGenerating{false};
  TALPumpPacing FPacing;
};
