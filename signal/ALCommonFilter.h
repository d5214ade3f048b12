#pragma once

// The audio filter base: one audio input, one audio output. Every buffer
// that arrives is turned into an outgoing buffer by FilterBuffer; the
// stream's other operations pass through, starts, stops and pump requests
// downstream, master pumps and the sinks' other requests back upstream.
// Buffers that arrive without a time stamp are stamped from the stream's
// running time.

#include <atomic>
#include <cstdint>
#include <memory>

#include "dataflow/ALAudioBuffer.h"
#include "dataflow/OWStatePins.h"
#include "dataflow/SLOWPins.h"
#include "platform/vcl/Classes.h"
#include "signal/ALComponent.h"

// Whether a sink paces its source: with Enabled, it takes the source's pump
// request when its Priority beats the one already written there, and then
// asks for every buffer itself. Any thread may read and set the values.
class TALMasterPumping : public vcl::TPersistent {
 public:
  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  bool Enabled() const { return FEnabled.load(); }
  void SetEnabled(bool value) { FEnabled = value; }
  int Priority() const { return FPriority.load(); }
  void SetPriority(int value) { FPriority = value; }

 private:
  std::atomic<bool> FEnabled{false};
  std::atomic<int> FPriority{0};
};

class TALCommonFilter : public TALComponent {
 public:
  explicit TALCommonFilter(vcl::TComponent* owner);
  ~TALCommonFilter() override;

  static const vcl::ClassInfo& StaticClass();
  const vcl::ClassInfo& ClassType() const override { return StaticClass(); }

  // Takes a stop section and unlinks InputPin, so no further buffer comes in.
  void BeforeDestruction() override;

  // When Enabled is false, buffers pass through unchanged. Setting takes the
  // write section (the change is dropped when it is refused).
  void SetEnabled(bool value) override { ApplyEnabled(value); }

  TALOWAudioSinkPin* InputPin() const { return FInputPin; }
  TALOWAudioSourcePin* OutputPin() const { return FOutputPin; }
  // A boolean arriving here sets Enabled.
  TOWBoolSinkPin* EnablePin() const { return FEnablePin; }

  // The running stream time in 100-ns units: where the next unstamped
  // buffer starts. 0 at each start and stop.
  std::int64_t StreamTime() const;

 protected:
  // Any thread; under the write section: stores value, whether it differs
  // or not, and runs EnabledChanged.
  virtual void ApplyEnabled(bool value);
  // What arrives at InputPin from the source. Any thread; under the write
  // section, 0 and nothing done when it is refused.
  virtual int InputOperation(TOWNotifyOperation& operation);
  // What a sink sends back up through OutputPin. Takes no lock.
  virtual int OutputOperation(TOWNotifyOperation& operation);
  // Makes and sends the output buffer for one supplied buffer. Under the
  // write section.
  virtual int ProcessBuffer(TOWSuppliedBufferOperation& operation);
  virtual void ProcessData(const IALAudioBuffer& input, IALAudioBuffer& output, bool& send,
                           bool run);
  // output starts as a second handle on input's samples; writing to it
  // gets a private copy, so the source's other sinks keep their samples.
  virtual void FilterBuffer(const IALAudioBuffer& /*input*/, IALAudioBuffer& /*output*/) {}
  // True: nothing is computed while OutputPin has no sinks.
  virtual bool NeedsLinkedOutput() const { return true; }
  virtual int StartStream(TOWStartWaveOperation& operation);
  virtual int ForwardMasterPump(TOWMasterPumpOperation& operation);
  virtual void ResetStream();
  // True: a start operation is passed on to the sinks.
  virtual bool ForwardsStart() const { return true; }

  std::int64_t FStreamTime = 0;

 private:
  TALOWAudioSinkPin* FInputPin;
  TALOWAudioSourcePin* FOutputPin;
  TOWBoolSinkPin* FEnablePin;
};
