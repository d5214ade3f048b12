/*
 * Feeds TALCommonPlayer with audio frames read through AVIFile, and raises caption events from a
 * text stream. OpenFile settles FOutputFormat and the length; integer PCM is then read straight
 * from the file, while other formats go through the conversion stream in FAcm. Rewind turns
 * FPosition into a place in the stream plus a number of frames to drop, and ReadSamples goes on
 * from there, keeping what is left of a decoded block for its next call. FReadPosition counts
 * stream samples, which are blocks once FAcm is set, while FPosition counts frames without the MP3
 * priming.
 */
#include "devices/ALWavePlayer.h"

#include "devices/LameGapless.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

using namespace avifile;

constexpr unsigned kMaxChannels = 64;
// Both tags keep OpenFile from asking the converter for the whole stream's decoded size; Layer 3
// alone goes on to FindMp3Padding.
constexpr WORD kMpeg = 0x0050;
constexpr WORD kMpegLayer3 = 0x0055;

// Sets one bit per channel from the lowest up: 2 channels give 3, 6 give 0x3F. Shifting a 32-bit
// value by 32 is undefined, so from 32 channels on the full mask is returned.
std::uint32_t ChannelMaskFor(unsigned channels) {
  return channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1;
}

// a * b / c in 128 bits, rounded to the nearest and kept within int64.
std::int64_t MulDiv64(std::uint64_t a, std::uint64_t b, std::uint64_t c, bool round) {
  if (c == 0) return 0;
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  // Half the divisor added before the division rounds to the nearest: 7 * 1 / 2 gives (7 + 1) / 2
  // = 4, and 3 without rounding.
  const unsigned __int128 q = (product + (round ? c / 2 : 0)) / c;
  constexpr auto limit = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(q > limit ? limit : q);
}

}  // namespace

const vcl::ClassInfo& TALWavePlayer::StaticClass() {
  using C = TALWavePlayer;
  static const vcl::ClassInfo info =
      vcl::ClassBuilder<C>("TALWavePlayer", &TALCommonPlayer::StaticClass())
          .Event("OnError", &C::OnError)
          .Event("OnCaptionText", &C::OnCaptionText)
          .Build();
  return info;
}

TALWavePlayer::TALWavePlayer(vcl::TComponent* owner) : TALCommonPlayer(owner) { AVIFileInit(); }

// CloseFile gives back the streams and the file while the AVIFile library is still initialised. It
// has to be called here, because the base destructor can no longer reach this class's override.
TALWavePlayer::~TALWavePlayer() {
  ShutDown();
  CloseFile();
  AVIFileExit();
}

bool TALWavePlayer::Converting() const {
  auto section = FCompLock->ReadLock();
  return FAcm != nullptr;
}

// The result is false in every case, so OpenFile can return it directly. The half-opened file is
// closed and the length zeroed before the error is reported.
bool TALWavePlayer::Refuse(const char* text, std::int32_t code, const std::string& cause) {
  CloseFile();
  FPlaying = false;
  FTotalLength = 0;
  ReportDeviceError(this, OnError, WithFileName(text, FileName()), static_cast<std::uint32_t>(code),
                    cause);
  return false;
}

bool TALWavePlayer::OpenFile() {
  auto section = FCompLock->WriteLock();
  if (!section) return false;
  FLeftOver.clear();
  FLeftFrames = FLeftTaken = 0;
  FTotalLength = 0;
  // Rewind adds these for every format, so values left from an earlier MP3 would shift the start
  // of a PCM file opened next.
  FPrimingFrames = FWarmUpFrames = FSkipFrames = 0;
  const std::string name = FileName();
  // A missing name fails quietly, without OnError.
  if (name.empty()) return false;

  HRESULT hr = AVIFileOpen(&FFile, name.c_str(), OF_READ, nullptr);
  if (hr != AVIERR_OK) {
    FFile = nullptr;
    return Refuse("Can't open file : %s .", hr, AVIFileLastErrorCause());
  }
  hr = AVIFileGetStream(FFile, &FStream, streamtypeAUDIO, 0);
  if (hr != AVIERR_OK || FStream == nullptr) {
    FStream = nullptr;
    return Refuse("Can't open stream : %s .", hr != AVIERR_OK ? hr : AVIERR_NODATA,
                  "the file holds no audio stream");
  }
  AVIStreamInfo(FStream, &FInfo, sizeof FInfo);
  LONG size = 0;
  // With no buffer given, this call only asks for the size. Sixteen bytes reach through
  // wBitsPerSample, the least that describes PCM.
  AVIStreamReadFormat(FStream, 0, nullptr, &size);
  if (size < 16) return Refuse("Can't open stream : %s .", AVIERR_BADFORMAT, "no wave format");
  // Room for the extensible form, zeroed beyond what the file gives.
  FFormat.assign(std::max<std::size_t>(static_cast<std::size_t>(size), sizeof(wave::WAVEFORMATEXTENSIBLE)), 0);
  hr = AVIStreamReadFormat(FStream, 0, FFormat.data(), &size);
  if (hr != AVIERR_OK) return Refuse("Can't open stream : %s .", hr);

  // The padded buffer lets a short header be copied as a whole structure, its absent fields
  // reading as zero. FFormat keeps the full bytes, which may run past this structure.
  wave::WAVEFORMATEXTENSIBLE file{};
  std::memcpy(&file, FFormat.data(), sizeof file);
  const auto& fx = file.Format;
  // Later steps divide by the rates, the scale and the block size, so none of them may be zero.
  if (fx.nChannels == 0 || fx.nSamplesPerSec == 0 || fx.nBlockAlign == 0 || FInfo.dwRate == 0 ||
      FInfo.dwScale == 0 || fx.nChannels > kMaxChannels) {
    return Refuse("Can't open stream : %s .", AVIERR_BADFORMAT,
                  "the format gives no channels, rate, scale or block size, or too many channels");
  }
  const bool extensible = fx.wFormatTag == winmm::WAVE_FORMAT_EXTENSIBLE;
  // The extensible form takes 40 bytes; in a shorter one SubFormat would be read partly from the
  // zero padding.
  if (extensible && size < 40) {
    return Refuse("Can't open stream : %s .", AVIERR_BADFORMAT, "a cut extensible format");
  }
  const bool integerPcm = fx.wFormatTag == winmm::WAVE_FORMAT_PCM ||
                          (extensible && file.SubFormat == winmm::KSDATAFORMAT_SUBTYPE_PCM);
  if (integerPcm) {
    const unsigned bits = fx.wBitsPerSample;
    const unsigned valid = extensible && file.Samples.wValidBitsPerSample != 0
                               ? file.Samples.wValidBitsPerSample
                               : bits;
    if (bits == 0 || bits > 32 || valid > bits) {
      return Refuse("Can't open stream : %s .", AVIERR_BADFORMAT, "unsupported sample size");
    }
    // Bits round up to whole bytes: 12-bit samples take (12 + 7) / 8 = 2 bytes, so a stereo block
    // must be 4 bytes.
    const unsigned container = (bits + 7) / 8;
    if (fx.nBlockAlign != container * fx.nChannels) {
      return Refuse("Can't open stream : %s .", AVIERR_BADFORMAT,
                    "the block size disagrees with channels and sample size");
    }
    if (extensible) {
      FOutputFormat = file;
      FOutputFormat.Format.wBitsPerSample = static_cast<WORD>(container * 8);
      FOutputFormat.Samples.wValidBitsPerSample = static_cast<WORD>(valid);
      FOutputFormat.Format.cbSize = 22;
    } else {
      FOutputFormat = wave::MakeIntegerFormat(fx.nChannels, fx.nSamplesPerSec,
                                              static_cast<std::uint16_t>(bits),
                                              ChannelMaskFor(fx.nChannels));
    }
    FOutputFormat.Format.nAvgBytesPerSec = fx.nAvgBytesPerSec;
    if (FOutputFormat.dwChannelMask == 0) FOutputFormat.dwChannelMask = ChannelMaskFor(fx.nChannels);
    // For PCM one stream sample is taken as one frame, here as in StreamSampleOf.
    FTotalLength = FInfo.dwLength;
    // The period is in milliseconds: with scale 1, rate 44100 and a buffer of 4410 frames it is
    // 4410 * 1000 / 44100 = 100.
    FBufferPeriod = static_cast<int>(std::min<std::int64_t>(
        MulDiv64(std::uint64_t{FInfo.dwScale} * static_cast<std::uint64_t>(BufferSize()), 1000,
                 FInfo.dwRate, true),
        std::numeric_limits<int>::max()));
  } else {
    // The converter reads as far as cbSize says: it must lie inside.
    if (static_cast<std::size_t>(size) < sizeof(winmm::WAVEFORMATEX) ||
        sizeof(winmm::WAVEFORMATEX) + fx.cbSize > static_cast<std::size_t>(size)) {
      return Refuse("Can't open stream : %s .", AVIERR_BADFORMAT, "a cut format");
    }
    FTarget = wave::MakeIntegerFormat(fx.nChannels, fx.nSamplesPerSec, 16,
                                      ChannelMaskFor(fx.nChannels));
    // The converter gets FFormat and not the local copy, since a codec's extra bytes can be longer
    // than the extensible structure.
    const auto* source = reinterpret_cast<const winmm::WAVEFORMATEX*>(FFormat.data());
    const acm::MMRESULT mr = acm::acmStreamOpen(&FAcm, nullptr, source, &FTarget.Format, nullptr,
                                                0, 0, acm::ACM_STREAMOPENF_NONREALTIME);
    if (mr != acm::MMSYSERR_NOERROR) {
      // Playing the raw bytes of a format nobody decodes would be noise.
      FAcm = nullptr;
      return Refuse("Can't open stream : %s .", AVIERR_NOCOMPRESSOR, acm::acmLastErrorCause());
    }
    FOutputFormat = FTarget;
    // Blocks times scale over rate is the stream's time, and the sample rate turns it into frames:
    // 100 blocks with scale 1152 and rate 44100, at 44100 Hz, give 115200.
    FTotalLength = MulDiv64(std::uint64_t{fx.nSamplesPerSec} * FInfo.dwLength, FInfo.dwScale,
                            FInfo.dwRate, false);
    // A block format's byte rate is only an estimate in many files (ffmpeg
    // writes a round bit rate for IMA ADPCM); the converter knows exactly
    // what the stream's whole blocks decode to. MPEG frames vary, so there
    // the header's rate stays.
    const std::uint64_t sourceBytes = std::uint64_t{FInfo.dwLength} * FInfo.dwScale;
    DWORD decoded = 0;
    if (fx.wFormatTag != kMpeg && fx.wFormatTag != kMpegLayer3 && sourceBytes > 0 &&
        sourceBytes <= 0xFFFFFFFFu &&
        acm::acmStreamSize(FAcm, static_cast<DWORD>(sourceBytes), &decoded,
                           acm::ACM_STREAMSIZEF_SOURCE) == acm::MMSYSERR_NOERROR) {
      FTotalLength = decoded / FTarget.Format.nBlockAlign;
    }
    // Block formats pad their last block: the file's frame count, when it
    // gives one, ends the stream where the sound ends, so a loop joins
    // without the padding's silence.
    std::uint32_t frames = 0;
    // The size is checked after the read, so a chunk shorter than four bytes is ignored. The count
    // can only shorten the length.
    LONG factSize = sizeof frames;
    if (AVIStreamReadData(FStream, mmioFOURCC('f', 'a', 'c', 't'), &frames, &factSize) ==
            AVIERR_OK &&
        factSize == sizeof frames && frames > 0) {
      FTotalLength = std::min<std::int64_t>(FTotalLength, frames);
    }
    // Needs the converter, FOutputFormat and the length all set, because it decodes the end of the
    // stream through ReadSamples.
    if (fx.wFormatTag == kMpegLayer3) FindMp3Padding();
    FBufferPeriod = static_cast<int>(std::lround(
        999.0 / (static_cast<double>(fx.nSamplesPerSec) / static_cast<double>(BufferSize()))));
  }
  // The text stream is optional: without one the file still plays and BeforeBuffer returns at
  // once.
  if (AVIFileGetStream(FFile, &FTextStream, streamtypeTEXT, 0) != AVIERR_OK) FTextStream = nullptr;
  FStreamStart = FInfo.dwStart;
  // Set again because FindMp3Padding may already have converted blocks from the end of the stream.
  FFirstConversion = true;
  FPlaying = true;
  return true;
}

// Each handle is tested and then nulled, so this works on a half-opened file and can run again
// from the destructor after Refuse has called it.
void TALWavePlayer::CloseFile() {
  if (FAcm != nullptr) acm::acmStreamClose(FAcm, 0);
  FAcm = nullptr;
  if (FTextStream != nullptr) AVIStreamRelease(FTextStream);
  FTextStream = nullptr;
  if (FStream != nullptr) AVIStreamRelease(FStream);
  FStream = nullptr;
  if (FFile != nullptr) AVIFileRelease(FFile);
  FFile = nullptr;
  FFormat.clear();
  FLeftOver.clear();
  FLeftFrames = FLeftTaken = 0;
}

// Sets how many decoded frames precede the sound and how many a seek must decode early, then
// corrects FTotalLength. With a LAME signature in the first data read, the end is found by
// decoding the tail; otherwise only the decoder's delay is taken off.
void TALWavePlayer::FindMp3Padding() {
  // The decoder's delay comes first in every MP3 stream.
  FPrimingFrames = lame::kDecoderDelay;
  // With frames of 1152 samples, the warm-up below is 2304.
  const int frameSize = lame::MpegFrameSize(FTarget.Format.nSamplesPerSec);
  // A frame leans on the one before it (the bit reservoir, the overlapping
  // transform): a seek decodes from two frames earlier.
  FWarmUpFrames = 2 * std::int64_t{frameSize};
  FSource.resize(16384);
  LONG bytes = 0;
  if (AVIStreamRead(FStream, 0, AVISTREAMREAD_CONVENIENT, FSource.data(),
                    static_cast<LONG>(FSource.size()), &bytes, nullptr) != AVIERR_OK ||
      !lame::HasSignature({FSource.data(), static_cast<std::size_t>(std::max<LONG>(bytes, 0))})) {
    FTotalLength = std::max<std::int64_t>(FTotalLength - FPrimingFrames, 0);
    return;
  }
  FPrimingFrames += lame::kEncoderDelay;
  // Decode the last few MPEG frames to find where the sound ends.
  const std::int64_t decoded = FTotalLength;
  // Six frames of 1152 samples reach back 6912. The start is rounded down to a block, and
  // FirstFrameOf(from) later tells SoundLength which decoded frame the tail begins with.
  const std::int64_t from = StreamSampleOf(std::max<std::int64_t>(decoded - 6 * frameSize, 0));
  FReadPosition = from;
  FSkipFrames = 0;
  FFirstConversion = true;
  const unsigned channels = FTarget.Format.nChannels;
  std::vector<std::int16_t> tail;
  std::vector<std::int16_t> piece(static_cast<std::size_t>(frameSize) * channels);
  // Ends on 0 at the end of the stream and on -1 after a failed read. ReadSamples takes FCompLock
  // while OpenFile still holds it, so the lock must let the same thread in twice.
  for (std::int64_t got; (got = ReadSamples(reinterpret_cast<std::uint8_t*>(piece.data()), frameSize)) > 0;) {
    tail.insert(tail.end(), piece.begin(), piece.begin() + got * channels);
  }
  FLeftOver.clear();
  FLeftFrames = FLeftTaken = 0;
  FTotalLength = lame::SoundLength(decoded, frameSize, tail, channels, FirstFrameOf(from));
}

// Rounds down to the block: with scale 1152 and rate 44100 at 44100 Hz, frame 3000 lies in block
// 2, which starts at frame 2304. PCM positions pass through unchanged.
std::int64_t TALWavePlayer::StreamSampleOf(std::int64_t frame) const {
  if (FAcm == nullptr) return frame;
  // A compressed stream is read in whole blocks: the block that holds the
  // frame (blocks of dwRate / dwScale a second).
  return MulDiv64(static_cast<std::uint64_t>(std::max<std::int64_t>(frame, 0)), FInfo.dwRate,
                  std::uint64_t{FInfo.dwScale} * FTarget.Format.nSamplesPerSec, false);
}

std::int64_t TALWavePlayer::FirstFrameOf(std::int64_t streamSample) const {
  if (FAcm == nullptr || FInfo.dwRate == 0) return streamSample;
  // Rounded up, so that it never lies past a frame StreamSampleOf placed in
  // this block.
  const unsigned __int128 product = static_cast<unsigned __int128>(std::max<std::int64_t>(streamSample, 0)) *
                                    FInfo.dwScale * FTarget.Format.nSamplesPerSec;
  // With scale 417 and rate 16000 at 44100 Hz, block 1 begins at 1149.36, so its first frame is
  // 1150; StreamSampleOf still puts 1149 in block 0.
  const unsigned __int128 q = (product + FInfo.dwRate - 1) / FInfo.dwRate;
  return static_cast<std::int64_t>(std::min<unsigned __int128>(q, std::numeric_limits<std::int64_t>::max()));
}

void TALWavePlayer::Rewind() {
  auto section = FCompLock->WriteLock();
  if (!section) return;
  TALCommonPlayer::Rewind();
  // The frame to play, counted as the decoder counts (priming included);
  // decoding starts a little earlier where frames depend on earlier ones,
  // and what comes before the frame is dropped.
  const std::int64_t decoded = FPosition + FPrimingFrames;
  // With 1152-frame blocks and a warm-up of 2304, decoded frame 6000 is approached from 3696, in
  // block 3. That block starts at 3456, so 2544 frames are dropped. For PCM both extra counts are
  // zero and nothing is skipped.
  FReadPosition = StreamSampleOf(std::max<std::int64_t>(decoded - FWarmUpFrames, 0));
  FSkipFrames = std::max<std::int64_t>(decoded - FirstFrameOf(FReadPosition), 0);
  FLeftOver.clear();
  FLeftFrames = FLeftTaken = 0;
  // Forgetting the last caption lets the same one be raised again after a seek or a loop.
  FLastCaption = -1;
  FFirstConversion = true;
}

// Returns the frames written, 0 at the end and -1 when the file can't be read. A converted stream
// may give fewer than asked before its end, so a caller has to call again, as FindMp3Padding does.
std::int64_t TALWavePlayer::ReadSamples(std::uint8_t* dest, std::int64_t frames) {
  auto section = FCompLock->WriteLock();
  if (!section || FStream == nullptr || frames <= 0) return 0;
  const std::int64_t align = FOutputFormat.Format.nBlockAlign;
  std::int64_t copied = 0;
  if (FLeftFrames > 0) {
    const std::int64_t take = std::min(frames, FLeftFrames - FLeftTaken);
    std::memcpy(dest, FLeftOver.data() + FLeftTaken * align, static_cast<std::size_t>(take * align));
    FLeftTaken += take;
    copied = take;
    if (FLeftTaken >= FLeftFrames) {
      FLeftOver.clear();
      FLeftFrames = FLeftTaken = 0;
    }
    if (copied == frames) return copied;
  }
  // Capped so that the byte count passed to AVIFile fits a LONG.
  const std::int64_t remaining =
      std::min<std::int64_t>(frames - copied, std::numeric_limits<LONG>::max() / align);
  LONG bytes = 0, samples = 0;
  if (FAcm == nullptr) {
    const LONG start = static_cast<LONG>(
        std::min<std::int64_t>(FReadPosition, std::numeric_limits<LONG>::max()));
    const HRESULT hr = AVIStreamRead(FStream, start, static_cast<LONG>(remaining),
                                     dest + copied * align, static_cast<LONG>(remaining * align),
                                     &bytes, &samples);
    if (hr != AVIERR_OK) return -1;
    FReadPosition += samples;
    return copied + samples;
  }
  // At least one whole block of the file is read, however few frames are
  // wanted: a block never fits a smaller buffer. A block whose frames all
  // lie before a seek's frame is dropped, and the next one read.
  const std::size_t room =
      std::max<std::size_t>(static_cast<std::size_t>(remaining * align),
                            std::max<std::size_t>(FInfo.dwSuggestedBufferSize, FInfo.dwScale));
  // Since dwScale is taken as a block's size in bytes, the room covers one block even where the
  // suggested buffer size is 0.
  FSource.resize(room);
  // Goes round again only when a seek drops everything a read produced. FReadPosition moves on
  // each time, so the end of the stream stops it.
  for (;;) {
    const LONG at = static_cast<LONG>(
        std::min<std::int64_t>(FReadPosition, std::numeric_limits<LONG>::max()));
    const HRESULT hr =
        AVIStreamRead(FStream, at, AVISTREAMREAD_CONVENIENT, FSource.data(),
                      static_cast<LONG>(std::min<std::size_t>(room, std::numeric_limits<LONG>::max())),
                      &bytes, &samples);
    if (hr != AVIERR_OK) return -1;
    FReadPosition += samples;
    if (samples == 0 || bytes <= 0) return copied;
    DWORD outSize = 0;
    if (acm::acmStreamSize(FAcm, static_cast<DWORD>(bytes), &outSize,
                           acm::ACM_STREAMSIZEF_SOURCE) != acm::MMSYSERR_NOERROR) {
      return copied;
    }
    std::vector<std::uint8_t> block(outSize);
    acm::ACMSTREAMHEADER header{};
    header.cbStruct = sizeof header;
    header.pbSrc = FSource.data();
    header.cbSrcLength = static_cast<DWORD>(bytes);
    header.pbDst = block.data();
    header.cbDstLength = outSize;
    if (acm::acmStreamPrepareHeader(FAcm, &header, 0) != acm::MMSYSERR_NOERROR) return copied;
    // Only whole blocks are converted. The start flag goes with the first conversion after opening
    // or Rewind, so the converter carries nothing over from its earlier place.
    const DWORD flags = acm::ACM_STREAMCONVERTF_BLOCKALIGN |
                        (FFirstConversion ? acm::ACM_STREAMCONVERTF_START : 0);
    FFirstConversion = false;
    const bool converted = acm::acmStreamConvert(FAcm, &header, flags) == acm::MMSYSERR_NOERROR;
    const std::int64_t made = converted ? header.cbDstLengthUsed / align : 0;
    // The header must be unprepared while both buffers still exist, before the block is moved or
    // freed.
    acm::acmStreamUnprepareHeader(FAcm, &header, 0);
    // If 2544 frames are to be dropped and each read makes 1152, two reads go entirely and the
    // third loses 240.
    const std::int64_t dropped = std::min(made, FSkipFrames);
    FSkipFrames -= dropped;
    // A failed conversion makes 0 frames, and the first test keeps it from being mistaken for a
    // fully dropped block.
    if (made > 0 && dropped == made) continue;
    const std::int64_t take = std::min(made - dropped, frames - copied);
    std::memcpy(dest + copied * align, block.data() + dropped * align,
                static_cast<std::size_t>(take * align));
    // The whole block is kept and FLeftTaken counts from its start: with 1152 made, 200 dropped
    // and 500 taken, it becomes 700 and 452 frames remain.
    if (made > dropped + take) {
      FLeftOver = std::move(block);
      FLeftFrames = made;
      FLeftTaken = dropped + take;
    }
    return copied + take;
  }
}

void TALWavePlayer::BeforeBuffer() {
  if (!Enabled() || FTextStream == nullptr || FStream == nullptr) return;
  const std::int64_t from = FPosition > FStopSample ? FStopSample - 1 : FPosition;
  const std::int64_t to = std::min<std::int64_t>(FPosition + BufferSize(), FStopSample);
  // Frame positions are 64-bit but AVIFile takes a LONG, so they are clamped and not cut.
  const auto clampLong = [](std::int64_t v) {
    return static_cast<LONG>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<LONG>::max()));
  };
  const LONG h =
      AVIStreamTimeToSample(FTextStream, AVIStreamSampleToTime(FStream, clampLong(from)));
  const LONG m = AVIStreamTimeToSample(FTextStream, AVIStreamSampleToTime(FStream, clampLong(to)));
  if (h == FLastCaption) return;
  FLastCaption = h;
  if (h < 0 || h >= m) return;
  LONG bytes = 0;
  // The first read has no buffer and only asks how many bytes the text needs.
  if (AVIStreamRead(FTextStream, h, m - h, nullptr, 0, &bytes, nullptr) != AVIERR_OK || bytes <= 0) {
    return;
  }
  std::string text(static_cast<std::size_t>(bytes), '\0');
  if (AVIStreamRead(FTextStream, h, m - h, text.data(), bytes, &bytes, nullptr) != AVIERR_OK) return;
  // Cuts the text at its first zero byte, so a caption holding nothing but a terminator raises no
  // event.
  text.resize(std::strlen(text.c_str()));
  if (!text.empty() && OnCaptionText) OnCaptionText(this, text);
}
