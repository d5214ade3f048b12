#pragma once

#include <cstdint>
#include <span>

// An MPEG layer 3 stream decodes to more frames than were encoded: the
// decoder's delay at the start, the encoder's own delay after it, and the
// padding that fills the last MPEG frame. An MP3 file may say how many in a
// LAME tag; an MP3 stream inside AVI says nothing, so a loop of it would
// pause at every seam. The rules of LAME (the encoder behind nearly every MP3
// stream, ffmpeg's included) give the start exactly and the end to within
// one MPEG frame; the decoded tail settles the rest.
namespace lame {

constexpr std::int64_t kDecoderDelay = 529;  // the synthesis filter bank's
constexpr std::int64_t kEncoderDelay = 576;  // LAME's look-ahead

// Frames per MPEG frame: MPEG-1 above 32 kHz and at it, MPEG-2 and 2.5 below.
int MpegFrameSize(std::uint32_t sampleRate);

// Whether the bytes carry LAME's signature, which it writes into the spare
// bits of its frames.
bool HasSignature(std::span<const std::uint8_t> data);

// The sound lengths LAME's end padding allows for `decoded` frames: the
// padding lies between 576 and 575 + frameSize frames.
struct LengthRange {
  std::int64_t shortest = 0;
  std::int64_t longest = 0;
};
LengthRange SoundLengths(std::int64_t decoded, int frameSize);

// Where the sound of a LAME stream ends, in frames after its first sound
// frame. `tail` holds interleaved 16-bit frames decoded from the stream,
// the first of them at `tailStart` in the decoder's frames (priming included),
// reaching to the stream's end. The end is the last frame above the padding's
// quiet level inside the allowed range; a range all quiet keeps the longest.
std::int64_t SoundLength(std::int64_t decoded, int frameSize, std::span<const std::int16_t> tail,
                         unsigned channels, std::int64_t tailStart);

}  // namespace lame
