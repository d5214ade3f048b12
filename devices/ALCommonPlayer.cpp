/*
 * Plays a file buffer by buffer: a start opens it and works out the range to play, then pumps or
 * clock ticks make ProduceBuffer read one buffer and send it through the output pin. Control comes
 * from the properties, the pins and the operations of the sinks. Position, range and format are
 * shared under the component's write section, which nested calls enter again. The end of the
 * stream and a sink's stop are only posted; the main thread carries them out in RunStopRequest.
 * Each opening has a number, by which a posted stop recognises that its file has been replaced.
 */
#include "devices/ALCommonPlayer.h"

#include <algorithm>
#include <exception>

#include "dataflow/OWTeardown.h"
#include "dataflow/SLClockGen.h"
#include "dataflow/SLMainThreadNotify.h"

// --- TALAudioPlayerSegment ----------------------------------------------

const vcl::ClassInfo& TALAudioPlayerSegment::StaticClass() {
  using C = TALAudioPlayerSegment;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TALAudioPlayerSegment", &vcl::TPersistent::StaticClass())
          .Property("StartSample", &C::StartSample, &C::SetStartSample, std::int64_t{0})
          .Property("StopSample", &C::StopSample, &C::SetStopSample, std::int64_t{100})
          .Property("Enabled", &C::Enabled, &C::SetEnabled, false)
          .Build();
  return info;
}

void TALAudioPlayerSegment::SetStartSample(std::int64_t value) {
  FStartSample = std::max<std::int64_t>(value, 0);
  // The other end is pulled along so that start does not exceed stop: with 0 to 100, a start of
  // 150 gives 150 to 150. Setting start and then stop therefore reaches any ordered pair.
  if (FStartSample > FStopSample) FStopSample = FStartSample;
}

void TALAudioPlayerSegment::SetStopSample(std::int64_t value) {
  FStopSample = std::max<std::int64_t>(value, 0);
  if (FStopSample < FStartSample) FStartSample = FStopSample;
}

void TALAudioPlayerSegment::Assign(const TALAudioPlayerSegment& source) {
  FStartSample = source.FStartSample;
  FStopSample = source.FStopSample;
  FEnabled = source.FEnabled;
}

void TALAudioPlayerSegment::DefineProperties(vcl::TFiler& filer) {
  // Keeps the low 32 bits as a signed number: 4294967295 becomes -1, which the setter then raises
  // to 0.
  const auto asInt32 = [](const vcl::dfm::Value& v) {
    return static_cast<std::int64_t>(static_cast<std::int32_t>(v.integer));
  };
  filer.DefineProperty(
      "StartFrame", [this, asInt32](const vcl::dfm::Value& v) { SetStartSample(asInt32(v)); },
      [] { return std::optional<vcl::dfm::Value>(); });
  filer.DefineProperty(
      "StopFrame", [this, asInt32](const vcl::dfm::Value& v) { SetStopSample(asInt32(v)); },
      [] { return std::optional<vcl::dfm::Value>(); });
}

// --- TALCommonPlayer ----------------------------------------------------

const vcl::ClassInfo& TALCommonPlayer::StaticClass() {
  using C = TALCommonPlayer;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TALCommonPlayer", &vcl::TComponent::StaticClass())
          .Property("FileName", &C::FileName, &C::SetFileName, std::string())
          .Property("RestartOnNewFile", &C::RestartOnNewFile, &C::SetRestartOnNewFile, true)
          .Property("PumpPriority", &C::PumpPriority, &C::SetPumpPriority, 0)
          .Property("Enabled", &C::Enabled, &C::SetEnabled, true)
          .Property("Paused", &C::Paused, &C::SetPaused, false)
          .Property("Loop", &C::Loop, &C::SetLoop, false)
          .Property("ClockSource", &C::ClockSource, &C::SetClockSource,
                    TSLClockSource::csInternal)
          .Object("PlaySegment", &C::PlaySegment)
          .Property("BufferSize", &C::BufferSize, &C::SetBufferSize, 1024)
          .Event("OnProgress", &C::OnProgress)
          .Event("OnStop", &C::OnStop)
          .Object("OutputPin", &C::OutputPin)
          .Object("FileNamePin", &C::FileNamePin)
          .Object("ProgressPin", &C::ProgressPin)
          .Object("EnablePin", &C::EnablePin)
          .Object("PausePin", &C::PausePin)
          .Object("ClockPin", &C::ClockPin)
          .Build();
  return info;
}

TALCommonPlayer::TALCommonPlayer(vcl::TComponent* owner)
    : TALComponent(owner),
      FOutputPin(AddPin<TALOWAudioSourcePin>(
          [this](TOWBasicPin*, const TGUID&, unsigned, TOWNotifyOperation& operation) {
            return OutputOperation(operation);
          })),
      FFileNamePin(AddPin<TOWStringSinkPin>(
          [this](TOWStringSinkPin*, const std::string& value) { SetFileName(value); })),
      FProgressPin(AddPin<TOWInt64TimeRangedStatePin>(
          [this](TOWInt64TimeRangedStatePin*, std::int64_t position) { Seek(position); })),
      FEnablePin(AddEnableStatePin()),
      FPausePin(AddPin<TOWBoolStatePin>([this](TOWBoolStatePin*, bool value) { SetPaused(value); },
                                        false)),
      FClockPin(AddPin<TOWClockSinkPin>(
          [this](TOWBasicPin*, const TGUID&, unsigned, TOWNotifyOperation& operation) {
            return ClockPinOperation(operation);
          },
          [this](TOWClockSinkPin*) {
            if (FPacing.SelfPaced() && ClockSource() == TSLClockSource::csExternal) {
              ProduceBuffer();
            }
          })) {
  FOutputPin->AddFunctionDependency(FClockPin);
  if (!IsDesigning()) {
    FProgressNotify = std::make_unique<TSLMainThreadNotify>([this] { ShowProgress(); });
    FStopNotify = std::make_unique<TSLMainThreadNotify>([this] {
      try {
        RunStopRequest();
      } catch (...) {
        vcl::ApplicationHandleException(std::current_exception());
      }
    });
  }
}

TALCommonPlayer::~TALCommonPlayer() {
  // A derived class has closed its file already; what is left must not call
  // back into it.
  FStopNotify.reset();
  FProgressNotify.reset();
  ReleasePins();
}

void TALCommonPlayer::ShutDown() {
  // From here on RequestStop finds no notifier, so an operation arriving during Stop cannot post
  // another one.
  FStopNotify.reset();
  FProgressNotify.reset();
  Stop({true, true, false});
  ReleasePins();
}

// --- Properties -----------------------------------------------------------

std::string TALCommonPlayer::FileName() const {
  // SetFileName writes under both the section and this mutex, so a reader needs only the mutex.
  std::lock_guard lock(FNameMutex);
  return FFileName;
}

void TALCommonPlayer::SetFileName(const std::string& value) {
  {
    auto section = FCompLock->WriteLock();
    if (!section) return;
    std::lock_guard lock(FNameMutex);
    if (FFileName == value) return;
    FFileName = value;
  }
  // While loading the name is only stored; Loaded starts once afterwards, with the other
  // properties in place too.
  if (!Enabled() || IsDesigning() || IsLoading()) return;
  if (RestartOnNewFile()) {
    SetEnabled(false);
    SetEnabled(true);
  } else {
    // The old file is closed by the start that opens the new one; the
    // request made for it finds a newer file and leaves it alone.
    RequestStop({false, true, false}, false);
    Start();
  }
}

void TALCommonPlayer::SetRestartOnNewFile(bool value) {
  auto section = FCompLock->WriteLock();
  if (section) FRestartOnNewFile = value;
}

void TALCommonPlayer::SetPumpPriority(int value) {
  auto section = FCompLock->WriteLock();
  if (section) FPumpPriority = value;
}

void TALCommonPlayer::SetLoop(bool value) {
  auto section = FCompLock->WriteLock();
  if (section) FLoop = value;
}

void TALCommonPlayer::SetClockSource(TSLClockSource value) {
  auto section = FCompLock->WriteLock();
  if (section) FClockSource = value;
}

void TALCommonPlayer::SetPlaySegment(const TALAudioPlayerSegment& value) {
  auto section = FCompLock->WriteLock();
  if (section) FPlaySegment.Assign(value);
}

void TALCommonPlayer::SetBufferSize(int value) {
  auto section = FCompLock->WriteLock();
  if (section) FBufferSize = std::clamp(value, kMinBufferSize, kMaxBufferSize);
}

void TALCommonPlayer::SetEnabled(bool value) {
  {
    auto section = FCompLock->WriteLock();
    if (!section) return;
    // True again while not playing retries a start that failed.
    if (FEnabled.load() == value && !(value && !FPlaying.load())) return;
    if (value && IsDestroying()) return;
    FEnabled = value;
  }
  std::exception_ptr failure;
  if (!IsDesigning() && !IsLoading()) {
    try {
      if (value) {
        Start();
      } else {
        Stop({true, true, RestartOnNewFile()});
      }
    } catch (...) {
      // Kept until ShowEnabled has run, so that the state is shown even when the start failed.
      // FEnabled stays true then, which makes a later SetEnabled(true) a retry.
      failure = std::current_exception();
    }
  }
  ShowEnabled();
  if (failure) std::rethrow_exception(failure);
}

void TALCommonPlayer::SetPaused(bool value) {
  if (value) {
    Pause();
  } else {
    Resume();
  }
}

void TALCommonPlayer::Loaded() {
  vcl::TComponent::Loaded();
  if (IsDesigning() || !Enabled()) return;
  // A file that cannot be opened is shown, not a reason to refuse the whole
  // window that is being loaded.
  try {
    Start();
  } catch (...) {
    vcl::ApplicationHandleException(std::current_exception());
  }
}

void TALCommonPlayer::BeforeDestruction() {
  FStopNotify.reset();
  FProgressNotify.reset();
  // The stop comes before the disconnect so that the sinks can still receive the stop operation.
  Stop({true, true, false});
  FOutputPin->Disconnect();
  vcl::TComponent::BeforeDestruction();
}

// --- Snapshots ------------------------------------------------------------

std::int64_t TALCommonPlayer::Position() const {
  auto section = FCompLock->ReadLock();
  return FPosition;
}
std::int64_t TALCommonPlayer::StartSample() const {
  auto section = FCompLock->ReadLock();
  return FStartSample;
}
std::int64_t TALCommonPlayer::StopSample() const {
  auto section = FCompLock->ReadLock();
  return FStopSample;
}
std::int64_t TALCommonPlayer::TotalLength() const {
  auto section = FCompLock->ReadLock();
  return FTotalLength;
}
int TALCommonPlayer::BufferPeriod() const {
  auto section = FCompLock->ReadLock();
  return FBufferPeriod;
}
wave::WAVEFORMATEXTENSIBLE TALCommonPlayer::OutputFormat() const {
  auto section = FCompLock->ReadLock();
  return FOutputFormat;
}
std::int64_t TALCommonPlayer::ClockInterval() const {
  auto section = FCompLock->ReadLock();
  if (!section) return 0;
  return FPacing.ClockInterval();
}

// --- Starting and stopping --------------------------------------------------

void TALCommonPlayer::Start() {
  auto section = FCompLock->WriteLock();
  if (!section) return;
  if (ClockSource() == TSLClockSource::csExternal) {
    FPacing.SetSelfPaced(true);
    StartPlayback(false);
    return;
  }
  // This request precedes the opening of the file and passes a fixed 1.0; StartPlayback repeats it
  // with FBufferPeriod.
  FPacing.Request(*FOutputPin, this, TSLClockSource::csInternal, PumpPriority(), 1.0f);
  if (FPacing.SelfPaced()) {
    StartPlayback(false);
    return;
  }
  // Pumps that arrive while paused during this start are kept for the
  // resume.
  FStarting = true;
  try {
    StartPlayback(false);
  } catch (...) {
    FStarting = false;
    throw;
  }
  FStarting = false;
}

void TALCommonPlayer::StartPlayback(bool announceAgain) {
  auto section = FCompLock->WriteLock();
  if (!section || FileName().empty()) return;
  // A file still open (a new sample rate asked for while playing) is let go
  // of before it is opened again.
  if (FPlaying) {
    CloseFile();
    FPlaying = false;
  }
  // Numbers the openings. A stop request made at 3 is dropped by RunStopRequest once this has
  // become 4, so it cannot close the newer file.
  ++FOpening;
  FEnding = false;
  FDeliveredSinceLoop = 0;
  FPacing.ResetFirstPump();
  const bool opened = OpenFile();

  // Both ends are sample indexes, the stop included. A length of 1000 gives last = 999, so a
  // segment of 200 to 5000 becomes 200 to 999. Length 0 gives start 0 and stop -1; ProduceBuffer
  // then finds nothing to read and ends the stream.
  const std::int64_t last = FTotalLength - 1;
  if (FPlaySegment.Enabled()) {
    FStartSample = std::max<std::int64_t>(0, std::min(FPlaySegment.StartSample(), last));
    FStopSample = std::min(FPlaySegment.StopSample(), last);
  } else {
    FStartSample = std::max<std::int64_t>(0, std::min(FStreamStart, last));
    FStopSample = last;
  }
  FPosition = FStartSample;
  Rewind();

  if (opened) {
    // A start that follows a file change without a stop in between is not announced again, so the
    // sinks see one continuous stream.
    if (!FStartAnnounced || announceAgain) {
      FOutputPin->Notify(MakePtr<TOWStartWaveOperation>(FOutputFormat, Paused()));
    }
    if (ClockSource() == TSLClockSource::csInternal && !FPacing.SelfPaced()) {
      FOutputPin->Notify(MakePtr<TOWStartPumpOperation>());
    }
  }
  FPacing.Request(*FOutputPin, this, ClockSource(), PumpPriority(),
                  static_cast<float>(FBufferPeriod));
  if (FBufferPeriod <= 0) FBufferPeriod = 10;
  if (opened && !Paused()) StartClock();
  FStartAnnounced = true;
}

void TALCommonPlayer::StartClock() {
  auto section = FCompLock->WriteLock();
  if (!section) return;
  FPacing.StartClock(this, ClockSource(), std::int64_t{FBufferPeriod} * 10000, [this] {
    if (!Paused()) ProduceBuffer();
  });
}

void TALCommonPlayer::Stop(StopFlags flags) {
  bool wasPlaying = false;
  OWStopAndRelease(*FCompLock, [&] {
    // The clock is handed out of the lambda instead of being destroyed in it, where a tick may be
    // waiting for this same section.
    std::unique_ptr<TSLClockGen> clock;
    wasPlaying = FPlaying.load();
    if (!wasPlaying) return clock;
    FPacing.ResetFirstPump();
    if (flags.freeClock) clock = FPacing.TakeClock();
    CloseFile();
    FPlaying = false;
    FEnding = false;
    return clock;
  });
  // Only the call that found the file playing reports it: a second Stop fires no event and sends
  // nothing.
  if (!wasPlaying) return;
  OnStop(this);
  if (flags.announce) {
    if (flags.asEnd) {
      FOutputPin->SendEndStop();
    } else {
      FOutputPin->SendStop();
    }
    // Left true when nothing was announced, so the next start sends no TOWStartWaveOperation
    // either.
    FStartAnnounced = false;
  }
}

void TALCommonPlayer::RequestStop(StopFlags flags, bool disable) {
  if (!FPlaying.load() || !FStopNotify) return;
  {
    std::lock_guard lock(FStopMutex);
    // One slot: a second request made before the first has run replaces it, flags and all.
    FStopPending = true;
    FStopFlags = flags;
    FStopDisables = disable;
    FStopOpening = FOpening.load();
  }
  // Always posted, even from the main thread: the stop must not run inside
  // the buffer that asked for it.
  FStopNotify->Notify(true);
}

void TALCommonPlayer::RunStopRequest() {
  StopFlags flags;
  bool disable = false;
  {
    std::lock_guard lock(FStopMutex);
    if (!FStopPending) return;
    FStopPending = false;
    // Made for a file that has since been replaced: nothing to stop.
    if (FStopOpening != FOpening.load()) return;
    flags = FStopFlags;
    disable = FStopDisables;
  }
  Stop(flags);
  if (disable) {
    auto section = FCompLock->WriteLock();
    if (section) FEnabled = false;
  }
}

// --- Producing ----------------------------------------------------------------

void TALCommonPlayer::ProduceBuffer() {
  // Held to the end, so two pumps cannot read at the same time or swap the order of their buffers.
  // A sink that asks for more inside SendBuffer comes in again on the same thread.
  auto section = FCompLock->WriteLock();
  if (!section || !Enabled()) return;
  if (Paused()) {
    // Set rather than added to: however many pumps arrive in a paused start, Resume makes two
    // extra buffers, three with its own.
    if (FStarting) FPendingPumps = 2;
    return;
  }
  // The stop is still waiting for the main thread; without this, pumps arriving meanwhile would
  // report the end again. Seek and StartPlayback clear the flag.
  if (FEnding) return;
  BeforeBuffer();
  if (!FPlaying || !FOutputPin->IsConnected()) return;

  IALAudioBuffer buffer;
  // With 1024 samples to a buffer, a loop from 2500 in a stream of 3000 has 500 left and takes the
  // wrapping path; from 0 it has 3000 and does not.
  const bool wrap = Loop() && FTotalLength - FStartSample < BufferSize();
  const std::int64_t before = FPosition;
  bool readFailed = false;
  if (wrap) {
    readFailed = !ReadLooped(buffer);
  } else {
    ReadBuffer(FPosition, buffer);
    // A read error without samples is not the end: nothing is sent and the next pump tries again.
    // An error after some samples still delivers them.
    readFailed = !buffer && FReadFailed;
  }
  const auto endReached = [&] {
    FEnding = true;
    FPosition = FStopSample;
    RequestStop({RestartOnNewFile(), true, true}, true);
  };
  if (buffer) {
    FDeliveredSinceLoop += static_cast<std::int64_t>(buffer->FrameCount());
    // The position is settled before the buffer leaves: a sink may ask for
    // the next one before SendBuffer returns.
    if (FPosition > FStopSample) {
      // A length of 1000 read 400 at a time leaves the position at 400, 800 and 1000; only the
      // last exceeds the stop of 999.
      if (Loop()) {
        FPosition = FStartSample;
        FDeliveredSinceLoop = 0;
        Rewind();
      } else {
        endReached();
      }
    }
    FOutputPin->SendBuffer(buffer);
  } else if (!readFailed && FPosition == before) {
    // The stream gave out before the stop: that is its end. A loop that
    // delivered nothing since its start would only spin.
    if (Loop() && FDeliveredSinceLoop > 0 && FPosition != FStartSample) {
      FPosition = FStartSample;
      FDeliveredSinceLoop = 0;
      Rewind();
    } else {
      endReached();
    }
  }
  if (buffer && FProgressNotify && (OnProgress || FProgressPin->IsConnected())) {
    FProgressNotify->Notify(true);
  }
}

void TALCommonPlayer::ReadBuffer(std::int64_t position, IALAudioBuffer& buffer) {
  FReadFailed = false;
  if (!FOutputPin->IsConnected()) return;
  // The last buffer is shorter: at 2048 of 3000 with buffers of 1024, 952 samples are asked for
  // and the buffer is cut to that. The stop sample plays no part here; ProduceBuffer checks it
  // afterwards.
  const std::int64_t end = std::min(position + BufferSize(), FTotalLength);
  if (position >= end) return;
  const std::int64_t count = end - position;
  const auto& f = FOutputFormat;
  auto made = MakePtr<TALAudioBuffer>(f.Format.nSamplesPerSec, f.dwChannelMask,
                                      static_cast<std::size_t>(BufferSize()), f.Format.nChannels,
                                      f.Samples.wValidBitsPerSample);
  std::uint8_t* data = made->Write();
  const unsigned align = made->BlockAlign();
  std::int64_t placed = 0;
  // ReadSamples may give less than asked, so it is called until the buffer is full, 0 ends the
  // stream or a negative result reports an error.
  while (placed < count) {
    const std::int64_t got = ReadSamples(data + placed * align, count - placed);
    if (got < 0) FReadFailed = true;
    if (got <= 0) break;
    placed += got;
  }
  if (placed == 0) return;
  if (placed < BufferSize()) made->Resize(static_cast<std::size_t>(placed));
  // Moved only after samples were placed, which lets ProduceBuffer take an unchanged position and
  // no buffer as the end.
  FPosition = position + placed;
  buffer = made;
}

bool TALCommonPlayer::ReadLooped(IALAudioBuffer& buffer) {
  // Looping a stream that holds less than a buffer from the start: the
  // buffer is filled by going round the stream, so that a short file does
  // not turn into a storm of tiny buffers.
  if (!FOutputPin->IsConnected()) return true;
  const auto& f = FOutputFormat;
  const std::int64_t size = BufferSize();
  auto made = MakePtr<TALAudioBuffer>(f.Format.nSamplesPerSec, f.dwChannelMask,
                                      static_cast<std::size_t>(size), f.Format.nChannels,
                                      f.Samples.wValidBitsPerSample);
  std::uint8_t* data = made->Write();
  const unsigned align = made->BlockAlign();
  std::int64_t placed = 0;
  bool roundEmpty = false;
  while (placed < size) {
    // With 300 samples from 0 and a buffer of 1024, the rounds give 300, 300, 300 and 124, and the
    // next buffer goes on at 124.
    const std::int64_t want = std::min(size - placed, FTotalLength - FPosition);
    const std::int64_t got = want > 0 ? ReadSamples(data + placed * align, want) : 0;
    if (got < 0) {
      // An error counts only if nothing was placed; otherwise the samples already there go out
      // first.
      if (placed == 0) return false;
      break;
    }
    FPosition += got;
    placed += got;
    if (got < want || FPosition >= FTotalLength) {
      // The stream's end: round to the start, unless a whole round from
      // the start gave nothing.
      if (got == 0 && roundEmpty) break;
      // Set by each rewind, even after a round that gave samples: it means that the next read
      // begins at the start, where another 0 would otherwise repeat forever.
      roundEmpty = true;
      FPosition = FStartSample;
      Rewind();
    } else {
      roundEmpty = false;
    }
  }
  if (placed == 0) return true;
  if (placed < size) made->Resize(static_cast<std::size_t>(placed));
  buffer = made;
  return true;
}

// Called after FPosition was set to a start or seek position. ReadSamples is given no position, so
// a source that keeps its own place has to move it here.
void TALCommonPlayer::Rewind() {}

// --- Pausing, seeking, progress ---------------------------------------------

void TALCommonPlayer::Pause() {
  {
    auto section = FCompLock->WriteLock();
    if (!section || FPaused.load()) return;
    FPaused = true;
  }
  FPausePin->SetValue(true);
  if (IsDesigning()) return;
  if (Enabled()) FOutputPin->Notify(MakePtr<TOWSLPauseOperation>());
  OWStopAndRelease(*FCompLock, [this] { return FPacing.TakeClock(); });
}

void TALCommonPlayer::Resume() {
  {
    auto section = FCompLock->WriteLock();
    if (!section || !FPaused.load()) return;
    FPaused = false;
  }
  FPausePin->SetValue(false);
  if (IsDesigning() || !Enabled()) return;
  auto section = FCompLock->WriteLock();
  if (!section) return;
  // Sinks hear of the resume before the first buffer, which goes out at once rather than after the
  // clock's first interval.
  FOutputPin->Notify(MakePtr<TOWSLResumeOperation>());
  ProduceBuffer();
  StartClock();
  while (FPendingPumps > 0) {
    --FPendingPumps;
    ProduceBuffer();
  }
}

void TALCommonPlayer::Seek(std::int64_t position) {
  auto section = FCompLock->WriteLock();
  if (!section) return;
  // In a length of 1000, 5000 becomes 999 and -5 becomes 0; the inner max keeps the upper bound
  // from falling below the lower one at length 0.
  FPosition = std::clamp<std::int64_t>(position, 0, std::max<std::int64_t>(FTotalLength - 1, 0));
  FEnding = false;
  Rewind();
  FOutputPin->Notify(MakePtr<TOWFlushStreamOperation>());
}

void TALCommonPlayer::ShowProgress() {
  std::int64_t start = 0, stop = 0, position = 0;
  double rate = 0;
  {
    auto section = FCompLock->WriteLock();
    if (!section) return;
    start = FStartSample;
    stop = FStopSample;
    position = FPosition;
    rate = FOutputFormat.Format.nSamplesPerSec;
  }
  OnProgress(this, start, stop, position);
  // Samples per day, as the range is given in days: at 44100 that is 3810240000, and sample
  // 2646000, one minute in, gives about 0.00069. Without a rate the range is 0 instead of a
  // division by zero.
  const double day = rate > 0 ? rate * 86400.0 : 0;
  FProgressPin->SetRange(day > 0 ? start / day : 0, day > 0 ? stop / day : 0, start, stop,
                         position);
}

// --- Operations from sinks and the clock pin ----------------------------------

int TALCommonPlayer::OutputOperation(TOWNotifyOperation& operation) {
  auto section = FCompLock->WriteLock();
  if (!section) return 0;
  if (auto* pump = dynamic_cast<TOWMasterPumpOperation*>(&operation)) {
    if (FPacing.Answer(*pump)) ProduceBuffer();
  } else if (dynamic_cast<TOWStartSampleRateOperation*>(&operation) != nullptr) {
    StartPlayback(false);
  } else if (dynamic_cast<TOWStopOperation*>(&operation) != nullptr) {
    // Enabled is left as it is, so a later SetEnabled(true) finds playback stopped and starts it
    // again.
    RequestStop({true, true, false}, false);
  } else if (dynamic_cast<TOWQueryStreamOperation*>(&operation) != nullptr &&
             (!Enabled() || FileName().empty())) {
    FOutputPin->Notify(MakePtr<TOWIgnoreStreamOperation>());
  }
  return 0;
}

int TALCommonPlayer::ClockPinOperation(TOWNotifyOperation& operation) {
  if (dynamic_cast<TOWClockOperation*>(&operation) == nullptr) {
    // Anything but a clock operation is answered with whether ticks are wanted now, which is while
    // enabled and not paused.
    FClockPin->Notify(MakePtr<TOWClockNeededOperation>(Enabled() && !Paused()));
  }
  return 0;
}
