#pragma once

// Inside the conversion layer: what a source format means to the decoder
// (acm_format.cpp) and the decoding pipeline (acm_decoder.cpp).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/acm.h"

struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace acm::detail {

// How source bytes are cut into packets for the decoder.
enum class Packing {
  kFrames,  // uncompressed-like: any whole number of sample frames
  kBlocks,  // one self-contained block of nBlockAlign bytes per packet
  kParsed,  // a byte stream cut into frames by a parser (MPEG audio)
};

struct SourceFormat {
  const char* name = "";
  int codecId = 0;  // an AVCodecID
  Packing packing = Packing::kFrames;
  int channels = 0;
  int rate = 0;
  int blockAlign = 0;
  int bitsPerCodedSample = 0;
  // Sample frames per block (1 for kFrames; unknown, 0, for kParsed).
  int framesPerBlock = 0;
  // The format's average bytes per second (kParsed size estimates).
  std::uint32_t avgBytesPerSec = 0;
  // Extra format bytes the decoder wants (MS ADPCM coefficients, IMA
  // samples per block).
  std::vector<std::uint8_t> extradata;
};

// Reads `format` as far as its cbSize says and tells what decodes it. On
// refusal answers ACMERR_NOTPOSSIBLE and says why in *cause.
MMRESULT DescribeSource(const WAVEFORMATEX& format, SourceFormat* out, std::string* cause);

// ACMERR_NOTPOSSIBLE (with *cause) unless `format` is 16-bit PCM with the
// source's channels and rate.
MMRESULT CheckDestination(const WAVEFORMATEX& format, const SourceFormat& source,
                          std::string* cause);

// Decodes source bytes to interleaved 16-bit frames, keeping what the
// caller has not taken yet.
class Decoder {
 public:
  Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder();

  // Opens the decoder; false with *cause on failure.
  bool Open(const SourceFormat& format, std::string* cause);

  // Decodes up to `size` bytes. Takes whole packets only unless `last` (a
  // partial block at the end is decoded too); stops taking packets once
  // kMaxKeptBytes of frames are kept, and then sets *stopped. Answers the
  // bytes taken, or -1 with *cause when the decoder fails as a whole (out
  // of memory).
  std::int64_t Feed(const std::uint8_t* data, std::size_t size, bool last, bool* stopped,
                    std::string* cause);
  // Drains the parser, decoder and resampler into the kept frames. The next
  // Feed starts the decoder afresh.
  bool Drain(std::string* cause);
  // Forgets everything: a new stream begins.
  void Reset();

  // Moves up to `maxFrames` kept frames to `out` (no alignment needed);
  // answers the frames moved.
  std::size_t Take(std::uint8_t* out, std::size_t maxFrames);
  std::size_t KeptFrames() const;

  // Lowest bytes per second met in the stream's frames so far (kParsed);
  // 0 before the first frame.
  std::uint32_t LowestByteRate() const { return lowestByteRate_; }

 private:
  bool SendPacket(const std::uint8_t* data, std::size_t size, std::string* cause);
  bool ReceiveFrames(std::string* cause);
  bool AppendFrame(const AVFrame* frame, std::string* cause);
  int FrameRate(const AVFrame* frame) const;
  bool ConfigureResampler(const AVFrame* frame, std::string* cause);
  bool FlushResampler(std::string* cause);
  void AppendSilence(std::size_t frames);
  bool Restart(std::string* cause);
  void FreeResampler();

  SourceFormat format_;
  AVCodecContext* codec_ = nullptr;
  AVCodecParserContext* parser_ = nullptr;
  AVCodecContext* parserCodec_ = nullptr;  // the parser writes into it, not into codec_
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwrContext* swr_ = nullptr;
  int swrFormat_ = -1;
  int swrRate_ = 0;
  int swrChannels_ = 0;
  bool drained_ = false;
  std::vector<std::uint8_t> scratch_;  // a padded copy of one chunk of input
  std::vector<std::int16_t> kept_;     // interleaved; starts at keptStart_
  std::size_t keptStart_ = 0;
  std::uint32_t lowestByteRate_ = 0;
  // The bytes of the parsed frame being decoded (for its byte rate).
  std::size_t parsedFrameBytes_ = 0;
};

}  // namespace acm::detail
