// The decoding pipeline of one stream: source bytes -> packets (whole
// frames, single blocks, or MPEG frames cut by FFmpeg's parser) ->
// libavcodec -> libswresample to interleaved 16-bit at the format's own
// channels and rate -> the kept frames, from which converts take.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

#include "platform/acm_p.h"

namespace acm::detail {

namespace {

// Uncompressed-like input is decoded in packets of at most this many bytes,
// so that the padded copy every packet needs stays small.
constexpr std::size_t kFramesChunk = 64 * 1024;
// The parser is handed at most this much at a time (a padded copy).
constexpr std::size_t kParseChunk = 64 * 1024;

std::string AvErrorText(const char* what, int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return std::string(what) + ": " + text;
}

}  // namespace

// Also runs after an Open that failed halfway. The FFmpeg free calls used here accept pointers
// that are still null, and freeing the codec context frees its extradata too.
Decoder::~Decoder() {
  FreeResampler();
  if (parser_ != nullptr) av_parser_close(parser_);
  avcodec_free_context(&parserCodec_);
  avcodec_free_context(&codec_);
  av_packet_free(&packet_);
  av_frame_free(&frame_);
}

// On failure it returns at once and leaves whatever was allocated to the destructor. The decoder
// is then unusable, and acmStreamOpen discards the whole stream.
bool Decoder::Open(const SourceFormat& format, std::string* cause) {
  format_ = format;
  const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(format.codecId));
  if (codec == nullptr) {
    *cause = std::string("FFmpeg here has no decoder for ") + format.name;
    return false;
  }
  codec_ = avcodec_alloc_context3(codec);
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  if (codec_ == nullptr || packet_ == nullptr || frame_ == nullptr) {
    *cause = "out of memory";
    return false;
  }
  // These must be set before avcodec_open2: raw blocks carry no container header from which the
  // codec could learn rate, channels or block size.
  codec_->sample_rate = format.rate;
  av_channel_layout_default(&codec_->ch_layout, format.channels);
  codec_->block_align = format.blockAlign;
  codec_->bits_per_coded_sample = format.bitsPerCodedSample;
  // FFmpeg wants extradata from its own allocator, as the context frees it, with zeroed padding
  // after the data because its readers may run past the end. extradata_size excludes the padding.
  if (!format.extradata.empty()) {
    codec_->extradata = static_cast<std::uint8_t*>(
        av_mallocz(format.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (codec_->extradata == nullptr) {
      *cause = "out of memory";
      return false;
    }
    std::memcpy(codec_->extradata, format.extradata.data(), format.extradata.size());
    codec_->extradata_size = static_cast<int>(format.extradata.size());
  }
  if (const int error = avcodec_open2(codec_, codec, nullptr); error < 0) {
    *cause = AvErrorText((std::string("the ") + format.name + " decoder refuses the format").c_str(),
                         error);
    return false;
  }
  if (format.packing == Packing::kParsed) {
    parser_ = av_parser_init(format.codecId);
    // The parser gets a context of its own, so what it writes there does not disturb codec_, whose
    // sample_rate FrameRate depends on.
    parserCodec_ = avcodec_alloc_context3(nullptr);
    if (parser_ == nullptr || parserCodec_ == nullptr) {
      *cause = std::string("FFmpeg here has no parser for ") + format.name;
      return false;
    }
  }
  return true;
}

// kept_ holds interleaved samples and keptStart_ is the index of the first one not yet taken, so
// the difference is divided by the channels to give frames.
std::size_t Decoder::KeptFrames() const {
  return (kept_.size() - keptStart_) / static_cast<std::size_t>(format_.channels);
}

// Copies from the front and advances keptStart_ by whole frames, so the interleaving stays
// aligned. An empty store or no room gives 0 and leaves `out` untouched.
std::size_t Decoder::Take(std::uint8_t* out, std::size_t maxFrames) {
  const std::size_t frames = std::min(maxFrames, KeptFrames());
  const std::size_t samples = frames * static_cast<std::size_t>(format_.channels);
  if (samples > 0) std::memcpy(out, kept_.data() + keptStart_, samples * sizeof(std::int16_t));
  keptStart_ += samples;
  if (keptStart_ == kept_.size()) {
    kept_.clear();
    keptStart_ = 0;
  } else if (keptStart_ >= kept_.size() / 2) {
    // Moves the remainder down only once at least half the store is spent, so small takes do not
    // each shift a large buffer. With 1000 samples kept, a take up to 300 moves nothing; one up to
    // 600 moves the last 400 to the front.
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(keptStart_));
    keptStart_ = 0;
  }
  return frames;
}

void Decoder::AppendSilence(std::size_t frames) {
  kept_.resize(kept_.size() + frames * static_cast<std::size_t>(format_.channels), 0);
}

// Drops whatever sound the resampler still holds. Callers that need it must run FlushResampler
// first.
void Decoder::FreeResampler() {
  swr_free(&swr_);
  swrFormat_ = -1;
  swrRate_ = 0;
  swrChannels_ = 0;
}

int Decoder::FrameRate(const AVFrame* frame) const {
  // FFmpeg's MPEG audio decoder stamps a frame with the rate the context
  // had before the frame's own header was read (for the first frame, the
  // rate of the format); the context holds the frame's true rate.
  if (format_.packing == Packing::kParsed && codec_->sample_rate > 0) return codec_->sample_rate;
  return frame->sample_rate > 0 ? frame->sample_rate : format_.rate;
}

bool Decoder::ConfigureResampler(const AVFrame* frame, std::string* cause) {
  const int rate = FrameRate(frame);
  const int channels = frame->ch_layout.nb_channels;
  // The usual path: the resampler is kept while format, rate and channels match, since rebuilding
  // it for each frame would lose the samples it holds between frames.
  if (swr_ != nullptr && frame->format == swrFormat_ && rate == swrRate_ &&
      channels == swrChannels_) {
    return true;
  }
  // A stream that changes its rate or channels midway (MPEG audio can) is
  // resampled and remixed to what its format announced; what the old
  // resampler holds goes out first.
  if (swr_ != nullptr && !FlushResampler(cause)) return false;
  FreeResampler();
  AVChannelLayout in{};
  AVChannelLayout out{};
  av_channel_layout_default(&in, channels);
  av_channel_layout_default(&out, format_.channels);
  int error = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_S16, format_.rate, &in,
                                  static_cast<AVSampleFormat>(frame->format), rate, 0, nullptr);
  if (error >= 0) error = swr_init(swr_);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  if (error < 0) {
    FreeResampler();
    *cause = AvErrorText("the resampler refuses the decoded sound", error);
    return false;
  }
  // Recorded only after swr_init succeeded, so these fields describe a working resampler.
  swrFormat_ = frame->format;
  swrRate_ = rate;
  swrChannels_ = channels;
  return true;
}

bool Decoder::AppendFrame(const AVFrame* frame, std::string* cause) {
  // A frame without samples or channels is skipped as a success. This also keeps the division by
  // nb_samples below from meeting zero.
  if (frame->nb_samples <= 0 || frame->ch_layout.nb_channels <= 0) return true;
  if (format_.packing == Packing::kParsed && parsedFrameBytes_ > 0) {
    // Bytes per second of this one frame: 417 bytes at 44100 Hz with 1152 samples give 417 * 44100
    // / 1152 = 15963.
    const auto rate = static_cast<std::uint64_t>(parsedFrameBytes_) *
                      static_cast<std::uint64_t>(FrameRate(frame)) /
                      static_cast<std::uint64_t>(frame->nb_samples);
    const auto byteRate = static_cast<std::uint32_t>(std::min<std::uint64_t>(rate, UINT32_MAX));
    // Zero means no rate seen yet, so a computed 0 is not stored. Restart and Reset leave the
    // minimum alone, and acmStreamSize goes on using it after a new start.
    if (byteRate > 0 && (lowestByteRate_ == 0 || byteRate < lowestByteRate_)) {
      lowestByteRate_ = byteRate;
    }
  }
  if (!ConfigureResampler(frame, cause)) return false;
  // An upper bound that counts samples buffered inside the resampler. kept_ grows by it and is cut
  // back below to what was really made.
  const int room = swr_get_out_samples(swr_, frame->nb_samples);
  if (room < 0) {
    *cause = AvErrorText("the resampler failed", room);
    return false;
  }
  const std::size_t channels = static_cast<std::size_t>(format_.channels);
  const std::size_t old = kept_.size();
  kept_.resize(old + static_cast<std::size_t>(room) * channels);
  // Taken after the resize, which may have moved the buffer.
  auto* out = reinterpret_cast<std::uint8_t*>(kept_.data() + old);
  const int made = swr_convert(swr_, &out, room, const_cast<const std::uint8_t**>(frame->extended_data),
                               frame->nb_samples);
  if (made < 0) {
    kept_.resize(old);
    *cause = AvErrorText("the resampler failed", made);
    return false;
  }
  kept_.resize(old + static_cast<std::size_t>(made) * channels);
  return true;
}

// Feeds no input, which makes the resampler give up its buffered tail, and repeats until nothing
// more comes. The resampler itself stays allocated.
bool Decoder::FlushResampler(std::string* cause) {
  if (swr_ == nullptr) return true;
  const std::size_t channels = static_cast<std::size_t>(format_.channels);
  for (;;) {
    const int room = swr_get_out_samples(swr_, 0);
    if (room <= 0) return true;
    const std::size_t old = kept_.size();
    kept_.resize(old + static_cast<std::size_t>(room) * channels);
    auto* out = reinterpret_cast<std::uint8_t*>(kept_.data() + old);
    const int made = swr_convert(swr_, &out, room, nullptr, 0);
    if (made < 0) {
      kept_.resize(old);
      *cause = AvErrorText("the resampler failed", made);
      return false;
    }
    kept_.resize(old + static_cast<std::size_t>(made) * channels);
    // The room is only an estimate and may stay above zero when nothing is left, so a pass that
    // makes nothing must also end the loop.
    if (made == 0) return true;
  }
}

bool Decoder::ReceiveFrames(std::string* cause) {
  for (;;) {
    // EAGAIN means the decoder wants another packet, EOF that draining is complete. Both are the
    // normal end of this loop.
    const int error = avcodec_receive_frame(codec_, frame_);
    if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return true;
    if (error == AVERROR(ENOMEM)) {
      *cause = "out of memory";
      return false;
    }
    if (error < 0) return true;  // damaged data: nothing more from this packet
    const bool ok = AppendFrame(frame_, cause);
    // Released before the result is checked, so a failed append does not leave the frame holding
    // its buffers.
    av_frame_unref(frame_);
    if (!ok) return false;
  }
}

// Sends one packet and collects all its frames at once, so the decoder's output is empty again
// before the next send. Only running out of memory or a resampler failure is reported; damaged
// data is not an error here.
bool Decoder::SendPacket(const std::uint8_t* data, std::size_t size, std::string* cause) {
  const std::size_t keptBefore = kept_.size();
  // Allocates a copy with the zeroed padding decoders need, so the caller's buffer may end exactly
  // at the last byte.
  if (av_new_packet(packet_, static_cast<int>(size)) < 0) {
    *cause = "out of memory";
    return false;
  }
  std::memcpy(packet_->data, data, size);
  const int error = avcodec_send_packet(codec_, packet_);
  av_packet_unref(packet_);
  if (error == AVERROR(ENOMEM)) {
    *cause = "out of memory";
    return false;
  }
  if (!ReceiveFrames(cause)) return false;
  // A whole block the decoder could not read stands for its length of
  // silence; a bad MPEG frame or a partial block is only skipped.
  if (kept_.size() == keptBefore && format_.packing == Packing::kBlocks &&
      size == static_cast<std::size_t>(format_.blockAlign)) {
    AppendSilence(static_cast<std::size_t>(format_.framesPerBlock));
  }
  return true;
}

// Flushing takes the decoder out of its drained state, in which it would refuse packets. The
// parser has no such call and is replaced, which drops any unfinished frame. kept_ is untouched,
// so sound decoded before a drain can still be taken.
bool Decoder::Restart(std::string* cause) {
  avcodec_flush_buffers(codec_);
  FreeResampler();
  if (parser_ != nullptr) {
    av_parser_close(parser_);
    parser_ = av_parser_init(format_.codecId);
    if (parser_ == nullptr) {
      *cause = "out of memory";
      return false;
    }
  }
  drained_ = false;
  return true;
}

// Has no way to report a failed restart: parser_ is then null, and the next Feed of MPEG data
// returns the error.
void Decoder::Reset() {
  std::string ignored;
  Restart(&ignored);
  kept_.clear();
  keptStart_ = 0;
}

// Returns the source bytes taken, or -1 with `cause` set. `last` allows a partial block at the end
// to be used up.
std::int64_t Decoder::Feed(const std::uint8_t* data, std::size_t size, bool last, bool* stopped,
                           std::string* cause) {
  *stopped = false;
  if (drained_ && !Restart(cause)) return -1;
  // Tested only while source remains, so `stopped` means input was left behind. The test comes
  // between packets (for MPEG, between chunks), so the store may pass the limit by what one of
  // them decodes to.
  auto full = [&] {
    *stopped = (kept_.size() - keptStart_) * sizeof(std::int16_t) >= kMaxKeptBytes;
    return *stopped;
  };
  std::size_t taken = 0;
  const std::size_t block = static_cast<std::size_t>(format_.blockAlign);

  switch (format_.packing) {
    case Packing::kFrames: {
      // The largest multiple of the block within the limit: blocks of 6 bytes give 10922 * 6 =
      // 65532. The minimum of one block keeps the chunk from becoming 0, with which the loop would
      // never advance.
      const std::size_t chunk = std::max<std::size_t>(1, kFramesChunk / block) * block;
      while (size - taken >= block && !full()) {
        const std::size_t n = std::min(chunk, (size - taken) / block * block);
        if (!SendPacket(data + taken, n, cause)) return -1;
        taken += n;
      }
      // A partial frame at the very end cannot be decoded; it is dropped.
      if (last && size - taken < block) taken = size;
      return static_cast<std::int64_t>(taken);
    }
    case Packing::kBlocks: {
      while (size - taken >= block && !full()) {
        if (!SendPacket(data + taken, block, cause)) return -1;
        taken += block;
      }
      // If the store is full here, the partial block stays untaken and `stopped` is set, so
      // acmStreamConvert puts off the drain.
      if (last && taken < size && size - taken < block && !full()) {
        if (!SendPacket(data + taken, size - taken, cause)) return -1;
        taken = size;
      }
      return static_cast<std::int64_t>(taken);
    }
    case Packing::kParsed: {
      if (parser_ == nullptr) {  // a restart could not make a new one
        *cause = "out of memory";
        return -1;
      }
      while (taken < size && !full()) {
        const std::size_t n = std::min(kParseChunk, size - taken);
        // Copied because the parser may read past the end of its input, and the caller's buffer
        // has no padding.
        scratch_.assign(data + taken, data + taken + n);
        scratch_.resize(n + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::size_t used = 0;
        while (used < n) {
          std::uint8_t* frame = nullptr;
          int frameSize = 0;
          const int len =
              av_parser_parse2(parser_, parserCodec_, &frame, &frameSize, scratch_.data() + used,
                               static_cast<int>(n - used), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
          // With neither bytes used nor a frame made, another round would be the same call again,
          // without end.
          if (len <= 0 && frameSize <= 0) {
            used = n;  // nothing more the parser can make of these bytes
            break;
          }
          used += static_cast<std::size_t>(std::max(len, 0));
          if (frameSize > 0) {
            // Set only while this packet is decoded, so that AppendFrame can work out the frame's
            // byte rate; 0 turns that off.
            parsedFrameBytes_ = static_cast<std::size_t>(frameSize);
            const bool ok = SendPacket(frame, static_cast<std::size_t>(frameSize), cause);
            parsedFrameBytes_ = 0;
            if (!ok) return -1;
          }
        }
        // The whole chunk counts as taken even if it ends inside a frame, because the parser has
        // kept the beginning of that frame.
        taken += n;
      }
      return static_cast<std::int64_t>(taken);
    }
  }
  return static_cast<std::int64_t>(taken);
}

bool Decoder::Drain(std::string* cause) {
  if (drained_) return true;
  if (parser_ != nullptr) {
    // The parser holds back the last frame until it knows nothing follows.
    for (int guard = 0; guard < 4; ++guard) {
      std::uint8_t* frame = nullptr;
      int frameSize = 0;
      // Null data with size 0 tells the parser that the stream has ended. A frame it releases goes
      // through the decoder like any other, before the decoder itself is drained.
      av_parser_parse2(parser_, parserCodec_, &frame, &frameSize, nullptr, 0, AV_NOPTS_VALUE,
                       AV_NOPTS_VALUE, 0);
      if (frameSize <= 0) break;
      parsedFrameBytes_ = static_cast<std::size_t>(frameSize);
      const bool ok = SendPacket(frame, static_cast<std::size_t>(frameSize), cause);
      parsedFrameBytes_ = 0;
      if (!ok) return false;
    }
  }
  // A null packet puts the decoder into draining. EOF means it was already there, for example
  // after an earlier drain that failed later on, and is no error.
  const int error = avcodec_send_packet(codec_, nullptr);
  if (error < 0 && error != AVERROR_EOF) {
    *cause = AvErrorText("the decoder cannot be drained", error);
    return false;
  }
  // The order matters: the decoder's last frames pass through the resampler, so its tail can be
  // flushed only after them.
  if (!ReceiveFrames(cause) || !FlushResampler(cause)) return false;
  // Set only after full success. It makes a second Drain do nothing and tells the next Feed to
  // restart the decoder first.
  drained_ = true;
  return true;
}

}  // namespace acm::detail
