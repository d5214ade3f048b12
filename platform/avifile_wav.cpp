// WAV files: one audio stream from the 'fmt ' and 'data' chunks of a RIFF
// WAVE file.

#include <algorithm>

#include "platform/avifile_internal.h"

namespace avifile::detail {
namespace {

constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');
constexpr FOURCC kFact = mmioFOURCC('f', 'a', 'c', 't');

}  // namespace

HRESULT ParseWav(const FileReader& file, std::uint64_t riffEnd, ParsedFile* parsed) {
  const std::uint64_t fileSize = file.Size();
  std::vector<std::uint8_t> format;
  bool haveFmt = false;
  bool haveData = false;
  Piece data{};
  std::vector<std::uint8_t> fact;

  // The chunks may come in any order; the first 'fmt ' and the first 'data'
  // count, everything else ('fact', 'LIST', 'JUNK', ...) is skipped.
  for (std::uint64_t at = 12; at + 8 <= riffEnd;) {
    Chunk c;
    if (const HRESULT hr = ReadChunkHeader(file, at, &c); hr != AVIERR_OK) return hr;
    if (c.id == kFmt && !haveFmt) {
      if (c.End() > fileSize) {
        return Fail(AVIERR_BADFORMAT, "the file ends inside its 'fmt ' chunk");
      }
      if (const HRESULT hr = ReadWaveFormat(file, c, "'fmt ' chunk", &format); hr != AVIERR_OK) {
        return hr;
      }
      haveFmt = true;
    } else if (c.id == kFact && fact.empty() && c.size >= 4 && c.size <= 64 &&
               c.data + c.size <= fileSize) {
      // The frame count of a compressed file, whose last block is padded.
      fact.resize(c.size);
      if (file.ReadAt(c.data, fact.data(), fact.size()) != AVIERR_OK) fact.clear();
    } else if (c.id == kData && !haveData) {
      // A recording cut short, or written where its size could not be
      // filled in afterwards, has what the file holds.
      const std::uint64_t size = std::min<std::uint64_t>(c.size, fileSize - c.data);
      data = {c.data, static_cast<std::uint32_t>(size)};
      haveData = true;
    }
    if (c.Next() >= riffEnd) break;
    at = c.Next();
  }
  if (!haveFmt) return Fail(AVIERR_BADFORMAT, "the file has no 'fmt ' chunk");
  if (!haveData) return Fail(AVIERR_NODATA, "the file has no 'data' chunk");

  const WaveFormatFields w = FieldsOf(format);
  StreamData s;
  s.info.fccType = streamtypeAUDIO;
  s.info.dwScale = w.blockAlign;
  s.info.dwRate = w.avgBytes;
  s.info.dwStart = 0;
  s.info.dwSuggestedBufferSize = 0;
  s.info.dwQuality = 0xFFFFFFFFu;  // the default quality
  s.info.dwSampleSize = w.blockAlign;
  s.sampleSize = w.blockAlign;
  s.format = std::move(format);
  if (!fact.empty()) s.extraData.emplace_back(kFact, std::move(fact));
  s.pieces.push_back(data);
  s.Finish();
  parsed->streams.push_back(std::move(s));
  return AVIERR_OK;
}

}  // namespace avifile::detail
