// The audio capture filter: an ALSA capture PCM read on a thread of its own
// while the graph runs, one period at a time, each period delivered as a
// media sample to the pin its capture pin is connected to. Its input pins
// are the device's input lines.

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

#include "platform/alsa_util.h"
#include "platform/dshow_internal.h"

namespace dshow::detail {
namespace {

using namespace std::chrono_literals;

constexpr long kDefaultBufferBytes = 4096;
constexpr unsigned kDefaultPeriods = 8;
constexpr unsigned kMaxPeriods = 64;
// How long Stop waits for the capture thread to close the device before
// leaving it to finish alone (a frozen sound server holds the close).
constexpr auto kStopWait = 500ms;
// How long the capture thread waits for data before asking the device
// whether it is still there (a server that went away may only say so
// when asked).
constexpr auto kPollTimeout = std::chrono::nanoseconds(250ms);

snd_pcm_format_t PcmFormat(const WaveFormat& w) {
  if (w.isFloat) return w.bits == 32 ? SND_PCM_FORMAT_FLOAT_LE : SND_PCM_FORMAT_UNKNOWN;
  switch (w.bits) {
    case 8: return SND_PCM_FORMAT_U8;  // 8-bit wave data is unsigned
    case 16: return SND_PCM_FORMAT_S16_LE;
    case 24: return SND_PCM_FORMAT_S24_3LE;
    case 32: return SND_PCM_FORMAT_S32_LE;
    default: return SND_PCM_FORMAT_UNKNOWN;
  }
}

bool SameFormat(const WaveFormat& a, const WaveFormat& b) {
  return a.channels == b.channels && a.bits == b.bits && a.validBits == b.validBits &&
         a.rate == b.rate && a.isFloat == b.isFloat;
}

// The result of a failed open, with its cause set for the caller.
HRESULT OpenFailure(const std::string& pcm, int err) {
  SetLastErrorCause(alsa_util::OpenCause(pcm, err));
  switch (-err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ECONNREFUSED:
    case ECONNRESET:
    case ETIMEDOUT: return VFW_E_NO_CAPTURE_HARDWARE;
    case ENOMEM: return E_OUTOFMEMORY;
    default: return E_FAIL;
  }
}

// A PCM opened and set up for capture, or why not.
struct Opened {
  int err = 0;
  bool refused = false;  // the device does not take the format
  snd_pcm_t* pcm = nullptr;
  snd_pcm_uframes_t bufferFrames = 0;
};

Opened OpenCapture(const std::string& name, const WaveFormat& w, snd_pcm_uframes_t period,
                   unsigned periods) {
  Opened o;
  o.err = snd_pcm_open(&o.pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (o.err < 0) {
    o.pcm = nullptr;
    return o;
  }
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  unsigned rate = w.rate;
  if (snd_pcm_hw_params_any(o.pcm, hw) < 0 ||
      snd_pcm_hw_params_set_access(o.pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(o.pcm, hw, PcmFormat(w)) < 0 ||
      snd_pcm_hw_params_set_channels(o.pcm, hw, w.channels) < 0 ||
      snd_pcm_hw_params_set_rate_resample(o.pcm, hw, 1) < 0 ||
      snd_pcm_hw_params_set_rate(o.pcm, hw, rate, 0) < 0) {
    o.refused = true;
  } else {
    snd_pcm_hw_params_set_period_size_near(o.pcm, hw, &period, nullptr);
    snd_pcm_uframes_t buffer = period * periods;
    snd_pcm_hw_params_set_buffer_size_near(o.pcm, hw, &buffer);
    o.err = snd_pcm_hw_params(o.pcm, hw);
    if (o.err == -EINVAL) {
      o.refused = true;
    } else if (o.err == 0) {
      snd_pcm_hw_params_get_buffer_size(hw, &o.bufferFrames);
      snd_pcm_sw_params_t* sw = nullptr;
      snd_pcm_sw_params_alloca(&sw);
      if (snd_pcm_sw_params_current(o.pcm, sw) == 0) {
        snd_pcm_sw_params_set_avail_min(o.pcm, sw, std::min(period, o.bufferFrames));
        snd_pcm_sw_params(o.pcm, sw);
      }
    }
  }
  if (o.refused || o.err < 0) {
    snd_pcm_close(o.pcm);
    o.pcm = nullptr;
  }
  return o;
}

// What the device can capture: one entry per sample format it takes.
struct Capability {
  AUDIO_STREAM_CONFIG_CAPS caps;
  AM_MEDIA_TYPE type;
};

struct Probed {
  int err = 0;
  std::vector<Capability> caps;
};

Probed ProbeCapabilities(const std::string& name) {
  Probed p;
  snd_pcm_t* pcm = nullptr;
  p.err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (p.err < 0) return p;
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  p.err = snd_pcm_hw_params_any(pcm, hw);
  unsigned minCh = 0, maxCh = 0, minRate = 0, maxRate = 0;
  if (p.err >= 0) {
    snd_pcm_hw_params_get_channels_min(hw, &minCh);
    snd_pcm_hw_params_get_channels_max(hw, &maxCh);
    snd_pcm_hw_params_get_rate_min(hw, &minRate, nullptr);
    snd_pcm_hw_params_get_rate_max(hw, &maxRate, nullptr);
    maxCh = std::min(maxCh, 0xFFFFu);
    for (unsigned bits : {8u, 16u, 24u, 32u}) {
      WaveFormat w;
      w.bits = w.validBits = bits;
      if (snd_pcm_hw_params_test_format(pcm, hw, PcmFormat(w)) != 0) continue;
      w.channels = std::clamp(2u, minCh, maxCh);
      w.channelMask = w.channels >= 32 ? 0xFFFFFFFFu : (1u << w.channels) - 1;
      w.rate = std::clamp(44100u, minRate, maxRate);
      Capability c{};
      c.caps = {MEDIATYPE_Audio, minCh, maxCh, 1, bits, bits, 8, minRate, maxRate, 1};
      c.type = MediaTypeOf(w);
      p.caps.push_back(std::move(c));
    }
  }
  snd_pcm_close(pcm);
  return p;
}

class TCaptureFilter;

// One run of the capture thread, shared by the thread and the filter: a
// thread that Stop could not wait for keeps it until it ends.
struct TCaptureRun {
  void Loop();
  bool Deliver(IMediaSample* sample);
  void PostLoss();
  snd_pcm_uframes_t FramesLost();

  // Fixed before the thread starts.
  snd_pcm_t* pcm = nullptr;
  unsigned rate = 0;
  unsigned blockAlign = 0;
  snd_pcm_uframes_t frames = 0;  // per sample
  TPtr<TPin> sink;
  std::weak_ptr<TGraphEvents> events;
  IBaseFilter* filter = nullptr;  // valid until `stopping`: Stop comes first
  alsa_util::PcmWaiter waiter;    // Stop wakes the thread through it

  std::atomic<bool> stopRequested{false};
  std::mutex m;
  std::condition_variable cv;
  bool stopping = false;  // no delivery or event from now on
  int inCall = 0;         // deliveries and posts in progress
  bool finished = false;  // the device is closed
  int lossError = 0;
  std::string pcmName;    // for the cause of a loss
  std::string lossCause;  // why the device went away, under m
};

bool TCaptureRun::Deliver(IMediaSample* sample) {
  {
    std::lock_guard lock(m);
    if (stopping) return false;
    ++inCall;
  }
  sink->Receive(sample);
  std::lock_guard lock(m);
  --inCall;
  cv.notify_all();
  return true;
}

void TCaptureRun::PostLoss() {
  {
    std::lock_guard lock(m);
    if (stopping) return;
    ++inCall;
  }
  if (auto queue = events.lock()) {
    // The event holds the filter until FreeEventParams.
    filter->AddRef();
    queue->Post(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(static_cast<IUnknown*>(filter)), 0);
  }
  std::lock_guard lock(m);
  --inCall;
  cv.notify_all();
}

// After an overrun: the frames the device dropped, when it can tell (what
// it held when it overran and what came since), else 0.
snd_pcm_uframes_t TCaptureRun::FramesLost() {
  snd_pcm_status_t* status = nullptr;
  snd_pcm_status_alloca(&status);
  if (snd_pcm_status(pcm, status) < 0 || snd_pcm_status_get_state(status) != SND_PCM_STATE_XRUN)
    return 0;
  snd_htimestamp_t now{}, trigger{};
  snd_pcm_status_get_htstamp(status, &now);
  snd_pcm_status_get_trigger_htstamp(status, &trigger);
  if (trigger.tv_sec == 0 && trigger.tv_nsec == 0) return 0;
  const double since =
      double(now.tv_sec - trigger.tv_sec) + double(now.tv_nsec - trigger.tv_nsec) / 1e9;
  if (since < 0 || since > 60) return 0;
  return snd_pcm_status_get_avail(status) + static_cast<snd_pcm_uframes_t>(since * rate);
}

void TCaptureRun::Loop() {
  pthread_setname_np(pthread_self(), "capture.io");
  std::vector<std::uint8_t> data(frames * blockAlign);
  snd_pcm_uframes_t got = 0;  // of the sample being filled
  std::uint64_t total = 0;    // frames since the start, lost ones included
  int idleErrors = 0;         // poll errors in a row without data
  int err = snd_pcm_start(pcm);
  auto stamp = [&](std::uint64_t frame) {
    return static_cast<REFERENCE_TIME>(frame / rate * 10'000'000 +
                                       frame % rate * 10'000'000 / rate);
  };
  while (!stopRequested.load()) {
    snd_pcm_sframes_t n =
        err < 0 ? err : snd_pcm_readi(pcm, data.data() + got * blockAlign, frames - got);
    err = 0;
    if (n > 0) {
      idleErrors = 0;
      got += static_cast<snd_pcm_uframes_t>(n);
      if (got < frames) continue;
      TPtr<IMediaSample> sample(
          new TMediaSample(std::move(data), stamp(total), stamp(total + frames)));
      total += frames;
      got = 0;
      data.assign(frames * blockAlign, 0);
      if (!Deliver(sample.Get())) break;
      continue;
    }
    if (n == -EAGAIN || n == 0) {
      const alsa_util::PcmWaiter::Result waited = waiter.Wait(pcm, kPollTimeout);
      if (waited.error < 0) {
        lossError = waited.error;
        break;
      }
      if (waited.woken) break;  // Stop
      const bool ready = waited.ready;
      if (!ready || (waited.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        // Nothing came, or the device reports trouble: ask it how it is.
        const snd_pcm_state_t state = snd_pcm_state(pcm);
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
        if (state == SND_PCM_STATE_DISCONNECTED) {
          err = -ENODEV;
        } else if (state == SND_PCM_STATE_XRUN) {
          err = -EPIPE;
        } else if (state == SND_PCM_STATE_SUSPENDED) {
          err = -ESTRPIPE;
        } else if (avail < 0) {
          err = static_cast<int>(avail);
        } else if (ready && ++idleErrors > 100) {
          err = -EIO;  // reports trouble and never data
        }
      }
      continue;
    }
    // An error: an overrun or a suspend is mended, anything else ends it.
    if (n == -EPIPE) {
      total += got + FramesLost();
    } else {
      total += got;
    }
    got = 0;
    err = snd_pcm_recover(pcm, static_cast<int>(n), 1);
    if (err < 0) {
      lossError = err;
      break;
    }
    if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) err = snd_pcm_start(pcm);
    if (err < 0) {
      lossError = err;
      break;
    }
  }
  if (lossError != 0) {
    {
      std::lock_guard lock(m);
      lossCause = alsa_util::LossCause(pcmName, lossError);
    }
    PostLoss();
  }
  snd_pcm_drop(pcm);
  snd_pcm_close(pcm);
  pcm = nullptr;
  std::lock_guard lock(m);
  finished = true;
  cv.notify_all();
}

// --- The capture pin ----------------------------------------------------------

class TCapturePin final : public TPin, public IAMStreamConfig, public IAMBufferNegotiation {
 public:
  TCapturePin(TFilter* owner, std::string pcm)
      : TPin(owner, "Capture", PIN_DIRECTION::PINDIR_OUTPUT), pcm_(std::move(pcm)) {}

  const GUID* Category() const override { return &PIN_CATEGORY_CAPTURE; }
  GUID MajorType() override { return MEDIATYPE_Audio; }
  bool OfferedType(AM_MEDIA_TYPE* type) override {
    std::lock_guard lock(m_);
    *type = MediaTypeOf(format_);
    return true;
  }

  // IAMStreamConfig
  HRESULT SetFormat(const AM_MEDIA_TYPE& type) override {
    WaveFormat w;
    if (!(type.majortype.IsNull() || type.majortype == MEDIATYPE_Audio) ||
        !ParseWaveFormat(type, &w)) {
      SetLastErrorCause("not a PCM wave format");
      return E_INVALIDARG;
    }
    {
      std::lock_guard lock(m_);
      if (running_) return VFW_E_WRONG_STATE;
      if (std::any_of(refused_.begin(), refused_.end(),
                      [&](const WaveFormat& r) { return SameFormat(r, w); })) {
        SetLastErrorCause("the device cannot capture " + Describe(w));
        return VFW_E_UNSUPPORTED_AUDIO;
      }
    }
    // A format outside what the device's hardware parameters allow is
    // refused here, where the caller can tell it from other failures. When
    // the device cannot be asked now, running will tell.
    if (std::vector<Capability> caps; SUCCEEDED(Capabilities(&caps)) && !caps.empty() &&
                                      std::none_of(caps.begin(), caps.end(), [&](const Capability& c) {
                                        return c.caps.MinimumBitsPerSample == w.bits &&
                                               w.channels >= c.caps.MinimumChannels &&
                                               w.channels <= c.caps.MaximumChannels &&
                                               w.rate >= c.caps.MinimumSampleFrequency &&
                                               w.rate <= c.caps.MaximumSampleFrequency;
                                      })) {
      SetLastErrorCause("the device cannot capture " + Describe(w));
      return VFW_E_UNSUPPORTED_AUDIO;
    }
    const AM_MEDIA_TYPE newType = MediaTypeOf(w);
    TPtr<TPin> peer = Peer();
    if (peer && FAILED(peer->CheckType(newType))) {
      SetLastErrorCause("the connected pin does not take " + Describe(w));
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    {
      std::lock_guard lock(m_);
      format_ = w;
    }
    if (peer) {
      SetConnectionType(newType);
      peer->SetConnectionType(newType);
    }
    return S_OK;
  }

  HRESULT GetFormat(AM_MEDIA_TYPE* type) override {
    if (type == nullptr) return E_POINTER;
    OfferedType(type);
    return S_OK;
  }

  HRESULT GetNumberOfCapabilities(int* count, int* size) override {
    if (count == nullptr || size == nullptr) return E_POINTER;
    std::vector<Capability> caps;
    const HRESULT hr = Capabilities(&caps);
    if (FAILED(hr)) return hr;
    *count = static_cast<int>(caps.size());
    *size = sizeof(AUDIO_STREAM_CONFIG_CAPS);
    return S_OK;
  }

  HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE* type, AUDIO_STREAM_CONFIG_CAPS* caps) override {
    if (type == nullptr || caps == nullptr) return E_POINTER;
    std::vector<Capability> all;
    const HRESULT hr = Capabilities(&all);
    if (FAILED(hr)) return hr;
    if (index < 0 || static_cast<std::size_t>(index) >= all.size()) return S_FALSE;
    *type = all[static_cast<std::size_t>(index)].type;
    *caps = all[static_cast<std::size_t>(index)].caps;
    return S_OK;
  }

  // IAMBufferNegotiation
  HRESULT SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES& p) override {
    std::lock_guard lock(m_);
    if (running_) return VFW_E_WRONG_STATE;
    bufferBytes_ = p.cbBuffer > 0 ? p.cbBuffer : kDefaultBufferBytes;
    periods_ = p.cBuffers > 1 ? std::min<unsigned>(static_cast<unsigned>(p.cBuffers), kMaxPeriods)
                              : kDefaultPeriods;
    return S_OK;
  }

  HRESULT GetAllocatorProperties(ALLOCATOR_PROPERTIES* p) override {
    if (p == nullptr) return E_POINTER;
    std::lock_guard lock(m_);
    p->cBuffers = static_cast<long>(periods_);
    p->cbBuffer = static_cast<long>(FramesLocked() * format_.BlockAlign());
    p->cbAlign = static_cast<long>(format_.BlockAlign());
    p->cbPrefix = 0;
    return S_OK;
  }

  // For the filter.
  struct Settings {
    WaveFormat format;
    snd_pcm_uframes_t frames;
    unsigned periods;
  };
  Settings Current() {
    std::lock_guard lock(m_);
    return {format_, FramesLocked(), periods_};
  }
  void SetRunning(bool running) {
    std::lock_guard lock(m_);
    running_ = running;
  }
  void Refuse(const WaveFormat& w) {
    std::lock_guard lock(m_);
    refused_.push_back(w);
  }

 private:
  // Frames per sample: the suggested buffer size, in whole frames.
  snd_pcm_uframes_t FramesLocked() const {
    return std::max<snd_pcm_uframes_t>(
        static_cast<snd_pcm_uframes_t>(bufferBytes_) / format_.BlockAlign(), 1);
  }

  // Opens the device briefly the first time; later calls answer the same.
  HRESULT Capabilities(std::vector<Capability>* caps) {
    {
      std::lock_guard lock(m_);
      if (capsRead_) {
        *caps = caps_;
        return S_OK;
      }
    }
    alsa_util::SilenceErrors();
    Probed probed;
    try {
      if (!alsa_util::RunInTime([name = pcm_] { return ProbeCapabilities(name); }, [](Probed&) {},
                                alsa_util::kOpenLimit, &probed)) {
        probed.err = -ETIMEDOUT;
      }
    } catch (const std::system_error&) {
      return E_OUTOFMEMORY;
    }
    if (probed.err < 0) return OpenFailure(pcm_, probed.err);
    std::lock_guard lock(m_);
    caps_ = std::move(probed.caps);
    capsRead_ = true;
    *caps = caps_;
    return S_OK;
  }

  const std::string pcm_;
  std::mutex m_;
  WaveFormat format_;  // 2 channels, 16 bits, 44100 Hz until set
  long bufferBytes_ = kDefaultBufferBytes;
  unsigned periods_ = kDefaultPeriods;
  bool running_ = false;
  std::vector<WaveFormat> refused_;
  bool capsRead_ = false;
  std::vector<Capability> caps_;
};

// --- The filter -------------------------------------------------------------

class TCaptureFilter final : public TFilter, public IAMAudioInputMixer {
 public:
  TCaptureFilter(std::string pcm, std::string friendlyName)
      : pcm_(std::move(pcm)),
        friendlyName_(std::move(friendlyName)),
        capture_(new TCapturePin(this, pcm_)) {}

  ~TCaptureFilter() override {
    Stop();
    capture_->Orphan();
  }

  std::string DefaultName() override { return friendlyName_; }

  // Why the running capture lost its device; empty while it has not.
  std::string LossCause() {
    std::shared_ptr<TCaptureRun> run;
    {
      std::lock_guard lock(m_);
      run = run_;
    }
    if (!run) return {};
    std::lock_guard lock(run->m);
    return run->lossCause;
  }

  HRESULT Run() override {
    std::lock_guard control(control_);
    {
      std::lock_guard lock(m_);
      if (run_) return S_OK;
    }
    TPtr<TPin> sink = capture_->Peer();
    if (!sink) return S_OK;  // nobody to capture for
    const auto settings = capture_->Current();
    alsa_util::SilenceErrors();
    Opened opened;
    try {
      const bool inTime = alsa_util::RunInTime(
          [name = pcm_, settings] {
            return OpenCapture(name, settings.format, settings.frames, settings.periods);
          },
          [](Opened& late) {
            if (late.pcm != nullptr) snd_pcm_close(late.pcm);
          },
          alsa_util::kOpenLimit, &opened);
      if (!inTime) opened.err = -ETIMEDOUT;
    } catch (const std::system_error&) {
      return E_OUTOFMEMORY;
    }
    if (opened.refused) {
      capture_->Refuse(settings.format);
      SetLastErrorCause("the device cannot capture " + Describe(settings.format));
      return VFW_E_UNSUPPORTED_AUDIO;
    }
    if (opened.err < 0) return OpenFailure(pcm_, opened.err);

    auto run = std::make_shared<TCaptureRun>();
    run->pcm = opened.pcm;
    run->pcmName = pcm_;
    run->rate = settings.format.rate;
    run->blockAlign = settings.format.BlockAlign();
    run->frames = settings.frames;
    run->sink = sink;
    run->events = Events();
    run->filter = this;
    if (!run->waiter.Ok()) {
      snd_pcm_close(opened.pcm);
      SetLastErrorCause("cannot make the capture thread's wake-up");
      return E_OUTOFMEMORY;
    }
    capture_->SetRunning(true);
    try {
      std::thread thread([run] { run->Loop(); });
      std::lock_guard lock(m_);
      run_ = std::move(run);
      thread_ = std::move(thread);
    } catch (const std::system_error&) {
      capture_->SetRunning(false);
      snd_pcm_close(opened.pcm);
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  void Stop() override {
    std::lock_guard control(control_);
    std::shared_ptr<TCaptureRun> run;
    std::thread thread;
    {
      std::lock_guard lock(m_);
      run = std::move(run_);
      thread = std::move(thread_);
    }
    if (!run) return;
    const bool onThread = thread.get_id() == std::this_thread::get_id();
    {
      // No sample or event after this; one in progress on another thread
      // is waited for (its callback may use what the caller frees next).
      std::unique_lock lock(run->m);
      run->stopping = true;
      if (!onThread) run->cv.wait(lock, [&] { return run->inCall == 0; });
    }
    run->stopRequested = true;
    run->waiter.Wake();
    capture_->SetRunning(false);
    if (onThread) {
      thread.detach();
      return;
    }
    std::unique_lock lock(run->m);
    if (run->cv.wait_for(lock, kStopWait, [&] { return run->finished; })) {
      lock.unlock();
      thread.join();
    } else {
      // Closing the device waits for a sound server that does not answer:
      // the thread finishes alone, holding only its run.
      thread.detach();
    }
  }

  // IAMAudioInputMixer of the whole device: the mixer's "Capture" switch.
  HRESULT get_Enable(bool* enabled) override {
    TMixer::Line master;
    if (!Master(&master)) return E_NOTIMPL;
    return mixer_->Get(master, enabled);
  }
  HRESULT put_Enable(bool enable) override {
    TMixer::Line master;
    if (!Master(&master)) return E_NOTIMPL;
    return mixer_->Put(master, enable);
  }

 protected:
  std::vector<TPtr<TPin>> MakePins() override {
    std::vector<TPtr<TPin>> pins{TPtr<TPin>(capture_.Get())};
    auto mixer = TMixer::OpenFor(pcm_);
    if (mixer) {
      for (auto& line : mixer->Lines()) pins.push_back(NewLinePin(this, mixer, std::move(line)));
      std::lock_guard lock(mixerM_);
      mixer_ = mixer;
    }
    return pins;
  }

 private:
  bool Master(TMixer::Line* master) {
    Pins();  // opens the mixer
    std::lock_guard lock(mixerM_);
    if (!mixer_) return false;
    for (auto& line : mixer_->Lines()) {
      if (line.element == "Capture" && line.index == 0 && line.item < 0) {
        *master = line;
        return true;
      }
    }
    return false;
  }

  const std::string pcm_;
  const std::string friendlyName_;
  const TPtr<TCapturePin> capture_;
  std::mutex control_;  // one Run or Stop at a time
  std::mutex m_;
  std::shared_ptr<TCaptureRun> run_;
  std::thread thread_;
  std::mutex mixerM_;
  std::shared_ptr<TMixer> mixer_;
};

}  // namespace

TPtr<IBaseFilter> NewCaptureFilter(const std::string& pcm, const std::string& friendlyName) {
  return TPtr<IBaseFilter>(new TCaptureFilter(pcm, friendlyName));
}

}  // namespace dshow::detail

namespace dshow {

std::string DeviceLostCause(IBaseFilter* filter) {
  auto* capture = dynamic_cast<detail::TCaptureFilter*>(filter);
  return capture != nullptr ? capture->LossCause() : std::string();
}

}  // namespace dshow
