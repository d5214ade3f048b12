#include "devices/ALDSAudioLogger.h"

#include <cstdio>

#include "platform/mainthread.h"

using namespace dshow;

namespace {

// A start that carries the name of the file it is for; with the core's
// internal stop, only ever on the recorder's own list, for a file change
// carried out on the main thread.
class TALInternalStartWaveOperation : public TOWStartWaveOperation {
 public:
  TALInternalStartWaveOperation(const wave::WAVEFORMATEXTENSIBLE& format, std::string fileName)
      : TOWStartWaveOperation(format), FFileName(std::move(fileName)) {}
  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
};

// Buffers kept while no graph runs: about ten seconds of sound.
constexpr double kPendingSeconds = 10.0;

}  // namespace

// --- TALDSCommonLogger -----------------------------------------------------------

const vcl::ClassInfo& TALDSCommonLogger::StaticClass() {
  using C = TALDSCommonLogger;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TALDSCommonLogger", &vcl::TComponent::StaticClass())
          .Object("InputPin", &C::InputPin)
          .Object("FileNamePin", &C::FileNamePin)
          .Object("EnablePin", &C::EnablePin)
          .Property("FileName", &C::FileName, &C::SetFileName, std::string())
          .Property("Enabled", &C::Enabled, &C::SetEnabled, true)
          .Object("Graph", &C::Graph)
          .Event("OnProgress", &C::OnProgress)
          .Build();
  return info;
}

TALDSCommonLogger::TALDSCommonLogger(vcl::TComponent* owner)
    : TALCommonLogger(owner), FGraph(this, FCompLock) {
  if (IsDesigning()) return;
  FProgressNotify = std::make_unique<TSLMainThreadNotify>([this] {
    std::int64_t value;
    {
      std::lock_guard lock(FProgressMutex);
      value = FProgress;
    }
    if (OnProgress) OnProgress(this, value);
  });
  FFailureNotify = std::make_unique<TSLMainThreadNotify>([this] { EndFailedRecording(); });
  FEndedNotify = std::make_unique<TSLMainThreadNotify>([this] {
    if (OnRecordingEnded) OnRecordingEnded(this);
  });
  FErrorNotify = std::make_unique<TSLMainThreadNotify>([this] {
    std::vector<std::exception_ptr> errors;
    {
      std::lock_guard lock(FErrorsMutex);
      errors.swap(FErrors);
    }
    for (auto& error : errors) vcl::ApplicationHandleException(error);
  });
}

TALDSCommonLogger::~TALDSCommonLogger() {
  FErrorNotify.reset();
  FEndedNotify.reset();
  FFailureNotify.reset();
  FProgressNotify.reset();
}

void TALDSCommonLogger::BeforeDestruction() {
  TALCommonLogger::BeforeDestruction();
  auto stop = FCompLock->StopLock();
  InputPin()->Disconnect();
  if (FOpen.exchange(false)) StopLogging();
  FGraph.ReleaseInterfaces();
}

bool TALDSCommonLogger::Open() const { return FOpen.load() && FGraphRunning.load(); }

std::int64_t TALDSCommonLogger::WritePosition() const {
  auto section = FCompLock->ReadLock();
  return FWritePosition;
}

std::string TALDSCommonLogger::WrittenFile() const {
  auto section = FCompLock->ReadLock();
  return FStarted ? FStartedFileName : std::string();
}

void TALDSCommonLogger::Finish() {
  auto section = FCompLock->WriteLock();
  if (!section) return;
  if (FStarted) StopLogging();
  // The next start writes the file again from its beginning.
  FStartedFileName.clear();
}

void TALDSCommonLogger::InputOperation(TOWNotifyOperation& operation) {
  auto section = FCompLock->WriteLock();
  if (!section) return;
  try {
    if (!Enabled()) {
      FWasEnabled = false;
      FollowStreamWhileDisabled(operation);
      return;
    }
    // Switched on again: the user asks for a recording, even into the file
    // that the source's stop finished.
    if (!FWasEnabled) FFinishedFileName.clear();
    const std::string name = FileName();
    if (FStarted && (!FWasEnabled || FCurrentFileName != name)) {
      FDeferring = true;
      if (FCurrentFileName != name) {
        FCurrentFileName = name;
        FPending.PushBack(MakePtr<TSLInternalStopOperation>());
        if (FStreamFormat) {
          FPending.PushBack(MakePtr<TALInternalStartWaveOperation>(*FStreamFormat, name));
        }
      }
    }
    FWasEnabled = true;
    // Buffers that wait for a graph would hold a stop behind them for ever;
    // after the stop they could not be written anyway.
    if (dynamic_cast<TOWStopOperation*>(&operation) != nullptr) DropPendingBuffers(0);
    FPending.PushBack(IOWNotifyOperation(&operation));
    if (auto* supplied = dynamic_cast<TOWSuppliedBufferOperation*>(&operation)) {
      if (auto* audio = dynamic_cast<TALAudioBuffer*>(supplied->Buffer().Get())) BoundPending(*audio);
    }
    if (FDeferring) {
      DrainOnMainThread();
    } else {
      Drain(mainthread::IsMainThread());
    }
  } catch (...) {
    // A failure of the recorder is the recorder's: it is shown to the user
    // from the main thread, and the source that sent the operation (the
    // capture, whose other sinks go on) never sees it.
    {
      std::lock_guard lock(FErrorsMutex);
      FErrors.push_back(std::current_exception());
    }
    if (FErrorNotify) FErrorNotify->Notify(true);
  }
}

void TALDSCommonLogger::FollowStreamWhileDisabled(TOWNotifyOperation& operation) {
  // Disabled, the recorder writes nothing but keeps up with the stream: the
  // format of a start is remembered for when it is switched on, and the
  // stream's end finishes an open file, so that what comes after (another
  // format, perhaps) never lands in it.
  if (auto* start = dynamic_cast<TOWStartWaveOperation*>(&operation)) {
    FStreamFormat = start->Format();
  } else if (dynamic_cast<TOWStopOperation*>(&operation) != nullptr) {
    if (FStarted) EndRecording();
    FStreamFormat.reset();
  }
}

void TALDSCommonLogger::EndRecording() {
  FFinishedFileName = FStartedFileName;
  StopLogging();
  if (FEndedNotify) FEndedNotify->Notify(true);
}

void TALDSCommonLogger::DropPendingBuffers(int keep) {
  std::vector<IOWNotifyOperation> all;
  int buffers = 0;
  while (IOWNotifyOperation op = FPending.PopFront()) {
    buffers += dynamic_cast<TOWSuppliedBufferOperation*>(op.Get()) != nullptr;
    all.push_back(std::move(op));
  }
  int drop = std::max(buffers - keep, 0);
  for (auto& op : all) {
    if (drop > 0 && dynamic_cast<TOWSuppliedBufferOperation*>(op.Get()) != nullptr) {
      --drop;
      continue;
    }
    FPending.PushBack(op);
  }
}

void TALDSCommonLogger::BoundPending(const TALAudioBuffer& buffer) {
  const std::size_t frames = buffer.FrameCount();
  const std::uint32_t rate = buffer.SampleRate();
  if (frames == 0 || rate == 0) return;
  const int limit = static_cast<int>(kPendingSeconds * rate / static_cast<double>(frames)) + 2;
  if (FPending.Count() <= limit) return;
  // The oldest buffers go, wherever they wait; starts and stops stay.
  DropPendingBuffers(limit);
  if (!FDropTold && !FBuildFailed) {
    FDropTold = true;
    FGraph.ReportWarning("The recording fell behind: the oldest buffers were dropped.", 0);
  }
}

bool TALDSCommonLogger::IsFinishedFile() const {
  return !FFinishedFileName.empty() && FileName() == FFinishedFileName;
}

bool TALDSCommonLogger::StartIfAllowed(const wave::WAVEFORMATEXTENSIBLE& format) {
  if (!Enabled() || IsFinishedFile()) return false;
  FOpen = true;
  StartLogging(format);
  return true;
}

bool TALDSCommonLogger::SameFormat(const TALAudioBuffer& buffer) const {
  if (!FStreamFormat) return false;
  const auto& f = FStreamFormat->Format;
  return buffer.SampleRate() == f.nSamplesPerSec && buffer.Channels() == f.nChannels &&
         buffer.BlockAlign() == f.nBlockAlign;
}

bool TALDSCommonLogger::ProcessOperation(const IOWNotifyOperation& operation, bool onMainThread) {
  TOWNotifyOperation* op = operation.Get();
  if (auto* internal = dynamic_cast<TALInternalStartWaveOperation*>(op)) {
    if (internal->FileName() != FStartedFileName) {
      FStartedFileName = internal->FileName();
      FStreamFormat = internal->Format();
      StartIfAllowed(*FStreamFormat);
    }
  } else if (auto* start = dynamic_cast<TOWStartWaveOperation*>(op)) {
    FStartedFileName = FCurrentFileName = FileName();
    FStreamFormat = start->Format();
    StartIfAllowed(*FStreamFormat);
  } else if (dynamic_cast<TSLInternalStopOperation*>(op) != nullptr) {
    FStarted = false;
    FOpen = false;
    StopGraph();
  } else if (dynamic_cast<TOWStopOperation*>(op) != nullptr) {
    // The file is finished; the source's next start must not write over it.
    if (FStarted) EndRecording();
    FStreamFormat.reset();
  } else if (auto* supplied = dynamic_cast<TOWSuppliedBufferOperation*>(op)) {
    if (!Enabled()) return true;
    ::TPtr<TALAudioBuffer> buffer(dynamic_cast<TALAudioBuffer*>(supplied->Buffer().Get()));
    if (!buffer || buffer->SampleRate() == 0) return true;
    if (FStarted && FStreamFormat && !SameFormat(*buffer)) {
      // Samples of another format than the file's header says would make
      // noise of the file: it is finished instead.
      FGraph.ReportWarning("The stream's format changed: the recording was finished.", 0);
      EndRecording();
      FStreamFormat.reset();
      return true;
    }
    // A recorder switched on while its source runs learns the stream's
    // format from the buffers themselves.
    if (!FStreamFormat) {
      wave::WAVEFORMATEXTENSIBLE format{};
      buffer->CopyHeader(format);
      FStreamFormat = format;
      FCurrentFileName = FStartedFileName = FileName();
    }
    if (!FStarted) {
      if (IsFinishedFile()) return true;  // idle until asked again
      if (!onMainThread) {
        // The graph is built on the main thread: the buffer waits behind
        // the start there.
        FDeferring = true;
        FPending.PushFront(operation);
        FPending.PushFront(MakePtr<TOWStartWaveOperation>(*FStreamFormat));
        DrainOnMainThread();
        return false;
      }
      StartIfAllowed(*FStreamFormat);
    }
    return WriteBuffer(buffer);
  }
  return true;
}

void TALDSCommonLogger::StartLogging(const wave::WAVEFORMATEXTENSIBLE&) {
  FWritePosition = 0;
  FStarted = true;
  FDropTold = false;
  FBuildFailed = false;
  FFailureCause.clear();
  bool built = false;
  try {
    built = BuildGraph();
  } catch (...) {
    // What was made so far goes, so that the next start builds again.
    FBuildFailed = true;
    FOpen = false;
    ReleaseGraph();
    throw;
  }
  if (!built) {
    // Nothing is written; buffers wait (bounded) until a stop or a new name.
    FBuildFailed = true;
    FOpen = false;
    ReleaseGraph();
    return;
  }
  if (FMediaSeeking) FMediaSeeking->SetTimeFormat(TIME_FORMAT_SAMPLE);
  FCurrentFileName = FileName();
}

void TALDSCommonLogger::StopGraph() {
  if (FMediaControl) FMediaControl->Stop();
  // Closing the file writes its index: that can fail too.
  if (auto status = Query<IFileWriterStatus>(FMux); status && FFailureCause.empty()) {
    const std::string error = status->WriteError();
    if (!error.empty()) WriteFailed(error);
  }
  FGraph.MarkUnbuilt();
  FGraphRunning = false;
  ReleaseGraph();
}

void TALDSCommonLogger::StopLogging() {
  // Only the buffers go: a start or stop queued behind them still counts.
  DropPendingBuffers(0);
  StopGraph();
  FStarted = false;
  FOpen = false;
}

void TALDSCommonLogger::ReleaseGraph() {
  FGraph.ReleaseInterfaces();
  FMediaControl.Reset();
  FMediaSeeking.Reset();
  FMux.Reset();
  FFileSink.Reset();
  FSourceFilter.Reset();
}

bool TALDSCommonLogger::WriteBuffer(const ::TPtr<TALAudioBuffer>& buffer) {
  if (!FSourceFilter || !FGraphRunning) {
    FPending.PushFront(MakePtr<TOWSuppliedBufferOperation>(::TPtr<TSLGenericBuffer>(buffer.Get())));
    return false;
  }
  if (!FFailureCause.empty()) return true;  // the file has failed; the main thread ends it
  const std::uint32_t rate = FStreamFormat ? FStreamFormat->Format.nSamplesPerSec : 0;
  const std::int64_t duration =
      rate == 0 ? 0
                : static_cast<std::int64_t>(static_cast<__int128>(buffer->FrameCount()) * 10000000 / rate);
  const std::int64_t start = FWritePosition;
  const std::int64_t stop = start + duration;
  FWritePosition = stop;
  if (!FSourceFilter->Deliver(buffer->Read(), buffer->DataSize(), true, start, stop)) {
    const auto status = Query<IFileWriterStatus>(FMux);
    const std::string error = status ? status->WriteError() : std::string();
    WriteFailed(error.empty() ? LastErrorCause() : error);
    return true;
  }
  ReportProgress();
  return true;
}

void TALDSCommonLogger::WriteFailed(const std::string& cause) {
  FFailureCause = cause.empty() ? "the file could not be written" : cause;
  FFailedFileName = FStartedFileName;
  if (FFailureNotify) FFailureNotify->Notify(true);
}

void TALDSCommonLogger::EndFailedRecording() {
  std::string name, cause;
  {
    auto section = FCompLock->WriteLock();
    // Nothing when a new recording began since (a start clears the cause).
    if (!section || FFailureCause.empty()) return;
    name = FFailedFileName;
    cause = FFailureCause;
    // What was written stays readable: the file is finished, and the
    // recorder waits for the user rather than failing again.
    if (FStarted) StopLogging();
    FEnabled.store(false);
  }
  if (OnRecordingEnded) OnRecordingEnded(this);
  try {
    FGraph.ReportError(WithFileName("Can't write file : %s .", name), E_FAIL, cause);
  } catch (...) {
    vcl::ApplicationHandleException(std::current_exception());
  }
}

void TALDSCommonLogger::ReportProgress() {
  if (!OnProgress || !FMediaSeeking || !FStreamFormat) return;
  GUID format;
  std::int64_t position = 0;
  if (FAILED(FMediaSeeking->GetTimeFormat(&format))) return;
  if (format == TIME_FORMAT_SAMPLE) {
    FMediaSeeking->GetCurrentPosition(&position);
  } else if (format == TIME_FORMAT_MEDIA_TIME) {
    FMediaSeeking->GetCurrentPosition(&position);
    position = static_cast<std::int64_t>(static_cast<__int128>(position) *
                                         FStreamFormat->Format.nSamplesPerSec / 10000000);
  }
  {
    std::lock_guard lock(FProgressMutex);
    if (position == FProgress) return;
    FProgress = position;
  }
  if (FProgressNotify) FProgressNotify->Notify(true);
}

// --- TALDSAudioLogger -------------------------------------------------------------

const vcl::ClassInfo& TALDSAudioLogger::StaticClass() {
  using C = TALDSAudioLogger;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TALDSAudioLogger", &TALDSCommonLogger::StaticClass())
          .Object("Compression", &C::Compression)
          .Build();
  return info;
}

TALDSAudioLogger::TALDSAudioLogger(vcl::TComponent* owner) : TALDSCommonLogger(owner) {}

TALDSAudioLogger::~TALDSAudioLogger() {
  {
    auto stop = FCompLock->StopLock();
    if (FOpen.exchange(false)) StopLogging();
  }
  ReleasePins();
}

bool TALDSAudioLogger::Fail(const std::string& text, HRESULT code, const std::string& cause) {
  FGraph.ReportError(text, code, cause);
  return false;
}

bool TALDSAudioLogger::BuildGraph() {
  auto section = FCompLock->WriteLock();
  if (!section) return false;
  if (FGraph.FilterGraph()) return true;
  const std::string name = FileName();
  if (name.empty() || !FGraph.CreateFilterGraph()) return false;
  FGraph.AddAdditionalFilters();
  if (!FGraph.CreateCaptureBuilder()) return false;
  const dshow::TPtr<IGraphBuilder> graph = FGraph.FilterGraph();
  const dshow::TPtr<ICaptureGraphBuilder2> builder = FGraph.CaptureBuilder();
  FMediaControl = Query<IMediaControl>(graph);
  if (!FMediaControl) return Fail("Can't obtain IMediaControl.", E_NOINTERFACE);
  FMediaSeeking = Query<IMediaSeeking>(graph);
  if (!FMediaSeeking) FGraph.ReportWarning("Can't obtain IMediaSeeking.", E_NOINTERFACE);
  HRESULT hr = builder->SetOutputFileName(&MEDIASUBTYPE_Avi, name, &FMux, &FFileSink);
  if (FAILED(hr)) return Fail(WithFileName("Can't create file : %s .", name), hr, LastErrorCause());

  if (FStarted) {
    const auto& format = *FStreamFormat;
    // A stream without a rate has no buffer duration to speak of.
    if (format.Format.nSamplesPerSec == 0 || format.Format.nBlockAlign == 0) {
      return Fail("Can't set audio source filter.", E_INVALIDARG, "the stream has no sample rate");
    }
    FSourceFilter = dshow::TPtr<TDSAudioSourceFilter>(new TDSAudioSourceFilter());
    FSourceFilter->Configure(format, false, 1024000 / format.Format.nSamplesPerSec);
    hr = graph->AddFilter(FSourceFilter.Get(), "AudioSource");
    if (FAILED(hr)) return Fail("Can't set audio source filter.", hr, LastErrorCause());
  }
  if (FCompression.Enabled()) {
    for (int i = 0; i < FCompression.Compressions()->Count() && !FCompressor; ++i) {
      const TALDSAudioCompressionItem* item = FCompression.Compressions()->Item(i);
      dshow::TPtr<IMoniker> moniker;
      dshow::TPtr<IBaseFilter> compressor;
      if (item->DisplayName().empty() || FAILED(MkParseDisplayName(item->DisplayName(), &moniker)) ||
          !moniker || FAILED(moniker->BindToObject(&compressor)) || !compressor) {
        continue;
      }
      item->Configure(compressor.Get());
      if (FAILED(graph->AddFilter(compressor.Get(), "AudioCompressor"))) continue;
      if (SUCCEEDED(builder->RenderStream(nullptr, &MEDIATYPE_Audio, FSourceFilter.Get(),
                                          compressor.Get(), FMux.Get()))) {
        FCompressor = compressor;
      } else {
        graph->RemoveFilter(compressor.Get());
      }
    }
  }
  if (!FCompressor) {
    hr = builder->RenderStream(nullptr, &MEDIATYPE_Audio, FSourceFilter.Get(), nullptr, FMux.Get());
    if (FAILED(hr)) return Fail("Can't render audio output.", hr, LastErrorCause());
  }
  if (FGraph.OnGraphBuilt) FGraph.OnGraphBuilt(this);
  hr = FMediaControl->Run();
  if (FAILED(hr)) {
    const std::string cause = LastErrorCause();
    FMediaControl->Stop();
    return Fail("Can't start logger.", hr, cause);
  }
  FGraph.MarkBuilt();
  FGraphRunning = true;
  return true;
}

void TALDSAudioLogger::ReleaseGraph() {
  FCompressor.Reset();
  TALDSCommonLogger::ReleaseGraph();
}
