/*
 * Runs an audio source: it offers to pace the stream, announces the format to the sinks, then
 * makes one buffer per pacing event. An internal clock tick, a tick on ClockPin and a sink's pump
 * request all end in ProduceBuffer, which has the derived class fill the buffer before it goes
 * out. FPacing settles which of them counts, and FGenerating, changed under the component lock,
 * whether an event still yields a buffer. Stopping hands the clock out of the locked part, since
 * its thread may be waiting for that lock.
 */
#include "signal/ALCommonGen.h"

#include <cmath>
#include <exception>

#include "dataflow/IppPrimitives.h"
#include "dataflow/OWTeardown.h"
#include "dataflow/SLClockGen.h"

using ipp::Ipp16s;
using ipp::IppiSize;

// The defaults given for Enabled and PumpPriority equal the members' initial values, true and 0;
// change them together.
const vcl::ClassInfo& TALCommonGen::StaticClass() {
  using C = TALCommonGen;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TALCommonGen", &vcl::TComponent::StaticClass())
          .Object("OutputPin", &C::OutputPin)
          .Object("EnablePin", &C::EnablePin)
          .Object("ClockPin", &C::ClockPin)
          .Property("Enabled", &C::Enabled, &C::SetEnabled, true)
          .Property("PumpPriority", &C::PumpPriority, &C::SetPumpPriority, 0)
          // No stored default: the clock source is always written.
          .Property("ClockSource", &C::ClockSource, &C::SetClockSource)
          .Object("AudioFormat", static_cast<TALAudioFormat* (C::*)()>(&C::AudioFormat))
          .Build();
  return info;
}

TALCommonGen::TALCommonGen(vcl::TComponent* owner)
    : TALComponent(owner),
      FAudioFormat(this, FCompLock),
      FOutputPin(AddPin<TALOWAudioSourcePin>([this](TOWBasicPin* pin, const TGUID& type,
                                                    unsigned flags, TOWNotifyOperation& operation) {
        return OutputOperation(pin, type, flags, operation);
      })),
      FEnablePin(AddEnableStatePin()),
      FClockPin(AddPin<TOWClockSinkPin>(
          [this](TOWBasicPin*, const TGUID&, unsigned, TOWNotifyOperation& operation) {
            return ClockPinOperation(operation);
          },
          [this](TOWClockSinkPin*) { ClockPinTick(); })) {
  FAudioFormat.OnChange = [this](vcl::TPersistent*) { RecreateBlock(); };
  FOutputPin->AddFunctionDependency(FClockPin);
  // BlockData and BlockSamples dereference FBlock, so a first block must exist before the format
  // ever changes.
  RecreateBlock();
}

// The pin handlers use FPacing and FAudioFormat, which are gone by the time the base destructor
// runs, so the pins are released here.
TALCommonGen::~TALCommonGen() { ReleasePins(); }

// Switching on needs no step here, because StoreEnabled runs EnabledChanged, which starts the
// stream. A value that changes nothing returns at once, so an echo from EnablePin's group goes no
// further.
void TALCommonGen::SetEnabled(bool value) {
  if (!StoreEnabled(value)) return;
  // Stopped outside our write section: ending the clock waits for its
  // thread, which may be waiting for our lock.
  if (!Enabled()) StopGeneration();
  ShowEnabled();
}

void TALCommonGen::EnabledChanged() {
  if (Enabled() && !IsDesigning()) StartSequence();
}

void TALCommonGen::SetPumpPriority(int value) {
  auto section = FCompLock->WriteLock();
  if (!section) return;
  FPumpPriority = value;
}

void TALCommonGen::SetClockSource(TSLClockSource value) {
  auto section = FCompLock->WriteLock();
  if (!section) return;
  FClockSource = value;
}

// Enabled is true from construction, so a description that says true changes nothing and
// EnabledChanged does not run; the start has to come from here.
void TALCommonGen::Loaded() {
  vcl::TComponent::Loaded();
  if (IsDesigning() || !Enabled()) return;
  auto section = FCompLock->WriteLock();
  if (!section) return;
  // A sink's failure to start is shown, not a reason to refuse the whole
  // window that is being loaded.
  try {
    StartSequence();
  } catch (...) {
    vcl::ApplicationHandleException(std::current_exception());
  }
}

void TALCommonGen::BeforeDestruction() {
  StopGeneration();
  vcl::TComponent::BeforeDestruction();
}

std::int64_t TALCommonGen::ClockInterval() const {
  auto section = FCompLock->ReadLock();
  if (!section) return 0;  // stopping: the clock may be going away
  return FPacing.ClockInterval();
}

// Example: 44100 Hz with 4410 frames a buffer is 10 buffers a second, and 9999999 / 10 rounds to
// 1000000 units, or 0.1 s.
std::int64_t TALCommonGen::ClockIntervalFor(unsigned sampleRate, unsigned bufferSize) {
  if (sampleRate == 0 || bufferSize == 0) return 0;
  const double buffersPerSecond = double(sampleRate) / double(bufferSize);
  return std::llround(9999999.0 / buffersPerSecond);
}

void TALCommonGen::StartSequence() {
  RequestPump(1.0f);
  StartGeneration();
}

void TALCommonGen::RequestPump(float rate) {
  FPacing.Request(*FOutputPin, this, ClockSource(), PumpPriority(), rate);
}

void TALCommonGen::StartGeneration() {
  auto section = FCompLock->WriteLock();
  if (!section) return;
  FPacing.ResetFirstPump();
  const unsigned bufferSize = FAudioFormat.BufferSize();
  RequestPump(static_cast<float>(FAudioFormat.SampleRate() / bufferSize));
  BufferSizeChanged(bufferSize);
  SampleRateChanged(FAudioFormat.SampleRate());
  // Set before the sinks hear of the start: ProduceBuffer drops every event while this is false,
  // including a pump sent in answer to the start.
  FGenerating = true;
  // A sink that fails on the start (a sound device that cannot open) must
  // not keep the stream from running for the others: the start completes,
  // then the failure goes on to our caller.
  std::exception_ptr failure;
  try {
    FOutputPin->Notify(MakePtr<TOWStartWaveOperation>(FAudioFormat.WaveFormat()));
    // Sent only when the internal clock is chosen but this source does not pace itself.
    if (ClockSource() == TSLClockSource::csInternal && !FPacing.SelfPaced()) {
      FOutputPin->Notify(MakePtr<TOWStartPumpOperation>());
    }
  } catch (...) {
    failure = std::current_exception();
  }
  StartClock();
  if (failure) std::rethrow_exception(failure);
}

void TALCommonGen::StartClock() {
  auto section = FCompLock->WriteLock();
  if (!section) return;
  // A sample rate of 0 gives no interval: nothing to pace.
  FPacing.StartClock(this, ClockSource(),
                     ClockIntervalFor(FAudioFormat.SampleRate(), FAudioFormat.BufferSize()),
                     [this] { ProduceBuffer(); });
}

// The flag is cleared and the clock taken in the same step, so a tick that arrives late finds
// FGenerating false and makes nothing. The sinks get their end and stop only after that.
void TALCommonGen::StopGeneration() {
  OWStopAndRelease(*FCompLock, [this] {
    FPacing.ResetFirstPump();
    FGenerating = false;
    return FPacing.TakeClock();
  });
  FOutputPin->SendEndStop();
}

int TALCommonGen::OutputOperation(TOWBasicPin*, const TGUID&, unsigned,
                                  TOWNotifyOperation& operation) {
  auto section = FCompLock->WriteLock();
  if (!section) return 0;
  if (auto* pump = OWAs<TOWMasterPumpOperation>(operation)) {
    // A pump request yields a buffer only if FPacing accepts it.
    if (FPacing.Answer(*pump)) ProduceBuffer();
  } else if (auto* start = OWAs<TOWStartSampleRateOperation>(operation)) {
    RequestPump(static_cast<float>(FAudioFormat.SampleRate() / FAudioFormat.BufferSize()));
    SampleRateChanged(start->SampleRate());
    StartClock();
  } else if (OWIs<TOWStopOperation>(operation)) {
    StopGeneration();
  } else if (OWIs<TOWQueryStreamOperation>(operation) && !Enabled()) {
    // A disabled source tells its sinks not to wait for it; an enabled one leaves the query
    // unanswered.
    FOutputPin->Notify(MakePtr<TOWIgnoreStreamOperation>());
  }
  return 0;
}

// Anything but a clock operation is answered with whether this source needs a clock, which follows
// Enabled.
int TALCommonGen::ClockPinOperation(TOWNotifyOperation& operation) {
  if (!OWIs<TOWClockOperation>(operation)) {
    FClockPin->Notify(MakePtr<TOWClockNeededOperation>(Enabled()));
  }
  return 0;
}

// Ticks are ignored while a downstream master paces the stream or another clock source is chosen.
void TALCommonGen::ClockPinTick() {
  if (FPacing.SelfPaced() && ClockSource() == TSLClockSource::csExternal) ProduceBuffer();
}

void TALCommonGen::ProduceBuffer() {
  bool stop = false;
  {
    // Held through filling and sending, so setters cannot change the format halfway through a
    // buffer.
    auto section = FCompLock->WriteLock();
    if (!section || !FGenerating) return;
    IALAudioBuffer buffer = MakePtr<TALAudioBuffer>(
        FAudioFormat.SampleRate(), SpeakerMask(FAudioFormat.ChannelMask()),
        FAudioFormat.BufferSize(), FAudioFormat.Channels(), FAudioFormat.Bits());
    bool send = true;
    FillBuffer(buffer, send, stop);
    if (send) FOutputPin->SendBuffer(buffer);
  }
  // Acted on after this method's own section has closed, and even when the buffer was not sent.
  if (stop) StopGeneration();
}

void TALCommonGen::RecreateBlock() {
  // Two bytes a sample: a buffer size of 1024 gives 2048 bytes, which BlockSamples halves back to
  // 1024.
  FBlock = MakePtr<TSLBlockBuffer>(std::size_t{FAudioFormat.BufferSize()} * 2);
}

std::int16_t* TALCommonGen::BlockData() { return reinterpret_cast<std::int16_t*>(FBlock->Write()); }

std::size_t TALCommonGen::BlockSamples() const { return FBlock->Size() / 2; }

void TALCommonGen::CopyBlockToChannels(TALAudioBuffer& buffer) {
  // The shorter side sets the count, so neither the block nor the buffer is overrun.
  const std::size_t frames = std::min(buffer.FrameCount(), BlockSamples());
  if (frames == 0) return;
  const std::int16_t* block = BlockData();
  std::uint8_t* data = buffer.Write();
  const unsigned frameBytes = buffer.BlockAlign();
  // Columns are a container apart: a 20-bit sample takes three bytes.
  const unsigned sampleBytes = buffer.ContainerBits() / 8;
  for (unsigned c = 0; c < buffer.Channels(); ++c) {
    std::uint8_t* column = data + std::size_t{c} * sampleBytes;
    if (buffer.ContainerBits() == 16) {
      // Copies an image one sample wide and one row per frame. In 16-bit stereo a row is 4 bytes,
      // so channel 1 is written at bytes 2, 6, 10 and so on.
      ipp::ippiCopy_16s_C1R(block, 2, reinterpret_cast<Ipp16s*>(column),
                            static_cast<int>(frameBytes), IppiSize{1, static_cast<int>(frames)});
    } else {
      ConvertSampleWidth(block, 16, 2, column, buffer.ContainerBits(), frameBytes, frames);
    }
  }
}
