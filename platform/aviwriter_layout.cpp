// The bytes of the audio AVI files we write: header records and indexes.

#include <algorithm>
#include <cstring>

#include "platform/aviwriter_p.h"

namespace aviwriter::detail {
namespace {

constexpr std::uint32_t kAvihBytes = 56;
constexpr std::uint32_t kStrhBytes = 56;
constexpr std::uint32_t kDmlhBytes = 248;
constexpr std::uint32_t kSuperIndexBytes = 24 + 16 * kSuperIndexSlots;

std::uint32_t Clamp32(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
}

}  // namespace

Bytes& Bytes::U8(std::uint8_t v) {
  b_.push_back(v);
  return *this;
}
Bytes& Bytes::U16(std::uint16_t v) { return U8(static_cast<std::uint8_t>(v)).U8(v >> 8); }
Bytes& Bytes::U32(std::uint32_t v) {
  return U16(static_cast<std::uint16_t>(v)).U16(static_cast<std::uint16_t>(v >> 16));
}
Bytes& Bytes::U64(std::uint64_t v) {
  return U32(static_cast<std::uint32_t>(v)).U32(static_cast<std::uint32_t>(v >> 32));
}
Bytes& Bytes::Id(const char (&id)[5]) {
  b_.insert(b_.end(), id, id + 4);
  return *this;
}
Bytes& Bytes::Raw(std::span<const std::uint8_t> bytes) {
  b_.insert(b_.end(), bytes.begin(), bytes.end());
  return *this;
}
Bytes& Bytes::Zeros(std::size_t n) {
  b_.insert(b_.end(), n, 0);
  return *this;
}

std::vector<std::uint8_t> AvihData(const StreamCounts& c) {
  // An audio-only file has no frames; its "frame" is a chunk, so the frame
  // period is the average chunk's duration.
  const std::uint64_t perChunk = c.chunks ? c.dataBytes / c.chunks : 0;
  const std::uint64_t microseconds =
      c.avgBytesPerSec ? perChunk * 1000000 / c.avgBytesPerSec : 0;
  Bytes b;
  b.U32(Clamp32(microseconds))
      .U32(c.avgBytesPerSec)  // dwMaxBytesPerSec
      .U32(0)                 // dwPaddingGranularity
      .U32(AVIF_ISINTERLEAVED | (c.hasIdx1 ? AVIF_HASINDEX : 0))
      .U32(c.firstRiffChunks)  // dwTotalFrames: the first RIFF's, as 'idx1' lists them
      .U32(0)                  // dwInitialFrames
      .U32(1)                  // dwStreams
      .U32(c.largestChunk + 8)
      .U32(0)  // dwWidth
      .U32(0)  // dwHeight
      .Zeros(16);
  return b.Take();
}

std::vector<std::uint8_t> StrhData(const StreamCounts& c) {
  Bytes b;
  b.Id("auds")
      .U32(0)  // fccHandler
      .U32(0)  // dwFlags
      .U16(0)  // wPriority
      .U16(0)  // wLanguage
      .U32(0)  // dwInitialFrames
      .U32(c.blockAlign)
      .U32(c.avgBytesPerSec)
      .U32(0)  // dwStart
      .U32(Clamp32(c.Blocks()))
      .U32(c.largestChunk)
      .U32(0xFFFFFFFFu)  // dwQuality: the default
      .U32(c.blockAlign)
      .Zeros(8);  // rcFrame
  return b.Take();
}

std::vector<std::uint8_t> DmlhTotalFrames(const StreamCounts& c) {
  return Bytes().U32(Clamp32(c.chunks)).Take();
}

std::vector<std::uint8_t> SuperIndexData(std::span<const RiffIndex> riffs, std::uint32_t inUse) {
  Bytes b;
  b.U16(4)  // wLongsPerEntry
      .U8(0)  // bIndexSubType
      .U8(0)  // bIndexType: an index of indexes
      .U32(inUse)
      .Id("00wb")
      .Zeros(12);
  const std::size_t n = std::min<std::size_t>(riffs.size(), kSuperIndexSlots);
  for (std::size_t i = 0; i < n; ++i) {
    b.U64(riffs[i].ixChunk).U32(riffs[i].ixBytes).U32(riffs[i].blocks);
  }
  b.Zeros(kSuperIndexBytes - b.Size());
  return b.Take();
}

std::vector<std::uint8_t> FileHeader(std::span<const std::uint8_t> format,
                                     const StreamCounts& counts, HeaderLayout* layout) {
  const auto size32 = [](std::size_t n) { return static_cast<std::uint32_t>(n); };
  const std::size_t formatBytes = format.size() + (format.size() & 1);
  const std::size_t strlBytes = 4 + (8 + kStrhBytes) + (8 + formatBytes) + (8 + kSuperIndexBytes);
  const std::size_t odmlBytes = 4 + 8 + kDmlhBytes;
  const std::size_t hdrlBytes = 4 + (8 + kAvihBytes) + (8 + strlBytes) + (8 + odmlBytes);
  const std::uint64_t hdrlEnd = 12 + 8 + hdrlBytes;
  // The JUNK chunk needs at least its own header.
  const std::uint64_t movi = (hdrlEnd + 8 + kMoviAlign - 1) / kMoviAlign * kMoviAlign;

  Bytes b;
  b.Id("RIFF").U32(size32(movi + 12 - 8)).Id("AVI ");
  b.Id("LIST").U32(size32(hdrlBytes)).Id("hdrl");
  b.Id("avih").U32(kAvihBytes);
  layout->avih = b.Size();
  b.Raw(AvihData(counts));
  b.Id("LIST").U32(size32(strlBytes)).Id("strl");
  b.Id("strh").U32(kStrhBytes);
  layout->strh = b.Size();
  b.Raw(StrhData(counts));
  b.Id("strf").U32(size32(format.size())).Raw(format).Zeros(format.size() & 1);
  b.Id("indx").U32(kSuperIndexBytes);
  layout->indx = b.Size();
  b.Raw(SuperIndexData({}, 0));
  b.Id("LIST").U32(size32(odmlBytes)).Id("odml");
  b.Id("dmlh").U32(kDmlhBytes);
  layout->dmlh = b.Size();
  b.Raw(DmlhTotalFrames(counts)).Zeros(kDmlhBytes - 4);
  b.Id("JUNK").U32(size32(movi - hdrlEnd - 8)).Zeros(movi - hdrlEnd - 8);
  layout->movi = b.Size();
  b.Id("LIST").U32(4).Id("movi");
  return b.Take();
}

std::uint64_t StdIndexBytes(std::uint64_t n) { return 8 + 24 + 8 * n; }

std::vector<std::uint8_t> StdIndexChunk(std::uint64_t moviList,
                                        std::span<const ChunkPlace> chunks) {
  Bytes b;
  b.Id("ix00").U32(Clamp32(StdIndexBytes(chunks.size()) - 8));
  b.U16(2)    // wLongsPerEntry
      .U8(0)  // bIndexSubType
      .U8(1)  // bIndexType: an index of chunks
      .U32(static_cast<std::uint32_t>(chunks.size()))
      .Id("00wb")
      .U64(moviList)  // qwBaseOffset
      .U32(0);
  // Offsets point at the chunks' data; a clear top bit of the size marks
  // a key frame, which every audio chunk is.
  for (const ChunkPlace& c : chunks) b.U32(Clamp32(c.data - moviList)).U32(c.size);
  return b.Take();
}

std::uint64_t Idx1Bytes(std::uint64_t n) { return 8 + 16 * n; }

std::vector<std::uint8_t> Idx1Chunk(std::uint64_t moviList, std::span<const ChunkPlace> chunks) {
  Bytes b;
  b.Id("idx1").U32(Clamp32(Idx1Bytes(chunks.size()) - 8));
  // Offsets of the chunk headers, counted from the 'movi' list type.
  const std::uint64_t base = moviList + 8;
  for (const ChunkPlace& c : chunks) {
    b.Id("00wb").U32(AVIIF_KEYFRAME).U32(Clamp32(c.data - 8 - base)).U32(c.size);
  }
  return b.Take();
}

std::vector<std::uint8_t> AvixHeader() {
  return Bytes().Id("RIFF").U32(16).Id("AVIX").Id("LIST").U32(4).Id("movi").Take();
}

}  // namespace aviwriter::detail
