#pragma once

// The parts of the RIFF reader behind platform/avifile.h: the file, chunk
// headers, the parsed streams and the parsers of WAV and AVI files.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/avifile.h"

namespace avifile::detail {

// Sets the cause that AVIFileLastErrorCause tells and answers `code`.
HRESULT Fail(HRESULT code, std::string cause);

// "'fmt '" for a chunk id, with unprintable bytes as \xNN.
std::string FourccText(FOURCC id);

// One open file, read with pread.
class FileReader {
 public:
  // AVIERR_FILEOPEN with the system's words when the file cannot be opened
  // or is not a regular file.
  static HRESULT Open(const char* path, std::unique_ptr<FileReader>* reader);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // The size when the file was opened.
  std::uint64_t Size() const { return size_; }
  // Reads exactly `count` bytes at `offset`: AVIERR_FILEREAD when the file
  // cannot be read or ends sooner (it was cut after it was opened).
  HRESULT ReadAt(std::uint64_t offset, void* into, std::size_t count) const;

 private:
  FileReader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_;
};

inline std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint64_t Le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Le32(p)) | static_cast<std::uint64_t>(Le32(p + 4)) << 32;
}

// A chunk: its id, the size its header gives, and where its data starts.
struct Chunk {
  FOURCC id = 0;
  std::uint32_t size = 0;
  std::uint64_t data = 0;
  std::uint64_t End() const { return data + size; }
  // Where the next chunk starts: data of odd size is followed by a pad byte.
  std::uint64_t Next() const { return data + size + (size & 1u); }
};

// Reads the chunk header at `offset` (8 bytes, which the caller has made
// sure are in the file).
HRESULT ReadChunkHeader(const FileReader& file, std::uint64_t offset, Chunk* chunk);

// A run of a stream's bytes in the file.
struct Piece {
  std::uint64_t offset;
  std::uint32_t size;
};

struct StreamData {
  AVISTREAMINFOA info{};
  std::vector<std::uint8_t> format;
  // Extra data chunks of the stream by id (a WAV file's 'fact').
  std::vector<std::pair<FOURCC, std::vector<std::uint8_t>>> extraData;
  // Bytes per sample; 0: every piece is one sample.
  std::uint32_t sampleSize = 0;
  std::vector<Piece> pieces;
  // For streams of fixed-size samples: where each piece starts in the
  // stream's run of bytes, and the run's length.
  std::vector<std::uint64_t> pieceStart;
  std::uint64_t totalBytes = 0;

  // Counts the samples of the pieces into info.dwLength.
  void Finish();
};

struct ParsedFile {
  std::unique_ptr<FileReader> file;
  std::vector<StreamData> streams;
};

// Where a RIFF ends: at the end its header gives, or at the end of the file
// when that size runs past it or is a placeholder (a recording cut short).
std::uint64_t RiffEnd(std::uint64_t riffStart, std::uint32_t riffSize, std::uint64_t fileSize);

// Checks a wave format chunk ('fmt ' or an audio 'strf', whole in the file)
// and gives the format block readers see. `where` names the chunk in
// causes ("'fmt ' chunk").
HRESULT ReadWaveFormat(const FileReader& file, const Chunk& chunk, const std::string& where,
                       std::vector<std::uint8_t>* format);
// The format block's fields.
struct WaveFormatFields {
  std::uint16_t tag, channels, blockAlign, bits;
  std::uint32_t rate, avgBytes;
};
WaveFormatFields FieldsOf(const std::vector<std::uint8_t>& format);

// Parsers of the file after its 12-byte RIFF header. `riffEnd` comes from
// RiffEnd. They fill parsed->streams.
HRESULT ParseWav(const FileReader& file, std::uint64_t riffEnd, ParsedFile* parsed);
HRESULT ParseAvi(const FileReader& file, std::uint64_t riffEnd, ParsedFile* parsed);

// The reads and time mapping behind AVIStreamRead, AVIStreamSampleToTime
// and AVIStreamTimeToSample.
HRESULT ReadStream(const FileReader& file, const StreamData& stream, LONG start, LONG count,
                   void* buffer, LONG bufferSize, LONG* bytesRead, LONG* samplesRead);
LONG SampleToTime(const StreamData& stream, LONG sample);
LONG TimeToSample(const StreamData& stream, LONG time);

// AVI: where the stream chunks are.
struct MoviList {
  std::uint64_t listId;  // the position of the 'movi' list type: idx1 offsets count from it
  std::uint64_t data;    // the first chunk
  std::uint64_t end;     // the end of the list, within the file
};
struct AviLayout {
  std::vector<MoviList> movis;  // the first RIFF's, then one per 'AVIX' RIFF
  bool haveIdx1 = false;
  Chunk idx1;
  std::vector<bool> haveIndx;  // per stream
  std::vector<Chunk> indx;
};
// Fills every stream's pieces from its super index, the 'idx1' index or
// the 'movi' lists (see platform/avifile.h for the order).
HRESULT LocateChunks(const FileReader& file, const AviLayout& layout,
                     std::vector<StreamData>* streams);

// The stream number of a stream chunk id ("01wb" -> 1); -1 for any other
// id (lists, 'ix##' index chunks, 'JUNK', palette changes '##pc').
int StreamOfChunk(FOURCC id);

inline constexpr FOURCC kRIFF = mmioFOURCC('R', 'I', 'F', 'F');
inline constexpr FOURCC kLIST = mmioFOURCC('L', 'I', 'S', 'T');
// Deepest nesting of 'rec ' lists walked in a 'movi' list.
inline constexpr int kMaxListDepth = 16;

}  // namespace avifile::detail
