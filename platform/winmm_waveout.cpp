#include "platform/winmm_waveout.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace winmm {
namespace {

struct DeviceEntry {
  std::string alsaName;
  std::string productName;  // at most 31 characters
};

std::string firstLine(const char* text) {
  if (text == nullptr) return {};
  std::string s(text);
  const auto nl = s.find('\n');
  if (nl != std::string::npos) s.resize(nl);
  return s;
}

bool keepHint(const std::string& name) {
  return name == "pulse" || name == "pipewire" || name.rfind("sysdefault:CARD=", 0) == 0;
}

std::vector<DeviceEntry> listDevices() {
  std::vector<DeviceEntry> devices{{"default", "Default"}};
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) return devices;
  for (void** h = hints; *h != nullptr; ++h) {
    char* name = snd_device_name_get_hint(*h, "NAME");
    char* desc = snd_device_name_get_hint(*h, "DESC");
    char* ioid = snd_device_name_get_hint(*h, "IOID");
    if (name != nullptr && (ioid == nullptr || std::strcmp(ioid, "Output") == 0) &&
        keepHint(name)) {
      std::string product = firstLine(desc);
      if (product.empty()) product = name;
      if (product.size() > 31) product.resize(31);
      devices.push_back({name, product});
    }
    std::free(name);
    std::free(desc);
    std::free(ioid);
  }
  snd_device_name_free_hint(hints);
  return devices;
}

MMRESULT mapOpenError(int err) {
  switch (-err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ECONNREFUSED:
      return MMSYSERR_NODRIVER;
    case EBUSY:
    case EAGAIN:
      return MMSYSERR_ALLOCATED;
    case ENOMEM:
      return MMSYSERR_NOMEM;
    default:
      return MMSYSERR_ERROR;
  }
}

bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// The ALSA sample format for a wave format, or SND_PCM_FORMAT_UNKNOWN.
snd_pcm_format_t alsaFormat(const WAVEFORMATEX& f) {
  bool isFloat = false;
  WORD valid = f.wBitsPerSample;
  if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    isFloat = true;
  } else if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    if (f.cbSize < 22) return SND_PCM_FORMAT_UNKNOWN;
    const auto& x = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f);
    if (sameGuid(x.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)) {
      isFloat = true;
    } else if (!sameGuid(x.SubFormat, KSDATAFORMAT_SUBTYPE_PCM)) {
      return SND_PCM_FORMAT_UNKNOWN;
    }
    valid = x.Samples.wValidBitsPerSample;
    if (valid == 0) valid = f.wBitsPerSample;
    if (valid > f.wBitsPerSample) return SND_PCM_FORMAT_UNKNOWN;
  } else if (f.wFormatTag != WAVE_FORMAT_PCM) {
    return SND_PCM_FORMAT_UNKNOWN;
  }
  if (f.nChannels == 0 || f.nSamplesPerSec == 0) return SND_PCM_FORMAT_UNKNOWN;
  if (f.nBlockAlign != f.nChannels * (f.wBitsPerSample / 8) || f.wBitsPerSample % 8 != 0)
    return SND_PCM_FORMAT_UNKNOWN;
  if (isFloat) return f.wBitsPerSample == 32 ? SND_PCM_FORMAT_FLOAT_LE : SND_PCM_FORMAT_UNKNOWN;
  switch (f.wBitsPerSample) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    case 24: return SND_PCM_FORMAT_S24_3LE;
    // Samples of fewer valid bits sit in the high bits: plain 32-bit data.
    case 32: return SND_PCM_FORMAT_S32_LE;
    default: return SND_PCM_FORMAT_UNKNOWN;
  }
}

// Opens and configures a PCM; 0 and the handle, or an MMRESULT.
MMRESULT openPcm(const std::string& name, const WAVEFORMATEX& f, snd_pcm_t** out,
                 snd_pcm_uframes_t* bufferFrames) {
  const snd_pcm_format_t fmt = alsaFormat(f);
  if (fmt == SND_PCM_FORMAT_UNKNOWN) return WAVERR_BADFORMAT;
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err < 0) return mapOpenError(err);
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  unsigned int rate = f.nSamplesPerSec;
  unsigned int bufferUs = 200000;
  unsigned int periodUs = 10000;
  snd_pcm_uframes_t frames = 0;
  MMRESULT result = MMSYSERR_NOERROR;
  if (snd_pcm_hw_params_any(pcm, hw) < 0 ||
      snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(pcm, hw, fmt) < 0 ||
      snd_pcm_hw_params_set_channels(pcm, hw, f.nChannels) < 0 ||
      snd_pcm_hw_params_set_rate_resample(pcm, hw, 1) < 0 ||
      snd_pcm_hw_params_set_rate(pcm, hw, rate, 0) < 0) {
    result = WAVERR_BADFORMAT;
  } else {
    snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferUs, nullptr);
    snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodUs, nullptr);
    if ((err = snd_pcm_hw_params(pcm, hw)) < 0) {
      result = err == -EINVAL ? WAVERR_BADFORMAT : mapOpenError(err);
    } else {
      snd_pcm_hw_params_get_buffer_size(hw, &frames);
      snd_pcm_sw_params_t* sw = nullptr;
      snd_pcm_sw_params_alloca(&sw);
      // Starts by itself once the buffer is full; with less queued, the
      // playback thread starts it when it has written all it has.
      if (snd_pcm_sw_params_current(pcm, sw) < 0 ||
          snd_pcm_sw_params_set_start_threshold(pcm, sw, frames) < 0 ||
          snd_pcm_sw_params(pcm, sw) < 0) {
        result = MMSYSERR_ERROR;
      }
    }
  }
  if (result != MMSYSERR_NOERROR) {
    snd_pcm_close(pcm);
    return result;
  }
  *out = pcm;
  *bufferFrames = frames;
  return MMSYSERR_NOERROR;
}

struct Queued {
  WAVEHDR* header;
  std::uint64_t endFrame = 0;  // total frames written once this one is in
  std::size_t writtenBytes = 0;
  bool fullyWritten = false;
};

class Device {
 public:
  Device(snd_pcm_t* pcm, const WAVEFORMATEX& f, LPWAVECALLBACK cb, DWORD_PTR instance)
      : pcm_(pcm),
        blockAlign_(f.nBlockAlign),
        callback_(cb),
        instance_(instance),
        padFrames_(std::max<std::size_t>(f.nSamplesPerSec / 20, 1)),
        silence_(padFrames_ * blockAlign_) {
    snd_pcm_format_set_silence(alsaFormat(f), silence_.data(),
                               static_cast<unsigned int>(padFrames_ * f.nChannels));
    canPause_ = false;
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    if (snd_pcm_hw_params_current(pcm_, hw) == 0) canPause_ = snd_pcm_hw_params_can_pause(hw);
  }

  // Only reached with the thread still running when the program ends
  // with the device open.
  ~Device() {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(m_);
        closing_ = true;
      }
      cv_.notify_all();
      thread_.join();
    }
  }

  void start(HWAVEOUT handle) {
    handle_ = handle;
    thread_ = std::thread([this] { run(); });
  }

  bool onOwnThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  MMRESULT write(WAVEHDR* h) {
    std::lock_guard lock(m_);
    if (!(h->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (h->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    queue_.push_back({h});
    cv_.notify_all();
    return MMSYSERR_NOERROR;
  }

  MMRESULT pause() {
    std::lock_guard lock(m_);
    if (paused_) return MMSYSERR_NOERROR;
    paused_ = true;
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING && canPause_) snd_pcm_pause(pcm_, 1);
    cv_.notify_all();
    return MMSYSERR_NOERROR;
  }

  MMRESULT restart() {
    std::lock_guard lock(m_);
    if (!paused_) return MMSYSERR_NOERROR;
    paused_ = false;
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_PAUSED && snd_pcm_pause(pcm_, 0) < 0) {
      snd_pcm_drop(pcm_);
      playedFloor_ = totalWritten_;
      snd_pcm_prepare(pcm_);
    }
    cv_.notify_all();
    return MMSYSERR_NOERROR;
  }

  MMRESULT reset() {
    std::unique_lock lock(m_);
    snd_pcm_drop(pcm_);
    snd_pcm_prepare(pcm_);
    playedFloor_ = totalWritten_;
    for (auto& q : queue_) finish(q.header);
    queue_.clear();
    const std::uint64_t target = doneQueued_;
    cv_.notify_all();
    // From a callback: the delivery loop that made it goes on with these.
    if (onOwnThread()) return MMSYSERR_NOERROR;
    cv_.wait(lock, [&] { return doneDelivered_ >= target; });
    return MMSYSERR_NOERROR;
  }

  MMRESULT close() {
    {
      std::lock_guard lock(m_);
      if (!queue_.empty()) return WAVERR_STILLPLAYING;
      closing_ = true;
      cv_.notify_all();
    }
    thread_.join();
    return MMSYSERR_NOERROR;
  }

  bool hasQueued() {
    std::lock_guard lock(m_);
    return !queue_.empty();
  }

 private:
  // Under m_: hands a header back as done.
  void finish(WAVEHDR* h) {
    h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    done_.push_back(h);
    ++doneQueued_;
  }

  // Makes the WOM_DONE callbacks of finished headers, in order, unlocked.
  void deliverDone() {
    std::unique_lock lock(deliverM_);
    for (;;) {
      WAVEHDR* h = nullptr;
      {
        std::lock_guard l(m_);
        if (done_.empty()) break;
        h = done_.front();
        done_.pop_front();
      }
      notify(WOM_DONE, reinterpret_cast<DWORD_PTR>(h));
      std::lock_guard l(m_);
      ++doneDelivered_;
      cv_.notify_all();
    }
  }

  void notify(UINT msg, DWORD_PTR p1) {
    if (callback_ != nullptr) callback_(handle_, msg, instance_, p1, 0);
  }

  // Under m_: recovers from an ALSA error; an underrun means all written
  // audio has been played.
  void recover(int err) {
    if (err == -EPIPE || snd_pcm_state(pcm_) == SND_PCM_STATE_XRUN) playedFloor_ = totalWritten_;
    if (snd_pcm_recover(pcm_, err, 1) < 0) {
      snd_pcm_drop(pcm_);
      playedFloor_ = totalWritten_;
      snd_pcm_prepare(pcm_);
    }
  }

  // Under m_: writes what fits; true when more is waiting to be written.
  bool pump() {
    if (paused_) return false;
    for (auto& q : queue_) {
      if (q.fullyWritten) continue;
      const std::size_t usable = q.header->dwBufferLength / blockAlign_ * blockAlign_;
      while (q.writtenBytes < usable) {
        const snd_pcm_uframes_t frames = (usable - q.writtenBytes) / blockAlign_;
        const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, q.header->lpData + q.writtenBytes, frames);
        if (n == -EAGAIN) return true;
        if (n < 0) {
          recover(static_cast<int>(n));
          if (n != -EPIPE && n != -ESTRPIPE && n != -EINTR) return true;
          continue;
        }
        q.writtenBytes += static_cast<std::size_t>(n) * blockAlign_;
        totalWritten_ += static_cast<std::uint64_t>(n);
        if (n == 0) return true;
      }
      q.fullyWritten = true;
      q.endFrame = totalWritten_;
    }
    // All written, and the last of the audio about to be played: follow it
    // with a little silence, or the sound server may hold a short tail back
    // forever. Never earlier: a buffer written in time must follow the one
    // before it without a gap.
    if (!queue_.empty() && queue_.back().endFrame < lastPlayed_ + padFrames_) {
      const std::uint64_t ahead = totalWritten_ - queue_.back().endFrame;
      if (ahead < padFrames_) {
        const snd_pcm_sframes_t n =
            snd_pcm_writei(pcm_, silence_.data(), padFrames_ - static_cast<std::size_t>(ahead));
        if (n > 0) {
          totalWritten_ += static_cast<std::uint64_t>(n);
        } else if (n < 0 && n != -EAGAIN) {
          recover(static_cast<int>(n));
        }
      }
    }
    // Start what is waiting below the start threshold.
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED && totalWritten_ > playedFloor_) {
      const int err = snd_pcm_start(pcm_);
      if (err < 0) recover(err);
    }
    return false;
  }

  // Under m_: finishes the written headers that have been played.
  void collectPlayed() {
    std::uint64_t played = playedFloor_;
    if (totalWritten_ > playedFloor_) {
      snd_pcm_sframes_t delay = 0;
      const int err = snd_pcm_delay(pcm_, &delay);
      if (err < 0) {
        recover(err);
        played = playedFloor_;
      } else {
        if (delay < 0) delay = 0;
        const auto d = static_cast<std::uint64_t>(delay);
        played = std::max(played, totalWritten_ > d ? totalWritten_ - d : 0);
      }
    }
    lastPlayed_ = played;
    while (!queue_.empty() && queue_.front().fullyWritten && queue_.front().endFrame <= played) {
      finish(queue_.front().header);
      queue_.pop_front();
    }
  }

  void run() {
    notify(WOM_OPEN, 0);
    std::unique_lock lock(m_);
    while (!closing_) {
      const bool moreToWrite = pump();
      collectPlayed();
      if (!done_.empty()) {
        lock.unlock();
        deliverDone();
        lock.lock();
        continue;
      }
      const bool waitingToPlay = !paused_ && !queue_.empty();
      if (moreToWrite || waitingToPlay) {
        cv_.wait_for(lock, std::chrono::milliseconds(2));
      } else {
        cv_.wait(lock, [&] {
          return closing_ || !done_.empty() || (!paused_ && !queue_.empty());
        });
      }
    }
    snd_pcm_drop(pcm_);
    lock.unlock();
    deliverDone();
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    notify(WOM_CLOSE, 0);
  }

  snd_pcm_t* pcm_;
  const std::size_t blockAlign_;
  const LPWAVECALLBACK callback_;
  const DWORD_PTR instance_;
  HWAVEOUT handle_ = nullptr;
  bool canPause_ = false;
  const std::size_t padFrames_;  // silence written after the last buffer
  std::vector<char> silence_;
  std::thread thread_;

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Queued> queue_;   // written, not yet done
  std::deque<WAVEHDR*> done_;  // done, callback not yet made
  std::uint64_t doneQueued_ = 0;
  std::uint64_t doneDelivered_ = 0;
  std::uint64_t totalWritten_ = 0;
  std::uint64_t playedFloor_ = 0;  // all written before an underrun or reset
  std::uint64_t lastPlayed_ = 0;   // frames played at the last look
  bool paused_ = false;
  bool closing_ = false;

  std::mutex deliverM_;  // one delivery at a time keeps WOM_DONE in order
};

std::mutex registryM;
std::map<HWAVEOUT, std::shared_ptr<Device>>& registry() {
  static std::map<HWAVEOUT, std::shared_ptr<Device>> r;
  return r;
}

std::shared_ptr<Device> find(HWAVEOUT h) {
  std::lock_guard lock(registryM);
  auto it = registry().find(h);
  return it == registry().end() ? nullptr : it->second;
}

// Resolves a device id to an ALSA name; false for an unknown id.
bool resolve(UINT_PTR id, DeviceEntry* entry) {
  const auto devices = listDevices();
  if (id == WAVE_MAPPER || id == static_cast<UINT_PTR>(-1)) {
    *entry = devices.front();
    return true;
  }
  if (id >= devices.size()) return false;
  *entry = devices[id];
  return true;
}

bool headerOk(const WAVEHDR* h, UINT size) { return h != nullptr && size >= sizeof(WAVEHDR); }

}  // namespace

UINT waveOutGetNumDevs() { return static_cast<UINT>(listDevices().size()); }

MMRESULT waveOutGetDevCapsA(UINT_PTR deviceId, WAVEOUTCAPSA* caps, UINT size) {
  if (caps == nullptr || size < sizeof(WAVEOUTCAPSA)) return MMSYSERR_INVALPARAM;
  DeviceEntry e;
  if (!resolve(deviceId, &e)) return MMSYSERR_BADDEVICEID;
  std::memset(caps, 0, sizeof(*caps));
  caps->vDriverVersion = 0x0100;
  std::strncpy(caps->szPname, e.productName.c_str(), sizeof(caps->szPname) - 1);
  caps->dwFormats = 0x000FFFFF;  // the standard 8/16-bit mono/stereo rates
  caps->wChannels = 2;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutOpen(HWAVEOUT* handle, UINT deviceId, const WAVEFORMATEX* format,
                     DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  if (format == nullptr) return MMSYSERR_INVALPARAM;
  const bool query = (flags & WAVE_FORMAT_QUERY) != 0;
  if (!query && handle == nullptr) return MMSYSERR_INVALPARAM;
  const DWORD kind = flags & CALLBACK_TYPEMASK;
  if (kind != CALLBACK_NULL && kind != CALLBACK_FUNCTION) return MMSYSERR_INVALPARAM;
  DeviceEntry e;
  if (!resolve(deviceId, &e)) return MMSYSERR_BADDEVICEID;
  snd_pcm_t* pcm = nullptr;
  snd_pcm_uframes_t bufferFrames = 0;
  const MMRESULT r = openPcm(e.alsaName, *format, &pcm, &bufferFrames);
  if (r != MMSYSERR_NOERROR) return r;
  if (query) {
    snd_pcm_close(pcm);
    return MMSYSERR_NOERROR;
  }
  const auto cb = kind == CALLBACK_FUNCTION ? reinterpret_cast<LPWAVECALLBACK>(callback) : nullptr;
  std::shared_ptr<Device> dev;
  try {
    dev = std::make_shared<Device>(pcm, *format, cb, instance);
  } catch (...) {
    snd_pcm_close(pcm);
    return MMSYSERR_NOMEM;
  }
  const auto h = reinterpret_cast<HWAVEOUT>(dev.get());
  {
    std::lock_guard lock(registryM);
    registry()[h] = dev;
  }
  try {
    dev->start(h);
  } catch (...) {
    std::lock_guard lock(registryM);
    registry().erase(h);
    snd_pcm_close(pcm);
    return MMSYSERR_NOMEM;
  }
  *handle = h;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT handle) {
  auto dev = find(handle);
  if (!dev) return MMSYSERR_INVALHANDLE;
  if (dev->onOwnThread()) return MMSYSERR_INVALPARAM;
  if (dev->hasQueued()) return WAVERR_STILLPLAYING;
  {
    std::lock_guard lock(registryM);
    registry().erase(handle);
  }
  const MMRESULT r = dev->close();
  if (r != MMSYSERR_NOERROR) {  // a write raced in: keep it open
    std::lock_guard lock(registryM);
    registry()[handle] = dev;
  }
  return r;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size) {
  if (!find(handle)) return MMSYSERR_INVALHANDLE;
  if (!headerOk(header, size) || header->lpData == nullptr) return MMSYSERR_INVALPARAM;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT size) {
  if (!find(handle)) return MMSYSERR_INVALHANDLE;
  if (!headerOk(header, size)) return MMSYSERR_INVALPARAM;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, UINT size) {
  auto dev = find(handle);
  if (!dev) return MMSYSERR_INVALHANDLE;
  if (!headerOk(header, size)) return MMSYSERR_INVALPARAM;
  return dev->write(header);
}

MMRESULT waveOutPause(HWAVEOUT handle) {
  auto dev = find(handle);
  return dev ? dev->pause() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutRestart(HWAVEOUT handle) {
  auto dev = find(handle);
  return dev ? dev->restart() : MMSYSERR_INVALHANDLE;
}

MMRESULT waveOutReset(HWAVEOUT handle) {
  auto dev = find(handle);
  return dev ? dev->reset() : MMSYSERR_INVALHANDLE;
}

}  // namespace winmm
