#pragma once

// What the ALSA-backed layers (wave output, capture) share: the device
// hints, the sample format of a wave format, the causes of failures in
// plain words, quieting ALSA's own messages, and running a call that a
// frozen sound server may hold for half a minute on a thread of its own.
// Internal to the platform library.

#include <alsa/asoundlib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/mmreg.h"

namespace alsa_util {

// One PCM hint: its name, its whole description and its direction ("Input",
// "Output", or empty when it works both ways).
struct PcmHint {
  std::string name;
  std::string description;
  std::string ioid;
};

// The PCM hints in ALSA's order.
std::vector<PcmHint> PcmHints();

// The first line of a description.
std::string FirstLine(std::string_view text);

// The ALSA sample format of a wave format (integer PCM of 8, 16, 24 or 32
// bits, or 32-bit float; plain or extensible), or SND_PCM_FORMAT_UNKNOWN
// for anything else or an inconsistent record. 8-bit wave data is unsigned.
snd_pcm_format_t FormatOf(const winmm::WAVEFORMATEX& format);

// True when the named PCM is a sound server's (PulseAudio or PipeWire)
// rather than a card's: its failures then mostly mean the server is gone.
bool ServerBacked(const std::string& pcm);

// In plain words, why a device could not be opened (-ETIMEDOUT: the open
// did not finish in time).
std::string OpenCause(const std::string& pcm, int err);

// In plain words, why an open device stopped working.
std::string LossCause(const std::string& pcm, int err);

// ALSA prints its own complaints on standard error ("cannot recovery from
// underrun..."); what matters reaches the caller as a result and a cause.
// Called before the first ALSA call of a layer.
void SilenceErrors();

// Runs `work` on a thread of its own and waits at most `limit` for it: a
// sound server that stops answering without dying holds an open for half a
// minute, and the caller may be the window. True and the result when it
// finished in time; otherwise false, and the thread hands its late result
// to `discard` (which closes what it opened). Throws std::system_error when
// no thread can be made.
template <typename R, typename Work, typename Discard>
bool RunInTime(Work work, Discard discard, std::chrono::milliseconds limit, R* out) {
  struct Pending {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool abandoned = false;
    R result{};
  };
  auto pending = std::make_shared<Pending>();
  std::thread([pending, work = std::move(work), discard = std::move(discard)]() mutable {
    R result = work();
    bool late;
    {
      std::lock_guard lock(pending->m);
      late = pending->abandoned;
      if (!late) pending->result = std::move(result);
      pending->done = true;
      pending->cv.notify_all();
    }
    if (late) discard(result);
  }).detach();
  std::unique_lock lock(pending->m);
  if (!pending->cv.wait_for(lock, limit, [&] { return pending->done; })) {
    pending->abandoned = true;
    return false;
  }
  *out = std::move(pending->result);
  return true;
}

// How long an open may take before the server counts as not answering.
inline constexpr std::chrono::milliseconds kOpenLimit{2000};

// Where a thread that makes a PCM's ALSA calls sleeps: on the PCM's poll
// descriptors, an eventfd that other threads signal when they ask it for
// something, and a time limit; so it wakes when the device or a caller
// needs it, never to look whether anything happened.
class PcmWaiter {
 public:
  PcmWaiter();  // Ok() tells whether the eventfd could be made
  ~PcmWaiter();
  PcmWaiter(const PcmWaiter&) = delete;
  PcmWaiter& operator=(const PcmWaiter&) = delete;

  bool Ok() const { return wake_ >= 0; }

  // Any thread: the next (or the current) Wait returns at once.
  void Wake();

  struct Result {
    bool woken = false;          // Wake was called (and is now taken)
    bool ready = false;          // the PCM's descriptors reported something
    unsigned short revents = 0;  // what, as snd_pcm_poll_descriptors_revents says
    int error = 0;               // -errno when poll itself failed
  };

  // Sleeps until Wake, the PCM (when not null) reports readiness, or
  // `timeout` has passed (a negative timeout never passes). EINTR is
  // reported as a plain timeout.
  Result Wait(snd_pcm_t* pcm, std::chrono::nanoseconds timeout);

 private:
  int wake_ = -1;
};

}  // namespace alsa_util
