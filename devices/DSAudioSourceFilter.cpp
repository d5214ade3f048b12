/*
 * Pushes audio buffers handed in by the caller to whatever input pin is connected downstream,
 * through a source filter with a single output pin. Configure comes first, since the offered media
 * type and the buffer size both derive from its format. Run then commits an allocator, Deliver
 * copies data into its buffers and passes them on, and Stop takes the allocator away, which makes
 * further deliveries fail. FMutex guards the format and the allocator, and is not held while
 * Deliver waits for a buffer or the peer receives one.
 */
#include "devices/DSAudioSourceFilter.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

using namespace dshow;

namespace {

// How long a send waits for a free buffer before it gives up: the sink
// holds one only while it writes it.
constexpr auto kBufferWait = std::chrono::seconds(1);

// One a plain WAVEFORMATEX says all of: the common rates, 8 or 16 bits,
// mono or stereo with the usual speakers.
bool IsPlainFormat(const wave::WAVEFORMATEXTENSIBLE& f) {
  // 48000 Hz is not in this list, so even 16-bit stereo at that rate does not count as plain.
  const auto rate = f.Format.nSamplesPerSec;
  const bool commonRate = rate == 8000 || rate == 11025 || rate == 22050 || rate == 44100;
  const bool bits = f.Format.wBitsPerSample == 8 || f.Format.wBitsPerSample == 16;
  const bool speakers = (f.Format.nChannels == 2 && f.dwChannelMask == 3) ||
                        (f.Format.nChannels == 1 && (f.dwChannelMask == 1 || f.dwChannelMask == 3));
  return commonRate && bits && speakers;
}

}  // namespace

// --- The filter --------------------------------------------------------------

TDSAudioSourceFilter::TDSAudioSourceFilter()
    : FPin(nullptr) {
  // FPinRef holds the reference that keeps the pin alive; FPin is the same object under its own
  // type, for calls that TPin lacks.
  FPinRef = TPtr<detail::TPin>(FPin = new TDSAudioSourceStreamPin(this));
}

std::vector<TPtr<detail::TPin>> TDSAudioSourceFilter::MakePins() { return {FPinRef}; }

HRESULT TDSAudioSourceFilter::Run() { return FPin->Commit(); }

void TDSAudioSourceFilter::Stop() { FPin->Decommit(); }

bool TDSAudioSourceFilter::Configure(const wave::WAVEFORMATEXTENSIBLE& format, bool exactFormat,
                                     unsigned latencyMs) {
  return FPin->Configure(format, exactFormat, latencyMs);
}

bool TDSAudioSourceFilter::Deliver(const std::uint8_t* data, std::size_t bytes, bool syncPoint,
                                   std::int64_t start, std::int64_t stop) {
  return FPin->Deliver(data, bytes, syncPoint, start, stop);
}

// --- The pin -----------------------------------------------------------------

TDSAudioSourceStreamPin::TDSAudioSourceStreamPin(detail::TFilter* owner)
    : TPin(owner, "AudioOutput", PIN_DIRECTION::PINDIR_OUTPUT) {}

// The result tells whether the format is plain, even when exactFormat forced the PCM tag. An
// allocator that is already committed keeps its size, so a new format or latency takes effect
// there only at the next Commit.
bool TDSAudioSourceStreamPin::Configure(const wave::WAVEFORMATEXTENSIBLE& format, bool exactFormat,
                                        unsigned latencyMs) {
  std::lock_guard lock(FMutex);
  FFormat = format;
  FExactFormat = exactFormat;
  FLatency = latencyMs;
  const bool plain = IsPlainFormat(format);
  if (plain || exactFormat) {
    FFormat.Format.wFormatTag = winmm::WAVE_FORMAT_PCM;
    FFormat.Format.cbSize = 0;
  }
  return plain;
}

HRESULT TDSAudioSourceStreamPin::EnumMediaType(int index, AM_MEDIA_TYPE* type) {
  // There is one type to offer, at index 0; a later index ends the enumeration.
  if (index < 0) return E_INVALIDARG;
  if (index > 0) return VFW_S_NO_MORE_ITEMS;
  std::lock_guard lock(FMutex);
  AM_MEDIA_TYPE t;
  t.majortype = MEDIATYPE_Audio;
  t.formattype = FORMAT_WaveFormatEx;
  const auto& f = FFormat.Format;
  if (!FExactFormat) {
    detail::WaveFormat parts;
    parts.channels = f.nChannels;
    parts.bits = f.wBitsPerSample;
    parts.validBits = FFormat.Format.wFormatTag == winmm::WAVE_FORMAT_EXTENSIBLE &&
                              FFormat.Samples.wValidBitsPerSample != 0
                          ? FFormat.Samples.wValidBitsPerSample
                          : f.wBitsPerSample;
    parts.rate = f.nSamplesPerSec;
    parts.channelMask = FFormat.dwChannelMask;
    t = detail::MediaTypeOf(parts);
  } else {
    t.subtype = f.wFormatTag == winmm::WAVE_FORMAT_EXTENSIBLE
                    ? FFormat.SubFormat
                    : MakeGUID("{00000000-0000-0010-8000-00AA00389B71}");
    // The tag fills the first field of the common GUID: tag 1 gives
    // 00000001-0000-0010-8000-00AA00389B71, the PCM subtype that CheckMediaType accepts.
    if (f.wFormatTag != winmm::WAVE_FORMAT_EXTENSIBLE) t.subtype.Data1 = f.wFormatTag;
    t.lSampleSize = f.nBlockAlign;
    // A WAVEFORMATEX takes 18 bytes and PCM adds nothing to it; otherwise cbSize more follow,
    // limited to what FFormat holds.
    const std::size_t size = f.wFormatTag == winmm::WAVE_FORMAT_PCM ? 18 : 18 + f.cbSize;
    t.format.assign(reinterpret_cast<const std::uint8_t*>(&FFormat),
                    reinterpret_cast<const std::uint8_t*>(&FFormat) +
                        std::min(size, sizeof FFormat));
  }
  *type = std::move(t);
  return S_OK;
}

bool TDSAudioSourceStreamPin::OfferedType(AM_MEDIA_TYPE* type) {
  return EnumMediaType(0, type) == S_OK;
}

// Any PCM audio type with a format block passes; its rate and channels are not compared with
// FFormat.
HRESULT TDSAudioSourceStreamPin::CheckMediaType(const AM_MEDIA_TYPE& type) const {
  if (!(type.majortype == MEDIATYPE_Audio) || !(type.subtype == MEDIASUBTYPE_PCM) ||
      type.format.empty()) {
    return E_INVALIDARG;
  }
  return S_OK;
}

// Two milliseconds are added to the latency: 4-byte frames at 44100 Hz and 500 ms give 4 * 44100 *
// 502 / 1000 = 88552 bytes. The division may leave a partial frame, which Deliver rounds away.
long TDSAudioSourceStreamPin::BufferSize() const {
  std::lock_guard lock(FMutex);
  return static_cast<long>(std::uint64_t{FFormat.Format.nBlockAlign} *
                           FFormat.Format.nSamplesPerSec * (FLatency + 2) / 1000);
}

HRESULT TDSAudioSourceStreamPin::Commit() {
  TPtr<TPin> peer = Peer();
  if (!peer) return S_OK;  // nothing to send to
  // The peer's own allocator is preferred, and the system's memory allocator is created only when
  // it has none.
  TPtr<IMemAllocator> allocator = peer->Allocator();
  if (!allocator) {
    TPtr<IUnknown> made;
    if (FAILED(CoCreateInstance(CLSID_MemoryAllocator, &made))) return E_FAIL;
    allocator = Query<IMemAllocator>(made);
  }
  ALLOCATOR_PROPERTIES wanted, granted;
  // With a single buffer, each send has to wait until the previous sample has been released.
  wanted.cBuffers = 1;
  wanted.cbBuffer = BufferSize();
  wanted.cbAlign = 1;
  wanted.cbPrefix = 0;
  if (FAILED(allocator->SetProperties(wanted, &granted)) || granted.cbBuffer < wanted.cbBuffer) {
    detail::SetLastErrorCause("the allocator grants less than a buffer of " +
                              std::to_string(wanted.cbBuffer) + " bytes");
    return E_FAIL;
  }
  if (FAILED(allocator->Commit())) return E_FAIL;
  std::lock_guard lock(FMutex);
  // Stored only after a successful commit, so Deliver finds either a committed allocator or none.
  FAllocator = allocator;
  return S_OK;
}

void TDSAudioSourceStreamPin::Decommit() {
  TPtr<IMemAllocator> allocator;
  {
    std::lock_guard lock(FMutex);
    // Moving the allocator out under the lock makes a second call harmless. A Deliver already
    // under way keeps its own reference, and decommitting ends its wait for a buffer.
    allocator = std::move(FAllocator);
  }
  if (allocator) allocator->Decommit();
}

bool TDSAudioSourceStreamPin::Deliver(const std::uint8_t* data, std::size_t bytes, bool syncPoint,
                                      std::int64_t start, std::int64_t stop) {
  TPtr<TPin> peer = Peer();
  TPtr<IMemAllocator> allocator;
  std::size_t align;
  {
    std::lock_guard lock(FMutex);
    allocator = FAllocator;
    align = std::max<std::size_t>(FFormat.Format.nBlockAlign, 1);
  }
  if (!peer || !allocator) return false;
  // An empty buffer still goes out as one sample of length 0; counting it as 1 byte avoids
  // dividing by zero below.
  const std::uint64_t total = bytes == 0 ? 1 : bytes;
  std::size_t sent = 0;
  std::int64_t pieceStart = start;
  HRESULT result = S_OK;
  do {
    // Declared inside the loop so that the sample is released before the next piece asks for the
    // buffer.
    TPtr<IMediaSample> sample;
    // A buffer still held downstream is waited for, a millisecond at a
    // time, until the allocator is decommitted (the graph stops) or a
    // second has passed.
    const auto giveUp = std::chrono::steady_clock::now() + kBufferWait;
    HRESULT got;
    // E_FAIL is taken as no buffer being free yet; another failure ends the send at once.
    while ((got = allocator->GetBuffer(&sample)) == E_FAIL) {
      if (std::chrono::steady_clock::now() >= giveUp) {
        detail::SetLastErrorCause("no buffer came free within a second");
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (FAILED(got)) return false;
    std::uint8_t* target = nullptr;
    sample->GetPointer(&target);
    // A buffer larger than the allocator's is sent in pieces of whole
    // frames: a file holds no half frames.
    const std::size_t room = static_cast<std::size_t>(sample->GetSize()) / align * align;
    if (room == 0) {
      detail::SetLastErrorCause("the allocator's buffers hold no whole frame");
      return false;
    }
    const std::size_t piece = std::min(bytes - sent, room);
    if (piece > 0) std::memcpy(target, data + sent, piece);
    sample->SetActualDataLength(static_cast<long>(piece));
    sent += piece;
    // Both times at zero mean the samples carry no time. Otherwise 3000 bytes spanning 0 to 900,
    // sent in pieces of 1000, end at 300, 600 and 900; working from the total sent keeps rounding
    // errors from adding up.
    if (start != 0 || stop != 0) {
      // Each piece ends where its share of the whole buffer ends.
      const std::int64_t pieceStop =
          start + static_cast<std::int64_t>(static_cast<__int128>(stop - start) * sent / total);
      sample->SetTime(&pieceStart, &pieceStop);
      pieceStart = pieceStop;
    }
    sample->SetSyncPoint(syncPoint);
    result = peer->Receive(sample.Get());
  } while (sent < bytes && SUCCEEDED(result));
  return SUCCEEDED(result);
}
