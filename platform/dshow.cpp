// The entry points of the capture graph layer (creating objects, the
// running object table, the error cause) and its media types.

#include <cstring>
#include <map>
#include <mutex>

#include "platform/dshow.h"
#include "platform/dshow_internal.h"

namespace dshow {
namespace {

// Kept per thread, so LastErrorCause answers only for failures on the calling thread. Nothing here
// clears it after a success, so the text means something only right after a failed call.
thread_local std::string tLastErrorCause;

struct RotEntry {
  std::string name;
  TPtr<IUnknown> object;  // registered objects are kept alive
};

// Guards both the table and lastCookie; it is not recursive, so no code that may call back into
// the Rot functions should run while it is held.
std::mutex rotM;
// Built on first use, so a registration made during static initialisation finds a constructed
// table.
std::map<std::uint32_t, RotEntry>& rot() {
  static std::map<std::uint32_t, RotEntry> table;
  return table;
}
std::uint32_t lastCookie = 0;

}  // namespace

namespace detail {

void SetLastErrorCause(std::string cause) { tLastErrorCause = std::move(cause); }

// Reduces a plain or extensible wave record to one WaveFormat. `out` is written only on success,
// so a caller's value survives a refusal.
bool ParseWaveFormat(const AM_MEDIA_TYPE& type, WaveFormat* out) {
  const winmm::WAVEFORMATEX* f = WaveFormatOf(type);
  if (f == nullptr) return false;
  WaveFormat w;
  w.channels = f->nChannels;
  w.rate = f->nSamplesPerSec;
  w.bits = f->wBitsPerSample;
  w.validBits = w.bits;
  // Default mask: one low bit per channel, so 2 channels give 0x3 and 6 give 0x3F. Shifting a
  // 32-bit value by 32 or more is undefined, hence the separate case.
  w.channelMask = w.channels >= 32 ? 0xFFFFFFFFu : (1u << w.channels) - 1;
  if (f->wFormatTag == winmm::WAVE_FORMAT_IEEE_FLOAT) {
    w.isFloat = true;
  } else if (f->wFormatTag == winmm::WAVE_FORMAT_EXTENSIBLE) {
    // WaveFormatOf has checked that the block holds cbSize extra bytes; requiring 22 of them here
    // is what makes the cast to the longer record stay within the block.
    if (f->cbSize < 22) return false;
    const auto* x = reinterpret_cast<const winmm::WAVEFORMATEXTENSIBLE*>(f);
    if (x->SubFormat == winmm::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
      w.isFloat = true;
    } else if (!(x->SubFormat == winmm::KSDATAFORMAT_SUBTYPE_PCM)) {
      return false;
    }
    // Zero leaves the valid bits equal to the container's bits.
    if (x->Samples.wValidBitsPerSample != 0) w.validBits = x->Samples.wValidBitsPerSample;
    w.channelMask = x->dwChannelMask;
  } else if (f->wFormatTag != winmm::WAVE_FORMAT_PCM) {
    return false;
  }
  const bool bitsOk =
      w.isFloat ? w.bits == 32 : (w.bits == 8 || w.bits == 16 || w.bits == 24 || w.bits == 32);
  // Valid bits may be fewer than the container's (24 in 32 passes) but not more (24 in 16 is
  // refused). The record's block align must agree with the one computed from the parsed fields.
  if (!bitsOk || w.validBits > w.bits || w.channels == 0 || w.rate == 0 ||
      f->nBlockAlign != w.BlockAlign()) {
    return false;
  }
  *out = w;
  return true;
}

// The reverse of ParseWaveFormat. The subtype says PCM for float samples too; only the format
// block tells them apart.
AM_MEDIA_TYPE MediaTypeOf(const WaveFormat& w) {
  AM_MEDIA_TYPE type;
  type.majortype = MEDIATYPE_Audio;
  type.subtype = MEDIASUBTYPE_PCM;
  type.bFixedSizeSamples = true;
  type.lSampleSize = w.BlockAlign();
  type.formattype = FORMAT_WaveFormatEx;
  winmm::WAVEFORMATEXTENSIBLE x{};
  x.Format.nChannels = static_cast<winmm::WORD>(w.channels);
  x.Format.nSamplesPerSec = w.rate;
  x.Format.nBlockAlign = static_cast<winmm::WORD>(w.BlockAlign());
  x.Format.nAvgBytesPerSec = w.rate * w.BlockAlign();
  x.Format.wBitsPerSample = static_cast<winmm::WORD>(w.bits);
  // The short record has no field for valid bits or a channel mask. 16-bit stereo fits it; 24-bit
  // stereo, 6 channels or 12 valid bits in 16 take the extensible one.
  const bool plain = !w.isFloat && w.channels <= 2 && w.bits <= 16 && w.validBits == w.bits;
  if (plain) {
    x.Format.wFormatTag = winmm::WAVE_FORMAT_PCM;
    x.Format.cbSize = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&x.Format);
    type.format.assign(bytes, bytes + sizeof(winmm::WAVEFORMATEX));
  } else {
    x.Format.wFormatTag = winmm::WAVE_FORMAT_EXTENSIBLE;
    x.Format.cbSize = 22;
    x.Samples.wValidBitsPerSample = static_cast<winmm::WORD>(w.validBits);
    x.dwChannelMask = w.channelMask;
    x.SubFormat =
        w.isFloat ? winmm::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : winmm::KSDATAFORMAT_SUBTYPE_PCM;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&x);
    type.format.assign(bytes, bytes + sizeof(x));
  }
  return type;
}

std::string Describe(const WaveFormat& w) {
  return std::to_string(w.channels) + (w.channels == 1 ? " channel of " : " channels of ") +
         std::to_string(w.bits) + (w.isFloat ? "-bit float samples at " : "-bit samples at ") +
         std::to_string(w.rate) + " Hz";
}

// A null GUID or an empty format block in `wanted` matches anything, so a default-like type acts
// as a wildcard. The test is one-sided: null fields in `offered` get no such treatment.
bool Accepts(const AM_MEDIA_TYPE& wanted, const AM_MEDIA_TYPE& offered) {
  if (!wanted.majortype.IsNull() && !(wanted.majortype == offered.majortype)) return false;
  if (!wanted.subtype.IsNull() && !(wanted.subtype == offered.subtype)) return false;
  if (!wanted.formattype.IsNull() && !(wanted.formattype == offered.formattype)) return false;
  if (wanted.format.empty()) return true;
  WaveFormat a, b;
  // Compares meaning, not bytes, so a plain and an extensible record of the same 16-bit stereo
  // stream match. The channel mask is left out of the comparison.
  if (ParseWaveFormat(wanted, &a) && ParseWaveFormat(offered, &b)) {
    return a.channels == b.channels && a.bits == b.bits && a.validBits == b.validBits &&
           a.rate == b.rate && a.isFloat == b.isFloat;
  }
  // Not a wave format: the blocks must be the same.
  return wanted.format == offered.format;
}

// The length is taken from the member because the parameter has already been moved from; data_
// must therefore stay declared before length_.
TMediaSample::TMediaSample(std::vector<std::uint8_t> data, REFERENCE_TIME start,
                           REFERENCE_TIME stop, std::shared_ptr<std::atomic<int>> outstanding)
    : data_(std::move(data)),
      length_(static_cast<long>(data_.size())),
      start_(start),
      stop_(stop),
      outstanding_(std::move(outstanding)) {}

// Gives back this sample's place in the counter it shares with others; a sample may also have no
// counter.
TMediaSample::~TMediaSample() {
  if (outstanding_) outstanding_->fetch_sub(1);
}

// The pointer leads into the sample's own buffer, so it is valid only while the sample lives.
HRESULT TMediaSample::GetPointer(std::uint8_t** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = data_.data();
  return S_OK;
}

// The buffer's full capacity, whereas GetActualDataLength tells how much of it is in use.
long TMediaSample::GetSize() { return static_cast<long>(data_.size()); }
long TMediaSample::GetActualDataLength() { return length_; }

HRESULT TMediaSample::SetActualDataLength(long length) {
  // Only the used length changes, never the buffer, so it can shrink and later grow back up to
  // GetSize.
  if (length < 0 || length > GetSize()) return E_INVALIDARG;
  length_ = length;
  return S_OK;
}

HRESULT TMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if (!timed_) return E_FAIL;
  if (start != nullptr) *start = start_;
  if (stop != nullptr) *stop = stop_;
  return S_OK;
}

// A null start makes the sample untimed, and GetTime then fails. A start without a stop gives a
// sample of zero duration.
HRESULT TMediaSample::SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) {
  timed_ = start != nullptr;
  if (start != nullptr) start_ = *start;
  stop_ = stop != nullptr ? *stop : start_;
  return S_OK;
}

}  // namespace detail

// Returns a view into type.format, not a copy: it dangles once that vector is changed or
// destroyed. For PCM, cbSize is not checked, so callers must not rely on it there.
const winmm::WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE& type) {
  if (!(type.formattype == FORMAT_WaveFormatEx)) return nullptr;
  if (type.format.size() < sizeof(winmm::WAVEFORMATEX)) return nullptr;
  const auto* f = reinterpret_cast<const winmm::WAVEFORMATEX*>(type.format.data());
  // A record that claims more than the block holds is not one.
  if (f->wFormatTag != winmm::WAVE_FORMAT_PCM && type.format.size() < sizeof(*f) + f->cbSize) {
    return nullptr;
  }
  return f;
}

HRESULT CoCreateInstance(const GUID& clsid, TPtr<IUnknown>* object) {
  if (object == nullptr) return E_POINTER;
  if (clsid == CLSID_SystemDeviceEnum) {
    *object = detail::NewDeviceEnumerator();
  } else if (clsid == CLSID_FilterGraph) {
    *object = detail::NewFilterGraph();
  } else if (clsid == CLSID_CaptureGraphBuilder2) {
    *object = detail::NewCaptureGraphBuilder();
  } else if (clsid == CLSID_SampleGrabber) {
    *object = detail::NewSampleGrabber();
  } else if (clsid == CLSID_MemoryAllocator) {
    *object = detail::NewMemoryAllocator();
  } else {
    // On this path `*object` is left as the caller had it.
    detail::SetLastErrorCause("no such class: " + clsid.ToString());
    return E_FAIL;
  }
  return S_OK;
}

std::string LastErrorCause() { return tLastErrorCause; }

// The table takes its own reference, which lasts until RotRevoke gets the cookie. Names need not
// be unique.
HRESULT RotRegister(const std::string& name, IUnknown* object, std::uint32_t* cookie) {
  if (object == nullptr || cookie == nullptr) return E_POINTER;
  std::lock_guard lock(rotM);
  // Skips 0, so no valid cookie is ever 0, and after the counter wraps past 0xFFFFFFFF also skips
  // cookies still registered.
  do {
    ++lastCookie;
  } while (lastCookie == 0 || rot().count(lastCookie) != 0);
  rot()[lastCookie] = {name, TPtr<IUnknown>(object)};
  *cookie = lastCookie;
  return S_OK;
}

HRESULT RotRevoke(std::uint32_t cookie) {
  // Locals are destroyed in reverse order, so the mutex is unlocked before this reference goes. If
  // it is the last one, the object's destructor may then use the table without deadlocking.
  TPtr<IUnknown> released;  // let go of outside the lock
  std::lock_guard lock(rotM);
  auto it = rot().find(cookie);
  if (it == rot().end()) return E_INVALIDARG;
  released = std::move(it->second.object);
  rot().erase(it);
  return S_OK;
}

// A snapshot in cookie order; a name registered twice appears twice.
std::vector<std::string> RotNames() {
  std::lock_guard lock(rotM);
  std::vector<std::string> names;
  for (const auto& [cookie, entry] : rot()) names.push_back(entry.name);
  return names;
}

}  // namespace dshow
