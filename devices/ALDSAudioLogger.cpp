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

std::string Formatted(const char* text, const std::string& name) {
  const int n = std::snprintf(nullptr, 0, text, name.c_str());
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  std::snprintf(out.data(), out.size() + 1, text, name.c_str());
  return out;
}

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
  if (!IsDesigning()) {
    FProgressNotify = std::make_unique<TSLMainThreadNotify>([this] {
      std::int64_t value;
      {
        std::lock_guard lock(FProgressMutex);
        value = FProgress;
      }
      if (OnProgress) OnProgress(this, value);
    });
    FFailureNotify = std::make_unique<TSLMainThreadNotify>([this] {
      std::string name, cause;
      {
        auto section = FCompLock->WriteLock();
        if (!section) return;
        name = FStartedFileName;
        cause = FFailureCause;
        // What was written stays readable: the file is finished, and the
        // recorder waits for the user rather than failing again.
        StopLogging();
        FEnabled.store(false);
      }
      try {
        FGraph.ReportError(Formatted("Can't write file : %s .", name), E_FAIL, cause);
      } catch (...) {
        vcl::ApplicationHandleException(std::current_exception());
      }
    });
  }
}

TALDSCommonLogger::~TALDSCommonLogger() {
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
  if (!Enabled()) {
    FWasEnabled = false;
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
  if (dynamic_cast<TOWStopOperation*>(&operation) != nullptr) DropPendingBuffers();
  FPending.PushBack(IOWNotifyOperation(&operation));
  if (auto* supplied = dynamic_cast<TOWSuppliedBufferOperation*>(&operation)) {
    if (auto* audio = dynamic_cast<TALAudioBuffer*>(supplied->Buffer().Get())) BoundPending(*audio);
  }
  if (FDeferring) {
    DrainOnMainThread();
  } else {
    Drain(mainthread::IsMainThread());
  }
}

void TALDSCommonLogger::DropPendingBuffers() {
  std::vector<IOWNotifyOperation> kept;
  while (IOWNotifyOperation op = FPending.PopFront()) {
    if (dynamic_cast<TOWSuppliedBufferOperation*>(op.Get()) == nullptr) kept.push_back(op);
  }
  for (auto& op : kept) FPending.PushBack(op);
}

void TALDSCommonLogger::BoundPending(const TALAudioBuffer& buffer) {
  const std::size_t frames = buffer.FrameCount();
  const std::uint32_t rate = buffer.SampleRate();
  if (frames == 0 || rate == 0) return;
  const int limit = static_cast<int>(kPendingSeconds * rate / static_cast<double>(frames)) + 2;
  int dropped = 0;
  while (FPending.Count() > limit) {
    IOWNotifyOperation oldest = FPending.PopFront();
    if (!oldest) break;
    if (dynamic_cast<TOWSuppliedBufferOperation*>(oldest.Get()) == nullptr) {
      FPending.PushFront(oldest);  // starts and stops keep their places
      break;
    }
    ++dropped;
  }
  if (dropped > 0 && !FDropTold) {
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
    if (FStarted) FFinishedFileName = FStartedFileName;
    StopLogging();
    FStreamFormat.reset();
  } else if (auto* supplied = dynamic_cast<TOWSuppliedBufferOperation*>(op)) {
    if (!Enabled()) return true;
    ::TPtr<TALAudioBuffer> buffer(dynamic_cast<TALAudioBuffer*>(supplied->Buffer().Get()));
    if (!buffer) return true;
    // A recorder switched on while its source runs learns the stream's
    // format from the buffers themselves.
    if (!FStreamFormat && buffer->SampleRate() != 0) {
      wave::WAVEFORMATEXTENSIBLE format{};
      buffer->CopyHeader(format);
      FStreamFormat = format;
      FCurrentFileName = FStartedFileName = FileName();
    }
    if (!FStarted && FStreamFormat) {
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
  FFailureCause.clear();
  bool built = false;
  try {
    built = BuildGraph();
  } catch (...) {
    // Raised to the sender: what was made so far goes, so that the next
    // start builds again.
    ReleaseGraph();
    throw;
  }
  if (!built) {
    ReleaseGraph();
    return;
  }
  if (FMediaSeeking) FMediaSeeking->SetTimeFormat(TIME_FORMAT_SAMPLE);
  FCurrentFileName = FileName();
}

void TALDSCommonLogger::StopGraph() {
  if (FMediaControl) FMediaControl->Stop();
  FGraph.MarkUnbuilt();
  FGraphRunning = false;
  ReleaseGraph();
}

void TALDSCommonLogger::StopLogging() {
  FPending.Clear();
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
    WriteFailed(LastErrorCause());
    return true;
  }
  ReportProgress();
  return true;
}

void TALDSCommonLogger::WriteFailed(const std::string& cause) {
  FFailureCause = cause.empty() ? "the file could not be written" : cause;
  if (FFailureNotify) FFailureNotify->Notify(true);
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
  if (FAILED(hr)) return Fail(Formatted("Can't create file : %s .", name), hr, LastErrorCause());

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
