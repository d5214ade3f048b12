/*
 * Builds a DirectShow graph of capture filter and sample grabber, runs it, and passes the grabbed
 * blocks through a byte-limited queue to the output pin. A start builds the graph if none is
 * ready, reads back the format the connection settled on, announces it to the sinks and only then
 * runs the graph; Deliver later cuts the blocks into frames by that same format. FRunning holds
 * whether capture runs, and FGraphReady whether a start can reuse the graph. Teardown needs its
 * order: graph stopped, grabber callback removed, notify thread ended, filters and interfaces
 * dropped, pins freed.
 */
#include "devices/ALDSAudioIn.h"

#include <cstring>
#include <exception>

#include "dataflow/ALAudioBuffer.h"
#include "dataflow/OWOperations.h"
#include "dataflow/OWTeardown.h"

using namespace dshow;

namespace {

// The grabber is added to the graph under this name and looked up by it, so a second EnsureGrabber
// finds the first one's filter.
constexpr const char* kGrabberName = "VLDS_AudioGrabber";
// Captured sound the queue holds at most, in seconds.
constexpr std::size_t kQueueSeconds = 2;

// The extensible record of a connection's format: a plain PCM block is
// widened (valid bits = bits, a mask of the first channels).
wave::WAVEFORMATEXTENSIBLE Widened(const std::vector<std::uint8_t>& block) {
  wave::WAVEFORMATEXTENSIBLE format{};
  // A block shorter than the extensible record leaves the rest zero, and a longer one is cut. Both
  // callers have checked that at least a whole WAVEFORMATEX is there.
  std::memcpy(&format, block.data(), std::min(block.size(), sizeof format));
  if (format.Format.wFormatTag == wave::WAVE_FORMAT_PCM) {
    // 22 is the number of bytes the extensible record adds to WAVEFORMATEX.
    format.Format.cbSize = 22;
    format.Samples.wValidBitsPerSample = format.Format.wBitsPerSample;
    // Two channels give (1 << 2) - 1 = 3, the two lowest speaker bits. From 32 channels on the
    // shift would be undefined, so all bits are set instead.
    format.dwChannelMask =
        format.Format.nChannels >= 32 ? 0xFFFFFFFFu : (1u << format.Format.nChannels) - 1;
    format.SubFormat = wave::KSDATAFORMAT_SUBTYPE_PCM;
  }
  format.Format.wFormatTag = wave::WAVE_FORMAT_EXTENSIBLE;
  return format;
}

}  // namespace

// --- TMLDSBufferQueue -----------------------------------------------------

std::size_t TMLDSBufferQueue::Push(const std::uint8_t* data, std::size_t length,
                                   std::int64_t start, std::int64_t stop, std::size_t maxBytes) {
  // The copy is made before the lock is taken, so that Pop does not wait for the allocation.
  TNode node{std::vector<std::uint8_t>(data, data + length), start, stop};
  std::lock_guard lock(FMutex);
  FBytes += length;
  FNodes.push_back(std::move(node));
  std::size_t dropped = 0;
  // A maxBytes of 0 means no limit, and the newest block stays even when it alone is over the
  // limit. With a limit of 100 and blocks of 40 and 40 queued, a third of 40 makes 120: one block
  // goes, 80 bytes stay and the answer is 1.
  while (maxBytes != 0 && FBytes > maxBytes && FNodes.size() > 1) {
    FBytes -= FNodes.front().Data.size();
    FNodes.pop_front();
    ++dropped;
  }
  return dropped;
}

bool TMLDSBufferQueue::Pop(TNode& node) {
  std::lock_guard lock(FMutex);
  if (FNodes.empty()) return false;
  node = std::move(FNodes.front());
  FNodes.pop_front();
  // The size is read from node, as the queue's own entry has been moved from and removed.
  FBytes -= node.Data.size();
  return true;
}

void TMLDSBufferQueue::Clear() {
  std::lock_guard lock(FMutex);
  FNodes.clear();
  // Must go back to 0 together with the nodes, or the next Push would count bytes that are gone
  // and drop blocks too early.
  FBytes = 0;
}

std::size_t TMLDSBufferQueue::Count() const {
  std::lock_guard lock(FMutex);
  return FNodes.size();
}

// --- TALAudioModeFormat -----------------------------------------------------

const vcl::ClassInfo& TALAudioModeFormat::StaticClass() {
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<TALAudioModeFormat>("TALAudioModeFormat", &vcl::TPersistent::StaticClass())
          .Build();
  return info;
}

// --- The grabber's callback --------------------------------------------------

// Handed to the sample grabber; runs on the capture thread.
class TALDSAudioIn::TGrabberCallback : public ISampleGrabberCB {
 public:
  // Keeps a plain reference: the owner holds this object in FCallback and takes it off the grabber
  // before it is destroyed.
  explicit TGrabberCallback(TALDSAudioIn& owner) : FOwner(owner) {}
  HRESULT SampleCB(double, IMediaSample* sample) override {
    FOwner.Sample(sample);
    return S_OK;
  }
  // Not used: the callback is registered with method 0, which selects SampleCB.
  HRESULT BufferCB(double, std::uint8_t*, long) override { return S_OK; }

 private:
  TALDSAudioIn& FOwner;
};

// --- TALDSAudioIn --------------------------------------------------------------

const vcl::ClassInfo& TALDSAudioIn::StaticClass() {
  using C = TALDSAudioIn;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TALDSAudioIn", &vcl::TComponent::StaticClass())
          .Object("OutputPin", &C::OutputPin)
          .Object("EnablePin", &C::EnablePin)
          .Property("Enabled", &C::Enabled, &C::SetEnabled, true)
          .Object("AudioFormat", &C::AudioFormat)
          .Object("AudioCaptureDevice", &C::AudioCaptureDevice)
          .Object("AudioSources", &C::AudioSources)
          .Object("Graph", &C::Graph)
          .Build();
  return info;
}

TALDSAudioIn::TALDSAudioIn(vcl::TComponent* owner)
    : TALComponent(owner),
      FAudioFormat(this, FCompLock),
      FGraph(this, FCompLock, [this](long code, LONG_PTR, LONG_PTR) { GraphEvent(code); }),
      FDevice(FCompLock, [this] { DeviceChanged(); }),
      FSources([this](bool needed) {
        // False lets go of the graph; true builds one that is not ready, so that the device's
        // sources can be discovered without starting capture. Release takes its own lock, so it is
        // called before the write section is entered.
        if (!needed) {
          Release();
          return;
        }
        auto section = FCompLock->WriteLock();
        if (section && !FGraphReady) BuildGraph();
      }),
      FOutputPin(AddPin<TALOWAudioSourcePin>(
          [this](TOWBasicPin*, const TGUID&, unsigned, TOWNotifyOperation& operation) {
            return OutputOperation(operation);
          })),
      FEnablePin(AddEnableStatePin()) {
  FAudioFormat.OnChange = [this](vcl::TPersistent*) { FormatChanged(); };
  // Loaded starts from this value when nothing sets Enabled during loading.
  FStoredEnabled = Enabled();
  if (!IsDesigning()) {
    // At design time both stay null: ConnectGrabber then registers no callback, and Sample has no
    // thread to wake.
    FCallback = std::make_unique<TGrabberCallback>(*this);
    FNotifyThread = std::make_unique<TSLNotifyThread>(this, [this] { Deliver(); });
  }
}

TALDSAudioIn::~TALDSAudioIn() {
  // Again for a component deleted directly.
  Shutdown();
  // The pins go last, because Deliver may send on FOutputPin until the notify thread has ended.
  ReleasePins();
}

void TALDSAudioIn::BeforeDestruction() {
  TALComponent::BeforeDestruction();
  Shutdown();
}

void TALDSAudioIn::Shutdown() {
  // The device stops first, so that no block arrives for a notify thread
  // that is gone; the thread is ended with the lock let go of, as it may
  // be waiting for it.
  QuietStop();
  {
    auto stop = FCompLock->StopLock();
    // QuietStop returns early when the graph refuses to stop, so the callback is taken away here
    // in either case.
    if (FGrabber) FGrabber->SetCallback(nullptr, 0);
  }
  // Moving the pointer out leaves the member null, so a second Shutdown has no thread left to end.
  OWStopAndRelease(*FCompLock, [this] { return std::move(FNotifyThread); });
  auto stop = FCompLock->StopLock();
  Unbuild();
  ReleaseInterfaces();
}

void TALDSAudioIn::SetEnabled(bool value) {
  if (IsLoading() || IsDesigning()) {
    {
      auto section = FCompLock->WriteLock();
      if (!section) return;
      FStoredEnabled = value;
      FEnabled = value;
    }
    ShowEnabled();
    return;
  }
  // Enabled reads whether capture runs, also after a failed start.
  struct Mirror {
    TALDSAudioIn& self;
    // Done in a destructor so that it also happens when Start or Stop ends in an exception.
    ~Mirror() {
      self.FEnabled = self.FRunning.load();
      self.ShowEnabled();
    }
  } mirror{*this};
  if (value) {
    Start();
  } else {
    Stop();
  }
}

void TALDSAudioIn::Loaded() {
  vcl::TComponent::Loaded();
  if (IsDesigning()) return;
  // During loading this held the stored wish; nothing runs yet, so it reads false until the start
  // below succeeds.
  FEnabled = false;
  if (!FStoredEnabled) return;
  // A device that cannot start is shown, not a reason to refuse the whole
  // window that is being loaded.
  try {
    SetEnabled(true);
  } catch (...) {
    vcl::ApplicationHandleException(std::current_exception());
  }
}

int TALDSAudioIn::OutputOperation(TOWNotifyOperation& operation) {
  // Capture is paced by the device: pump requests and starts from the
  // sinks are not for it.
  if (dynamic_cast<TOWStopOperation*>(&operation) != nullptr) SetEnabled(false);
  return 0;
}

// --- Building -----------------------------------------------------------------

AM_MEDIA_TYPE TALDSAudioIn::RequestedMediaType() const {
  AM_MEDIA_TYPE type;
  type.majortype = MEDIATYPE_Audio;
  type.subtype = MEDIASUBTYPE_PCM;
  type.bFixedSizeSamples = true;
  type.bTemporalCompression = false;
  type.lSampleSize = 1;
  type.formattype = FORMAT_WaveFormatEx;
  const wave::WAVEFORMATEXTENSIBLE format = FAudioFormat.WaveFormat();
  // Stereo at 16 bits goes out as a plain PCM block. Stereo at 24 bits, or six channels, needs the
  // extensible record, which also carries the valid bits and the channel mask.
  if (format.Format.nChannels <= 2 && format.Format.wBitsPerSample <= 16) {
    wave::WAVEFORMATEX plain = format.Format;
    plain.wFormatTag = wave::WAVE_FORMAT_PCM;
    plain.cbSize = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&plain);
    type.format.assign(bytes, bytes + sizeof plain);
  } else {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&format);
    type.format.assign(bytes, bytes + sizeof(wave::WAVEFORMATEX) + format.Format.cbSize);
  }
  return type;
}

// Both callers hold the write section. Without a resolved device the graph is still built, only
// without capture filter and grabber, and can become ready.
bool TALDSAudioIn::BuildGraph() {
  const dshow::TPtr<IMoniker> moniker = FDevice.Resolve();
  ReleaseInterfaces();
  if (!FGraph.CreateFilterGraph() || !FGraph.CreateCaptureBuilder()) return false;
  FGraph.AddAdditionalFilters();
  if (moniker && !BuildFilters(moniker)) return false;
  // What fails from here on leaves no half-built graph behind, and is
  // still told to whoever started the capture.
  try {
    // Marked before the grabber is connected, because Unbuild returns at once on a graph that is
    // not marked built and would clean up nothing.
    FGraph.MarkBuilt();
    if (FCaptureFilter && !ConnectGrabber()) {
      Unbuild();
      return false;
    }
    FGraph.ConnectEvents();
  } catch (...) {
    Unbuild();
    throw;
  }
  CompleteGraph();
  FMediaControl = Query<IMediaControl>(FGraph.FilterGraph());
  FGraphReady = static_cast<bool>(FMediaControl);
  return FGraphReady;
}

bool TALDSAudioIn::BuildFilters(const dshow::TPtr<IMoniker>& moniker) {
  try {
    HRESULT hr = moniker->BindToObject(&FCaptureFilter);
    if (FAILED(hr)) {
      Error("Can't create audio capture filter.", hr, LastErrorCause());
      ReleaseInterfaces();
      return false;
    }
    // The result is not checked: a device may lack this interface, and ConnectGrabber then skips
    // the buffer size suggestion.
    FGraph.CaptureBuilder()->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio,
                                           FCaptureFilter.Get(), &FBufferNegotiation);
    hr = FGraph.FilterGraph()->AddFilter(FCaptureFilter.Get(), "");
    if (FAILED(hr)) {
      Error("Can't add audio capture filter.", hr, LastErrorCause());
      ReleaseInterfaces();
      return false;
    }
    return true;
  } catch (...) {
    // The graph is not marked built yet, so Unbuild would not do this clean-up.
    ReleaseInterfaces();
    throw;
  }
}

bool TALDSAudioIn::EnsureGrabber() {
  const dshow::TPtr<IGraphBuilder> graph = FGraph.FilterGraph();
  if (!graph) return false;
  // Start calls this even after BuildGraph has connected a grabber; the lookup keeps it from
  // adding a second one.
  HRESULT hr = graph->FindFilterByName(kGrabberName, &FGrabberFilter);
  if (FAILED(hr) || !FGrabberFilter) {
    hr = CoCreateInstance(CLSID_SampleGrabber, &FGrabberFilter);
    if (SUCCEEDED(hr)) hr = graph->AddFilter(FGrabberFilter.Get(), kGrabberName);
    if (FAILED(hr)) {
      // A filter that did not get into the graph must not be kept as if it had.
      FGrabberFilter.Reset();
      Error("Can't set audio sample grabber.", hr, LastErrorCause());
      return false;
    }
  }
  FGrabber = Query<ISampleGrabber>(FGrabberFilter);
  if (!FGrabber) {
    Error("Can't set audio sample grabber.", E_NOINTERFACE);
    return false;
  }
  return true;
}

bool TALDSAudioIn::ConnectGrabber() {
  if (!EnsureGrabber()) return false;
  const AM_MEDIA_TYPE requested = RequestedMediaType();
  // Set before RenderStream, since the grabber uses this type to accept or refuse the connection.
  HRESULT hr = FGrabber->SetMediaType(requested);
  if (FAILED(hr)) {
    Error("Can't set audio sample grabber format.", hr);
    return false;
  }
  dshow::TPtr<IAMStreamConfig> config;
  hr = FGraph.CaptureBuilder()->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio,
                                              FCaptureFilter.Get(), &config);
  if (FAILED(hr)) {
    Error("Can't set audio sample grabber format.", hr);
    return false;
  }

  FAudioModes.clear();
  int count = 0, size = 0;
  // GetStreamCaps fills a record of the size reported here, so the modes are only read when it
  // matches the structure passed in.
  if (SUCCEEDED(config->GetNumberOfCapabilities(&count, &size)) &&
      size == sizeof(AUDIO_STREAM_CONFIG_CAPS)) {
    for (int i = 0; i < count; ++i) {
      AM_MEDIA_TYPE type;
      AUDIO_STREAM_CONFIG_CAPS caps{};
      if (FAILED(config->GetStreamCaps(i, &type, &caps)) || type.formattype != FORMAT_WaveFormatEx ||
          type.format.size() < sizeof(wave::WAVEFORMATEX)) {
        // One unreadable or unsuitable mode is left out; the others are still listed.
        continue;
      }
      FAudioModes.push_back(std::make_unique<TALAudioModeFormat>(caps, Widened(type.format)));
    }
  }

  hr = config->SetFormat(requested);
  if (FAILED(hr)) {
    Error("Can't set desired audio format.", hr, LastErrorCause());
    return false;
  }
  if (FBufferNegotiation) {
    ALLOCATOR_PROPERTIES properties;
    // BufferSize counts frames: 1024 frames of 4 bytes ask for 4096 bytes. It is only a
    // suggestion, so its result is ignored, and it has to come before the pins are connected by
    // RenderStream.
    properties.cbBuffer =
        static_cast<long>(FAudioFormat.WaveFormat().Format.nBlockAlign) * FAudioFormat.BufferSize();
    FBufferNegotiation->SuggestAllocatorProperties(properties);
  }
  hr = FGraph.CaptureBuilder()->RenderStream(nullptr, &MEDIATYPE_Audio, FCaptureFilter.Get(),
                                             nullptr, FGrabberFilter.Get());
  if (FAILED(hr)) {
    Error("Can't set audio sample grabber.", hr, LastErrorCause());
    return false;
  }
  // The callback receives each sample itself, so the grabber need not keep a copy; one-shot is off
  // so that the graph does not stop after the first sample.
  FGrabber->SetBufferSamples(false);
  FGrabber->SetOneShot(false);
  FGrabber->SetCallback(FCallback.get(), 0);
  return true;
}

void TALDSAudioIn::CompleteGraph() {
  FSources.DiscoverSources(FCaptureFilter.Get());
  FSources.ApplySelections(IsDesigning());
  // The handler runs with the lock let go, so the component's state may have changed when this
  // returns. BuildGraph and Start both come through here, so a start that also builds calls
  // OnGraphBuilt twice.
  auto unlock = FCompLock->UnlockSection();
  FGraph.OnGraphBuilt(this);
}

bool TALDSAudioIn::ReadConnectedFormat() {
  AM_MEDIA_TYPE type;
  if (!FGrabber || FAILED(FGrabber->GetConnectedMediaType(&type)) ||
      type.formattype != FORMAT_WaveFormatEx || type.format.size() < sizeof(wave::WAVEFORMATEX)) {
    // The format and queue limit of an earlier connection stay as they were.
    return false;
  }
  FCaptureFormat = Widened(type.format);
  // At 44100 Hz, stereo, 16 bits, 176400 bytes a second give a limit of 352800 bytes. A format
  // that states 0 bytes a second gives 0, which Push takes as no limit.
  FQueueLimit = std::size_t{FCaptureFormat.Format.nAvgBytesPerSec} * kQueueSeconds;
  return true;
}

// --- Running --------------------------------------------------------------------

void TALDSAudioIn::Start() {
  auto section = FCompLock->WriteLock();
  // Starting a running capture would drop what is queued and start the
  // stream again under the sinks' feet (a recording would lose its place).
  if (!section || FRunning) return;
  // Blocks and drop counts left from an earlier run must not reach the new stream; QuietStop does
  // not clear the queue.
  FQueue.Clear();
  FDropped = 0;
  FDropTold = false;
  if (!FGraphReady && !BuildGraph()) return;
  if (!EnsureGrabber()) return;
  const bool announced = ReadConnectedFormat();
  // Sent before the graph runs, so that the sinks know the format before the first buffer. If the
  // format could not be read, capture goes on without the announcement.
  if (announced) FOutputPin->Notify(MakePtr<TOWStartWaveOperation>(FCaptureFormat));

  CompleteGraph();
  // Checked after CompleteGraph, whose handler could have released the graph while the lock was
  // let go.
  if (!FMediaControl) {
    if (announced) FOutputPin->SendStop();
    Error("Can't start capture.", 0);
    return;
  }
  HRESULT hr;
  {
    auto unlock = FCompLock->UnlockSection();
    hr = FMediaControl->Run();
  }
  if (FAILED(hr)) {
    // Taken before the Stop call below, which could change it.
    const std::string cause = LastErrorCause();
    // A failed Run may leave some filters running.
    FMediaControl->Stop();
    // The sinks were told a stream starts: they hear that it does not.
    if (announced) FOutputPin->SendStop();
    Error("Can't start capture.", hr, cause);
    return;
  }
  FRunning = true;
}

void TALDSAudioIn::Stop() {
  {
    auto stop = FCompLock->StopLock();
    // A second stop ends here, so the sinks are not sent another one.
    if (!FRunning) return;
    if (const dshow::TPtr<IGraphBuilder> graph = FGraph.FilterGraph()) {
      const dshow::TPtr<IMediaControl> control = Query<IMediaControl>(graph);
      HRESULT hr = E_NOINTERFACE;
      if (control) {
        auto unlock = FCompLock->UnlockSection();
        hr = control->Stop();
      }
      if (FAILED(hr)) {
        Error("Can't stop capture.", hr);
        // FRunning stays true, so Enabled goes on reading true and the stop can be tried again.
        return;
      }
    }
    // Blocks still waiting are discarded, not sent ahead of the stop.
    FQueue.Clear();
    FRunning = false;
  }
  // Told with no lock held, as every call into another component.
  FOutputPin->SendStop();
}

void TALDSAudioIn::QuietStop() {
  auto stop = FCompLock->StopLock();
  if (!FRunning) return;
  if (FMediaControl) {
    HRESULT hr;
    {
      auto unlock = FCompLock->UnlockSection();
      hr = FMediaControl->Stop();
    }
    // As in Stop, a graph that refuses to stop still counts as running.
    if (FAILED(hr)) return;
  }
  FRunning = false;
}

void TALDSAudioIn::Sample(IMediaSample* sample) {
  std::uint8_t* data = nullptr;
  if (sample == nullptr || FAILED(sample->GetPointer(&data)) || data == nullptr) return;
  const long length = sample->GetActualDataLength();
  if (length <= 0) return;
  REFERENCE_TIME start = 0, stop = 0;
  // For a sample without time stamps both times stay 0.
  sample->GetTime(&start, &stop);
  // Only the queue's own short lock is taken here, not the component's, so slow sinks cannot hold
  // up the capture thread.
  FDropped += FQueue.Push(data, static_cast<std::size_t>(length), start, stop, FQueueLimit.load());
  if (FNotifyThread) FNotifyThread->Signal();
}

void TALDSAudioIn::Deliver() {
  // Every block queued is sent, oldest first: one wake-up may find many
  // (the thread was held up), and none may be left for a wake-up that
  // never comes.
  for (;;) {
    // Entered anew for each block, so that a stop or a setter can get in between two blocks.
    auto section = FCompLock->WriteLock();
    if (!section) return;
    // The count is reset on each pass, but only the first loss of a run is reported; later ones
    // are cleared silently. FDropTold is not touched while nothing was dropped.
    if (const std::size_t dropped = FDropped.exchange(0); dropped != 0 && !FDropTold.exchange(true)) {
      FGraph.ReportWarning("Captured sound was dropped: its receivers fell more than two seconds behind.",
                           static_cast<std::int32_t>(dropped));
    }
    TMLDSBufferQueue::TNode node;
    if (!FQueue.Pop(node)) return;
    const wave::WAVEFORMATEXTENSIBLE& format = FCaptureFormat;
    const unsigned blockAlign = format.Format.nBlockAlign;
    if (blockAlign == 0) continue;
    // Only whole frames are sent: 4098 bytes at 4 bytes a frame make 1024 frames, and the last 2
    // bytes are left out.
    const std::size_t frames = node.Data.size() / blockAlign;
    if (frames == 0) continue;
    IALAudioBuffer buffer = MakePtr<TALAudioBuffer>(
        format.Format.nSamplesPerSec, format.dwChannelMask, frames, format.Format.nChannels,
        format.Samples.wValidBitsPerSample);
    std::memcpy(buffer->Write(), node.Data.data(), frames * blockAlign);
    buffer->SetTimeStamp(TMLTimeStamp{true, node.Start, node.Stop});
    FOutputPin->SendBuffer(buffer);
  }
}

// --- Events and changes -------------------------------------------------------

void TALDSAudioIn::GraphEvent(long code) {
  try {
    if (code == EC_DEVICE_LOST) {
      DeviceLost();
    } else if (code == EC_ERRORABORT) {
      QuietStop();
      // Copied from FRunning and not simply set to false, because QuietStop leaves it true when
      // the graph would not stop.
      FEnabled = FRunning.load();
      ShowEnabled();
    }
  } catch (...) {
    vcl::ApplicationHandleException(std::current_exception());
  }
}

void TALDSAudioIn::DeviceLost() {
  // Read first, as Release lets go of the capture filter it is asked of.
  const std::string cause = DeviceLostCause(FCaptureFilter.Get());
  // The sinks get their stop (a recording finishes its file, a display
  // stops), and the next start opens the device again.
  if (FRunning) SetEnabled(false);
  Release();
  // Reported last, when the graph has already been released, so a handler finds the component
  // ready for a new start.
  Error("Audio capture device lost.", VFW_E_NO_CAPTURE_HARDWARE, cause);
}

void TALDSAudioIn::DeviceChanged() {
  // The capture is not restarted on the new device; that takes another SetEnabled(true).
  if (FRunning) SetEnabled(false);
  Release();
}

void TALDSAudioIn::FormatChanged() {
  // The graph is connected for one format, so an idle one is released and the next start builds
  // with the new format. A running capture is left alone.
  if (!FRunning) Release();
}

void TALDSAudioIn::Release() {
  auto stop = FCompLock->StopLock();
  // Comes before ReleaseInterfaces, because Unbuild still needs the capture filter to find what is
  // connected behind it.
  if (FGraphReady) Unbuild();
  ReleaseInterfaces();
  FDevice.ClearCurrent();
  FGraphReady = false;
}

// Leaves the capture filter and the media control in place; ReleaseInterfaces drops them, at the
// latest when the next BuildGraph begins.
void TALDSAudioIn::Unbuild() {
  if (!FGraph.Built()) return;
  if (FRunning) QuietStop();
  FGraph.MarkUnbuilt();
  FSources.ClearSources();
  FAudioModes.clear();
  if (FGrabber) FGrabber->SetCallback(nullptr, 0);
  FGrabber.Reset();
  FGraph.RemoveDownstream(FCaptureFilter.Get());
  FGrabberFilter.Reset();
}

void TALDSAudioIn::ReleaseInterfaces() {
  // The grabber may have been dropped by Unbuild already, or never made, so this also works on a
  // partly built graph.
  if (FGrabber) FGrabber->SetCallback(nullptr, 0);
  FGrabber.Reset();
  FGrabberFilter.Reset();
  FMediaControl.Reset();
  FBufferNegotiation.Reset();
  FCaptureFilter.Reset();
  FGraph.ReleaseInterfaces();
}

void TALDSAudioIn::Error(const std::string& text, HRESULT code, const std::string& cause) {
  FGraph.ReportError(text, code, cause);
}
