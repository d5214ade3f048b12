/*
 * Carries an audio stream from an input pin through an overridable filter step to an output pin.
 * InputOperation takes what comes from the source: starts and stops reset the stream time, buffers
 * get a time stamp if they lack one and go through ProcessBuffer, ProcessData and FilterBuffer,
 * and the rest is passed on. OutputOperation takes requests from the sink side and hands them
 * towards the source. FStreamTime and FEnabled are changed under FCompLock, and a refused section
 * ends the operation without effect.
 */
#include "signal/ALCommonFilter.h"

#include "dataflow/OWStreamTypes.h"

namespace {

// 100-ns units per second.
constexpr std::int64_t kTimeUnitsPerSecond = 10000000;

}  // namespace

// The static local is built once, at the first call, and every caller gets a reference to that
// same object.
const vcl::ClassInfo& TALMasterPumping::StaticClass() {
  using C = TALMasterPumping;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TALMasterPumping", &vcl::TPersistent::StaticClass())
          .Property("Enabled", &C::Enabled, &C::SetEnabled, false)
          .Property("Priority", &C::Priority, &C::SetPriority, 0)
          .Build();
  return info;
}

const vcl::ClassInfo& TALCommonFilter::StaticClass() {
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<TALCommonFilter>("TALCommonFilter", &vcl::TComponent::StaticClass())
          .Property("Enabled", &TALCommonFilter::Enabled, &TALCommonFilter::SetEnabled, true)
          .Object("InputPin", &TALCommonFilter::InputPin)
          .Object("OutputPin", &TALCommonFilter::OutputPin)
          .Object("EnablePin", &TALCommonFilter::EnablePin)
          .Build();
  return info;
}

TALCommonFilter::TALCommonFilter(vcl::TComponent* owner)
    : TALComponent(owner),
      FInputPin(AddPin<TALOWAudioSinkPin>(
          [this](TOWBasicPin*, const TGUID&, unsigned flags, TOWNotifyOperation& op) {
            // Operations flagged as synchronous are answered with 0 here, before any lock is taken
            // or another pin notified.
            if (flags & OW_FLAG_SYNC) return 0;
            return InputOperation(op);
          })),
      FOutputPin(AddPin<TALOWAudioSourcePin>(
          [this](TOWBasicPin*, const TGUID&, unsigned flags, TOWNotifyOperation& op) {
            if (flags & OW_FLAG_SYNC) return 0;
            return OutputOperation(op);
          })),
      FEnablePin(AddEnableSinkPin()) {
  // The output derives from the input: linking our output back into our
  // input would make a loop.
  FOutputPin->AddFunctionDependency(FInputPin);
}

// By now virtual calls no longer reach a derived class, so one that overrides the processing
// releases the pins in its own destructor, as TALAmplifier does. ReleasePins must therefore bear
// being called twice.
TALCommonFilter::~TALCommonFilter() { ReleasePins(); }

void TALCommonFilter::BeforeDestruction() {
  vcl::TComponent::BeforeDestruction();
  // The stop section lasts to the end of the method, so the input is unlinked while it is held.
  auto stop = FCompLock->StopLock();
  FInputPin->Disconnect();
}

std::int64_t TALCommonFilter::StreamTime() const {
  auto section = FCompLock->ReadLock();
  // A refused section reads as time 0, which callers cannot tell from the start of a stream.
  return section ? FStreamTime : 0;
}

void TALCommonFilter::ApplyEnabled(bool value) {
  auto section = FCompLock->WriteLock();
  if (!section) return;
  FEnabled = value;
  // Called inside the write section and after the store, so an override sees the new state.
  EnabledChanged();
}

int TALCommonFilter::InputOperation(TOWNotifyOperation& operation) {
  // Held until the method returns, so the sinks are notified under it too. StartStream and
  // ResetStream take a write section again inside this one, so the lock must allow nesting within
  // a thread.
  auto section = FCompLock->WriteLock();
  if (!section) return 0;

  if (auto* start = OWAs<TOWStartWaveOperation>(operation)) {
    return StartStream(*start);
  }
  if (OWIs<TOWStopOperation>(operation)) {
    ResetStream();
    return FOutputPin->Notify(operation);
  }
  if (auto* supplied = OWAs<TOWSuppliedBufferOperation>(operation)) {
    auto* media = dynamic_cast<TMLMediaBuffer*>(supplied->Buffer().Get());
    // Buffers that are not media buffers go on without a stamp and leave FStreamTime alone; a null
    // buffer also comes this way and is turned away by ProcessBuffer.
    if (media == nullptr) return ProcessBuffer(*supplied);
    TMLTimeStamp stamp = media->TimeStamp();
    if (stamp.Valid) {
      // A valid stamp sets the clock, so an unstamped buffer that follows continues from its end.
      FStreamTime = stamp.End;
      return ProcessBuffer(*supplied);
    }
    // An unstamped buffer starts where the previous one ended. The stamp
    // lives in the block, so the source's other sinks see it too.
    std::int64_t duration = 0;
    if (auto* audio = dynamic_cast<TALAudioBuffer*>(media); audio != nullptr) {
      const std::uint32_t rate = audio->SampleRate();
      // A header without a rate gives no duration rather than a division by 0.
      if (rate != 0) {
        // Multiplying before dividing keeps the fraction of a second that integer division would
        // lose: 480 frames at 48000 Hz give 100000 units, or 10 ms.
        duration = static_cast<std::int64_t>(audio->FrameCount()) * kTimeUnitsPerSecond /
                   static_cast<std::int64_t>(rate);
      }
    }
    stamp.Valid = true;
    // Start takes the time before the duration is added and End the time after; with no known
    // duration the two are equal.
    stamp.Start = FStreamTime;
    FStreamTime += duration;
    stamp.End = FStreamTime;
    media->SetTimeStamp(stamp);
    auto stamped = MakePtr<TOWSuppliedBufferOperation>(supplied->Buffer());
    return ProcessBuffer(*stamped);
  }
  // Pump requests, flushes, queries and the rest go on to the sinks.
  return FOutputPin->Notify(operation);
}

int TALCommonFilter::OutputOperation(TOWNotifyOperation& operation) {
  // Tested before the connection check, so a master pump goes to ForwardMasterPump even with no
  // source linked.
  if (auto* pump = OWAs<TOWMasterPumpOperation>(operation)) {
    return ForwardMasterPump(*pump);
  }
  if (FInputPin->IsConnected()) return FInputPin->Notify(operation);
  // With no source linked, the request is treated as if it had arrived at the input: a stop resets
  // the time, and what is not handled goes back out to the sinks.
  return InputOperation(operation);
}

int TALCommonFilter::ProcessBuffer(TOWSuppliedBufferOperation& operation) {
  if (!operation.Buffer()) return 0;
  auto input = MakePtr<TALAudioBuffer>();
  try {
    input->Assign(*operation.Buffer());
  } catch (const std::exception&) {
    // Not audio samples: nothing this filter can pass on as audio.
    return 0;
  }
  // A second handle on the same samples; nothing is copied until written.
  auto output = MakePtr<TALAudioBuffer>(input);
  bool send = true;
  const bool linked = FOutputPin->IsConnected();
  // A disabled filter skips ProcessData, and output, still sharing the input's samples, is sent on
  // unchanged.
  if (FEnabled) {
    // run is false when nothing is linked and the filter needs a linked output. ProcessData is
    // called even so, and an override may clear send to hold the buffer back.
    const bool run = linked || !NeedsLinkedOutput();
    ProcessData(input, output, send, run);
  }
  if (send && linked) FOutputPin->SendBuffer(ISLGenericBuffer(output));
  return 0;
}

void TALCommonFilter::ProcessData(const IALAudioBuffer& input, IALAudioBuffer& output,
                                  bool& /*send*/, bool run) {
  if (run) FilterBuffer(input, output);
}

int TALCommonFilter::StartStream(TOWStartWaveOperation& operation) {
  {
    auto section = FCompLock->WriteLock();
    if (!section) return 0;
    FStreamTime = 0;
  }
  // The time is reset whether or not the start goes on; ForwardsStart decides only whether the
  // sinks hear of it.
  if (ForwardsStart()) return FOutputPin->Notify(operation);
  return 0;
}

int TALCommonFilter::ForwardMasterPump(TOWMasterPumpOperation& operation) {
  return FInputPin->Notify(operation);
}

void TALCommonFilter::ResetStream() {
  auto section = FCompLock->WriteLock();
  if (!section) return;
  FStreamTime = 0;
}
