// The AVI multiplexer and the file writer behind it. The multiplexer takes
// one audio stream and writes it with our AVI writer, which keeps the file
// readable while it grows; the file writer only holds the name (the
// multiplexer must seek back into its own headers, so it owns the file).

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/aviwriter.h"
#include "platform/dshow_internal.h"

namespace dshow::detail {
namespace {

inline constexpr GUID kMediaTypeStream = MakeGUID("{E436EB83-524F-11CE-9F53-0020AF0BA770}");

// Where one RIFF of a recording ends: 1 GiB, or what SIGNAL_MONITOR_RIFF_LIMIT
// says in bytes (so that a test or a curious user sees several RIFFs
// without writing gigabytes).
std::uint64_t RiffLimit() {
  if (const char* text = std::getenv("SIGNAL_MONITOR_RIFF_LIMIT")) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end != text && *end == '\0' && value >= 65536) return value;
  }
  return aviwriter::Options{}.riffLimit;
}

class TFileWriter final : public TFilter, public IFileSinkFilter {
 public:
  std::string DefaultName() override { return "File Writer"; }

  HRESULT SetFileName(const std::string& name) override {
    if (name.empty()) return E_INVALIDARG;
    std::lock_guard lock(m_);
    name_ = name;
    return S_OK;
  }

  HRESULT GetCurFile(std::string* name) override {
    if (name == nullptr) return E_POINTER;
    std::lock_guard lock(m_);
    *name = name_;
    return name_.empty() ? E_FAIL : S_OK;
  }

 protected:
  std::vector<TPtr<TPin>> MakePins() override;

 private:
  std::mutex m_;
  std::string name_;
};

class TFileWriterInput final : public TPin {
 public:
  explicit TFileWriterInput(TFilter* owner) : TPin(owner, "in", PIN_DIRECTION::PINDIR_INPUT) {}
  HRESULT CheckType(const AM_MEDIA_TYPE& type) override {
    return type.majortype == kMediaTypeStream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
};

std::vector<TPtr<TPin>> TFileWriter::MakePins() {
  return {TPtr<TPin>(new TFileWriterInput(this))};
}

class TAviMux final : public TFilter, public IMediaSeeking, public IFileWriterStatus {
 public:
  std::string DefaultName() override { return "AVI Mux"; }

  HRESULT Run() override {
    const auto pins = Pins();
    AM_MEDIA_TYPE type;
    if (FAILED(pins[0]->ConnectionMediaType(&type))) {
      SetLastErrorCause("the multiplexer has no stream connected");
      return VFW_E_NOT_CONNECTED;
    }
    std::string file;
    TPtr<TPin> writer = pins[1]->Peer();
    PIN_INFO info;
    if (!writer || FAILED(writer->QueryPinInfo(&info)) || !info.pFilter) {
      SetLastErrorCause("the multiplexer has no file writer");
      return VFW_E_NOT_CONNECTED;
    }
    auto sink = Query<IFileSinkFilter>(info.pFilter);
    if (!sink || FAILED(sink->GetCurFile(&file))) {
      SetLastErrorCause("the file writer has no file name");
      return E_FAIL;
    }
    std::lock_guard lock(m_);
    if (writer_.IsOpen()) return S_OK;
    aviwriter::Options options;
    options.riffLimit = RiffLimit();
    if (!writer_.Open(file, type.format, options)) {
      SetLastErrorCause(writer_.Error());
      return E_FAIL;
    }
    const auto* format = WaveFormatOf(type);
    rate_ = format->nSamplesPerSec;
    blockAlign_ = format->nBlockAlign;
    pcm_ = format->wFormatTag == winmm::WAVE_FORMAT_PCM || format->wFormatTag == 0xFFFE;
    lastStop_ = 0;
    failed_ = false;
    error_.clear();
    return S_OK;
  }

  void Stop() override {
    std::lock_guard lock(m_);
    if (!writer_.IsOpen()) return;
    if (!writer_.Close() && !failed_) Fail();
  }

  HRESULT Write(IMediaSample* sample) {
    std::uint8_t* data = nullptr;
    if (sample == nullptr || FAILED(sample->GetPointer(&data))) return E_POINTER;
    const long length = sample->GetActualDataLength();
    std::lock_guard lock(m_);
    if (!writer_.IsOpen() || failed_) return VFW_E_WRONG_STATE;
    if (length <= 0) return S_OK;
    if (!writer_.Write({data, static_cast<std::size_t>(length)})) {
      Fail();
      return E_FAIL;
    }
    REFERENCE_TIME start = 0, stop = 0;
    if (SUCCEEDED(sample->GetTime(&start, &stop))) lastStop_ = stop;
    return S_OK;
  }

  std::string WriteError() override {
    std::lock_guard lock(m_);
    return error_;
  }

  // IMediaSeeking: how far the file has come.
  HRESULT SetTimeFormat(const GUID& format) override { return timeFormat_.Set(format); }
  HRESULT GetTimeFormat(GUID* format) override { return timeFormat_.Get(format); }
  HRESULT GetCurrentPosition(std::int64_t* position) override {
    if (position == nullptr) return E_POINTER;
    std::lock_guard lock(m_);
    // PCM counts its frames exactly; a compressed stream by its time stamps.
    const std::int64_t frames =
        pcm_ && blockAlign_ > 0
            ? static_cast<std::int64_t>(writer_.DataBytes() / blockAlign_)
            : static_cast<std::int64_t>((static_cast<__int128>(lastStop_) * rate_ + 5000000) / 10000000);
    *position = timeFormat_.Value() == TIME_FORMAT_SAMPLE
                    ? frames
                    : (rate_ == 0 ? 0
                                  : static_cast<std::int64_t>(static_cast<__int128>(frames) * 10000000 / rate_));
    return S_OK;
  }

 protected:
  std::vector<TPtr<TPin>> MakePins() override;

 private:
  // A failed write or close ends the recording: the graph is told once,
  // with the writer's sentence as the cause.
  void Fail() {
    failed_ = true;
    error_ = writer_.Error();
    SetLastErrorCause(writer_.Error());
    if (auto events = Events().lock()) events->Post(EC_ERRORABORT, E_FAIL, 0);
  }

  std::mutex m_;
  aviwriter::TAviAudioWriter writer_;
  TSeekingTimeFormat timeFormat_;
  std::uint32_t rate_ = 0;
  std::uint32_t blockAlign_ = 0;
  bool pcm_ = true;
  REFERENCE_TIME lastStop_ = 0;
  bool failed_ = false;
  std::string error_;
};

class TAviMuxInput final : public TPin {
 public:
  explicit TAviMuxInput(TFilter* owner) : TPin(owner, "Input 01", PIN_DIRECTION::PINDIR_INPUT) {}
  GUID MajorType() override { return MEDIATYPE_Audio; }
  HRESULT CheckType(const AM_MEDIA_TYPE& type) override {
    const winmm::WAVEFORMATEX* f = WaveFormatOf(type);
    if (!(type.majortype == MEDIATYPE_Audio) || f == nullptr || f->nBlockAlign == 0 ||
        f->nAvgBytesPerSec == 0 || f->nSamplesPerSec == 0 || f->nChannels == 0) {
      SetLastErrorCause("the AVI multiplexer takes audio with a complete wave format");
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
  }
  HRESULT Receive(IMediaSample* sample) override {
    TPtr<IBaseFilter> owner = Owner();
    auto* mux = dynamic_cast<TAviMux*>(owner.Get());
    return mux != nullptr ? mux->Write(sample) : VFW_E_NOT_CONNECTED;
  }
};

class TAviMuxOutput final : public TPin {
 public:
  explicit TAviMuxOutput(TFilter* owner) : TPin(owner, "AVI Out", PIN_DIRECTION::PINDIR_OUTPUT) {}
  GUID MajorType() override { return kMediaTypeStream; }
  bool OfferedType(AM_MEDIA_TYPE* type) override {
    *type = AM_MEDIA_TYPE{};
    type->majortype = kMediaTypeStream;
    type->subtype = MEDIASUBTYPE_Avi;
    return true;
  }
};

std::vector<TPtr<TPin>> TAviMux::MakePins() {
  return {TPtr<TPin>(new TAviMuxInput(this)), TPtr<TPin>(new TAviMuxOutput(this))};
}

}  // namespace

TPtr<IBaseFilter> NewAviMux() { return TPtr<IBaseFilter>(new TAviMux()); }
TPtr<IBaseFilter> NewFileWriter() { return TPtr<IBaseFilter>(new TFileWriter()); }

// Whether a file of that name can be written, without creating or changing
// anything: a bad folder or a missing right is told at once, and a build
// that fails later leaves no empty file behind.
HRESULT CheckWritable(const std::string& file) {
  const std::string::size_type slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  const bool exists = ::access(file.c_str(), F_OK) == 0;
  if (::access(exists ? file.c_str() : folder.c_str(), W_OK) != 0) {
    SetLastErrorCause("can't create \"" + file + "\": " + std::strerror(errno));
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace dshow::detail
