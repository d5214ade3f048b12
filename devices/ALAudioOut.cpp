#include "devices/ALAudioOut.h"

#include <algorithm>

#include "dataflow/OWOperations.h"
#include "dataflow/SLSmartBufferManager.h"

using namespace winmm;

namespace {

// Buffer requests made while this thread is already inside a request of the
// same output. Writing a buffer during the prefill asks for the next one;
// made at once, every buffer of the prefill would nest one level deeper in
// the source's call (and run into the dispatch depth guard for a long
// prefill of short buffers). Such requests are counted here instead and
// made by the outermost request, one after the other, in the same order.
struct TRequestScope {
  const void* owner = nullptr;
  int deferred = 0;
};
thread_local TRequestScope tRequestScope;

// Set on the completion threads: what runs there must not close a device,
// because closing waits for that very thread.
thread_local bool tOnWaveThread = false;

// Makes the buffer requests asked for while it lives (on this thread, by
// this output) wait until it ends, then sends them, one after the other.
// Queue processing runs inside one, so no request leaves while the write
// section is held: a request lets go of the section for the source's
// answer and must take it back afterwards, which a close waiting for this
// thread would never allow.
class TDeferredRequests {
 public:
  TDeferredRequests(const void* owner, std::function<void(int count)> send)
      : FOuter(tRequestScope), FOwns(tRequestScope.owner != owner), FSend(std::move(send)) {
    if (FOwns) tRequestScope = {owner, 0};
  }
  TDeferredRequests(const TDeferredRequests&) = delete;
  TDeferredRequests& operator=(const TDeferredRequests&) = delete;
  ~TDeferredRequests() {
    if (FOwns) tRequestScope = FOuter;
  }
  // Sends what was deferred. Call after the section has ended.
  void Flush() {
    if (!FOwns) return;
    const int count = tRequestScope.deferred;
    tRequestScope = FOuter;
    FOwns = false;
    if (count > 0) FSend(count);
  }

 private:
  const TRequestScope FOuter;
  bool FOwns;
  std::function<void(int count)> FSend;
};

}  // namespace

// --- Buffers with the device and the completion thread ---------------------

TALWaveBuffer::TALWaveBuffer(HWAVEOUT device, IALAudioBuffer buffer)
    : Device(device), Buffer(std::move(buffer)) {
  // The device only reads the samples; they stay shared with the stream's
  // other sinks, which copy before they write.
  Header.lpData = reinterpret_cast<char*>(const_cast<std::uint8_t*>(Buffer->Read()));
  Header.dwBufferLength = static_cast<DWORD>(Buffer->DataSize());
  Header.dwUser = reinterpret_cast<DWORD_PTR>(this);
  if (const std::uint32_t rate = Buffer->SampleRate(); rate != 0) {
    Milliseconds = double(Buffer->FrameCount()) * 1000.0 / rate;
  }
}

void* TALWaveBuffer::operator new(std::size_t size) {
  return TSLSmartBufferManager::Instance().GetObjectMemory(size);
}

void TALWaveBuffer::operator delete(void* memory, std::size_t size) noexcept {
  TSLSmartBufferManager::Instance().ReturnObjectMemory(memory, size);
}

TALWaveThread::TALWaveThread(std::string name, THandler handler)
    : TLPThread(std::move(name)), FHandler(std::move(handler)) {}

TALWaveThread::~TALWaveThread() { Stop(); }

void TALWaveThread::Callback(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                             DWORD_PTR /*param2*/) {
  if (instance == 0) return;
  reinterpret_cast<TALWaveThread*>(instance)->Append(
      {message, device, reinterpret_cast<WAVEHDR*>(param1)});
}

void TALWaveThread::Append(const TNotice& notice) {
  if (Terminated()) return;
  {
    std::lock_guard lock(FMutex);
    FNotices.push_back(notice);
  }
  FSemaphore.Release();
}

void TALWaveThread::DiscardNotices() {
  std::lock_guard lock(FMutex);
  FNotices.clear();
}

void TALWaveThread::Stop() {
  Terminate();
  FSemaphore.Release();
  WaitFor();
  DiscardNotices();
}

void TALWaveThread::Execute() {
  RaiseCurrentThreadPriority();
  tOnWaveThread = true;
  while (!Terminated()) {
    FSemaphore.Acquire();
    // A full semaphore may have counted fewer notices than were appended,
    // so every wake takes all that are there.
    while (!Terminated()) {
      TNotice notice;
      {
        std::lock_guard lock(FMutex);
        if (FNotices.empty()) break;
        notice = FNotices.front();
        FNotices.pop_front();
      }
      try {
        FHandler(notice);
      } catch (...) {
        vcl::ApplicationHandleException(std::current_exception());
      }
    }
  }
}

// --- The output -----------------------------------------------------------

const vcl::ClassInfo& TALAudioOut::StaticClass() {
  using C = TALAudioOut;
  const auto never = [](const C&) { return false; };
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TALAudioOut", &TALBasicAudioOut::StaticClass())
          .Property("PrefillInterval", &C::PrefillInterval, &C::SetPrefillInterval, 300u)
          .Object("Device", &C::Device)
          .Event("OnError", &C::OnError)
          .Event("OnWarning", &C::OnWarning)
          .Property("PumpPriority", &C::OldPumpPriority, &C::SetOldPumpPriority)
          .StoredWhen(never)
          .Property("EnableMasterPumping", &C::OldEnableMasterPumping,
                    &C::SetOldEnableMasterPumping)
          .StoredWhen(never)
          .Property("PreFillEnabled", &C::OldPreFillEnabled, &C::SetOldPreFillEnabled)
          .StoredWhen(never)
          .Build();
  return info;
}

TALAudioOut::TALAudioOut(vcl::TComponent* owner) : TALBasicAudioOut(owner) {
  FMainNotify = std::make_unique<TSLMainThreadNotify>([this] {
    try {
      ProcessQueue(false);
    } catch (...) {
      vcl::ApplicationHandleException(std::current_exception());
    }
  });
  FNotifyThread = std::make_unique<TSLNotifyThread>(this, [this] {
    // Each step on its own: a reported failure must not skip the next.
    const auto step = [](const auto& work) {
      try {
        work();
      } catch (...) {
        vcl::ApplicationHandleException(std::current_exception());
      }
    };
    step([this] {
      if (FLossPending.exchange(false)) DeviceLostClose();
    });
    step([this] {
      // A request for a device that was replaced meanwhile closes nothing.
      if (FCloseRequested.load() == FOpenCount.load()) CloseDevice(false);
    });
    // A start that waited for this close, and that the main thread could
    // not take while the device was closing, is handled now.
    step([this] { ProcessQueue(false); });
  });
}

TALAudioOut::~TALAudioOut() {
  // Again for an output deleted directly (or a device opened after
  // BeforeDestruction), while the threads its completions signal exist.
  Shutdown();
  FNotifyThread.reset();
  FMainNotify.reset();
  FQueue.Clear();
  ReleasePins();
}

void TALAudioOut::BeforeDestruction() {
  TALBasicAudioOut::BeforeDestruction();
  Shutdown();
}

void TALAudioOut::Shutdown() {
  // Nothing arrives any more, then the device closes.
  {
    auto stop = FCompLock->StopLock();
    InputPin()->Disconnect();
  }
  CloseDevice(true);
}

void TALAudioOut::ResetPrefill() {
  FPrefilled = false;
  FQueuedMs = 0;
  FSubMillisecondFrames = 0;
  FDevicePaused = true;
}

void TALAudioOut::SetPrefillInterval(unsigned milliseconds) {
  // Stored even when the section is refused, as the description asks
  // nothing else of it.
  auto section = FCompLock->WriteLock();
  FPrefillInterval = std::min(milliseconds, kMaxPrefillInterval);
}

bool TALAudioOut::DeviceOpen() const {
  std::lock_guard lock(FDeviceParams->Lock);
  return FDeviceParams->Opened;
}

bool TALAudioOut::PumpGranted() const {
  std::lock_guard lock(FDeviceParams->Lock);
  return FDeviceParams->PumpGranted;
}

std::size_t TALAudioOut::BuffersWithDevice() const {
  std::lock_guard lock(FDeviceParams->Lock);
  return FDeviceParams->Buffers.size();
}

void TALAudioOut::EnabledChanged() {
  if (!Enabled()) {
    Pause();
    return;
  }
  ResetPrefill();
  if (const auto format = StoredFormat()) {
    FPlaying = false;
    OpenDevice(*format);
    FStopped = false;
    // The source waits for our requests: without them the reopened device
    // would get nothing to play.
    StartPumping();
  }
  // What arrived while the old device was closing.
  ProcessQueue(false);
}

int TALAudioOut::InputOperation(TOWNotifyOperation& operation) {
  // Answered on arrival, whatever else holds the output: the source reads
  // a pump request's answer as soon as this returns, and a stop ends the
  // pacing in order with the claims around it (a claim for the next stream
  // may arrive before this stop has been worked through the queue).
  if (auto* request = OWAs<TOWPumpRequestOperation>(operation)) {
    // A disabled output asks for nothing, so it must not take the pacing
    // either: its source would wait for it for ever.
    if (MasterPumping()->Enabled() && Enabled()) ClaimPump(*request);
    return 0;
  }
  if (OWIs<TOWStopOperation>(operation)) {
    std::lock_guard lock(FDeviceParams->Lock);
    FDeviceParams->PumpGranted = false;
    // The stream that lost the device has ended; the next one may claim.
    FDeviceLost = false;
  }

  auto section = FCompLock->WriteLock();
  if (!section) {
    // Refused while the device closes (the close keeps other threads out
    // of the device state): what arrives then is worked through after it.
    // Refused while the output is destroyed: dropped.
    if (FClosing.load() > 0) {
      std::lock_guard lock(FLateMutex);
      FLate.emplace_back(&operation);
    }
    return 0;
  }
  if (!Intake(operation)) return 0;
  if (!FPlaying || !FPrefilled) ProcessQueue(false);
  // A device about to run dry takes what is queued at once rather than at
  // its next completion.
  bool starving;
  {
    std::lock_guard lock(FDeviceParams->Lock);
    starving = FDeviceParams->Buffers.size() <= 1;
  }
  if (starving) ProcessQueue(false);
  return 0;
}

bool TALAudioOut::Intake(TOWNotifyOperation& operation) {
  if (OWIs<TOWSLResumeOperation>(operation)) {
    Restart();
    return false;
  }
  if (OWIs<TOWFlushStreamOperation>(operation)) {
    FQueue.Clear();
    FlushDevice();
    return false;
  }
  if (!Enabled()) {
    if (auto* start = OWAs<TOWStartWaveOperation>(operation)) {
      SetStoredFormat(start->Format());
    } else if (OWIs<TOWStopOperation>(operation)) {
      SetStoredFormat(std::nullopt);
    }
    return false;
  }
  FQueue.PushBack(IOWNotifyOperation(&operation));
  return true;
}

void TALAudioOut::TakeLateOperations() {
  std::vector<IOWNotifyOperation> late;
  {
    std::lock_guard lock(FLateMutex);
    late.swap(FLate);
  }
  for (const IOWNotifyOperation& operation : late) Intake(*operation);
}

void TALAudioOut::ProcessQueue(bool fromCallback) {
  // A source that answers on the completion thread brings its buffer (and
  // whatever follows it in the queue) here on that thread too.
  fromCallback = fromCallback || tOnWaveThread;
  TDeferredRequests requests(this, [this](int count) { RequestBuffers(count); });
  {
    auto section = FCompLock->WriteLock();
    if (!section) return;
    for (;;) {
      TakeLateOperations();
      IOWNotifyOperation operation = FQueue.PopFront();
      if (!operation) break;
      if (!HandleQueued(*operation, fromCallback)) {
        FQueue.PushFront(operation);
        break;
      }
    }
  }
  requests.Flush();
}

bool TALAudioOut::HandleQueued(TOWNotifyOperation& operation, bool fromCallback) {
  if (auto* start = OWAs<TOWStartWaveOperation>(operation)) {
    if (DeviceOpen()) {
      // The previous stream is still running: the new one waits for its stop.
      if (!FStopped) return false;
      // Closing waits for the completion thread, so it cannot happen on it.
      if (fromCallback) {
        FMainNotify->Notify();
        return false;
      }
    }
    ResetPrefill();
    FPlaying = false;
    FBuffersWritten = 0;
    OpenDevice(start->Format());
    FStopped = false;
    return true;
  }
  if (OWIs<TOWStartPumpOperation>(operation)) {
    StartPumping();
  } else if (auto* stop = OWAs<TOWStopOperation>(operation)) {
    StreamStopped(OWIs<TOWEndStopOperation>(*stop), fromCallback);
  } else if (OWIs<TOWSLPauseOperation>(operation)) {
    Pause();
  } else if (auto* supplied = OWAs<TOWSuppliedBufferOperation>(operation)) {
    if (!supplied->Buffer()) return true;
    // Lets a completion that is updating the buffer list finish first.
    { std::lock_guard wait(FDeviceParams->Lock); }
    auto audio = MakePtr<TALAudioBuffer>();
    try {
      audio->Assign(*supplied->Buffer());
    } catch (const std::exception&) {
      return true;  // not audio samples
    }
    // Without a device nothing is queued, and asking for more would only
    // make the source produce for nobody.
    if (WriteBuffer(audio) && !FPrefilled) RequestBuffers(1);
  }
  return true;
}

void TALAudioOut::ClaimPump(TOWPumpRequestOperation& request) {
  const int priority = MasterPumping()->Priority();
  if (request.Kind == TOWPumpRequestOperation::kTakenByMaster && request.Priority >= priority) {
    return;
  }
  // The stream whose device was lost is paced by its source until it ends.
  if (FDeviceLost) return;
  // 16-bit mono at 11025 samples a second, which every device takes.
  const wave::WAVEFORMATEXTENSIBLE format = wave::MakeIntegerFormat(1, 11025, 16, 1);
  HWAVEOUT device = nullptr;
  const MMRESULT result = waveOutOpen(&device, SelectedDevice(), &format.Format,
                                      reinterpret_cast<DWORD_PTR>(&TALWaveThread::Callback), 0,
                                      CALLBACK_FUNCTION);
  std::lock_guard lock(FDeviceParams->Lock);
  if (result != MMSYSERR_NOERROR) {
    FDeviceParams->PumpGranted = false;
    return;
  }
  request.Pump = this;
  request.Priority = priority;
  request.Kind = TOWPumpRequestOperation::kTakenByMaster;
  FDeviceParams->PumpGranted = true;
  waveOutClose(device);
}

void TALAudioOut::StartPumping() {
  if (!PumpGranted() || !MasterPumping()->Enabled()) return;
  RequestBuffers(PrefillInterval() != 0 ? 2 : 1);
}

void TALAudioOut::StreamStopped(bool endStop, bool fromCallback) {
  FStopped = true;
  if (!endStop) {
    // Closed here and now, so that a new stream's start that follows the
    // stop (a source being swapped) finds the device closed rather than
    // being turned away while another thread closes it. Only the completion
    // thread, which closing waits for, hands the close on.
    if (fromCallback) {
      RequestClose();
    } else {
      CloseDevice(false);
    }
    return;
  }
  // The queued audio plays out, also a stream that ended before filling
  // the prefill; the device closes after its last buffer.
  if (!FPrefilled) {
    FPrefilled = true;
    if (FDevicePaused) Restart();
  }
  std::lock_guard lock(FDeviceParams->Lock);
  if (FDeviceParams->Opened && FDeviceParams->Buffers.empty()) RequestClose();
}

void TALAudioOut::RequestClose() {
  FCloseRequested = FOpenCount.load();
  FNotifyThread->Signal();
}

UINT TALAudioOut::SelectedDevice() {
  // Warnings are told after the search, outside any lock of ours.
  std::vector<std::pair<std::string, std::uint32_t>> warnings;
  const UINT device = FDevice.SelectedDevice(
      [&](const std::string& text, std::uint32_t code) { warnings.emplace_back(text, code); });
  for (const auto& [text, code] : warnings) Warning(text, code);
  return device;
}

void TALAudioOut::OpenDevice(const wave::WAVEFORMATEXTENSIBLE& format) {
  if (!Enabled()) return;
  CloseDevice(false);
  const UINT deviceId = SelectedDevice();
  DWORD flags = CALLBACK_FUNCTION | WAVE_ALLOWSYNC;
  if (deviceId != WAVE_MAPPER) flags |= WAVE_MAPPED;

  MMRESULT openResult;
  MMRESULT pauseResult = MMSYSERR_NOERROR;
  std::string openFailure;
  std::unique_ptr<TALWaveThread> failedThread;
  {
    std::lock_guard lock(FDeviceParams->Lock);
    FDeviceParams->Opened = true;
    const std::string owner = Name().empty() ? ClassType().Name() : Name();
    FWaveThread = std::make_unique<TALWaveThread>(
        owner + ".TALWaveThread",
        [this](const TALWaveThread::TNotice& notice) { DeviceNotice(notice); });
    FWaveThread->Start();
    HWAVEOUT handle = nullptr;
    openResult =
        waveOutOpen(&handle, deviceId, &format.Format,
                    reinterpret_cast<DWORD_PTR>(&TALWaveThread::Callback),
                    reinterpret_cast<DWORD_PTR>(FWaveThread.get()), flags);
    SetStoredFormat(format);
    if (openResult == MMSYSERR_NOERROR) {
      FDeviceHandle = handle;
      ++FOpenCount;
      FDeviceLost = false;
      pauseResult = waveOutPause(handle);
    } else {
      openFailure = waveOutLastErrorCause();
      // No device is open: buffers are not written, closing has nothing
      // to do, and the next start tries again.
      FDeviceParams->Opened = false;
      failedThread = std::move(FWaveThread);
    }
  }
  failedThread.reset();
  if (openResult != MMSYSERR_NOERROR) {
    Error("Can't open audio device.", openResult, openFailure);
  } else if (pauseResult != MMSYSERR_NOERROR) {
    Error("Can't pause audio device.", pauseResult);
  }
}

void TALAudioOut::CloseDevice(bool clearGrant) {
  {
    // Nothing open: no need to turn other threads' operations away.
    std::lock_guard params(FDeviceParams->Lock);
    if (!FDeviceParams->Opened) {
      if (clearGrant) FDeviceParams->PumpGranted = false;
      return;
    }
  }
  // Counted, as two threads may be closing at once.
  ++FClosing;
  struct Closed {
    std::atomic<int>& closing;
    ~Closed() { --closing; }
  } closed{FClosing};
  auto stop = FCompLock->StopLock();
  std::unique_lock params(FDeviceParams->Lock);
  if (!FDeviceParams->Opened) {
    if (clearGrant) FDeviceParams->PumpGranted = false;
    return;
  }
  FWaveThread->DiscardNotices();
  if (clearGrant) FDeviceParams->PumpGranted = false;
  FDeviceParams->Opened = false;
  const HWAVEOUT handle = FDeviceHandle.exchange(nullptr);
  params.unlock();

  // Every buffer comes back as done; the completion thread sees that no
  // device is open and leaves them to us.
  const MMRESULT resetResult = waveOutReset(handle);
  FWaveThread->Stop();

  MMRESULT closeResult;
  {
    std::lock_guard lock(FDeviceParams->Lock);
    for (auto& buffer : FDeviceParams->Buffers) {
      waveOutUnprepareHeader(handle, &buffer->Header, sizeof(WAVEHDR));
    }
    closeResult = waveOutClose(handle);
    if (resetResult != MMSYSERR_NOERROR || closeResult != MMSYSERR_NOERROR) {
      // The device may still hold the headers and call the thread's
      // callback: they are left to it rather than freed under it.
      for (auto& buffer : FDeviceParams->Buffers) buffer.release();
      FWaveThread.release();
    }
    FDeviceParams->Buffers.clear();
  }
  FWaveThread.reset();
  if (resetResult != MMSYSERR_NOERROR) Error("Can't restart audio device.", resetResult);
  if (closeResult != MMSYSERR_NOERROR) Error("Can't close audio device.", closeResult);
}

void TALAudioOut::FlushDevice() {
  std::lock_guard lock(FDeviceParams->Lock);
  if (!FDeviceParams->Opened) return;
  ResetPrefill();
  const HWAVEOUT handle = FDeviceHandle.load();
  waveOutReset(handle);
  waveOutPause(handle);
}

bool TALAudioOut::WriteBuffer(const IALAudioBuffer& buffer) {
  if (!Enabled()) return false;
  TALWaveBuffer* waveBuffer;
  HWAVEOUT handle;
  {
    std::lock_guard lock(FDeviceParams->Lock);
    handle = FDeviceHandle.load();
    if (!FDeviceParams->Opened || handle == nullptr) return false;
    auto owned = std::make_unique<TALWaveBuffer>(handle, buffer);
    waveBuffer = owned.get();
    waveOutPrepareHeader(handle, &waveBuffer->Header, sizeof(WAVEHDR));
    FDeviceParams->Buffers.push_back(std::move(owned));
  }
  // The completion may free the buffer as soon as it is written; only the
  // stream's own samples are looked at afterwards.
  if (waveOutWrite(handle, &waveBuffer->Header, sizeof(WAVEHDR)) == MMSYSERR_NODRIVER) {
    const std::string cause = waveOutLastErrorCause();
    {
      // Never queued, so no completion will take it out.
      std::lock_guard lock(FDeviceParams->Lock);
      waveOutUnprepareHeader(handle, &waveBuffer->Header, sizeof(WAVEHDR));
      std::erase_if(FDeviceParams->Buffers,
                    [waveBuffer](const auto& b) { return b.get() == waveBuffer; });
    }
    DeviceLost(cause);
    return false;
  }
  ++FBuffersWritten;
  if (!FPrefilled) CountQueued(*buffer);
  return true;
}

void TALAudioOut::CountQueued(const TALAudioBuffer& buffer) {
  const std::uint64_t rate = buffer.SampleRate();
  if (rate == 0) return;
  const std::uint64_t frames = buffer.FrameCount();
  std::uint64_t milliseconds = frames * 1000 / rate;
  if (milliseconds == 0) {
    // Buffers shorter than a millisecond would each count nothing and the
    // device would never start: their frames add up instead.
    FSubMillisecondFrames += frames;
    milliseconds = FSubMillisecondFrames * 1000 / rate;
    FSubMillisecondFrames -= milliseconds * rate / 1000;
  }
  FQueuedMs += static_cast<std::uint32_t>(milliseconds);
  if (FQueuedMs > PrefillInterval()) {
    if (FDevicePaused) Restart();
    FPrefilled = true;
  }
}

void TALAudioOut::Pause() {
  FDevicePaused = true;
  if (const HWAVEOUT handle = FDeviceHandle.load()) waveOutPause(handle);
}

void TALAudioOut::Restart() {
  if (!Enabled() || !FDevicePaused) return;
  FPlaying = true;
  FDevicePaused = false;
  if (const HWAVEOUT handle = FDeviceHandle.load()) {
    if (const MMRESULT result = waveOutRestart(handle); result != MMSYSERR_NOERROR) {
      Error("Can't restart audio device.", result);
    }
  }
  if (const int pending = FPendingPumps.exchange(0); pending > 0) RequestBuffers(pending);
}

void TALAudioOut::RequestBuffers(int count) {
  if (tRequestScope.owner == this) {
    tRequestScope.deferred += count;
    return;
  }
  const TRequestScope outer = tRequestScope;
  tRequestScope = {this, count};
  try {
    while (tRequestScope.deferred > 0) {
      --tRequestScope.deferred;
      if (InputPin()->IsConnected()) InputPin()->SendMasterPump(this);
    }
  } catch (...) {
    tRequestScope = outer;
    throw;
  }
  tRequestScope = outer;
}

void TALAudioOut::DeviceNotice(const TALWaveThread::TNotice& notice) {
  if (notice.Message == WOM_DONE) BufferDone(notice.Device, notice.Header);
}

void TALAudioOut::BufferDone(HWAVEOUT device, WAVEHDR* header) {
  std::unique_lock params(FDeviceParams->Lock);
  if (!FDeviceParams->Opened) return;
  waveOutUnprepareHeader(device, header, sizeof(WAVEHDR));
  // Found by address: the header lives inside the buffer it names.
  std::erase_if(FDeviceParams->Buffers, [header](const auto& b) { return &b->Header == header; });
  const bool pumping = FDeviceParams->PumpGranted;
  if (FStopped && FDeviceParams->Buffers.empty()) RequestClose();
  params.unlock();
  // The next buffer, in place of the one played.
  if (pumping) {
    if (FDevicePaused) ++FPendingPumps;
    RequestBuffers(1);
  }
  ProcessQueue(true);
  TopUp();
}

void TALAudioOut::TopUp() {
  // One buffer asked for per buffer played keeps the device as full as the
  // prefill left it only while the buffers keep their size. When the source
  // switches to shorter buffers (a display's time base sizes the
  // generator's), what is queued would shrink to a few milliseconds and
  // the sound would break up; so more are asked for until the audio with
  // the device again exceeds the prefill.
  if (!FPrefilled || FDevicePaused || FStopped) return;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::size_t before;
    {
      std::lock_guard lock(FDeviceParams->Lock);
      if (!FDeviceParams->Opened || !FDeviceParams->PumpGranted) return;
      double queued = 0;
      for (const auto& buffer : FDeviceParams->Buffers) queued += buffer->Milliseconds;
      if (queued > PrefillInterval()) return;
      before = FDeviceParams->Buffers.size();
    }
    RequestBuffers(1);
    ProcessQueue(true);
    std::lock_guard lock(FDeviceParams->Lock);
    const auto& buffers = FDeviceParams->Buffers;
    // The source had nothing, or nothing that plays for any time.
    if (buffers.size() <= before || buffers.back()->Milliseconds <= 0) return;
  }
}

void TALAudioOut::DeviceLost(const std::string& cause) {
  // Every buffer in flight comes back, and each asks for another that
  // cannot be written either: the loss is told once.
  if (FDeviceLost.exchange(true)) return;
  {
    std::lock_guard lock(FLossMutex);
    FLossCause = cause;
    FLostOpen = FOpenCount.load();
  }
  FLossPending = true;
  FNotifyThread->Signal();
}

void TALAudioOut::DeviceLostClose() {
  std::string cause;
  {
    std::lock_guard lock(FLossMutex);
    // A device opened since then is not the one that was lost.
    if (FLostOpen != FOpenCount.load()) return;
    cause = FLossCause;
  }
  CloseDevice(true);
  // The source has been waiting for our requests: asked to settle its
  // pacing again, it finds no claimant now and paces itself, so the
  // displays keep going without sound.
  if (const auto format = StoredFormat(); format && InputPin()->IsConnected()) {
    InputPin()->Notify(MakePtr<TOWStartSampleRateOperation>(format->Format.nSamplesPerSec));
  }
  Error("Audio device lost.", MMSYSERR_NODRIVER, cause);
}

void TALAudioOut::Error(const std::string& text, std::uint32_t code, const std::string& cause) {
  ReportDeviceError(this, OnError, text, code, cause.empty() ? waveOutErrorText(code) : cause);
}

void TALAudioOut::Warning(const std::string& text, std::uint32_t code) {
  ReportDeviceWarning(this, OnWarning, text, code);
}
