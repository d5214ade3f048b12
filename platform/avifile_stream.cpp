// Reading a stream by sample number, and mapping samples to times.

#include <algorithm>
#include <climits>

#include "platform/avifile_internal.h"

namespace avifile::detail {

// Sets up the lookup ReadStream depends on, so sampleSize, info.dwStart and the pieces must be
// final before it runs. With a sampleSize of 4, pieces of 10 and 6 bytes get starts 0 and 10 and a
// length of 4 samples, the third of which straddles both pieces.
void StreamData::Finish() {
  std::uint64_t length = 0;
  if (sampleSize != 0) {
    // Empty chunks hold no bytes of a run.
    std::erase_if(pieces, [](const Piece& p) { return p.size == 0; });
    pieceStart.resize(pieces.size());
    totalBytes = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      pieceStart[i] = totalBytes;
      totalBytes += pieces[i].size;
    }
    // Rounds down, so a partial sample at the end of the run is not counted.
    length = totalBytes / sampleSize;
  } else {
    length = pieces.size();
  }
  // Sample numbers are LONGs.
  info.dwLength = static_cast<DWORD>(std::min<std::uint64_t>(length, INT_MAX - info.dwStart));
}

HRESULT ReadStream(const FileReader& file, const StreamData& s, LONG start, LONG count,
                   void* buffer, LONG bufferSize, LONG* bytesRead, LONG* samplesRead) {
  // Cleared before any check, so early returns and failed reads leave zero counts; only a buffer
  // that is too small reports a byte count, the size one sample needs.
  if (bytesRead != nullptr) *bytesRead = 0;
  if (samplesRead != nullptr) *samplesRead = 0;
  if (start < 0 || static_cast<DWORD>(start) < s.info.dwStart) {
    return Fail(AVIERR_BADPARAM, "sample " + std::to_string(start) + " is before the stream's start");
  }
  if ((count < 0 && count != AVISTREAMREAD_CONVENIENT) || bufferSize < 0) {
    return Fail(AVIERR_BADPARAM, "a negative sample count or buffer size");
  }
  const std::uint64_t first = static_cast<DWORD>(start) - s.info.dwStart;
  // Starting at or past the end is not an error: it succeeds with zero counts.
  if (first >= s.info.dwLength) return AVIERR_OK;
  std::uint64_t n = s.info.dwLength - first;
  if (count != AVISTREAMREAD_CONVENIENT) n = std::min<std::uint64_t>(n, count);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint64_t bytes = 0;

  if (s.sampleSize != 0) {
    const std::uint64_t size = s.sampleSize;
    n = std::min<std::uint64_t>(n, INT_MAX / size);  // the byte count is a LONG
    // Without a buffer nothing is read and bufferSize is ignored; the counts tell what a large
    // enough buffer would receive.
    if (out != nullptr) {
      if (n > 0 && static_cast<std::uint64_t>(bufferSize) < size) {
        if (bytesRead != nullptr) *bytesRead = static_cast<LONG>(size);
        return Fail(AVIERR_BUFFERTOOSMALL, "a buffer of " + std::to_string(bufferSize) +
                                               " bytes holds no sample of " +
                                               std::to_string(size) + " bytes");
      }
      n = std::min<std::uint64_t>(n, static_cast<std::uint64_t>(bufferSize) / size);
      // The samples are one run of bytes across the chunks.
      std::uint64_t at = first * size;
      std::uint64_t left = n * size;
      // The last piece starting at or before `at` holds that byte. With starts 0 and 10 and 4-byte
      // samples, reading two samples from `first` 2 gives `at` 8: piece 0 supplies 2 bytes, piece
      // 1 the other 6.
      std::size_t i = static_cast<std::size_t>(
          std::upper_bound(s.pieceStart.begin(), s.pieceStart.end(), at) - s.pieceStart.begin() - 1);
      while (left > 0) {
        const Piece& p = s.pieces[i];
        const std::uint64_t within = at - s.pieceStart[i];
        const std::uint64_t take = std::min<std::uint64_t>(left, p.size - within);
        if (const HRESULT hr = file.ReadAt(p.offset + within, out, take); hr != AVIERR_OK) {
          return hr;
        }
        out += take;
        at += take;
        left -= take;
        ++i;
      }
    }
    bytes = n * size;
  } else {
    // One sample per chunk: as many whole chunks as fit.
    const std::uint64_t room = out != nullptr ? static_cast<std::uint64_t>(bufferSize) : INT_MAX;
    std::uint64_t taken = 0;
    for (; taken < n; ++taken) {
      const Piece& p = s.pieces[first + taken];
      // Stops at the first chunk that does not fit, even if a later one would, because the samples
      // returned must be consecutive.
      if (bytes + p.size > room) break;
      if (out != nullptr) {
        if (const HRESULT hr = file.ReadAt(p.offset, out + bytes, p.size); hr != AVIERR_OK) {
          return hr;
        }
      }
      bytes += p.size;
    }
    // A request for zero samples also takes none, but succeeds.
    if (taken == 0 && n > 0) {
      if (bytesRead != nullptr) {
        *bytesRead = static_cast<LONG>(std::min<std::uint64_t>(s.pieces[first].size, INT_MAX));
      }
      return Fail(AVIERR_BUFFERTOOSMALL, "a buffer of " + std::to_string(bufferSize) +
                                             " bytes holds no sample of " +
                                             std::to_string(s.pieces[first].size) + " bytes");
    }
    n = taken;
  }
  if (bytesRead != nullptr) *bytesRead = static_cast<LONG>(bytes);
  if (samplesRead != nullptr) *samplesRead = static_cast<LONG>(n);
  return AVIERR_OK;
}

LONG SampleToTime(const StreamData& s, LONG sample) {
  if (sample < 0) return -1;
  using Wide = unsigned __int128;
  // Multiplies before dividing to keep precision; the product can exceed 64 bits. With scale 4 and
  // rate 176400, sample 44100 gives 1000 ms. dwRate must not be 0.
  const Wide t = Wide{static_cast<std::uint64_t>(sample)} * s.info.dwScale * 1000u / s.info.dwRate;
  return static_cast<LONG>(std::min<Wide>(t, INT_MAX));
}

LONG TimeToSample(const StreamData& s, LONG time) {
  if (time < 0) return -1;
  using Wide = unsigned __int128;
  // Both mappings round down, so a round trip can land one sample early: at scale 1 and rate 3,
  // sample 1 maps to 333 ms, which maps back to sample 0.
  const Wide n = Wide{static_cast<std::uint64_t>(time)} * s.info.dwRate /
                 (Wide{s.info.dwScale} * 1000u);
  return static_cast<LONG>(std::min<Wide>(n, INT_MAX));
}

}  // namespace avifile::detail
