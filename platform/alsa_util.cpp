/*
 * Lists PCM devices, maps wave formats to ALSA sample formats, puts failures into words and gives
 * a thread that drives a PCM a place to sleep. OpenCause and LossCause both ask ServerBacked,
 * which looks the name up in ALSA's configuration, so one error number can read differently for a
 * sound server and for a card. PcmWaiter owns an eventfd: Wake writes to it from other threads,
 * and Wait polls it beside the PCM's descriptors.
 */
#include "platform/alsa_util.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace alsa_util {
namespace {

// ALSA hands over a malloc'd string, or null when the hint lacks the field; free accepts both. A
// missing IOID so becomes the empty string that stands for both directions.
std::string takeHint(void* hint, const char* id) {
  char* value = snd_device_name_get_hint(hint, id);
  std::string s = value != nullptr ? value : "";
  std::free(value);
  return s;
}

bool sameGuid(const winmm::GUID& a, const winmm::GUID& b) {
  return std::memcmp(&a, &b, sizeof(winmm::GUID)) == 0;
}

void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

std::vector<PcmHint> PcmHints() {
  std::vector<PcmHint> list;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr) return list;
  for (void** h = hints; *h != nullptr; ++h) {
    PcmHint hint{takeHint(*h, "NAME"), takeHint(*h, "DESC"), takeHint(*h, "IOID")};
    if (!hint.name.empty()) list.push_back(std::move(hint));
  }
  snd_device_name_free_hint(hints);
  return list;
}

std::string FirstLine(std::string_view text) {
  return std::string(text.substr(0, text.find('\n')));
}

snd_pcm_format_t FormatOf(const winmm::WAVEFORMATEX& f) {
  using namespace winmm;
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
    // 0 counts as not given and means the whole container. After these checks `valid` plays no
    // part: 24 valid bits in 32 come out as S32_LE.
    if (valid == 0) valid = f.wBitsPerSample;
    if (valid > f.wBitsPerSample) return SND_PCM_FORMAT_UNKNOWN;
  } else if (f.wFormatTag != WAVE_FORMAT_PCM) {
    return SND_PCM_FORMAT_UNKNOWN;
  }
  if (f.nChannels == 0 || f.nSamplesPerSec == 0) return SND_PCM_FORMAT_UNKNOWN;
  // The remainder test is needed as well: 12 bits divide down to 1 byte, so a stereo format with a
  // block align of 2 would pass the first test.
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

bool ServerBacked(const std::string& name) {
  if (snd_config_update() < 0 || snd_config == nullptr) return false;
  snd_config_t* definition = nullptr;
  if (snd_config_search_definition(snd_config, "pcm", name.c_str(), &definition) < 0) return false;
  bool server = false;
  snd_config_t* typeNode = nullptr;
  const char* type = nullptr;
  if (snd_config_search(definition, "type", &typeNode) == 0 &&
      snd_config_get_string(typeNode, &type) == 0) {
    // `type` points into the configuration node, so it must be compared before the definition,
    // which the caller of the search owns, is deleted.
    server = std::strcmp(type, "pulse") == 0 || std::strcmp(type, "pipewire") == 0;
  }
  snd_config_delete(definition);
  return server;
}

std::string OpenCause(const std::string& name, int err) {
  if (err == -ETIMEDOUT) return "the sound server does not answer";
  // For a card these codes mean something else, -ENOENT for instance a missing device, so there
  // ALSA's own text is kept.
  if (ServerBacked(name) && (err == -ECONNREFUSED || err == -ENOENT || err == -ECONNRESET)) {
    return "no sound server is running";
  }
  return snd_strerror(err);
}

std::string LossCause(const std::string& name, int err) {
  if (ServerBacked(name)) {
    return std::string("the connection to the sound server was lost (") + snd_strerror(err) + ")";
  }
  return snd_strerror(err);
}

void SilenceErrors() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&quietAlsa); });
}

PcmWaiter::PcmWaiter() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PcmWaiter::~PcmWaiter() {
  if (wake_ >= 0) ::close(wake_);
}

// The eventfd stays readable until Wait reads it, so a Wake that comes before the Wait is not
// lost. Several in a row are taken as one.
void PcmWaiter::Wake() { ::eventfd_write(wake_, 1); }

PcmWaiter::Result PcmWaiter::Wait(snd_pcm_t* pcm, std::chrono::nanoseconds timeout) {
  // A PCM has one or two descriptors; a few more are room to spare, and a
  // fixed array keeps the loop of the calling thread free of allocations.
  std::array<pollfd, 9> fds{};
  fds[0] = {wake_, POLLIN, 0};
  unsigned count = 0;
  if (pcm != nullptr) {
    const int wanted = snd_pcm_poll_descriptors_count(pcm);
    if (wanted > 0) {
      const unsigned room = static_cast<unsigned>(fds.size() - 1);
      const int got = snd_pcm_poll_descriptors(pcm, fds.data() + 1,
                                               std::min(static_cast<unsigned>(wanted), room));
      count = got > 0 ? static_cast<unsigned>(got) : 0;
    }
  }
  timespec limit{};
  timespec* limitPointer = nullptr;
  // 1.5 seconds split into 1 and 500,000,000 nanoseconds. A negative timeout leaves the pointer
  // null, which ppoll takes as no limit; 0 returns at once.
  if (timeout.count() >= 0) {
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000'000);
    limit.tv_nsec = static_cast<long>(timeout.count() % 1'000'000'000);
    limitPointer = &limit;
  }
  Result result;
  const int ready = ::ppoll(fds.data(), count + 1, limitPointer, nullptr);
  if (ready < 0) {
    if (errno != EINTR) result.error = -errno;
    return result;
  }
  if (ready == 0) return result;
  if (fds[0].revents != 0) {
    eventfd_t taken = 0;
    ::eventfd_read(wake_, &taken);
    result.woken = true;
  }
  if (count > 0) {
    bool any = false;
    for (unsigned i = 1; i <= count; ++i) any = any || fds[i].revents != 0;
    if (any) {
      // The raw events of a plugin's descriptors need not match the PCM's state, so ALSA
      // translates them. `revents` can be 0 although `ready` is true; callers must look at it
      // before they read or write.
      snd_pcm_poll_descriptors_revents(pcm, fds.data() + 1, count, &result.revents);
      result.ready = true;
    }
  }
  return result;
}

}  // namespace alsa_util
