#include "platform/winmm_waveout.h"

#include <alsa/asoundlib.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/alsa_util.h"
#include "platform/ring_queue.h"

namespace winmm {
namespace {

struct DeviceEntry {
  std::string alsaName;
  std::string productName;  // at most 31 characters
};

bool keepHint(const std::string& name) {
  return name == "pulse" || name == "pipewire" || name.rfind("sysdefault:CARD=", 0) == 0;
}

std::vector<DeviceEntry> listDevices() {
  std::vector<DeviceEntry> devices{{"default", "Default"}};
  for (const auto& hint : alsa_util::PcmHints()) {
    if ((hint.ioid.empty() || hint.ioid == "Output") && keepHint(hint.name)) {
      std::string product = alsa_util::FirstLine(hint.description);
      if (product.empty()) product = hint.name;
      if (product.size() > 31) product.resize(31);
      devices.push_back({hint.name, product});
    }
  }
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

// Opens and configures a PCM; 0 and the handle, or an MMRESULT.
MMRESULT openPcm(const std::string& name, const WAVEFORMATEX& f, snd_pcm_t** out,
                 snd_pcm_uframes_t* bufferFrames, int* alsaError) {
  const snd_pcm_format_t fmt = alsa_util::FormatOf(f);
  if (fmt == SND_PCM_FORMAT_UNKNOWN) return WAVERR_BADFORMAT;
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err < 0) {
    *alsaError = err;
    return mapOpenError(err);
  }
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
      *alsaError = err;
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

// Opens like openPcm, but gives up after a while: a sound server that
// stops answering without dying holds snd_pcm_open for half a minute, and
// the caller may be the window. An open that ends after the caller gave up
// is closed by its own thread. A timeout gives MMSYSERR_NODRIVER, -ETIMEDOUT.
MMRESULT openPcmInTime(const std::string& name, const WAVEFORMATEX& f, snd_pcm_t** out,
                       snd_pcm_uframes_t* bufferFrames, int* alsaError) {
  struct Opened {
    MMRESULT result = MMSYSERR_ERROR;
    snd_pcm_t* pcm = nullptr;
    snd_pcm_uframes_t frames = 0;
    int error = 0;
  };
  // The whole format record, extension included.
  const auto* bytes = reinterpret_cast<const char*>(&f);
  std::vector<char> format(bytes, bytes + sizeof(WAVEFORMATEX) +
                                      (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? f.cbSize : 0));
  Opened opened;
  try {
    const bool inTime = alsa_util::RunInTime(
        [name, format = std::move(format)] {
          Opened o;
          o.result = openPcm(name, *reinterpret_cast<const WAVEFORMATEX*>(format.data()), &o.pcm,
                             &o.frames, &o.error);
          return o;
        },
        [](Opened& late) {
          if (late.pcm != nullptr) snd_pcm_close(late.pcm);
        },
        alsa_util::kOpenLimit, &opened);
    if (!inTime) {
      *alsaError = -ETIMEDOUT;
      return MMSYSERR_NODRIVER;
    }
  } catch (const std::system_error&) {
    return MMSYSERR_NOMEM;
  }
  *out = opened.pcm;
  *bufferFrames = opened.frames;
  *alsaError = opened.error;
  return opened.result;
}

thread_local std::string tLastErrorCause;

struct Queued {
  WAVEHDR* header;
  std::uint64_t serial = 0;    // tells the entry apart after m_ was let go
  std::uint64_t endFrame = 0;  // total frames written once this one is in
  std::size_t writtenBytes = 0;
  bool fullyWritten = false;
};

// One open device. Two threads serve it: the I/O thread makes every ALSA
// call after the open, and the delivery thread makes every callback. The
// API calls only change the shared state under m_ and wake them, so no
// caller waits for the sound library: a sound server that stops answering
// blocks ALSA calls for up to half a minute, and would otherwise hold
// waveOutReset or waveOutClose (and whoever called them) for as long.
class Device : public std::enable_shared_from_this<Device> {
 public:
  Device(snd_pcm_t* pcm, std::string alsaName, const WAVEFORMATEX& f,
         snd_pcm_uframes_t bufferFrames, LPWAVECALLBACK cb, DWORD_PTR instance)
      : pcm_(pcm),
        alsaName_(std::move(alsaName)),
        blockAlign_(f.nBlockAlign),
        rate_(f.nSamplesPerSec),
        bufferFrames_(bufferFrames),
        callback_(cb),
        instance_(instance),
        padFrames_(std::max<std::size_t>(f.nSamplesPerSec / 20, 1)),
        silence_(padFrames_ * blockAlign_) {
    snd_pcm_format_set_silence(alsa_util::FormatOf(f), silence_.data(),
                               static_cast<unsigned int>(padFrames_ * f.nChannels));
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    if (snd_pcm_hw_params_current(pcm_, hw) == 0) canPause_ = snd_pcm_hw_params_can_pause(hw);
    if (!waiter_.Ok()) throw std::system_error(errno, std::generic_category(), "eventfd");
  }

  // Only reached from the I/O thread's last reference or after close(): the
  // delivery thread is gone by then.
  ~Device() {
    if (delivery_.joinable() && delivery_.get_id() != std::this_thread::get_id()) {
      delivery_.join();
    }
    if (io_.joinable()) io_.detach();
  }

  // Starts both threads; throws (with no thread left running) when one
  // cannot be made. The PCM stays the caller's until this returns.
  void start(HWAVEOUT handle) {
    handle_ = handle;
    delivery_ = std::thread([this] { deliver(); });
    try {
      // The I/O thread keeps the device alive: it may outlive waveOutClose
      // while a call into a stalled sound server returns.
      io_ = std::thread([self = shared_from_this()] { self->run(); });
    } catch (...) {
      {
        std::lock_guard lock(m_);
        closing_ = true;
        deliverCv_.notify_all();
      }
      delivery_.join();
      throw;
    }
  }

  bool onDeliveryThread() const { return std::this_thread::get_id() == delivery_.get_id(); }

  MMRESULT write(WAVEHDR* h, std::string* cause) {
    std::lock_guard lock(m_);
    if (closing_) return MMSYSERR_INVALHANDLE;
    if (lost_) {
      *cause = lostCause_;
      return MMSYSERR_NODRIVER;
    }
    if (!(h->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (h->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    queue_.push_back({h, ++writes_});
    if (wakeForWrites_) waiter_.Wake();
    return MMSYSERR_NOERROR;
  }

  MMRESULT pause() {
    std::lock_guard lock(m_);
    paused_ = true;
    waiter_.Wake();
    return MMSYSERR_NOERROR;
  }

  MMRESULT restart() {
    std::lock_guard lock(m_);
    paused_ = false;
    waiter_.Wake();
    return MMSYSERR_NOERROR;
  }

  MMRESULT reset() {
    std::unique_lock lock(m_);
    for (auto& q : queue_) finish(q.header);
    queue_.clear();
    ++resetsAsked_;
    const std::uint64_t target = doneQueued_;
    deliveryDue_ = false;  // told here, for these and any before
    deliverCv_.notify_one();
    waiter_.Wake();
    // From a callback: the delivery loop that made it goes on with these.
    if (onDeliveryThread()) return MMSYSERR_NOERROR;
    cv_.wait(lock, [&] { return doneDelivered_ >= target; });
    return MMSYSERR_NOERROR;
  }

  MMRESULT close() {
    {
      std::lock_guard lock(m_);
      if (!queue_.empty()) return WAVERR_STILLPLAYING;
      closing_ = true;
      deliverCv_.notify_all();
      waiter_.Wake();
    }
    delivery_.join();  // WOM_CLOSE has been made
    // The PCM is closed by the I/O thread; a stalled server may keep it a
    // while longer, which nobody needs to wait for.
    std::unique_lock lock(m_);
    if (cv_.wait_for(lock, std::chrono::milliseconds(300), [&] { return ioFinished_; })) {
      lock.unlock();
      io_.join();
    } else {
      io_.detach();
    }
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
    deliveryDue_ = true;
  }

  // I/O thread: lets m_ go, then wakes the delivery thread for what was
  // finished meanwhile; woken under m_, it would only wait for it.
  void unlockIo(std::unique_lock<std::mutex>& lock) {
    const bool wake = deliveryDue_;
    deliveryDue_ = false;
    lock.unlock();
    if (wake) deliverCv_.notify_one();
  }

  // The delivery thread: WOM_OPEN, every WOM_DONE in order, WOM_CLOSE.
  void deliver() {
    pthread_setname_np(pthread_self(), "waveout.done");
    notify(WOM_OPEN, 0);
    std::unique_lock lock(m_);
    for (;;) {
      deliverCv_.wait(lock, [&] { return closing_ || !done_.empty(); });
      if (done_.empty()) break;  // closing, and all delivered
      WAVEHDR* h = done_.front();
      done_.pop_front();
      lock.unlock();
      notify(WOM_DONE, reinterpret_cast<DWORD_PTR>(h));
      lock.lock();
      ++doneDelivered_;
      cv_.notify_all();
    }
    lock.unlock();
    notify(WOM_CLOSE, 0);
  }

  void notify(UINT msg, DWORD_PTR p1) {
    if (callback_ != nullptr) callback_(handle_, msg, instance_, p1, 0);
  }

  // I/O thread, m_ not held: mends an ALSA error, or ends the device when
  // it cannot be mended (the server or the card is gone). An underrun
  // means all written audio has been played.
  void recover(std::unique_lock<std::mutex>& lock, int err) {
    if (err == -EAGAIN) return;
    const bool xrun = err == -EPIPE || snd_pcm_state(pcm_) == SND_PCM_STATE_XRUN;
    const int result = snd_pcm_recover(pcm_, err, 1);
    mayNeedStart_ = true;  // recovered streams are prepared, not running
    lock.lock();
    alsaFull_ = false;
    if (result < 0) {
      deviceLost(result);
    } else if (xrun) {
      playedFloor_ = totalWritten_;
    }
    unlockIo(lock);
  }

  // Under m_: no more writing; every queued header comes back as done.
  void deviceLost(int err) {
    lost_ = true;
    lostCause_ = alsa_util::LossCause(alsaName_, err);
    for (auto& q : queue_) finish(q.header);
    queue_.clear();
  }

  // I/O thread, m_ held on entry and exit: hands the next stretch of queued
  // audio to ALSA. True when it wrote something or ALSA failed (the loop
  // looks again at once), false when there is nothing to write or ALSA is
  // full. The samples are copied under m_ first: a write into a stalled
  // sound server may not return for a long time, and the caller gets its
  // headers back from waveOutReset at once, so ALSA must never read them.
  bool writeNext(std::unique_lock<std::mutex>& lock) {
    auto q = std::find_if(queue_.begin(), queue_.end(), [](const Queued& e) { return !e.fullyWritten; });
    if (q == queue_.end()) return false;
    const std::size_t usable = q->header->dwBufferLength / blockAlign_ * blockAlign_;
    const std::size_t bytes = usable - q->writtenBytes;
    if (bytes == 0) {
      markWritten(*q);
      return true;
    }
    // ALSA took less than it was given: it has no room until more is played.
    if (alsaFull_) return false;
    if (staging_.size() < bytes) staging_.resize(bytes);
    std::memcpy(staging_.data(), q->header->lpData + q->writtenBytes, bytes);
    const std::uint64_t serial = q->serial;
    unlockIo(lock);
    const snd_pcm_uframes_t frames = bytes / blockAlign_;
    const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, staging_.data(), frames);
    if (n < 0) recover(lock, static_cast<int>(n));
    lock.lock();
    alsaFull_ = n == -EAGAIN || (n >= 0 && static_cast<snd_pcm_uframes_t>(n) < frames);
    if (n == -EAGAIN || n == 0) return false;
    if (n < 0) return true;
    totalWritten_ += static_cast<std::uint64_t>(n);
    // A reset may have taken the header back meanwhile; what was written
    // of it is dropped with the rest.
    q = std::find_if(queue_.begin(), queue_.end(), [&](const Queued& e) { return e.serial == serial; });
    if (q != queue_.end()) {
      q->writtenBytes += static_cast<std::size_t>(n) * blockAlign_;
      if (q->writtenBytes >= usable) markWritten(*q);
    }
    return true;
  }

  // Under m_: all of the header's audio is with ALSA.
  void markWritten(Queued& q) {
    q.fullyWritten = true;
    q.endFrame = totalWritten_;
  }

  // I/O thread, m_ held: once everything is written and its end is about to
  // be played, a little silence follows, or the sound server may hold a
  // short tail back forever. Never earlier: a buffer written in time must
  // follow the one before it without a gap.
  void padTail(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty() || !queue_.back().fullyWritten) return;
    if (queue_.back().endFrame >= lastPlayed_ + padFrames_) return;
    const std::uint64_t ahead = totalWritten_ - queue_.back().endFrame;
    if (ahead >= padFrames_) return;
    unlockIo(lock);
    const snd_pcm_sframes_t n =
        snd_pcm_writei(pcm_, silence_.data(), padFrames_ - static_cast<std::size_t>(ahead));
    if (n < 0) recover(lock, static_cast<int>(n));
    lock.lock();
    if (n > 0) totalWritten_ += static_cast<std::uint64_t>(n);
  }

  // I/O thread, m_ held: finishes the written headers that have been played.
  void collectPlayed(std::unique_lock<std::mutex>& lock) {
    std::uint64_t played = playedFloor_;
    timingKnown_ = true;
    if (totalWritten_ > playedFloor_) {
      unlockIo(lock);
      snd_pcm_sframes_t delay = 0;
      const int err = snd_pcm_delay(pcm_, &delay);
      // A failing delay says little by itself (a stream that has not
      // started may have no timing yet); an underrun is mended here, and a
      // dead device shows on the next write.
      if (err < 0 && snd_pcm_state(pcm_) == SND_PCM_STATE_XRUN) recover(lock, -EPIPE);
      lock.lock();
      if (err >= 0) {
        const auto d = static_cast<std::uint64_t>(std::max<snd_pcm_sframes_t>(delay, 0));
        played = std::max(playedFloor_, totalWritten_ > d ? totalWritten_ - d : 0);
      } else {
        played = playedFloor_;
        timingKnown_ = false;
      }
    }
    lastPlayed_ = played;
    while (!queue_.empty() && queue_.front().fullyWritten && queue_.front().endFrame <= played) {
      finish(queue_.front().header);
      queue_.pop_front();
    }
  }

  // I/O thread, m_ held: carries out a reset or a change of pause state
  // asked for since the last look. True when it did something.
  bool applyRequests(std::unique_lock<std::mutex>& lock) {
    if (resetsDone_ != resetsAsked_) {
      resetsDone_ = resetsAsked_;
      unlockIo(lock);
      snd_pcm_drop(pcm_);
      const int err = snd_pcm_prepare(pcm_);
      mayNeedStart_ = true;
      if (err < 0) recover(lock, err);
      lock.lock();
      playedFloor_ = totalWritten_;
      alsaFull_ = false;
      alsaPaused_ = false;  // prepared, and held until data comes
      return true;
    }
    if (paused_ == alsaPaused_) return false;
    const bool pause = paused_;
    alsaPaused_ = pause;
    unlockIo(lock);
    const snd_pcm_state_t state = snd_pcm_state(pcm_);
    int err = 0;
    if (pause && state == SND_PCM_STATE_RUNNING && canPause_) {
      err = snd_pcm_pause(pcm_, 1);
    } else if (!pause && state == SND_PCM_STATE_PAUSED && snd_pcm_pause(pcm_, 0) < 0) {
      // A device that cannot resume starts again with what is queued.
      snd_pcm_drop(pcm_);
      err = snd_pcm_prepare(pcm_);
      mayNeedStart_ = true;
      lock.lock();
      playedFloor_ = totalWritten_;
      alsaFull_ = false;
      unlockIo(lock);
    }
    if (err < 0) recover(lock, err);
    lock.lock();
    return true;
  }

  // I/O thread, m_ held: starts what is waiting below the start threshold.
  // A stream seen running stays so until the next prepare or recovery:
  // only then is its state asked again.
  void startIfWaiting(std::unique_lock<std::mutex>& lock) {
    if (!mayNeedStart_ || totalWritten_ <= playedFloor_) return;
    unlockIo(lock);
    mayNeedStart_ = false;
    const snd_pcm_state_t state = snd_pcm_state(pcm_);
    if (state == SND_PCM_STATE_PREPARED) {
      const int err = snd_pcm_start(pcm_);
      if (err < 0) recover(lock, err);
    } else if (state != SND_PCM_STATE_RUNNING) {
      mayNeedStart_ = true;  // paused, or in trouble: look again next time
    }
    lock.lock();
  }

  // I/O thread, m_ held: sleeps until the next thing it has to do is due:
  // a written buffer's end is played (its WOM_DONE), the tail is about to
  // be played (its silence), ALSA has room again for what waits to be
  // written (half its buffer free: the other half plays meanwhile), or a
  // caller asks for something. Nothing to play: until asked. The times come
  // from ALSA's delay rather than from its poll descriptors: the sound
  // server's plugin reports room as soon as a small block is free, whatever
  // avail_min says, which would wake the thread once a period, or at once
  // over and over while a write of more than that is refused.
  void sleepUntilDue(std::unique_lock<std::mutex>& lock) {
    if (paused_ || queue_.empty()) {
      sleep(lock, kNoLimit, !paused_);  // paused, a write changes nothing yet
      return;
    }
    const bool moreToWrite = !queue_.back().fullyWritten;
    std::uint64_t due = kNever;
    if (queue_.front().fullyWritten) due = queue_.front().endFrame;
    const Queued& last = queue_.back();
    if (last.fullyWritten && totalWritten_ - last.endFrame < padFrames_) {
      due = std::min(due, last.endFrame - std::min<std::uint64_t>(last.endFrame, padFrames_));
    }
    if (moreToWrite) {
      const std::uint64_t half = bufferFrames_ / 2;
      due = std::min(due, totalWritten_ - std::min(totalWritten_, half));
    }
    std::chrono::nanoseconds timeout = kLongestSleep;
    if (!timingKnown_) {
      timeout = kUnknownTimingSleep;
    } else if (due != kNever) {
      const std::uint64_t frames = due > lastPlayed_ ? due - lastPlayed_ : 0;
      timeout = std::clamp(std::chrono::nanoseconds(static_cast<std::int64_t>(
                               frames * 1'000'000'000ull / rate_)) + kWakeLate,
                           kShortestSleep, kLongestSleep);
    }
    // A buffer written meanwhile may wait for this wake-up rather than make
    // one of its own when ALSA still holds enough then to go on without a
    // gap, or when it could not take it anyway.
    const std::uint64_t playedAtWake =
        lastPlayed_ + static_cast<std::uint64_t>(timeout.count()) * rate_ / 1'000'000'000ull;
    const bool writesMayWait =
        moreToWrite || (timingKnown_ && totalWritten_ >= playedAtWake + padFrames_);
    sleep(lock, timeout, !writesMayWait);
  }

  // I/O thread, m_ held on entry and exit: waits for a caller's request or
  // the timeout (negative: none). `wakeForWrites`: a write wakes it too.
  void sleep(std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds timeout,
             bool wakeForWrites) {
    wakeForWrites_ = wakeForWrites;
    unlockIo(lock);
    const alsa_util::PcmWaiter::Result waited = waiter_.Wait(nullptr, timeout);
    lock.lock();
    wakeForWrites_ = false;
    alsaFull_ = false;  // played meanwhile: worth another try
    // Only a broken eventfd fails; the loop must not spin on it.
    if (waited.error < 0) {
      unlockIo(lock);
      std::this_thread::sleep_for(kShortestSleep);
      lock.lock();
    }
  }

  void run() {
    pthread_setname_np(pthread_self(), "waveout.io");
    std::unique_lock lock(m_);
    while (!closing_) {
      if (lost_) {
        sleep(lock, kNoLimit, false);  // until the close
        continue;
      }
      if (applyRequests(lock)) continue;
      bool wrote = false;
      if (!paused_) {
        wrote = writeNext(lock);
        if (!wrote && !lost_) {
          padTail(lock);
          startIfWaiting(lock);
        }
      }
      if (lost_) continue;
      // While writes go on, what has been played is looked at once they
      // stop: asking ALSA after every write costs a call into the server.
      if (wrote) continue;
      collectPlayed(lock);
      sleepUntilDue(lock);
    }
    unlockIo(lock);
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    lock.lock();
    ioFinished_ = true;
    cv_.notify_all();
  }

  // How long the I/O thread sleeps: a little after a buffer's end is due
  // (so that it is played by then), and never longer than a tenth of a
  // second, whatever it waits for. Without timing (ALSA gave no delay),
  // it looks again after a period.
  static constexpr std::chrono::nanoseconds kWakeLate{std::chrono::microseconds(500)};
  static constexpr std::chrono::nanoseconds kShortestSleep{std::chrono::milliseconds(1)};
  static constexpr std::chrono::nanoseconds kLongestSleep{std::chrono::milliseconds(100)};
  static constexpr std::chrono::nanoseconds kUnknownTimingSleep{std::chrono::milliseconds(10)};
  static constexpr std::chrono::nanoseconds kNoLimit{-1};
  static constexpr std::uint64_t kNever = ~std::uint64_t{0};

  snd_pcm_t* pcm_;
  const std::string alsaName_;
  const std::size_t blockAlign_;
  const std::uint64_t rate_;
  const std::uint64_t bufferFrames_;  // what ALSA holds when full
  const LPWAVECALLBACK callback_;
  const DWORD_PTR instance_;
  HWAVEOUT handle_ = nullptr;
  bool canPause_ = false;
  const std::size_t padFrames_;  // silence written after the last buffer
  std::vector<char> silence_;
  std::vector<char> staging_;  // what the I/O thread hands to ALSA
  std::thread delivery_;
  std::thread io_;

  alsa_util::PcmWaiter waiter_;  // wakes the I/O thread for a request

  std::mutex m_;
  std::condition_variable cv_;          // reset and close wait on it
  std::condition_variable deliverCv_;   // the delivery thread waits on it
  TRingQueue<Queued> queue_;   // written, not yet done
  TRingQueue<WAVEHDR*> done_;  // done, callback not yet made
  std::uint64_t doneQueued_ = 0;
  std::uint64_t doneDelivered_ = 0;
  std::uint64_t writes_ = 0;          // headers written so far
  bool paused_ = false;               // as asked
  bool alsaPaused_ = false;           // as carried out
  std::uint64_t resetsAsked_ = 0;
  std::uint64_t resetsDone_ = 0;
  bool lost_ = false;
  std::string lostCause_;
  bool closing_ = false;
  bool ioFinished_ = false;
  // Kept by the I/O thread, read under m_.
  std::uint64_t totalWritten_ = 0;
  std::uint64_t playedFloor_ = 0;  // all written before an underrun or reset
  std::uint64_t lastPlayed_ = 0;   // frames played at the last look
  bool timingKnown_ = false;       // lastPlayed_ came from ALSA's delay
  // The I/O thread sleeps and would not write a new buffer in time
  // without a wake-up. While it is awake it looks at the queue before it
  // sleeps again, and a write needs no wake-up either.
  bool wakeForWrites_ = false;
  bool deliveryDue_ = false;  // finished headers the delivery thread is not told of yet
  // I/O thread only: the stream may be prepared rather than running.
  bool mayNeedStart_ = true;
  // I/O thread only: the last write was cut short; cleared by a sleep.
  bool alsaFull_ = false;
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
  alsa_util::SilenceErrors();
  int alsaError = 0;
  const MMRESULT r = openPcmInTime(e.alsaName, *format, &pcm, &bufferFrames, &alsaError);
  if (r != MMSYSERR_NOERROR) {
    tLastErrorCause = alsaError < 0 ? alsa_util::OpenCause(e.alsaName, alsaError) : std::string();
    return r;
  }
  if (query) {
    snd_pcm_close(pcm);
    return MMSYSERR_NOERROR;
  }
  const auto cb = kind == CALLBACK_FUNCTION ? reinterpret_cast<LPWAVECALLBACK>(callback) : nullptr;
  std::shared_ptr<Device> dev;
  try {
    dev = std::make_shared<Device>(pcm, e.alsaName, *format, bufferFrames, cb, instance);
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
  if (dev->onDeliveryThread()) return MMSYSERR_INVALPARAM;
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
  std::string cause;
  const MMRESULT r = dev->write(header, &cause);
  if (r == MMSYSERR_NODRIVER) tLastErrorCause = cause;
  return r;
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

std::string waveOutLastErrorCause() { return tLastErrorCause; }

std::string waveOutErrorText(MMRESULT result) {
  switch (result) {
    case MMSYSERR_NOERROR: return {};
    case MMSYSERR_BADDEVICEID: return "there is no such device";
    case MMSYSERR_NOTENABLED: return "the device is not enabled";
    case MMSYSERR_ALLOCATED: return "the device is in use by another program";
    case MMSYSERR_INVALHANDLE: return "the device is not open";
    case MMSYSERR_NODRIVER: return "the device is not there";
    case MMSYSERR_NOMEM: return "out of memory";
    case MMSYSERR_INVALPARAM: return "the request was not valid";
    case WAVERR_BADFORMAT: return "the device cannot play this format";
    case WAVERR_STILLPLAYING: return "buffers are still playing";
    case WAVERR_UNPREPARED: return "a buffer was not prepared";
    default: return "the device failed";
  }
}

}  // namespace winmm
