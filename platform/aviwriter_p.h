#pragma once

// The bytes of the AVI file that TAviAudioWriter writes: the header up to
// the first 'movi' list, the header records it brings up to date while
// recording, and the three kinds of index. Plain functions of numbers, so
// the writer itself only decides when and where they go.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace aviwriter::detail {

// Little-endian RIFF fields, appended one after the other.
class Bytes {
 public:
  Bytes& U8(std::uint8_t v);
  Bytes& U16(std::uint16_t v);
  Bytes& U32(std::uint32_t v);
  Bytes& U64(std::uint64_t v);
  // A four-character code: Id("00wb").
  Bytes& Id(const char (&id)[5]);
  Bytes& Raw(std::span<const std::uint8_t> bytes);
  Bytes& Zeros(std::size_t n);
  std::size_t Size() const { return b_.size(); }
  std::vector<std::uint8_t> Take() { return std::move(b_); }

 private:
  std::vector<std::uint8_t> b_;
};

// Entries of the OpenDML super index: one per RIFF, each pointing at that
// RIFF's 'ix00'. A file needs more RIFFs than this only past 256 RIFF
// limits (256 GiB at the default limit); writes beyond are refused.
inline constexpr std::uint32_t kSuperIndexSlots = 256;
// The first 'movi' list starts on a boundary of this many bytes (a JUNK
// chunk fills the gap after the header), so the sound data starts near a
// sector boundary and the header has the conventional room.
inline constexpr std::uint64_t kMoviAlign = 2048;

// AVI main header flags.
inline constexpr std::uint32_t AVIF_HASINDEX = 0x10;
inline constexpr std::uint32_t AVIF_ISINTERLEAVED = 0x100;
// idx1 flag: every chunk of an audio stream is a key frame.
inline constexpr std::uint32_t AVIIF_KEYFRAME = 0x10;

// What the headers tell about the stream so far.
struct StreamCounts {
  std::uint16_t blockAlign = 0;
  std::uint32_t avgBytesPerSec = 0;
  std::uint64_t dataBytes = 0;
  std::uint64_t chunks = 0;           // in the whole file
  std::uint32_t firstRiffChunks = 0;  // in the first RIFF
  std::uint32_t largestChunk = 0;     // data bytes
  bool hasIdx1 = false;
  std::uint64_t Blocks() const { return blockAlign ? dataBytes / blockAlign : 0; }
};

// Where the records that change while recording lie in the file: the data
// of 'avih', 'strh', 'indx' and 'dmlh', and the first 'movi' list header.
struct HeaderLayout {
  std::uint64_t avih = 0;
  std::uint64_t strh = 0;
  std::uint64_t indx = 0;
  std::uint64_t dmlh = 0;
  std::uint64_t movi = 0;
};

// A stream chunk: where its data starts and how many bytes it has.
struct ChunkPlace {
  std::uint64_t data;
  std::uint32_t size;
};

// A finished RIFF's 'ix00' chunk as the super index lists it.
struct RiffIndex {
  std::uint64_t ixChunk;    // its header's offset
  std::uint32_t ixBytes;    // its whole size, header included
  std::uint32_t blocks;     // the stream blocks its RIFF holds
};

// The file from its start to the first 'movi' list header included, with
// every size true for a file that ends there (RIFF and 'movi' hold nothing
// yet). `format` is the 'strf' data.
std::vector<std::uint8_t> FileHeader(std::span<const std::uint8_t> format,
                                     const StreamCounts& counts, HeaderLayout* layout);

// The data of the records that Refresh rewrites in place.
std::vector<std::uint8_t> AvihData(const StreamCounts& counts);
std::vector<std::uint8_t> StrhData(const StreamCounts& counts);
// The first field of 'dmlh': the chunks of the whole file.
std::vector<std::uint8_t> DmlhTotalFrames(const StreamCounts& counts);
// The 'indx' data: its header claiming `inUse` entries, then every slot
// (the first of them from `riffs`, the rest zero).
std::vector<std::uint8_t> SuperIndexData(std::span<const RiffIndex> riffs, std::uint32_t inUse);

// A whole 'ix00' chunk listing `chunks` of the 'movi' list whose LIST
// header is at `moviList`, and its size for `n` chunks.
std::vector<std::uint8_t> StdIndexChunk(std::uint64_t moviList, std::span<const ChunkPlace> chunks);
std::uint64_t StdIndexBytes(std::uint64_t n);
// A whole 'idx1' chunk for the first RIFF's chunks (offsets from the
// 'movi' list type), and its size for `n` chunks.
std::vector<std::uint8_t> Idx1Chunk(std::uint64_t moviList, std::span<const ChunkPlace> chunks);
std::uint64_t Idx1Bytes(std::uint64_t n);

// A RIFF 'AVIX' header with an empty 'movi' list: 24 bytes, sizes true
// for a RIFF that ends there.
std::vector<std::uint8_t> AvixHeader();
inline constexpr std::uint64_t kAvixHeaderBytes = 24;
// Offsets of the size fields in a RIFF or LIST header.
inline constexpr std::uint64_t kSizeField = 4;

}  // namespace aviwriter::detail
