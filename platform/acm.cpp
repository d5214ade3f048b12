// The stream calls: handles, header bookkeeping and sizes, around one
// Decoder per stream.

#include "platform/acm.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/acm_p.h"

namespace acm {

namespace {

// One slot for each thread, so a failure on one thread does not overwrite the cause another is
// about to read. Fail writes it and successful calls leave it alone.
thread_local std::string tlsCause;

// Records the cause and hands the code back, so an error path can be a single return statement.
MMRESULT Fail(MMRESULT result, std::string cause) {
  tlsCause = std::move(cause);
  return result;
}

// What a header was prepared with.
struct Prepared {
  // The buffers stay the caller's. These are copies of the header's pointers and lengths, kept to
  // compare with what the header holds at convert and unprepare.
  std::uint8_t* src;
  DWORD srcLength;
  std::uint8_t* dst;
  DWORD dstLength;
};

// The mutex is held for the whole of a size, prepare, unprepare or convert call, because the
// decoder and the prepared map have no locking of their own.
struct Stream {
  std::mutex mutex;
  detail::SourceFormat source;
  detail::Decoder decoder;
  // Keyed by the header's address, so a copy of a prepared header at another address counts as
  // unprepared.
  std::map<const ACMSTREAMHEADER*, Prepared> prepared;
};

// This mutex guards only the map and lastId. It is released before a stream's mutex is taken, so
// the two are never held together and a long convert does not block calls on other streams.
struct Registry {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<Stream>> streams;
  std::uintptr_t lastId = 0;
};

// Never destroyed: a stream closed during exit must not meet a destroyed
// registry.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// Returns a shared owner, not a bare pointer: a close on another thread may erase the entry
// meanwhile, and the stream must outlive the call that is using it.
std::shared_ptr<Stream> Find(HACMSTREAM handle) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const auto it = registry.streams.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == registry.streams.end() ? nullptr : it->second;
}

MMRESULT BadHandle() { return Fail(MMSYSERR_INVALHANDLE, "not an open conversion stream"); }

// cbStruct must be read first, since the other fields can be relied on only if the caller's record
// is at least this large. A larger record is accepted.
bool HeaderUsable(const ACMSTREAMHEADER* header) {
  return header != nullptr && header->cbStruct >= sizeof(ACMSTREAMHEADER);
}

// The source's bytes per second for MPEG size estimates: the lowest met in
// the stream, else the format's average when it gives a likely one, else
// 8 kbit/s, the lowest MPEG audio bit rate.
std::uint64_t ParsedByteRate(const Stream& stream) {
  // In bytes: 8000 bits per second / 8 = 1000.
  constexpr std::uint32_t kLowest = 1000;
  if (stream.decoder.LowestByteRate() > 0) return stream.decoder.LowestByteRate();
  const std::uint32_t avg = stream.source.avgBytesPerSec;
  return avg >= kLowest && avg <= 1000000 ? avg : kLowest;
}

// The largest MPEG audio frame in sample frames; a parser may hold one
// back, and a decoder's one more.
constexpr std::uint64_t kMpegFrame = 1152;

}  // namespace

std::string acmLastErrorCause() { return tlsCause; }

MMRESULT acmStreamOpen(HACMSTREAM* handle, HACMDRIVER driver, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, const WAVEFILTER* filter,
                       DWORD_PTR /*callback*/, DWORD_PTR /*instance*/, DWORD flags) {
  // Cleared before any check, so each failure below leaves the caller with a null handle.
  if (handle != nullptr) *handle = nullptr;
  constexpr DWORD kKnown =
      ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_ASYNC | ACM_STREAMOPENF_NONREALTIME;
  if ((flags & ~kKnown) != 0) return Fail(MMSYSERR_INVALFLAG, "unknown open flags");
  if (source == nullptr || destination == nullptr) {
    return Fail(MMSYSERR_INVALPARAM, "no source or destination format");
  }
  if (handle == nullptr && (flags & ACM_STREAMOPENF_QUERY) == 0) {
    return Fail(MMSYSERR_INVALPARAM, "no place for the stream handle");
  }
  if (driver != nullptr) return Fail(MMSYSERR_INVALHANDLE, "no conversion drivers exist here");
  if (filter != nullptr) return Fail(ACMERR_NOTPOSSIBLE, "filters are not supported");
  if ((flags & ACM_STREAMOPENF_ASYNC) != 0) {
    return Fail(ACMERR_NOTPOSSIBLE, "only synchronous conversion is supported");
  }
  // Allocation failures become a result code here, so bad_alloc does not leave the call.
  try {
    auto stream = std::make_shared<Stream>();
    std::string cause;
    // The order matters: the destination is checked against the source description filled in here,
    // and the decoder opens from the same description.
    if (const MMRESULT r = detail::DescribeSource(*source, &stream->source, &cause); r != 0) {
      return Fail(r, std::move(cause));
    }
    if (const MMRESULT r = detail::CheckDestination(*destination, stream->source, &cause); r != 0) {
      return Fail(r, std::move(cause));
    }
    if (!stream->decoder.Open(stream->source, &cause)) {
      return Fail(ACMERR_NOTPOSSIBLE, std::move(cause));
    }
    // A query has by now opened a real decoder, so success means FFmpeg accepted the format. The
    // unregistered stream is freed on return.
    if ((flags & ACM_STREAMOPENF_QUERY) != 0) return MMSYSERR_NOERROR;
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    // Incremented before use, so ids start at 1 and a null handle matches no stream.
    const std::uintptr_t id = ++registry.lastId;
    // Registered before the handle is written: if the insertion runs out of memory, the caller's
    // handle is still null.
    registry.streams.emplace(id, std::move(stream));
    *handle = reinterpret_cast<HACMSTREAM>(id);
    return MMSYSERR_NOERROR;
  } catch (const std::bad_alloc&) {
    return Fail(MMSYSERR_NOMEM, "out of memory");
  }
}

MMRESULT acmStreamClose(HACMSTREAM handle, DWORD flags) {
  if (flags != 0) return Fail(MMSYSERR_INVALFLAG, "close takes no flags");
  std::shared_ptr<Stream> stream;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.streams.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == registry.streams.end()) return BadHandle();
    // Moved out so that erasing the entry does not run the stream's destructor under the lock. If
    // a convert is still running, its own reference keeps the stream alive until it returns.
    stream = std::move(it->second);
    registry.streams.erase(it);
  }
  // The stream goes with its last user, outside the registry's lock.
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM handle, DWORD input, DWORD* output, DWORD flags) {
  const auto stream = Find(handle);
  if (!stream) return BadHandle();
  // The query kind is a number in the low four bits, not a set of flags: 0 and 1 are known, 2 to
  // 15 are refused.
  if ((flags & ~ACM_STREAMSIZEF_QUERYMASK) != 0 || (flags & ACM_STREAMSIZEF_QUERYMASK) > 1) {
    return Fail(MMSYSERR_INVALFLAG, "unknown size flags");
  }
  if (output == nullptr) return Fail(MMSYSERR_INVALPARAM, "no place for the size");
  // Needed even for a query, as a convert on another thread may be updating the lowest byte rate.
  std::lock_guard lock(stream->mutex);
  const detail::SourceFormat& f = stream->source;
  // Two bytes for each 16-bit sample. The arithmetic is in 64 bits because products of a 32-bit
  // length would overflow a DWORD.
  const std::uint64_t frameBytes = 2 * static_cast<std::uint64_t>(f.channels);
  const std::uint64_t block = static_cast<std::uint64_t>(f.blockAlign);
  const std::uint64_t rate = static_cast<std::uint64_t>(f.rate);
  std::uint64_t answer = 0;
  if ((flags & ACM_STREAMSIZEF_QUERYMASK) == ACM_STREAMSIZEF_SOURCE) {
    std::uint64_t frames = 0;
    switch (f.packing) {
      case detail::Packing::kFrames:
        frames = input / block;
        break;
      case detail::Packing::kBlocks:
        // A partial block decodes (with the end flag) to at most a whole one.
        frames = (input + block - 1) / block * static_cast<std::uint64_t>(f.framesPerBlock);
        break;
      case detail::Packing::kParsed: {
        const std::uint64_t byteRate = ParsedByteRate(*stream);
        // Rounded up, plus two frames of slack. 16000 bytes at 16000 bytes per second and 44100 Hz
        // give 44100 + 2304 = 46404 frames, or 185616 bytes in stereo.
        frames = input == 0 ? 0 : (input * rate + byteRate - 1) / byteRate + 2 * kMpegFrame;
        break;
      }
    }
    answer = frames * frameBytes;
  } else {
    // Rounds down throughout, so the answer does not promise more than fits. For mono blocks of 65
    // bytes and 320 frames, 1000 bytes hold 500 frames, which is one block: 65.
    const std::uint64_t frames = input / frameBytes;
    switch (f.packing) {
      case detail::Packing::kFrames:
        answer = frames * block;
        break;
      case detail::Packing::kBlocks:
        answer = frames / static_cast<std::uint64_t>(f.framesPerBlock) * block;
        break;
      case detail::Packing::kParsed:
        answer = frames * ParsedByteRate(*stream) / rate;
        break;
    }
  }
  // An input of 0 ends here too, so a caller asking about an empty buffer gets an error, not a
  // size of 0.
  if (answer == 0) {
    return Fail(ACMERR_NOTPOSSIBLE, "the size holds less than one block or frame");
  }
  if (answer > 0xFFFFFFFFu) return Fail(ACMERR_NOTPOSSIBLE, "the answer exceeds 4 GiB");
  *output = static_cast<DWORD>(answer);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM handle, ACMSTREAMHEADER* header, DWORD flags) {
  const auto stream = Find(handle);
  if (!stream) return BadHandle();
  if (flags != 0) return Fail(MMSYSERR_INVALFLAG, "prepare takes no flags");
  if (!HeaderUsable(header)) return Fail(MMSYSERR_INVALPARAM, "no header, or cbStruct too small");
  if (header->pbDst == nullptr || header->cbDstLength == 0) {
    return Fail(MMSYSERR_INVALPARAM, "the header has no destination buffer");
  }
  if (header->pbSrc == nullptr && header->cbSrcLength != 0) {
    return Fail(MMSYSERR_INVALPARAM, "the header has a source length but no source buffer");
  }
  try {
    std::lock_guard lock(stream->mutex);
    // Preparing the same header again replaces its entry, so the newest buffers and lengths are
    // the ones that count.
    stream->prepared[header] =
        Prepared{header->pbSrc, header->cbSrcLength, header->pbDst, header->cbDstLength};
  } catch (const std::bad_alloc&) {
    return Fail(MMSYSERR_NOMEM, "out of memory");
  }
  // Assigned, not or-ed in, so a DONE left from earlier use is cleared as well.
  header->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
  header->cbSrcLengthUsed = 0;
  header->cbDstLengthUsed = 0;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM handle, ACMSTREAMHEADER* header, DWORD flags) {
  const auto stream = Find(handle);
  if (!stream) return BadHandle();
  if (flags != 0) return Fail(MMSYSERR_INVALFLAG, "unprepare takes no flags");
  if (!HeaderUsable(header)) return Fail(MMSYSERR_INVALPARAM, "no header, or cbStruct too small");
  std::lock_guard lock(stream->mutex);
  const auto it = stream->prepared.find(header);
  if (it == stream->prepared.end()) {
    return Fail(ACMERR_UNPREPARED, "the header is not prepared on this stream");
  }
  // A reference into the map, valid only until the erase below. On a mismatch the entry stays, and
  // the caller can restore the fields and try again.
  const Prepared& p = it->second;
  if (p.src != header->pbSrc || p.srcLength != header->cbSrcLength || p.dst != header->pbDst ||
      p.dstLength != header->cbDstLength) {
    return Fail(MMSYSERR_INVALPARAM, "the header's buffers or lengths are not the prepared ones");
  }
  stream->prepared.erase(it);
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM handle, ACMSTREAMHEADER* header, DWORD flags) {
  const auto stream = Find(handle);
  if (!stream) return BadHandle();
  constexpr DWORD kKnown =
      ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END;
  if ((flags & ~kKnown) != 0) return Fail(MMSYSERR_INVALFLAG, "unknown convert flags");
  if (!HeaderUsable(header)) return Fail(MMSYSERR_INVALPARAM, "no header, or cbStruct too small");
  std::lock_guard lock(stream->mutex);
  const auto it = stream->prepared.find(header);
  if (it == stream->prepared.end()) {
    return Fail(ACMERR_UNPREPARED, "the header is not prepared on this stream");
  }
  const Prepared& p = it->second;
  if (p.src != header->pbSrc || header->cbSrcLength > p.srcLength || p.dst != header->pbDst ||
      header->cbDstLength > p.dstLength) {
    return Fail(MMSYSERR_INVALPARAM, "the header's buffers or lengths exceed the prepared ones");
  }
  // Cleared before any decoding, so a failed convert shows neither DONE nor the byte counts of the
  // previous one.
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
  header->cbSrcLengthUsed = 0;
  header->cbDstLengthUsed = 0;
  detail::Decoder& decoder = stream->decoder;
  try {
    if ((flags & ACM_STREAMCONVERTF_START) != 0) decoder.Reset();
    const bool end = (flags & ACM_STREAMCONVERTF_END) != 0;
    // BLOCKALIGN wins over END for a trailing partial block: it is then left untaken, though the
    // decoder is still drained.
    const bool partialToo = end && (flags & ACM_STREAMCONVERTF_BLOCKALIGN) == 0;
    std::string cause;
    bool stopped = false;
    // An empty source skips Feed, so a null pbSrc is fine. Such a convert only collects kept
    // frames, or drains when END is set.
    const std::int64_t taken =
        header->cbSrcLength == 0
            ? 0
            : decoder.Feed(header->pbSrc, header->cbSrcLength, partialToo, &stopped, &cause);
    if (taken < 0) return Fail(MMSYSERR_ERROR, std::move(cause));
    // Drain only once the source is all in: when the kept frames stopped
    // the feeding, more of this source will follow.
    if (end && !stopped && !decoder.Drain(&cause)) return Fail(MMSYSERR_ERROR, std::move(cause));
    const std::size_t frameBytes = 2 * static_cast<std::size_t>(stream->source.channels);
    // Rounds down to whole frames: 1001 bytes of stereo room take 250 frames, or 1000 bytes. The
    // rest stays in the decoder for the next convert.
    const std::size_t frames = decoder.Take(header->pbDst, header->cbDstLength / frameBytes);
    header->cbSrcLengthUsed = static_cast<DWORD>(taken);
    header->cbDstLengthUsed = static_cast<DWORD>(frames * frameBytes);
  } catch (const std::bad_alloc&) {
    return Fail(MMSYSERR_NOMEM, "out of memory");
  }
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return MMSYSERR_NOERROR;
}

}  // namespace acm
