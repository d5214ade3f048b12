// The audio compressors: filters that encode 16-bit PCM with one of
// FFmpeg's encoders into a wave format that files (WAV, AVI) carry, one
// filter class per format tag. What this machine has is asked of FFmpeg at
// run time, so a build without libgsm simply lists no GSM 6.10.
//
// Filter: input pin "Input" (16-bit integer PCM, 1 or 2 channels), output
// pin "Output" (the encoded wave format at the input's rate and channels,
// or the one chosen with IAMStreamConfig::SetFormat). The output's format
// block is what the encoder makes of that rate and channels, read from the
// opened encoder: block size, samples per block, and the extra bytes that
// decoders expect after the WAVEFORMATEX (IMA ADPCM and GSM 6.10: the
// samples per block; MS ADPCM: samples per block and the coefficient table
// from the encoder's extradata).
//
// Streaming: Receive encodes what it is given, keeping a partial block for
// the next call, and hands the whole blocks on downstream in one sample,
// time-stamped by the frames they hold. Stop encodes the last partial block
// padded with silence and hands it on: the graph stops its upstream filters
// first, so nothing arrives after it. Run starts a new encoder.
//
// Locks: the stream lock (stream_) serialises Receive, Run and Stop, so
// blocks go out in order; it is taken before the settings lock (m_), which
// is taken before a pin's own lock. A sample goes downstream with the
// stream lock held: the filters downstream never call back into this one.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/dshow_internal.h"

namespace dshow::detail {
namespace {

// One encoder of a compressor and the bits per sample its format states.
struct Variant {
  unsigned bits;
  AVCodecID codecId;
};

struct Codec {
  std::uint16_t tag;
  const char* name;
  std::vector<Variant> variants;  // the preferred first
  bool adpcmBlocks = false;       // the block size is ours to choose
  bool mono8000Only = false;      // GSM 6.10 is defined for this only
};

const std::vector<Codec>& Codecs() {
  static const std::vector<Codec> codecs = {
      {winmm::WAVE_FORMAT_PCM, "PCM", {{16, AV_CODEC_ID_PCM_S16LE}, {8, AV_CODEC_ID_PCM_U8}}},
      {winmm::WAVE_FORMAT_ALAW, "CCITT A-Law", {{8, AV_CODEC_ID_PCM_ALAW}}},
      {winmm::WAVE_FORMAT_MULAW, "CCITT u-Law", {{8, AV_CODEC_ID_PCM_MULAW}}},
      {winmm::WAVE_FORMAT_IMA_ADPCM, "IMA ADPCM", {{4, AV_CODEC_ID_ADPCM_IMA_WAV}}, true},
      {winmm::WAVE_FORMAT_ADPCM, "Microsoft ADPCM", {{4, AV_CODEC_ID_ADPCM_MS}}, true},
      {winmm::WAVE_FORMAT_GSM610, "GSM 6.10", {{0, AV_CODEC_ID_GSM_MS}}, false, true},
  };
  return codecs;
}

// The codec with only the variants whose encoders this machine has; empty
// when it has none of them.
std::optional<Codec> Available(const Codec& codec) {
  Codec c = codec;
  std::erase_if(c.variants, [](const Variant& v) { return avcodec_find_encoder(v.codecId) == nullptr; });
  if (c.variants.empty()) return std::nullopt;
  return c;
}

// The rates and channels listed as capabilities.
constexpr unsigned kCapRates[] = {8000, 11025, 22050, 44100, 48000};
constexpr unsigned kMaxRate = 384000;

// ADPCM blocks as other programs make them: 256 bytes per channel up to
// 11025 Hz, twice that up to 22050 Hz, four times above, so a block holds
// about the same time at every rate.
int AdpcmBlockBytes(unsigned rate, unsigned channels) {
  const int perChannel = rate <= 11025 ? 256 : rate <= 22050 ? 512 : 1024;
  return perChannel * static_cast<int>(channels);
}

std::string AvErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

std::string DescribeInput(unsigned rate, unsigned channels) {
  return std::to_string(channels) + (channels == 1 ? " channel at " : " channels at ") +
         std::to_string(rate) + " Hz";
}

// The input sample layouts we can fill from interleaved 16-bit samples.
bool Fillable(AVSampleFormat f) {
  return f == AV_SAMPLE_FMT_S16 || f == AV_SAMPLE_FMT_S16P || f == AV_SAMPLE_FMT_U8;
}

// An opened encoder context, freed with it.
struct ContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using ContextPtr = std::unique_ptr<AVCodecContext, ContextDeleter>;

// Whether the compressor takes this rate and channels at all (before its
// encoder is asked).
bool Supports(const Codec& codec, unsigned rate, unsigned channels, std::string* cause) {
  if (channels < 1 || channels > 2 || rate < 1 || rate > kMaxRate ||
      (codec.mono8000Only && (rate != 8000 || channels != 1))) {
    *cause = std::string(codec.name) + " cannot encode " + DescribeInput(rate, channels) +
             (codec.mono8000Only ? " (only 1 channel at 8000 Hz)" : " (1 or 2 channels)");
    return false;
  }
  return true;
}

ContextPtr OpenEncoder(const Codec& codec, const Variant& variant, unsigned rate,
                       unsigned channels, std::string* cause) {
  if (!Supports(codec, rate, channels, cause)) return nullptr;
  const AVCodec* encoder = avcodec_find_encoder(variant.codecId);
  if (encoder == nullptr) {
    *cause = std::string("FFmpeg here has no encoder for ") + codec.name;
    return nullptr;
  }
  AVSampleFormat format = AV_SAMPLE_FMT_NONE;
  for (const AVSampleFormat* f = encoder->sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (Fillable(*f)) {
      format = *f;
      break;
    }
  }
  if (format == AV_SAMPLE_FMT_NONE) {
    *cause = std::string("the ") + codec.name + " encoder takes no sample layout this filter makes";
    return nullptr;
  }
  ContextPtr ctx(avcodec_alloc_context3(encoder));
  if (!ctx) {
    *cause = "out of memory";
    return nullptr;
  }
  ctx->sample_rate = static_cast<int>(rate);
  ctx->sample_fmt = format;
  ctx->time_base = AVRational{1, static_cast<int>(rate)};
  av_channel_layout_default(&ctx->ch_layout, static_cast<int>(channels));
  if (codec.adpcmBlocks) {
    av_opt_set_int(ctx->priv_data, "block_size", AdpcmBlockBytes(rate, channels), 0);
  }
  if (const int error = avcodec_open2(ctx.get(), encoder, nullptr); error < 0) {
    *cause = std::string("the ") + codec.name + " encoder refuses " +
             DescribeInput(rate, channels) + ": " + AvErrorText(error);
    return nullptr;
  }
  return ctx;
}

void PutWord(std::vector<std::uint8_t>* out, unsigned v) {
  out->push_back(static_cast<std::uint8_t>(v & 0xFF));
  out->push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// What an encoder makes of a rate and channel count.
struct Encoded {
  AM_MEDIA_TYPE type;
  unsigned blockAlign = 0;
  int frameSize = 0;  // frames per block; 0: any (PCM-like formats)
};

bool DescribeEncoded(const Codec& codec, const Variant& variant, const AVCodecContext& ctx,
                     Encoded* out, std::string* cause) {
  const unsigned channels = static_cast<unsigned>(ctx.ch_layout.nb_channels);
  const unsigned rate = static_cast<unsigned>(ctx.sample_rate);
  unsigned blockAlign = ctx.block_align > 0 ? static_cast<unsigned>(ctx.block_align)
                                            : channels * std::max(variant.bits, 8u) / 8;
  const int frameSize = ctx.frame_size;
  std::vector<std::uint8_t> extra;
  switch (codec.tag) {
    case winmm::WAVE_FORMAT_IMA_ADPCM:
    case winmm::WAVE_FORMAT_GSM610:
      PutWord(&extra, static_cast<unsigned>(frameSize));
      break;
    case winmm::WAVE_FORMAT_ADPCM:
      // Samples per block, the number of coefficient pairs, the pairs.
      if (ctx.extradata == nullptr || ctx.extradata_size < 4 ||
          (ctx.extradata[0] | (ctx.extradata[1] << 8)) != frameSize) {
        *cause = "the MS ADPCM encoder gives no coefficient table";
        return false;
      }
      extra.assign(ctx.extradata, ctx.extradata + ctx.extradata_size);
      break;
    default:
      break;
  }
  if (blockAlign == 0 || (frameSize <= 0 && !extra.empty())) {
    *cause = std::string("the ") + codec.name + " encoder gives no block size";
    return false;
  }
  winmm::WAVEFORMATEX f{};
  f.wFormatTag = codec.tag;
  f.nChannels = static_cast<winmm::WORD>(channels);
  f.nSamplesPerSec = rate;
  f.nBlockAlign = static_cast<winmm::WORD>(blockAlign);
  f.nAvgBytesPerSec = static_cast<winmm::DWORD>(
      frameSize > 0 ? static_cast<std::uint64_t>(rate) * blockAlign / static_cast<unsigned>(frameSize)
                    : static_cast<std::uint64_t>(rate) * blockAlign);
  f.wBitsPerSample = static_cast<winmm::WORD>(variant.bits);
  f.cbSize = static_cast<winmm::WORD>(extra.size());

  AM_MEDIA_TYPE& type = out->type;
  type = AM_MEDIA_TYPE{};
  type.majortype = MEDIATYPE_Audio;
  // The wave format subtypes are the format tag in the base GUID.
  type.subtype = MEDIASUBTYPE_PCM;
  type.subtype.Data1 = codec.tag;
  type.bFixedSizeSamples = true;
  type.lSampleSize = blockAlign;
  type.formattype = FORMAT_WaveFormatEx;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&f);
  type.format.assign(bytes, bytes + sizeof f);
  type.format.insert(type.format.end(), extra.begin(), extra.end());
  out->blockAlign = blockAlign;
  out->frameSize = frameSize;
  return true;
}

// The format a compressor produces for a rate, channels and variant.
bool Probe(const Codec& codec, const Variant& variant, unsigned rate, unsigned channels,
           Encoded* out, std::string* cause) {
  ContextPtr ctx = OpenEncoder(codec, variant, rate, channels, cause);
  return ctx && DescribeEncoded(codec, variant, *ctx, out, cause);
}

// One run of an encoder: takes interleaved 16-bit frames, gives whole
// blocks and the frames they hold.
class TEncoder {
 public:
  TEncoder(ContextPtr ctx, Encoded format, std::string name)
      : ctx_(std::move(ctx)), format_(std::move(format)), name_(std::move(name)),
        channels_(static_cast<unsigned>(ctx_->ch_layout.nb_channels)) {}
  ~TEncoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
  }

  unsigned Rate() const { return static_cast<unsigned>(ctx_->sample_rate); }
  unsigned Channels() const { return channels_; }

  // Encodes `frames` frames; a block-based encoder keeps what does not fill
  // a block for the next call.
  bool Encode(const std::int16_t* samples, std::size_t frames, std::vector<std::uint8_t>* out,
              std::uint64_t* outFrames, std::string* cause) {
    if (format_.frameSize <= 0) {
      // Any length goes: in pieces, so that no frame is huge.
      constexpr std::size_t kPiece = 4096;
      for (std::size_t at = 0; at < frames; at += kPiece) {
        const std::size_t n = std::min(kPiece, frames - at);
        if (!Send(samples + at * channels_, n, cause) || !Drain(out, outFrames, cause)) return false;
      }
      return true;
    }
    pending_.insert(pending_.end(), samples, samples + frames * channels_);
    const std::size_t block = static_cast<std::size_t>(format_.frameSize);
    std::size_t at = 0;
    for (; (pending_.size() / channels_) - at >= block; at += block) {
      if (!Send(pending_.data() + at * channels_, block, cause) || !Drain(out, outFrames, cause)) {
        return false;
      }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at * channels_));
    return true;
  }

  // The last partial block, padded with silence, and whatever the encoder
  // still holds.
  bool Finish(std::vector<std::uint8_t>* out, std::uint64_t* outFrames, std::string* cause) {
    if (!pending_.empty()) {
      const std::size_t block = static_cast<std::size_t>(format_.frameSize);
      pending_.resize(block * channels_, 0);
      if (!Send(pending_.data(), block, cause)) return false;
      pending_.clear();
    }
    if (const int error = avcodec_send_frame(ctx_.get(), nullptr); error < 0 && error != AVERROR_EOF) {
      *cause = "the " + name_ + " encoder failed: " + AvErrorText(error);
      return false;
    }
    return Drain(out, outFrames, cause);
  }

 private:
  bool Send(const std::int16_t* samples, std::size_t frames, std::string* cause) {
    if (frame_ == nullptr) frame_ = av_frame_alloc();
    if (packet_ == nullptr) packet_ = av_packet_alloc();
    if (frame_ == nullptr || packet_ == nullptr) {
      *cause = "out of memory";
      return false;
    }
    av_frame_unref(frame_);
    frame_->nb_samples = static_cast<int>(frames);
    frame_->format = ctx_->sample_fmt;
    frame_->sample_rate = ctx_->sample_rate;
    av_channel_layout_copy(&frame_->ch_layout, &ctx_->ch_layout);
    if (const int error = av_frame_get_buffer(frame_, 0); error < 0) {
      *cause = "no room for the samples to encode: " + AvErrorText(error);
      return false;
    }
    const std::size_t count = frames * channels_;
    switch (ctx_->sample_fmt) {
      case AV_SAMPLE_FMT_S16:
        std::memcpy(frame_->data[0], samples, count * sizeof(std::int16_t));
        break;
      case AV_SAMPLE_FMT_S16P:
        for (unsigned c = 0; c < channels_; ++c) {
          auto* plane = reinterpret_cast<std::int16_t*>(frame_->extended_data[c]);
          for (std::size_t i = 0; i < frames; ++i) plane[i] = samples[i * channels_ + c];
        }
        break;
      default:  // AV_SAMPLE_FMT_U8: 8-bit PCM keeps the top byte, offset to unsigned
        for (std::size_t i = 0; i < count; ++i) {
          frame_->data[0][i] = static_cast<std::uint8_t>((samples[i] >> 8) + 128);
        }
        break;
    }
    if (const int error = avcodec_send_frame(ctx_.get(), frame_); error < 0) {
      *cause = "the " + name_ + " encoder failed: " + AvErrorText(error);
      return false;
    }
    return true;
  }

  bool Drain(std::vector<std::uint8_t>* out, std::uint64_t* outFrames, std::string* cause) {
    for (;;) {
      const int error = avcodec_receive_packet(ctx_.get(), packet_);
      if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return true;
      if (error < 0) {
        *cause = "the " + name_ + " encoder failed: " + AvErrorText(error);
        return false;
      }
      out->insert(out->end(), packet_->data, packet_->data + packet_->size);
      *outFrames += format_.frameSize > 0
                        ? static_cast<std::uint64_t>(format_.frameSize) *
                              (static_cast<unsigned>(packet_->size) / format_.blockAlign)
                        : static_cast<unsigned>(packet_->size) / format_.blockAlign;
      av_packet_unref(packet_);
    }
  }

  const ContextPtr ctx_;
  const Encoded format_;
  const std::string name_;
  const unsigned channels_;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<std::int16_t> pending_;  // interleaved frames short of a block
};

// A rate, channel count and variant of the output.
struct Choice {
  unsigned rate = 0;
  unsigned channels = 0;
  unsigned bits = 0;
};

bool SameShape(const Choice& a, unsigned rate, unsigned channels) {
  return a.rate == rate && a.channels == channels;
}

// The state both pins and the filter share. The filter owns both pins; the
// pins may outlive it (kept by a peer or a caller), so the core knows them
// by plain pointers that the filter clears when it goes.
class TCompressorCore {
 public:
  explicit TCompressorCore(Codec codec) : codec_(std::move(codec)) {}

  const Codec& codec() const { return codec_; }

  void Attach(TPin* input, TPin* output) {
    std::lock_guard lock(m_);
    input_ = input;
    output_ = output;
  }
  void Detach() { Attach(nullptr, nullptr); }

  // --- Input pin -----------------------------------------------------------

  HRESULT CheckInput(const AM_MEDIA_TYPE& type) {
    WaveFormat w;
    if (!(type.majortype == MEDIATYPE_Audio) || !(type.subtype == MEDIASUBTYPE_PCM) ||
        !(type.formattype == FORMAT_WaveFormatEx) || !ParseWaveFormat(type, &w)) {
      return Refuse(std::string(codec_.name) + " takes 16-bit integer PCM only");
    }
    if (w.isFloat || w.bits != 16 || w.validBits != 16) {
      return Refuse(std::string(codec_.name) + " takes 16-bit integer PCM, not " + Describe(w));
    }
    std::string cause;
    if (!Supports(codec_, w.rate, w.channels, &cause)) return Refuse(cause);
    if (const auto fixed = FixedShape(); fixed && !SameShape(*fixed, w.rate, w.channels)) {
      return Refuse(std::string(codec_.name) + " is set to produce " +
                    DescribeInput(fixed->rate, fixed->channels) + ", not " +
                    DescribeInput(w.rate, w.channels));
    }
    Encoded e;
    if (!Probe(codec_, DefaultVariant(), w.rate, w.channels, &e, &cause)) return Refuse(cause);
    return S_OK;
  }

  HRESULT Receive(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    std::lock_guard stream(stream_);
    if (!encoder_) {
      if (!InputShape()) {
        SetLastErrorCause(std::string("the ") + codec_.name + " compressor's input is not connected");
        return VFW_E_NOT_CONNECTED;
      }
      SetLastErrorCause(std::string("the ") + codec_.name + " compressor is not running");
      return VFW_E_WRONG_STATE;
    }
    if (failed_) {
      SetLastErrorCause(failure_);
      return E_FAIL;
    }
    std::uint8_t* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    const long length = sample->GetActualDataLength();
    if (length <= 0) return S_OK;
    if (data == nullptr) return E_POINTER;
    // Whole frames only; a split frame's first bytes wait for the rest.
    const std::size_t frameBytes = 2u * encoder_->Channels();
    carry_.insert(carry_.end(), data, data + length);
    const std::size_t frames = carry_.size() / frameBytes;
    if (frames == 0) return S_OK;
    std::vector<std::int16_t> samples(frames * encoder_->Channels());
    std::memcpy(samples.data(), carry_.data(), samples.size() * sizeof(std::int16_t));
    carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(frames * frameBytes));

    std::vector<std::uint8_t> out;
    std::uint64_t outFrames = 0;
    std::string cause;
    if (!encoder_->Encode(samples.data(), frames, &out, &outFrames, &cause)) return Fail(cause);
    return Deliver(std::move(out), outFrames);
  }

  // --- Output pin ----------------------------------------------------------

  // The output format now: the chosen one, else the one for the input's
  // rate and channels; nothing before either.
  bool OutputType(AM_MEDIA_TYPE* type) {
    const auto choice = Current();
    if (!choice) {
      SetLastErrorCause(std::string("the ") + codec_.name +
                        " compressor has no format until its input is connected or one is set");
      return false;
    }
    Encoded e;
    std::string cause;
    if (!Probe(codec_, VariantOf(choice->bits), choice->rate, choice->channels, &e, &cause)) {
      SetLastErrorCause(cause);
      return false;
    }
    *type = std::move(e.type);
    return true;
  }

  HRESULT EnumOutputTypes(std::vector<AM_MEDIA_TYPE>* types) {
    if (types == nullptr) return E_POINTER;
    types->clear();
    if (const auto in = InputShape()) {
      for (const Variant& v : codec_.variants) {
        Encoded e;
        std::string cause;
        if (Probe(codec_, v, in->rate, in->channels, &e, &cause)) types->push_back(std::move(e.type));
      }
    } else {
      for (const auto& cap : Capabilities()) types->push_back(cap.type);
    }
    return types->empty() ? S_FALSE : S_OK;
  }

  struct Capability {
    AM_MEDIA_TYPE type;
    AUDIO_STREAM_CONFIG_CAPS caps;
  };

  // Every listed rate and channel count the encoder takes, each variant;
  // asked once.
  const std::vector<Capability>& Capabilities() {
    std::lock_guard lock(m_);
    if (!capsMade_) {
      for (unsigned rate : kCapRates) {
        for (unsigned channels : {1u, 2u}) {
          for (const Variant& v : codec_.variants) {
            Encoded e;
            std::string cause;
            if (!Probe(codec_, v, rate, channels, &e, &cause)) continue;
            caps_.push_back({std::move(e.type),
                             {MEDIATYPE_Audio, channels, channels, 1, v.bits, v.bits, 1, rate, rate, 1}});
          }
        }
      }
      capsMade_ = true;
    }
    return caps_;
  }

  HRESULT SetFormat(const AM_MEDIA_TYPE& type) {
    const winmm::WAVEFORMATEX* f = WaveFormatOf(type);
    if (f == nullptr || !(type.majortype.IsNull() || type.majortype == MEDIATYPE_Audio) ||
        f->wFormatTag != codec_.tag) {
      SetLastErrorCause(std::string("not a ") + codec_.name + " format");
      return E_INVALIDARG;
    }
    const Variant* variant = &codec_.variants.front();
    if (codec_.variants.size() > 1) {
      const auto it = std::find_if(codec_.variants.begin(), codec_.variants.end(),
                                   [&](const Variant& v) { return v.bits == f->wBitsPerSample; });
      if (it == codec_.variants.end()) {
        SetLastErrorCause(std::string(codec_.name) + " has no " + std::to_string(f->wBitsPerSample) +
                          "-bit format");
        return E_INVALIDARG;
      }
      variant = &*it;
    }
    const Choice choice{f->nSamplesPerSec, f->nChannels, variant->bits};
    Encoded e;
    std::string cause;
    if (!Probe(codec_, *variant, choice.rate, choice.channels, &e, &cause)) {
      SetLastErrorCause(cause);
      return VFW_E_UNSUPPORTED_AUDIO;
    }
    {
      std::lock_guard lock(m_);
      if (running_) return VFW_E_WRONG_STATE;
    }
    if (const auto in = InputShape(); in && !SameShape(*in, choice.rate, choice.channels)) {
      SetLastErrorCause("the input is connected with " + DescribeInput(in->rate, in->channels));
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    const TPtr<TPin> output = Output();
    const TPtr<TPin> peer = output ? output->Peer() : TPtr<TPin>();
    if (peer && FAILED(peer->CheckType(e.type))) {
      SetLastErrorCause("the connected pin does not take " + std::string(codec_.name) + " with " +
                        DescribeInput(choice.rate, choice.channels));
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    {
      std::lock_guard lock(m_);
      chosen_ = choice;
    }
    if (peer) {
      output->SetConnectionType(e.type);
      peer->SetConnectionType(e.type);
    }
    return S_OK;
  }

  HRESULT GetFormat(AM_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    if (OutputType(type)) return S_OK;
    // Nothing set or connected yet: the preferred capability.
    const auto& caps = Capabilities();
    if (caps.empty()) return E_FAIL;
    *type = caps.front().type;
    return S_OK;
  }

  // --- Filter --------------------------------------------------------------

  HRESULT Start() {
    std::lock_guard stream(stream_);
    encoder_.reset();
    carry_.clear();
    delivered_ = 0;
    failed_ = false;
    // Nothing can arrive through an unconnected input: no encoder needed.
    if (const auto choice = Current(); choice && InputShape()) {
      const Variant& variant = VariantOf(choice->bits);
      std::string cause;
      ContextPtr ctx = OpenEncoder(codec_, variant, choice->rate, choice->channels, &cause);
      Encoded e;
      if (!ctx || !DescribeEncoded(codec_, variant, *ctx, &e, &cause)) {
        SetLastErrorCause(cause);
        return E_FAIL;
      }
      encoder_ = std::make_unique<TEncoder>(std::move(ctx), std::move(e), codec_.name);
    }
    std::lock_guard lock(m_);
    running_ = true;
    return S_OK;
  }

  void Finish() {
    std::lock_guard stream(stream_);
    if (encoder_ && !failed_) {
      std::vector<std::uint8_t> out;
      std::uint64_t outFrames = 0;
      std::string cause;
      if (encoder_->Finish(&out, &outFrames, &cause)) {
        Deliver(std::move(out), outFrames);
      } else {
        Fail(cause);
      }
    }
    encoder_.reset();
    carry_.clear();
    std::lock_guard lock(m_);
    running_ = false;
  }

 private:
  static HRESULT Refuse(std::string cause) {
    SetLastErrorCause(std::move(cause));
    return VFW_E_TYPE_NOT_ACCEPTED;
  }

  // Under the stream lock: the encoder is broken until the next run.
  HRESULT Fail(std::string cause) {
    failed_ = true;
    failure_ = cause;
    SetLastErrorCause(std::move(cause));
    return E_FAIL;
  }

  // Under the stream lock.
  HRESULT Deliver(std::vector<std::uint8_t> bytes, std::uint64_t frames) {
    if (bytes.empty()) return S_OK;
    const auto rate = static_cast<std::uint64_t>(encoder_->Rate());
    const auto start = static_cast<REFERENCE_TIME>(delivered_ * 10'000'000 / rate);
    delivered_ += frames;
    const auto stop = static_cast<REFERENCE_TIME>(delivered_ * 10'000'000 / rate);
    const TPtr<TPin> output = Output();
    const TPtr<TPin> peer = output ? output->Peer() : TPtr<TPin>();
    if (!peer) {
      SetLastErrorCause(std::string("the ") + codec_.name + " compressor's output is not connected");
      return VFW_E_NOT_CONNECTED;
    }
    const TPtr<IMediaSample> sample(new TMediaSample(std::move(bytes), start, stop));
    return peer->Receive(sample.Get());
  }

  const Variant& DefaultVariant() const { return codec_.variants.front(); }
  const Variant& VariantOf(unsigned bits) const {
    for (const Variant& v : codec_.variants) {
      if (v.bits == bits) return v;
    }
    return DefaultVariant();
  }

  TPtr<TPin> Input() {
    std::lock_guard lock(m_);
    return TPtr<TPin>(input_);
  }
  TPtr<TPin> Output() {
    std::lock_guard lock(m_);
    return TPtr<TPin>(output_);
  }

  // The rate and channels of the connected input, or nothing.
  std::optional<Choice> InputShape() {
    const TPtr<TPin> input = Input();
    AM_MEDIA_TYPE type;
    WaveFormat w;
    if (!input || FAILED(input->ConnectionMediaType(&type)) || !ParseWaveFormat(type, &w)) {
      return std::nullopt;
    }
    return Choice{w.rate, w.channels, DefaultVariant().bits};
  }

  // The rate and channels the input must have: the chosen format's, or,
  // with none chosen, those the output is connected with.
  std::optional<Choice> FixedShape() {
    {
      std::lock_guard lock(m_);
      if (chosen_) return chosen_;
    }
    const TPtr<TPin> output = Output();
    AM_MEDIA_TYPE type;
    if (!output || FAILED(output->ConnectionMediaType(&type))) return std::nullopt;
    const winmm::WAVEFORMATEX* f = WaveFormatOf(type);
    if (f == nullptr) return std::nullopt;
    return Choice{f->nSamplesPerSec, f->nChannels, f->wBitsPerSample};
  }

  std::optional<Choice> Current() {
    {
      std::lock_guard lock(m_);
      if (chosen_) return chosen_;
    }
    return InputShape();
  }

  const Codec codec_;

  std::mutex stream_;
  std::unique_ptr<TEncoder> encoder_;
  std::vector<std::uint8_t> carry_;  // bytes of a frame split between samples
  std::uint64_t delivered_ = 0;      // frames handed on in this run
  bool failed_ = false;
  std::string failure_;

  std::mutex m_;
  TPin* input_ = nullptr;
  TPin* output_ = nullptr;
  std::optional<Choice> chosen_;
  bool running_ = false;
  bool capsMade_ = false;
  std::vector<Capability> caps_;
};

class TCompressorInput final : public TPin {
 public:
  TCompressorInput(TFilter* owner, std::shared_ptr<TCompressorCore> core)
      : TPin(owner, "Input", PIN_DIRECTION::PINDIR_INPUT), core_(std::move(core)) {}

  GUID MajorType() override { return MEDIATYPE_Audio; }
  HRESULT CheckType(const AM_MEDIA_TYPE& type) override { return core_->CheckInput(type); }
  HRESULT Receive(IMediaSample* sample) override { return core_->Receive(sample); }

 private:
  const std::shared_ptr<TCompressorCore> core_;
};

class TCompressorOutput final : public TPin, public IAMStreamConfig {
 public:
  TCompressorOutput(TFilter* owner, std::shared_ptr<TCompressorCore> core)
      : TPin(owner, "Output", PIN_DIRECTION::PINDIR_OUTPUT), core_(std::move(core)) {}

  GUID MajorType() override { return MEDIATYPE_Audio; }
  bool OfferedType(AM_MEDIA_TYPE* type) override { return core_->OutputType(type); }
  // Connected input: the formats for its rate and channels; otherwise
  // every capability's format, in the order GetStreamCaps lists them.
  HRESULT EnumMediaTypes(std::vector<AM_MEDIA_TYPE>* types) override {
    return core_->EnumOutputTypes(types);
  }

  // IAMStreamConfig
  HRESULT SetFormat(const AM_MEDIA_TYPE& type) override { return core_->SetFormat(type); }
  HRESULT GetFormat(AM_MEDIA_TYPE* type) override { return core_->GetFormat(type); }
  HRESULT GetNumberOfCapabilities(int* count, int* size) override {
    if (count == nullptr || size == nullptr) return E_POINTER;
    *count = static_cast<int>(core_->Capabilities().size());
    *size = sizeof(AUDIO_STREAM_CONFIG_CAPS);
    return S_OK;
  }
  HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE* type, AUDIO_STREAM_CONFIG_CAPS* caps) override {
    if (type == nullptr || caps == nullptr) return E_POINTER;
    const auto& all = core_->Capabilities();
    if (index < 0 || static_cast<std::size_t>(index) >= all.size()) return S_FALSE;
    *type = all[static_cast<std::size_t>(index)].type;
    *caps = all[static_cast<std::size_t>(index)].caps;
    return S_OK;
  }

 private:
  const std::shared_ptr<TCompressorCore> core_;
};

class TAudioCompressor final : public TFilter {
 public:
  explicit TAudioCompressor(Codec codec)
      : core_(std::make_shared<TCompressorCore>(std::move(codec))),
        input_(new TCompressorInput(this, core_)),
        output_(new TCompressorOutput(this, core_)) {
    core_->Attach(input_.Get(), output_.Get());
  }
  ~TAudioCompressor() override {
    core_->Detach();
    input_->Orphan();
    output_->Orphan();
  }

  std::string DefaultName() override { return core_->codec().name; }
  HRESULT Run() override { return core_->Start(); }
  void Stop() override { core_->Finish(); }

 protected:
  std::vector<TPtr<TPin>> MakePins() override {
    return {TPtr<TPin>(input_.Get()), TPtr<TPin>(output_.Get())};
  }

 private:
  const std::shared_ptr<TCompressorCore> core_;
  const TPtr<TCompressorInput> input_;
  const TPtr<TCompressorOutput> output_;
};

}  // namespace

std::vector<CompressorInfo> ListCompressors() {
  std::vector<CompressorInfo> list;
  for (const Codec& codec : Codecs()) {
    if (Available(codec)) list.push_back({codec.tag, codec.name});
  }
  return list;
}

TPtr<IBaseFilter> NewCompressorFilter(std::uint16_t formatTag) {
  for (const Codec& codec : Codecs()) {
    if (codec.tag != formatTag) continue;
    if (auto available = Available(codec)) {
      return TPtr<IBaseFilter>(new TAudioCompressor(std::move(*available)));
    }
  }
  return {};
}

}  // namespace dshow::detail
