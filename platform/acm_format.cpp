// Which decoder takes a source format, and whether its fields agree with
// each other. A format that does not describe itself consistently is
// refused here, before anything is decoded: a wrong block size or sample
// count would otherwise turn into noise or into a decoder reading past a
// block.

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <cstdio>
#include <cstring>

#include "platform/acm_p.h"

namespace acm::detail {

namespace {

constexpr int kMaxChannels = 8;
constexpr std::uint32_t kMaxRate = 384000;

// The coefficient pairs every MS ADPCM encoder writes; the decoder knows
// only these.
constexpr std::int16_t kMsAdpcmCoefficients[7][2] = {
    {256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

// The sub-formats of the extensible form are the old format tags in the
// first four bytes of this GUID.
constexpr winmm::GUID kSubtypeBase = winmm::KSDATAFORMAT_SUBTYPE_PCM;

// Reads a little-endian 16-bit field byte by byte, so `p` may sit at any address: the extra bytes
// lie straight behind the wave format with no alignment promised. Bytes F4 01 give 0x01F4, 500.
// Both bytes must exist, so the callers compare cbSize first.
std::uint16_t Word(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Formats the reason into *cause, which must not be null, and answers the refusal code, so that a
// check can refuse in one return. `fmt` may use none, one or both numbers, since printf ignores
// surplus arguments, but must read them as unsigned. Text beyond 159 characters is cut.
MMRESULT Refuse(std::string* cause, const char* fmt, unsigned a = 0, unsigned b = 0) {
  char text[160];
  std::snprintf(text, sizeof text, fmt, a, b);
  *cause = text;
  return ACMERR_NOTPOSSIBLE;
}

// Integer PCM, float, A-law, mu-law: frames of channels x container bytes.
MMRESULT DescribeFrames(WORD tag, WORD bits, SourceFormat* out, std::string* cause) {
  int bytes = 0;
  switch (tag) {
    case winmm::WAVE_FORMAT_PCM:
      out->name = "PCM";
      // Rounds up to whole container bytes: 12 bits give 2 bytes and decode as 16-bit, 20 bits
      // give 3. With 0 bits the result is 0, which the default case refuses along with anything
      // over 32 bits.
      bytes = (bits + 7) / 8;
      switch (bytes) {
        case 1: out->codecId = AV_CODEC_ID_PCM_U8; break;
        case 2: out->codecId = AV_CODEC_ID_PCM_S16LE; break;
        case 3: out->codecId = AV_CODEC_ID_PCM_S24LE; break;
        case 4: out->codecId = AV_CODEC_ID_PCM_S32LE; break;
        default: return Refuse(cause, "PCM with %u bits per sample is not supported", bits);
      }
      break;
    case winmm::WAVE_FORMAT_IEEE_FLOAT:
      out->name = "IEEE float";
      bytes = bits / 8;
      // Compares the bits, not the bytes, because the division drops the remainder: 33 bits would
      // also give 4 bytes.
      if (bits == 32) {
        out->codecId = AV_CODEC_ID_PCM_F32LE;
      } else if (bits == 64) {
        out->codecId = AV_CODEC_ID_PCM_F64LE;
      } else {
        return Refuse(cause, "float samples of %u bits are not supported (32 or 64)", bits);
      }
      break;
    case winmm::WAVE_FORMAT_ALAW:
    case winmm::WAVE_FORMAT_MULAW:
      out->name = tag == winmm::WAVE_FORMAT_ALAW ? "A-law" : "mu-law";
      if (bits != 8) return Refuse(cause, "G.711 samples of %u bits (must be 8)", bits);
      bytes = 1;
      out->codecId =
          tag == winmm::WAVE_FORMAT_ALAW ? AV_CODEC_ID_PCM_ALAW : AV_CODEC_ID_PCM_MULAW;
      break;
    default:
      return Refuse(cause, "no decoder for format tag 0x%04X", tag);
  }
  out->packing = Packing::kFrames;
  out->framesPerBlock = 1;
  // Ties the declared block align to the sample size just chosen: stereo 24-bit must say 2 x 3 =
  // 6, stereo 12-bit must say 4.
  if (out->blockAlign != out->channels * bytes) {
    return Refuse(cause, "block align %u does not match %u-byte frames", out->blockAlign,
                  static_cast<unsigned>(out->channels * bytes));
  }
  return MMSYSERR_NOERROR;
}

MMRESULT DescribeMsAdpcm(const WAVEFORMATEX& f, const std::uint8_t* extra, SourceFormat* out,
                         std::string* cause) {
  out->name = "MS ADPCM";
  out->codecId = AV_CODEC_ID_ADPCM_MS;
  out->packing = Packing::kBlocks;
  const int ch = out->channels;
  if (ch > 2) return Refuse(cause, "MS ADPCM with %u channels (1 or 2)", ch);
  if (f.wBitsPerSample != 4) return Refuse(cause, "MS ADPCM with %u bits (must be 4)", f.wBitsPerSample);
  // The block header takes 7 bytes per channel. Without this check the subtraction below would go
  // negative and turn into a huge unsigned count. A block of exactly the header passes and holds 2
  // samples.
  if (out->blockAlign < 7 * ch) return Refuse(cause, "MS ADPCM block of %u bytes is too short", out->blockAlign);
  if (f.cbSize < 4) return Refuse(cause, "MS ADPCM format without its coefficient table");
  const unsigned samplesPerBlock = Word(extra);
  const unsigned coefficients = Word(extra + 2);
  // Past this check cbSize is at least 4 + 4 x 7 = 32, so the loop's last read, bytes 30 and 31,
  // stays inside the extra bytes.
  if (coefficients != 7 || f.cbSize < 4 + 4 * coefficients) {
    return Refuse(cause, "MS ADPCM with %u coefficient pairs (only the standard 7 decode)",
                  coefficients);
  }
  for (unsigned i = 0; i < 7; ++i) {
    // The pairs follow the two leading words in steps of 4 bytes, so pair 1 lies at offsets 8 and
    // 10. The cast to signed matters: -256 is stored as 0xFF00, which would otherwise compare as
    // 65280.
    if (static_cast<std::int16_t>(Word(extra + 4 + 4 * i)) != kMsAdpcmCoefficients[i][0] ||
        static_cast<std::int16_t>(Word(extra + 6 + 4 * i)) != kMsAdpcmCoefficients[i][1]) {
      return Refuse(cause, "MS ADPCM with its own coefficient table is not supported");
    }
  }
  // Two samples per channel in the block header, then one per nibble.
  const unsigned expected = (out->blockAlign - 7 * ch) * 2 / ch + 2;
  // A stereo block of 1024 bytes holds (1024 - 14) x 2 / 2 + 2 = 1012 samples per channel, a mono
  // block of 256 holds (256 - 7) x 2 + 2 = 500.
  if (samplesPerBlock != expected) {
    return Refuse(cause, "MS ADPCM says %u samples per block, its blocks hold %u",
                  samplesPerBlock, expected);
  }
  out->framesPerBlock = static_cast<int>(samplesPerBlock);
  out->bitsPerCodedSample = 4;
  // Keeps the 32 bytes checked above, the two leading words included; whatever a larger cbSize
  // adds is left out.
  out->extradata.assign(extra, extra + 4 + 4 * coefficients);
  return MMSYSERR_NOERROR;
}

MMRESULT DescribeImaAdpcm(const WAVEFORMATEX& f, const std::uint8_t* extra, SourceFormat* out,
                          std::string* cause) {
  out->name = "IMA ADPCM";
  out->codecId = AV_CODEC_ID_ADPCM_IMA_WAV;
  out->packing = Packing::kBlocks;
  const int ch = out->channels;
  if (ch > 2) return Refuse(cause, "IMA ADPCM with %u channels (1 or 2)", ch);
  if (f.wBitsPerSample != 4) return Refuse(cause, "IMA ADPCM with %u bits (must be 4)", f.wBitsPerSample);
  // A 4-byte header per channel, then 4-byte words of 8 samples per channel.
  if (out->blockAlign <= 4 * ch || (out->blockAlign - 4 * ch) % (4 * ch) != 0) {
    // Refuses a block that is all header or ends inside a word group. Stereo data must be a
    // multiple of 8 bytes: 1024 - 8 = 1016 passes, 1028 - 8 = 1020 does not.
    return Refuse(cause, "IMA ADPCM block of %u bytes does not hold whole words for %u channels",
                  out->blockAlign, ch);
  }
  if (f.cbSize < 2) return Refuse(cause, "IMA ADPCM format without its samples per block");
  const unsigned samplesPerBlock = Word(extra);
  // The added 1 is the sample each channel's header carries. Stereo blocks of 1024 bytes give
  // (1024 - 8) x 2 / 2 + 1 = 1017, mono blocks of 256 give 505.
  const unsigned expected = (out->blockAlign - 4 * ch) * 2 / ch + 1;
  if (samplesPerBlock != expected) {
    return Refuse(cause, "IMA ADPCM says %u samples per block, its blocks hold %u",
                  samplesPerBlock, expected);
  }
  out->framesPerBlock = static_cast<int>(samplesPerBlock);
  out->bitsPerCodedSample = 4;
  out->extradata.assign(extra, extra + 2);
  return MMSYSERR_NOERROR;
}

MMRESULT DescribeGsm(const WAVEFORMATEX& f, const std::uint8_t* extra, SourceFormat* out,
                     std::string* cause) {
  out->name = "GSM 6.10";
  out->codecId = AV_CODEC_ID_GSM_MS;
  out->packing = Packing::kBlocks;
  if (out->channels != 1) return Refuse(cause, "GSM 6.10 with %u channels (mono only)", out->channels);
  // A block packs two GSM frames of 260 bits and 160 samples each: 520 bits are 65 bytes, and 320
  // samples come out. Hence both numbers are fixed.
  if (out->blockAlign != 65) return Refuse(cause, "GSM 6.10 block of %u bytes (must be 65)", out->blockAlign);
  // Unlike the ADPCM formats, this one may leave out its samples per block, since only one value
  // is possible. If the field is there it must agree.
  if (f.cbSize >= 2 && Word(extra) != 320) {
    return Refuse(cause, "GSM 6.10 says %u samples per block (must be 320)", Word(extra));
  }
  out->framesPerBlock = 320;
  return MMSYSERR_NOERROR;
}

// Checks no block size, because a parser finds the frames in the stream. framesPerBlock therefore
// keeps its 0 for unknown.
MMRESULT DescribeMpeg(WORD tag, SourceFormat* out, std::string* cause) {
  out->name = tag == winmm::WAVE_FORMAT_MPEG ? "MPEG audio" : "MPEG audio layer 3";
  out->codecId = tag == winmm::WAVE_FORMAT_MPEG ? AV_CODEC_ID_MP2 : AV_CODEC_ID_MP3;
  out->packing = Packing::kParsed;
  if (out->channels > 2) return Refuse(cause, "MPEG audio with %u channels (1 or 2)", out->channels);
  return MMSYSERR_NOERROR;
}

}  // namespace

// Clears *out, copies the common fields, applies the limits shared by all formats, then lets the
// format tag choose the function that checks the rest. The cbSize bytes that `f` announces must
// really follow it in memory. After a refusal *out may be partly filled and must not be used.
MMRESULT DescribeSource(const WAVEFORMATEX& f, SourceFormat* out, std::string* cause) {
  *out = SourceFormat{};
  out->channels = f.nChannels;
  // A rate above the limit becomes 0 before the cast, as it might not fit an int. The check below
  // looks at the original value and refuses it.
  out->rate = static_cast<int>(f.nSamplesPerSec > kMaxRate ? 0 : f.nSamplesPerSec);
  out->blockAlign = f.nBlockAlign;
  out->avgBytesPerSec = f.nAvgBytesPerSec;
  if (f.nChannels == 0 || f.nChannels > kMaxChannels) {
    return Refuse(cause, "%u channels (1 to %u can be converted)", f.nChannels, kMaxChannels);
  }
  if (f.nSamplesPerSec == 0 || f.nSamplesPerSec > kMaxRate) {
    return Refuse(cause, "a rate of %u samples per second (1 to %u)", f.nSamplesPerSec, kMaxRate);
  }
  if (f.nBlockAlign == 0) return Refuse(cause, "a block align of 0");

  const auto* extra = reinterpret_cast<const std::uint8_t*>(&f) + sizeof(WAVEFORMATEX);
  switch (f.wFormatTag) {
    case winmm::WAVE_FORMAT_PCM:
    case winmm::WAVE_FORMAT_IEEE_FLOAT:
    case winmm::WAVE_FORMAT_ALAW:
    case winmm::WAVE_FORMAT_MULAW:
      return DescribeFrames(f.wFormatTag, f.wBitsPerSample, out, cause);
    case winmm::WAVE_FORMAT_ADPCM:
      return DescribeMsAdpcm(f, extra, out, cause);
    case winmm::WAVE_FORMAT_IMA_ADPCM:
      return DescribeImaAdpcm(f, extra, out, cause);
    case winmm::WAVE_FORMAT_GSM610:
      return DescribeGsm(f, extra, out, cause);
    case winmm::WAVE_FORMAT_MPEG:
    case winmm::WAVE_FORMAT_MPEGLAYER3:
      return DescribeMpeg(f.wFormatTag, out, cause);
    case winmm::WAVE_FORMAT_EXTENSIBLE: {
      if (f.cbSize < sizeof(winmm::WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
        return Refuse(cause, "an extensible format with only %u extra bytes (22 needed)", f.cbSize);
      }
      const auto& x = reinterpret_cast<const winmm::WAVEFORMATEXTENSIBLE&>(f);
      // Splits the GUID in two: with Data1 replaced by the base's own, the comparison covers just
      // the fixed remainder, while the real Data1 is the old tag. A Data1 above 0xFFFF cannot be a
      // 16-bit tag and counts as unknown.
      winmm::GUID base = x.SubFormat;
      base.Data1 = kSubtypeBase.Data1;
      const std::uint32_t subTag = x.SubFormat.Data1;
      if (base != kSubtypeBase || subTag > 0xFFFF) {
        *cause = "an extensible format with the unknown sub-format " + x.SubFormat.ToString();
        return ACMERR_NOTPOSSIBLE;
      }
      const WORD valid = x.Samples.wValidBitsPerSample;
      // 24 valid bits in a 32-bit container pass, and so does 0. The number serves for this check
      // only; the container size picks the decoder.
      if (valid > f.wBitsPerSample) {
        return Refuse(cause, "%u valid bits in a %u-bit container", valid, f.wBitsPerSample);
      }
      switch (subTag) {
        case winmm::WAVE_FORMAT_PCM:
        case winmm::WAVE_FORMAT_IEEE_FLOAT:
        case winmm::WAVE_FORMAT_ALAW:
        case winmm::WAVE_FORMAT_MULAW:
          // Samples of fewer valid bits sit in the high bits of their
          // container, so decoding the whole container is right.
          return DescribeFrames(static_cast<WORD>(subTag), f.wBitsPerSample, out, cause);
        default:
          // ADPCM, GSM and MPEG tags end here too: they are accepted under their own format tag,
          // not inside the extensible form.
          return Refuse(cause, "no decoder for the extensible sub-format 0x%04X", subTag);
      }
    }
    default:
      return Refuse(cause, "no decoder for format tag 0x%04X", f.wFormatTag);
  }
}

// Needs a `source` that DescribeSource has accepted. An extensible format with too few extra bytes
// leaves pcm16 false, so it is refused without its sub-format being read.
MMRESULT CheckDestination(const WAVEFORMATEX& f, const SourceFormat& source, std::string* cause) {
  bool pcm16 = false;
  if (f.wFormatTag == winmm::WAVE_FORMAT_PCM) {
    pcm16 = f.wBitsPerSample == 16;
  } else if (f.wFormatTag == winmm::WAVE_FORMAT_EXTENSIBLE &&
             f.cbSize >= sizeof(winmm::WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
    const auto& x = reinterpret_cast<const winmm::WAVEFORMATEXTENSIBLE&>(f);
    pcm16 = f.wBitsPerSample == 16 && x.Samples.wValidBitsPerSample == 16 &&
            x.SubFormat == winmm::KSDATAFORMAT_SUBTYPE_PCM;
  }
  if (!pcm16) {
    return Refuse(cause, "the destination must be 16-bit PCM (tag 0x%04X, %u bits asked for)",
                  f.wFormatTag, f.wBitsPerSample);
  }
  // An accepted source rate lies between 1 and 384000, so a destination rate too big for an int
  // turns negative in the cast and cannot match.
  if (f.nChannels != source.channels || static_cast<int>(f.nSamplesPerSec) != source.rate) {
    *cause = "the destination must keep the source's " + std::to_string(source.channels) +
             " channels at " + std::to_string(source.rate) + " samples per second";
    return ACMERR_NOTPOSSIBLE;
  }
  // Frames leave the decoder as interleaved 16-bit samples, so stereo must say 4.
  if (f.nBlockAlign != 2 * f.nChannels) {
    return Refuse(cause, "destination block align %u for %u 16-bit channels", f.nBlockAlign,
                  f.nChannels);
  }
  return MMSYSERR_NOERROR;
}

}  // namespace acm::detail
